// SPDX-License-Identifier: GPL-3.0-or-later
// relvo-cli's site commands as a user runs them, against relvo-sim on a pty
// and against pymodbus playing a module over TCP: a line adopted and
// checked clean, a setting changed behind relvo's back found and written
// alone, dry runs that write nothing, a module of the wrong model and a
// missing one, a replacement at the factory address that takes its place
// after a power cycle, refusals that send nothing, an interrupted
// commission, and the run records beside the site file.

#include "cli_run.h"
#include "sim/sim_peers.h"
#include "support/peer_process.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace relvo::test;

namespace {

QJsonObject read_json(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(f.readAll()).object();
}

// True only if the file opened and some bytes went out. The QFile closes when the function
// returns, so relvo-cli, started afterwards, reads the whole text.
bool write_json(const QString &path, const QJsonObject &o)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(QJsonDocument(o).toJson()) > 0;
}

// The site with one module's settings, or the module list, edited.
QJsonObject edited(QJsonObject site, const std::function<void(QJsonArray &)> &edit)
{
    // Qt's JSON containers hand out copies, so the edited module list has to be put back into its
    // line, the line into the list and the list into the site. Leave out one of these steps and
    // the edit is lost without an error. Only the first line of the site is reached.
    QJsonArray lines = site.value("lines").toArray();
    QJsonObject line = lines.first().toObject();
    QJsonArray modules = line.value("modules").toArray();
    edit(modules);
    line.insert("modules", modules);
    lines.replace(0, line);
    site.insert("lines", lines);
    return site;
}

// Adds the setting or replaces its value, by the same copying and putting back as in edited(). The
// index must be that of a module in the list, as QJsonArray::replace() does not append.
void set_setting(QJsonArray &modules, int index, const QString &name, const QJsonValue &v)
{
    QJsonObject m = modules.at(index).toObject();
    QJsonObject s = m.value("settings").toObject();
    s.insert(name, v);
    m.insert("settings", s);
    modules.replace(index, m);
}

// The writes the simulator logged ("... rtu: 0A 06 ...").
int writes_logged(const QString &log)
{
    // After the transport and a colon come the module's address and the Modbus function code in
    // hex; 05, 06, 0F and 10 are the four write functions. "rtu: 0A 06 " counts, "rtu: 0A 04 ", a
    // read, does not. The count covers the whole log given, so a test takes it before and after a
    // command and compares.
    return static_cast<int>(log.count(QRegularExpression(QStringLiteral("(tcp|rtu|ascii)[^:\n]*: [0-9A-F]{2} (05|06|0F|10) "))));
}

QStringList records(const QString &folder)
{
    // Sorted by name: the tests take first() and last() as the oldest and newest record, which
    // holds as long as the names sort by time.
    return QDir(folder).entryList({"*.json"}, QDir::Files, QDir::Name);
}

} // namespace

// The tests share one simulator and the site file that initTestCase() adopts from it; most of them
// plan their changes in edited copies of that file. Qt Test runs the slots in the order declared,
// and that order counts: the scan expects the spare 531 at address 1, and the replacement test
// later moves it to 25.
class TstCliSite : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    // One process for the whole class, so what a test writes to a module is still there in the
    // next one. A test that needs slow modules starts a simulator of its own.
    SimRun sim;
    QString site_path() const { return dir_.filePath("plant.json"); }
    QString runs() const { return dir_.filePath("plant.runs"); }

    // The qualified name is needed, since settle alone would find this method. A failed QVERIFY
    // marks the test as failed but returns only from here, so the calling test carries on.
    void settle() { QVERIFY(relvo::test::settle(sim, {"--port", sim.link()})); }

private slots:
    // If a check fails here, Qt Test runs none of the other tests, which all rely on the simulator
    // or the adopted site.
    void initTestCase()
    {
        // 1 is a spare 531 at its factory address, outside the site.
        QVERIFY2(sim.start({"--static", "--log", "--control", "127.0.0.1:0", "--module", "539@10", "--module",
                            "531@11", "--module", "583@12", "--module", "531@1"}),
                 qPrintable(sim.output()));
        // The range takes in the modules at 10, 11 and 12 and two addresses where nothing answers,
        // and stops short of the spare at 1. The silent 13 and 14 must not turn the exit status
        // into a failure.
        const Run r = cli({"--port", sim.link(), "adopt", "--quick", "--from", "10", "--to", "14", "--name",
                           "Boiler house", "-o", site_path()});
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
        QCOMPARE(r.out, QStringLiteral("line1\t10\t539\nline1\t11\t531\nline1\t12\t583\n"));
        QCOMPARE(records(runs()).size(), 1);
        QVERIFY(records(runs()).first().endsWith("-adopt.json"));
    }

    void adopted_site_checks_clean()
    {
        const Run r = cli({"check", site_path()});
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
        // The empty column between model and result is the tag: an adopted module has none, while
        // a planned one such as TT-40 shows it there.
        QCOMPARE(r.out, QStringLiteral("line1\t10\t539\t\tok\nline1\t11\t531\t\tok\nline1\t12\t583\t\tok\n"));
        const QJsonObject record = read_json(QDir(runs()).filePath(records(runs()).last()));
        QCOMPARE(record.value("format").toString(), QStringLiteral("relvo-run"));
        QCOMPARE(record.value("kind").toString(), QStringLiteral("check"));
        QCOMPARE(record.value("modules").toArray().size(), 3);
    }

    // The module's delay changed behind relvo's back: check names it, a dry
    // run writes nothing, commission writes that group alone.
    void changed_setting_is_found_and_written_alone()
    {
        const QString changed = dir_.filePath("changed.json");
        // The difference is made in a copy of the site file: the plan says 9 while the module at
        // 11 (index 1) still holds the adopted 0. That is why the setting's line reads 9, then 0:
        // planned first, found second.
        QVERIFY(write_json(changed, edited(read_json(site_path()), [](QJsonArray &m) { set_setting(m, 1, "delay", 9); })));
        Run r = cli({"check", changed, "--no-record"});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.out.contains("line1\t11\t531\t\tdiffers\nline1\t11\tsetting\tdelay\t9\t0\n"), qPrintable(describe(r)));

        settle();
        // The simulator's log already holds writes from earlier commands, so only the growth from
        // this count says anything about the dry run and the commission.
        const int before = writes_logged(sim.output());
        r = cli({"commission", changed, "--dry-run"});
        // Exit status 1 also stands for work still to be done: the dry run ends with 1, the
        // commission that writes the setting with 0.
        QCOMPARE(r.status, 1);
        QVERIFY2(r.out.contains("line1\t11\t531\t\twould write (1 setting)\n"), qPrintable(describe(r)));
        QVERIFY2(r.err.contains("3 modules: 2 unchanged, 1 would write"), qPrintable(describe(r)));
        settle();
        QCOMPARE(writes_logged(sim.output()), before);

        r = cli({"commission", changed});
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
        QCOMPARE(r.out, QStringLiteral("line1\t10\t539\t\tunchanged\nline1\t11\t531\t\twritten (1 setting)\n"
                                       "line1\t12\t583\t\tunchanged\n"));
        QVERIFY2(r.err.contains("3 modules: 2 unchanged, 1 written"), qPrintable(describe(r)));
        settle();
        // One more write in the whole log shows both that the delay went out in a single request
        // and that the two unchanged modules were not written.
        QCOMPARE(writes_logged(sim.output()), before + 1);
        QCOMPARE(cli({"check", changed}).status, 0);
        QVERIFY(records(runs()).last().endsWith("-check.json"));
        // Later tests start from plant.json and the same simulator, so the module has to match
        // that file again.
        QCOMPARE(cli({"commission", site_path()}).status, 0); // the delay back as adopted
    }

    void wrong_model_missing_and_scan()
    {
        const QString wrong = dir_.filePath("wrong.json");
        // The 539 at 10 is planned as a 531, without its settings, so that the model alone is at
        // odds. Nothing answers at 40.
        QVERIFY(write_json(wrong, edited(read_json(site_path()), [](QJsonArray &m) {
            QJsonObject w = m.at(0).toObject();
            w.insert("model", "531");
            w.remove("settings");
            m.replace(0, w);
            m.append(QJsonObject{{"address", 40}, {"model", "539"}, {"tag", "TT-40"}});
        })));
        // With --scan the check also looks beyond the planned addresses, and so comes upon the
        // spare at 1.
        const Run r = cli({"check", wrong, "--scan", "--no-record"});
        QCOMPARE(r.status, 1);
        // The planned model stands in the third column, the one found after the result.
        QVERIFY2(r.out.startsWith("line1\t10\t531\t\twrong model\t539\n"), qPrintable(describe(r)));
        QVERIFY2(r.out.contains("line1\t40\t539\tTT-40\tmissing"), qPrintable(describe(r)));
        QVERIFY2(r.out.contains("line1\t1\t531\t\tnot in site"), qPrintable(describe(r)));
        // --address narrows the check to one module, so the array holds a single entry although
        // the plan lists four.
        const Run j = cli({"check", wrong, "--json", "--no-record", "--address", "10"});
        const QJsonArray a = QJsonDocument::fromJson(j.out.toUtf8()).array();
        QCOMPARE(a.size(), 1);
        QCOMPARE(a.first().toObject().value("status").toString(), QStringLiteral("wrong model"));
        QCOMPARE(a.first().toObject().value("found_model").toString(), QStringLiteral("539"));
    }

    // Status 2 goes with arguments that are wrong whatever the site says, such as address 300;
    // status 1 with what shows only once the file is read, such as a bad offset or a line name it
    // does not have.
    void refusals_send_nothing_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        // PORT is a placeholder: the test puts the simulator's link in its place, so a command
        // that was not refused would reach a module that answers.
        const QByteArray good = R"({"format": "relvo-site", "version": 1, "name": "x", "lines": [{"name": "a",
            "port": "PORT", "modules": [{"address": 10, "model": "539"}]}]})";
        QTest::newRow("address in settings")
            << QStringList{"check"} << QByteArray(good).replace(R"("model": "539")", R"("model": "539", "settings": {"address": 3})")
            << 1 << "lines[0].modules[0].settings.address:";
        // 4294967296 is 2^32, which cut down to 32 bits would become 0, a valid offset. The
        // refusal has to quote the number as written.
        QTest::newRow("offset wraps") << QStringList{"commission"}
                                      << QByteArray(good).replace(R"("model": "539")", R"("model": "587", "offset": 4294967296)")
                                      << 1 << "lines[0].modules[0].offset: 4294967296 is outside";
        QTest::newRow("address out of range") << QStringList{"check", "--address", "300"} << good << 2 << "--address 300";
        QTest::newRow("no such line") << QStringList{"commission", "--line", "b"} << good << 1 << "--line b: the site has no such line";
        QTest::newRow("factory address alone") << QStringList{"commission", "--factory-address", "1"} << good << 2
                                               << "--factory-address goes with --replace";
    }
    void refusals_send_nothing()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, file);
        QFETCH(int, status);
        QFETCH(QString, says);
        const QString path = dir_.filePath("refused.json");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(file).replace("PORT", sim.link().toUtf8()));
        f.close();
        settle();
        // Only what the simulator logs from this point on is searched below; earlier tests have
        // read module 10 many times.
        const qsizetype heard = sim.output().size();
        // The path goes in right after the command name: check --address 300 becomes check, the
        // path, --address 300.
        args.insert(1, path);
        const Run r = cli(args);
        QCOMPARE(r.status, status);
        QVERIFY2(r.err.contains(says), qPrintable(describe(r)));
        QVERIFY(r.out.isEmpty());
        settle();
        // 0A is the site's only address, 10, and 04 is the Modbus function that reads input
        // registers.
        QVERIFY2(!sim.output().mid(heard).contains(" 0A 04 "), qPrintable(sim.output().mid(heard)));
        // A refused command leaves no record either: the folder would stand beside refused.json
        // under the same base name.
        QVERIFY(!QFileInfo::exists(dir_.filePath("refused.runs")));
    }

    void model_unknown_is_not_a_match()
    {
        const QString unknown = dir_.filePath("unknown.json");
        QVERIFY(write_json(unknown, edited(read_json(site_path()), [](QJsonArray &m) {
            // The plan becomes a single module whose model is null. A 531 does answer at 11, yet
            // with no model to compare it with, check must not call it ok and commission must not
            // write to it.
            m = QJsonArray{QJsonObject{{"address", 11}, {"model", QJsonValue()}}};
        })));
        Run r = cli({"check", unknown, "--no-record"});
        QCOMPARE(r.status, 1);
        QCOMPARE(r.out, QStringLiteral("line1\t11\t-\t\tmodel unknown\n"));
        r = cli({"commission", unknown, "--no-record"});
        QCOMPARE(r.status, 1);
        QCOMPARE(r.out, QStringLiteral("line1\t11\t-\t\trefused: model unknown\n"));
    }

    // A 531 planned at 25 is missing; the spare at its factory address 1
    // gets its settings and its place, and answers there after a power cycle.
    void replacement_takes_the_place_after_a_power_cycle()
    {
        const QString planned = dir_.filePath("replaced.json");
        // The new entry is a copy of the 531 at 11, settings included, so the plan now holds two
        // 531s and the one at 25 has settings to pass on.
        QVERIFY(write_json(planned, edited(read_json(site_path()), [](QJsonArray &m) {
            QJsonObject r = m.at(1).toObject();
            r.insert("address", 25);
            r.insert("tag", "PT-25");
            m.append(r);
        })));
        Run r = cli({"commission", planned, "--replace", "--dry-run", "--no-record"});
        QVERIFY2(r.out.contains("line1\t25\t531\tPT-25\twould write ("), qPrintable(describe(r)));
        r = cli({"commission", planned, "--replace"});
        // Status 1 although the replacement was written: the module does not answer at 25 until it
        // has been powered up again, so the site is not yet as planned.
        QCOMPARE(r.status, 1);
        QVERIFY2(r.out.contains("line1\t25\t531\tPT-25\treplaced: power it up again\tthe 531 found at 1 takes address 25"),
                 qPrintable(describe(r)));
        QVERIFY(sim.control("power-cycle").startsWith(QStringLiteral("ok")));
        // The whole plan is checked, so this also shows that the modules at 10, 11 and 12 still
        // match after the power cycle.
        r = cli({"check", planned});
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
        QVERIFY(r.out.contains("line1\t25\t531\tPT-25\tok\n"));
    }

    // A signal during a commission: the exchange in flight ends, the module
    // under way is interrupted, the one after it is not started; exit 1.
    // Each module answers 300 ms late, so that the signal lands between two
    // exchanges of the second module.
    void interrupted_commission_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }
    void interrupted_commission()
    {
        QFETCH(int, signal);
        SimRun slow;
        QVERIFY(slow.start({"--static", "--module", "539@10", "--module", "531@11", "--module", "583@12", "--fault",
                            "10:delay:300", "--fault", "11:delay:300", "--fault", "12:delay:300"}));
        // Each of the three modules gets one setting to write, so the first has a result to print
        // and the other two still have work when the signal comes.
        QJsonObject site = edited(read_json(site_path()), [](QJsonArray &m) {
            for (int i = 0; i < 3; ++i)
                set_setting(m, i, "delay", 7);
        });
        // edited() reaches only the modules, so the line's port is changed here by the same steps,
        // to point the plan at the slow simulator.
        QJsonArray lines = site.value("lines").toArray();
        QJsonObject line = lines.first().toObject();
        line.insert("port", slow.link());
        lines.replace(0, line);
        site.insert("lines", lines);
        const QString many = dir_.filePath("slow.json");
        QVERIFY(write_json(many, site));
        // Started directly and not through cli(), because the test has to act while the command is
        // still running.
        QProcess p;
        p.start(QStringLiteral(RELVO_CLI_PATH), {"commission", many, "--no-record"});
        QVERIFY(p.waitForStarted());
        // The first full line on standard output is the result of module 10, so the command has
        // then moved on to module 11. Waiting also ends if the process exits early, so that the
        // checks below fail without the full minute's delay.
        QTRY_VERIFY_WITH_TIMEOUT(p.canReadLine() || p.state() == QProcess::NotRunning, 60000);
        ::kill(static_cast<pid_t>(p.processId()), signal);
        QVERIFY(p.waitForFinished(60000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        // A process killed by the signal would count as CrashExit; NormalExit shows that relvo-cli
        // caught it and ended by itself.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 1);
        QVERIFY2(out.startsWith("line1\t10\t539\t\twritten (1 setting)\nline1\t11\t531\t\tinterrupted"), qPrintable(out));
        QVERIFY2(out.endsWith("line1\t12\t583\t\tnot started\n"), qPrintable(out));
        QVERIFY(QString::fromUtf8(p.readAllStandardError()).contains("3 modules: 1 written, 1 interrupted, 1 not started"));
    }

    // pymodbus plays the 539 (its registers a backup of the simulator's)
    // behind a TCP line of the site.
    void against_pymodbus()
    {
        const QString image = dir_.filePath("image.json");
        // The backup of module 10 serves as the register image that the pymodbus script loads.
        QCOMPARE(cli({"--port", sim.link(), "backup", "10", "-o", image}).status, 0);
        PeerProcess peer;
        const quint16 port = free_tcp_port();
        QVERIFY(peer.start(system_python, {QStringLiteral(RELVO_SOURCE_DIR "/tests/cli/pymodbus_module.py"), image, "tcp",
                                           QString::number(port)},
                           QStringLiteral("READY")));
        const QString link = QStringLiteral("127.0.0.1:%1").arg(port);
        // Asked again until the module answers through TCP, for up to 15 seconds, so that adopt
        // does not run against a server that is not yet serving.
        QTRY_COMPARE_WITH_TIMEOUT(cli({"--tcp", link, "identify", "10"}).status, 0, 15000);
        const QString site = dir_.filePath("tcp.json");
        Run r = cli({"--tcp", link, "adopt", "--model", "10:539", "--name", "Cabinet", "-o", site});
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
        QCOMPARE(cli({"check", site}).status, 0);
        // Here the adopted file itself is edited: the mask is the one difference from the module,
        // hence "1 setting" below.
        QVERIFY(write_json(site, edited(read_json(site), [](QJsonArray &m) { set_setting(m, 0, "mask", "3C"); })));
        r = cli({"commission", site});
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
        QCOMPARE(r.out, QStringLiteral("line1\t10\t539\t\twritten (1 setting)\n"));
        // Reads the module again through TCP, so the new mask must really have reached pymodbus's
        // registers.
        r = cli({"check", site});
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
    }
};

QTEST_GUILESS_MAIN(TstCliSite)
#include "tst_cli_site.moc"
