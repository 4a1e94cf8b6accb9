// SPDX-License-Identifier: GPL-3.0-or-later
// The site file and a site held against its bus, without a window: a file
// read back as written, hostile and malformed files refused naming the
// field; against relvo-sim on a pty, a line adopted and checked clean, a
// setting changed behind relvo's back found and written alone, a module of
// the wrong model and a missing one, a replacement at the factory address
// that takes its place after a power cycle, and dry runs that write nothing.

#include "catalogue/snapshot.h"
#include "core/run_record.h"
#include "core/site.h"
#include "core/site_run.h"
#include "core_bus.h"
#include "support/message_capture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace relvo;
using namespace relvo::catalogue;
using namespace relvo::core;
using namespace relvo::test;

namespace {

// Recorder tells reads from writes by this function code alone: a request with another code, even
// one that reads, would count as a write.
constexpr int function_read = 4;

// Builds the text of a site with one line. line_extra goes in right after the line's mode, so it
// must begin with a comma, as in `, "timeout": 0`. modules is the inside of the array, and empty
// text gives a line without modules. Both are put in by one arg() call, so a "%2" inside
// line_extra would stay as it is.
QByteArray site_text(const QString &modules, const QString &line_extra = {})
{
    return QStringLiteral(R"({"format": "relvo-site", "version": 1, "name": "Boiler house",
        "lines": [{"name": "line1", "port": "COM9", "baud": 9600, "parity": "n", "bits": 8, "mode": "rtu" %1,
                   "modules": [%2]}]})")
        .arg(line_extra, modules)
        .toUtf8();
}

// The exchanges a run asks for: how many were not reads.
struct Recorder {
    // Held by reference: the link must outlive the recorder.
    Link &link;
    QList<int> functions{};

    // The function returned captures this recorder, so the recorder has to outlive the SiteRun
    // that is given it. The tests declare it first for that reason.
    Exchanger exchanger()
    {
        // The code is noted before the exchange, so a request that fails or gets no reply counts
        // too. Byte 0 of the frame is the address and byte 1 the function; the cast through
        // uint8_t keeps codes above 127 positive.
        return [this](const Request &r) {
            functions << int(static_cast<uint8_t>(r.adu[1]));
            return link.try_exchange(r);
        };
    }
    // With 4, 4, 16, 4 recorded this gives 4 - 3 = 1. Tests clear functions first when they want
    // the count of a single run.
    qsizetype writes() const { return functions.size() - functions.count(function_read); }
};

// Looks in the first line of the site and dereferences the result unchecked, so the address must
// be one the site holds. The reference points into s and lives no longer than it does.
const SiteModule &module_at(const Site &s, int address)
{
    return *s.lines.first().module(address);
}

} // namespace

// One simulated bus serves all the tests, so what a test writes to a module is still there for the
// next. Qt Test runs the slots in the order declared: replacement_takes_its_place() moves the 531
// away from 12 for good and therefore has to stay after the tests that expect it there.
class TstSite : public QObject {
    Q_OBJECT
    SimBus sim;
    // Made anew for each test by init(). The exchangers reach it through this at the time of the
    // call, so they use the current link.
    std::unique_ptr<CoreLink> l;

    // The line as the bus shows it now: the 539s at 10 and 11 with their settings.
    Site adopted()
    {
        // The exchanges of the adoption go through this function, over the test's own link; the
        // port name COM9 below is just data of the site.
        ModuleConfig config([this](const Request &r) { return l->link.try_exchange(r); });
        QStringList warnings;
        SiteLink link;
        link.port = QStringLiteral("COM9");
        Site site;
        site.name = QStringLiteral("Boiler house");
        site.lines << adopt_line(config, QStringLiteral("line1"), link,
                                 {{10, find_model("539"), {}}, {11, find_model("539"), {}}}, {}, &warnings);
        return site;
    }

private slots:
    // Runs once, before the first init(). The 531 at 12 is on the bus but left out of adopted(),
    // and nothing answers at 20, 25, 40 or 41, which the tests use as missing places.
    void initTestCase()
    {
        sim.settle_slave = 10;
        QVERIFY2(sim.start({"--module", "539@10", "--module", "539@11", "--module", "531@12"}), qPrintable(sim.output()));
    }
    // A fresh link for each test keeps one test's failed exchanges from marking the link of the
    // next. If a check here fails, Qt Test skips the test itself.
    void init()
    {
        l = std::make_unique<CoreLink>();
        QVERIFY(sim.open(*l));
        QVERIFY(sim.settled(*l));
    }
    // Qt Test calls this after a failed test too, so the link is dropped either way before init()
    // makes another.
    void cleanup() { l.reset(); }

    // Parses, writes, parses again and writes again. Equal texts show that writing and reading
    // lose nothing between them, but a field dropped by the first parse would be missing from
    // both, so single fields are checked as well.
    void file_reads_back_as_written()
    {
        const auto site = parse_site(site_text(
            R"({"address": 3, "model": "539", "tag": "TT-101", "settings": {"type": "Tc K", "mask": "3C"}},
               {"address": 9, "model": "587", "offset": 4}, {"address": 12, "model": null})",
            R"(, "timeout": 0.5, "fast": true, "turnaround": 80)"));
        // QVERIFY2 may evaluate its message even when the condition holds, so error() is asked for
        // only when there is one.
        QVERIFY2(site, qPrintable(site.ok() ? QString() : site.error()));
        const auto again = parse_site(to_json(*site));
        QVERIFY2(again, qPrintable(again.ok() ? QString() : again.error()));
        QCOMPARE(to_json(*again), to_json(*site));
        const SiteLine &line = again->lines.first();
        QCOMPARE(line.link.turnaround, std::optional<int>(80));
        QCOMPARE(line.modules.size(), 3);
        QCOMPARE(line.module(3)->tag, QStringLiteral("TT-101"));
        QCOMPARE(line.module(3)->settings->value("mask").toString(), QStringLiteral("3C"));
        QCOMPARE(line.module(9)->offset, 4);
        // A null model is accepted: the module stays in the list at its address, without a model.
        QVERIFY(!line.module(12)->model);
        QCOMPARE(runs_folder(QStringLiteral("/plant/site.json")), QStringLiteral("/plant/site.runs"));
    }

    // Each refusal is the beginning of the expected message: the path of the field, counted from
    // 0, and in most rows the first words of the reason.
    void hostile_files_are_refused_naming_the_field_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("refusal");
        const auto one = [](const QString &module) { return site_text(module); };
        QTest::newRow("address in settings")
            << one(R"({"address": 3, "model": "539", "settings": {"address": 4}})")
            << "lines[0].modules[0].settings.address: the address and the communication settings";
        QTest::newRow("baud in settings") << one(R"({"address": 3, "model": "539", "settings": {"baud": "9600"}})")
                                          << "lines[0].modules[0].settings.baud:";
        QTest::newRow("address out of range") << one(R"({"address": 300, "model": "539"})")
                                              << "lines[0].modules[0].address: 300 is outside 1-247";
        // This is 2^32, which cut to 32 bits would be 0. The range has to be checked before the
        // number is narrowed.
        QTest::newRow("offset wraps") << one(R"({"address": 3, "model": "587", "offset": 4294967296})")
                                      << "lines[0].modules[0].offset: 4294967296 is outside";
        // A number written with an exponent is refused as well, and the message spells it out in
        // full digits.
        QTest::newRow("offset 1e10") << one(R"({"address": 3, "model": "587", "offset": 1e10})")
                                     << "lines[0].modules[0].offset: 10000000000 is outside";
        QTest::newRow("offset of a 539") << one(R"({"address": 3, "model": "539", "offset": 1})")
                                         << "lines[0].modules[0].offset: only the 587";
        // The second of the two is the one named, hence modules[1].
        QTest::newRow("address twice") << one(R"({"address": 3, "model": "539"}, {"address": 3, "model": "531"})")
                                       << "lines[0].modules[1].address: 3 is given twice";
        QTest::newRow("unknown model") << one(R"({"address": 3, "model": "999"})")
                                       << "lines[0].modules[0].model: unknown model \"999\"";
        QTest::newRow("unknown key") << one(R"({"address": 3, "model": "539", "colour": 1})")
                                     << "lines[0].modules[0].colour: unknown key";
        QTest::newRow("bad value") << one(R"({"address": 3, "model": "539", "settings": {"type": "Tc Z"}})")
                                   << "lines[0].modules[0].settings.";
        // Even an empty settings object is refused, since without a model there is nothing to
        // check settings against.
        QTest::newRow("settings of no model") << one(R"({"address": 3, "model": null, "settings": {}})")
                                              << "lines[0].modules[0].settings: a module of unknown model";
        // In a raw string the escape reaches the parser as written, and the JSON reader turns it
        // into the control character.
        QTest::newRow("control character in tag") << one(R"({"address": 3, "model": "539", "tag": "T\u0007"})")
                                                  << "lines[0].modules[0].tag: a control character";
        // site_text() has no argument for the baud rate, so it is changed in the finished text.
        QTest::newRow("baud no module has") << site_text({}).replace("9600", "14400")
                                            << "lines[0].baud: 14400 is not a rate of the modules";
        // The template already has a port and serial settings, so adding tcp gives a line of both
        // kinds; the refusal names the port.
        QTest::newRow("serial and tcp") << site_text({}, R"(, "tcp": "127.0.0.1:502")")
                                        << "lines[0].port: a TCP line has no serial settings";
        QTest::newRow("timeout of 0") << site_text({}, R"(, "timeout": 0)") << "lines[0].timeout:";
        QTest::newRow("another format") << QByteArray(R"({"format": "relvo-module-config", "version": 1})")
                                        << "format: not \"relvo-site\"";
        // The first 40 bytes end just after the quote that opens the key "name", so the text
        // breaks off inside a string.
        QTest::newRow("cut off") << site_text({}).left(40) << "not a whole JSON text";
        // Whole and valid JSON, but with an array at the top: a different refusal from that of a
        // text cut off.
        QTest::newRow("an array") << QByteArray("[]") << "the file holds no JSON object";
    }
    void hostile_files_are_refused_naming_the_field()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, refusal);
        const auto site = parse_site(text);
        QVERIFY(!site);
        QVERIFY2(site.error().startsWith(refusal), qPrintable(site.error()));
    }

    void adopted_line_checks_clean()
    {
        const Site site = adopted();
        QCOMPARE(site.lines.first().modules.size(), 2);
        // parse_site() refuses the address and the baud rate among a module's settings, so an
        // adopted site that held them could not be read back.
        QVERIFY(!module_at(site, 10).settings->contains("address"));
        QVERIFY(!module_at(site, 10).settings->contains("baud"));
        SiteRun run([this](const Request &r) { return l->link.try_exchange(r); });
        const auto checks = run.check_line(site.lines.first());
        QCOMPARE(checks.size(), 2);
        for (const ModuleCheck &c : checks)
            QVERIFY2(c.status == ModuleCheck::Status::Ok, qPrintable(status_name(c.status) + " " + c.detail));
    }

    // A setting changed behind relvo's back: check names it, commission
    // writes the one group that carries it, and the line checks clean again.
    void changed_setting_is_written_alone()
    {
        Site site = adopted();
        // A reference into site, so a change made through it is in the line handed to the run
        // below.
        SiteModule &planned = site.lines.first().modules.first();
        const QString was = planned.settings->value("mask").toString();
        // Picks a value that surely differs from the module's own: 3C becomes 0F, anything else
        // becomes 3C. The plan is changed instead of the module, which gives the check the same
        // difference to find.
        planned.settings->insert("mask", was == u"3C" ? QStringLiteral("0F") : QStringLiteral("3C"));

        Recorder rec{l->link};
        SiteRun run(rec.exchanger());
        const ModuleCheck c = run.check(site.lines.first(), planned);
        QCOMPARE(c.status, ModuleCheck::Status::Differs);
        QCOMPARE(c.differences.size(), 1);
        QCOMPARE(c.differences.first().name, QStringLiteral("mask"));

        // Forgets the requests of the check, so that writes() speaks for the dry run alone.
        rec.functions.clear();
        const auto dry = run.commission_line(site.lines.first(), {.dry_run = true});
        QCOMPARE(dry.first().status, CommissionResult::Status::Would);
        QCOMPARE(result_text(dry.first()), QStringLiteral("would write (1 setting)"));
        QCOMPARE(dry.at(1).status, CommissionResult::Status::Unchanged);
        QCOMPARE(rec.writes(), 0);

        rec.functions.clear();
        const auto done = run.commission_line(site.lines.first(), {});
        QCOMPARE(result_text(done.first()), QStringLiteral("written (1 setting)"));
        QCOMPARE(done.first().written, QStringList{"mask"});
        // One setting costs one write; the other requests of the run are reads.
        QCOMPARE(rec.writes(), 1);
        // identify, read, the one write, the read back: per module that differs.
        const auto clean = run.check_line(site.lines.first());
        QCOMPARE(clean.first().status, ModuleCheck::Status::Ok);

        // Put the module back as it was for the other tests.
        planned.settings->insert("mask", was);
        // Written, not Unchanged, shows that the module did hold the test's value until now.
        QCOMPARE(run.commission_line(site.lines.first(), {}).first().status, CommissionResult::Status::Written);
    }

    // Three ways a plan can fail to match the bus: at 10 a 539 answers where a 531 is planned, at
    // 20 nothing answers, and at 12 the site names no model although a 531 is found. Commissioning
    // then writes to none of them.
    void wrong_model_missing_and_unknown()
    {
        const auto site = parse_site(site_text(
            R"({"address": 10, "model": "531"}, {"address": 20, "model": "539"}, {"address": 12, "model": null})"));
        QVERIFY(site);
        Recorder rec{l->link};
        SiteRun run(rec.exchanger());
        const auto checks = run.check_line(site->lines.first());
        QCOMPARE(checks.size(), 3);
        QCOMPARE(checks.at(0).status, ModuleCheck::Status::WrongModel);
        QCOMPARE(checks.at(0).found_model, find_model("539"));
        QCOMPARE(checks.at(1).status, ModuleCheck::Status::Missing);
        QCOMPARE(checks.at(2).status, ModuleCheck::Status::ModelUnknown);
        QCOMPARE(checks.at(2).found_model, find_model("531"));
        rec.functions.clear();
        const auto results = run.commission_line(site->lines.first(), {});
        QCOMPARE(result_text(results.at(0)), QStringLiteral("wrong model"));
        QCOMPARE(result_text(results.at(1)), QStringLiteral("missing"));
        QCOMPARE(result_text(results.at(2)), QStringLiteral("refused: model unknown"));
        QCOMPARE(rec.writes(), 0);
    }

    void scan_names_what_the_site_lacks()
    {
        const auto site = parse_site(site_text(R"({"address": 10, "model": "539"}, {"address": 30, "model": "531"})"));
        QVERIFY(site);
        SiteRun run([this](const Request &r) { return l->link.try_exchange(r); });
        QList<int> asked;
        // Stands in for a scan of the bus and keeps the addresses it was asked to try. Those the
        // site already plans, 10 and 30, must not be among them.
        run.set_scan([&](const QList<int> &addresses) {
            asked = addresses;
            return QList<Present>{{11, find_model("539"), "M539"}, {12, find_model("531"), "M531"}};
        });
        const auto checks = run.check_line(site->lines.first(), 0, true);
        QVERIFY(!asked.contains(10) && !asked.contains(30) && asked.contains(11));
        // The two modules of the site come first, then the two the scan found: 10, 30, 11, 12.
        QCOMPARE(checks.size(), 4);
        QCOMPARE(checks.at(1).status, ModuleCheck::Status::Missing);
        // The hint goes by model: the missing module is a 531, so the 531 at 12 is a candidate and
        // the 539 at 11 is not.
        QCOMPARE(checks.at(1).detail, QStringLiteral("likely replaced by the 531 at 12"));
        QCOMPARE(checks.at(2).status, ModuleCheck::Status::NotInSite);
        QCOMPARE(checks.at(3).address, 12);
    }

    void replacement_refusals_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("refusal");
        // A new 531 could belong at 40 or at 41, so nothing tells which settings it should get.
        QTest::newRow("two missing of one model")
            << site_text(R"({"address": 40, "model": "531", "tag": "PT-1"}, {"address": 41, "model": "531", "tag": "PT-2"})")
            << "refused: PT-1 (the 531 at 40) and PT-2 (the 531 at 41) are both missing";
        // The run is given no factory address, so the default of 1 applies, and the site has a
        // module of its own there.
        QTest::newRow("factory address planned")
            << site_text(R"({"address": 40, "model": "531"}, {"address": 1, "model": "539"})")
            << "refused: the factory address 1 is that of the 539 at 1 in the site";
    }
    void replacement_refusals()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, refusal);
        const auto site = parse_site(text);
        QVERIFY(site);
        Recorder rec{l->link};
        SiteRun run(rec.exchanger());
        // The last argument picks the module at 40, so the first result is the one for it in both
        // rows.
        const auto r = run.commission_line(site->lines.first(), {.replace = true}, 40);
        QVERIFY2(result_text(r.first()).startsWith(refusal), qPrintable(result_text(r.first())));
        QCOMPARE(rec.writes(), 0);
    }

    // The 531 at 12 stands in for a new module at its factory address: the
    // site plans it at 25. It gets the settings, then the address, and
    // answers at 25 after a power cycle.
    void replacement_takes_its_place()
    {
        const auto site = parse_site(site_text(R"({"address": 25, "model": "531", "tag": "PT-7", "settings": {"delay": 9}})"));
        QVERIFY(site);
        Recorder rec{l->link};
        SiteRun run(rec.exchanger());
        // The dry run already finds the module at 12 and reports it in replaced_from, with reads
        // alone.
        const auto dry = run.commission_line(site->lines.first(), {.dry_run = true, .replace = true, .factory_address = 12});
        QCOMPARE(dry.first().status, CommissionResult::Status::Would);
        QCOMPARE(dry.first().replaced_from, 12);
        QCOMPARE(rec.writes(), 0);

        const auto r = run.commission_line(site->lines.first(), {.replace = true, .factory_address = 12});
        QCOMPARE(result_text(r.first()), QStringLiteral("replaced: power it up again"));
        QVERIFY(r.first().written.contains("address"));
        QVERIFY(r.first().written.contains("delay"));
        // The new address takes effect at power-up, so the check at 25 has to come after this.
        QVERIFY(sim.power_cycle());
        const auto after = run.check_line(site->lines.first());
        QCOMPARE(after.first().status, ModuleCheck::Status::Ok);
        // The site has no module at 12, so one is made by hand to show that the old address no
        // longer answers.
        SiteModule old_place;
        old_place.address = 12;
        old_place.model = find_model("531");
        QCOMPARE(run.check(site->lines.first(), old_place).status, ModuleCheck::Status::Missing);
    }

    void record_names_the_run()
    {
        RunRecord r;
        r.kind = QStringLiteral("commission-dry-run");
        // A fixed UTC time with milliseconds makes the file name predictable: 14:03:11.123 becomes
        // T140311.123Z, without colons, which some file systems do not allow.
        r.started = QDateTime(QDate(2027, 1, 3), QTime(14, 3, 11, 123), Qt::UTC);
        r.ended = r.started.addSecs(2);
        r.site_name = QStringLiteral("Boiler house");
        // The digest of the single byte "x", compared below with its known value in hex.
        r.site_sha256 = sha256_hex("x");
        QCOMPARE(record_file_name(r), QStringLiteral("20270103T140311.123Z-commission-dry-run.json"));
        const QJsonObject o = QJsonDocument::fromJson(to_json(r)).object();
        QCOMPARE(o.value("format").toString(), QStringLiteral("relvo-run"));
        QCOMPARE(o.value("site_sha256").toString(),
                 QStringLiteral("2d711642b726b04401627ca9fbac32f5c8530fb1903cc4db02258717921a4881"));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TstSite)
#include "tst_site.moc"
