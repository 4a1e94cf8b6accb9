// SPDX-License-Identifier: GPL-3.0-or-later
// relvo-cli as a user runs it: against relvo-sim on a pty and over TCP, and
// against pymodbus playing a module. Backups that restore what they hold on
// every model, a read back that catches a write that did not take, clones,
// refusals with nothing written (the simulator's log shows every request),
// dry runs, the 587 at an offset, and the command line's own refusals.

#include "catalogue/snapshot.h"
#include "cli_run.h"
#include "sim/sim_peers.h"
#include "support/pty_pair.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace relvo;
using namespace relvo::catalogue;
using namespace relvo::test;

namespace {

// True only when the whole text was accepted. WriteOnly empties a file that is already there, so a
// test can back up to a path, edit the text and write it back to the same path.
bool write_file(const QString &path, const QByteArray &text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

// An unreadable file and an empty one both come back as an empty array. Callers don't tell them
// apart: such a text holds no JSON object, so the checks that follow fail instead.
QByteArray read_file(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A value of the setting other than the one it has, that it can take
// (address and communication settings are not among those a restore
// writes by default).
QJsonValue other_value(const Model &m, const Item &i, const Settings &now, const Settings &chosen)
{
    // The old value decides the new one in each case below. A setting that came out the same would
    // let a lost write pass unnoticed, so was itself is returned only where there is nothing else
    // to pick.
    const QJsonValue was = now.value(i.name);
    switch (i.kind) {
    case Kind::Choice: {
        // An item either has one fixed list of choices or, with choices null, takes its list from
        // choices_by_code, keyed by the code of another setting named in choices_from.
        const Enumeration *e = i.choices;
        if (!e) {
            // The selector's new value comes first and its old one only stands in for it, because
            // the file will hold the new one. This leans on the order of m.settings: a selector
            // placed after the setting that depends on it is not in chosen yet, and the list would
            // be picked by the old value.
            const QJsonValue selector = chosen.value(i.choices_from, now.value(i.choices_from));
            // Settings hold the selector as its JSON value while choices_by_code is keyed by
            // number, so the value is encoded first. The result is read without a check, so the
            // selector has to be one that the model can encode.
            const int code = static_cast<int>(encode(m, *m.setting(i.choices_from), selector, {}).value());
            for (const auto &[c, list] : i.choices_by_code)
                if (c == code)
                    e = list;
        }
        // Searched from the end, so the last usable choice wins, or the one before it when the
        // module already has the last. Entries with a negative code or a use other than
        // Choice::Both are passed over.
        for (auto it = e->choices.rbegin(); it != e->choices.rend(); ++it)
            if (it->use == Choice::Both && it->code >= 0 && it->text != was.toString())
                return it->text;
        // No second choice to move to: the setting stays as it is and the round trip checks only
        // that it was kept.
        return was;
    }
    // Goes to an end of the range, which tries the limits as well: a value below max becomes max,
    // and max itself becomes min.
    case Kind::Number:
        return was.toDouble() == i.max ? i.min : i.max;
    case Kind::Flag:
        return !was.toBool();
    // 3C and C3 are each other's complement (0011 1100 and 1100 0011), so a module that already
    // holds 3C has all eight bits flipped.
    case Kind::HexByte:
        return was.toString() == u"3C" ? "C3" : "3C";
    // Both candidates fill all four characters, and no character is the same in the two.
    case Kind::Text4:
        return was.toString() == u"ABCD" ? "WXYZ" : "ABCD";
    // Kinds with no rule here keep their value, which leaves them in the restored file unchanged.
    default:
        return was;
    }
}

// Left alone by changed(). A plain restore does not write them, so a new value here would turn up
// as a difference in the second backup although the restore did its work.
const QStringList line_settings = {"address", "baud", "data_bits", "parity", "protocol"};

// The snapshot with every setting but the line's changed.
QByteArray changed(const QByteArray &file, const Model &m)
{
    // Only the "settings" object is replaced further down. Whatever else the snapshot holds goes
    // back as it was read.
    QJsonObject o = QJsonDocument::fromJson(file).object();
    QJsonObject settings = o.value("settings").toObject();
    Settings now;
    for (auto it = settings.begin(); it != settings.end(); ++it)
        now.insert(it.key(), it.value());
    // Filled in the model's order and handed to other_value() while it grows, so that a choice
    // which depends on an earlier setting sees that setting's new value.
    Settings chosen;
    // Three conditions for a change: the backup holds the setting, it is not one of the line's,
    // and its write is not negative. The others keep the value from the backup.
    for (const Item &i : m.settings)
        if (now.contains(i.name) && !line_settings.contains(i.name) && i.write >= 0)
            chosen.insert(i.name, other_value(m, i, now, chosen));
    for (auto it = chosen.begin(); it != chosen.end(); ++it)
        settings.insert(it.key(), it.value());
    o.insert("settings", settings);
    return QJsonDocument(o).toJson();
}

// The requests of one function the simulator logged ("... rtu: 0A 06 ...").
int logged(const QString &log, int function)
{
    // The number is turned into the log's form, two upper-case hex digits: 6 is looked for as
    // "06", 15 as "0F", 16 as "10". The two digits before it are the module's address, and the
    // closing space makes the match end on a whole byte.
    return static_cast<int>(log.count(QRegularExpression(QStringLiteral("(tcp|rtu|ascii)[^:\n]*: [0-9A-F]{2} %1 ")
                                                              .arg(QString::number(function, 16).rightJustified(2, u'0').toUpper()))));
}

// The four Modbus functions that write: 5 and 15 for coils, 6 and 16 for registers. Tests that
// expect no write compare the sum with 0, after settle() has made sure that the log is complete.
int writes_logged(const QString &log)
{
    return logged(log, 5) + logged(log, 6) + logged(log, 15) + logged(log, 16);
}

} // namespace

// Each test that needs a module starts a simulator or pymodbus of its own, runs relvo-cli as a
// separate process and judges it by exit status, both streams and the simulator's log. The exit
// statuses checked are 0 for done or equal, 1 for a command that failed, was refused or found
// differences, and 2 for a command line that was turned down. What the tests share is dir_, so
// rows of one test may overwrite each other's files, and each test makes the files it reads.
class TstCli : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Gives a path in the shared folder without creating anything, so a test can also use it to
    // show that a file was never written.
    QString file(const QString &name) const { return dir_.filePath(name); }

    // Runs the shared settle() and records a failure when the marker never reaches the log.
    // QVERIFY leaves by a plain return, so this has to be a void function, and the return ends
    // this helper, not the test that called it.
    void settle(SimRun &sim, const QStringList &link) { QVERIFY(relvo::test::settle(sim, link)); }

private slots:
    // One row for each refusal: the arguments, and a piece of the message that has to name the
    // reason. No simulator runs for these rows, so the refusal has to come from the arguments
    // alone.
    void command_line_refused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("says");
        const QStringList port = {"--port", "/dev/null"};
        QTest::newRow("no command") << port << "no command";
        QTest::newRow("unknown command") << (port + QStringList{"format", "3"}) << "unknown command";
        QTest::newRow("no link") << QStringList{"identify", "3"} << "--port DEVICE or --tcp";
        QTest::newRow("port and tcp") << QStringList{"--port", "x", "--tcp", "127.0.0.1", "identify", "3"} << "two links";
        QTest::newRow("serial option over tcp") << QStringList{"--tcp", "127.0.0.1", "--baud", "9600", "identify", "3"}
                                                << "serial option";
        QTest::newRow("rtu over tcp alone") << (port + QStringList{"--rtu-over-tcp", "identify", "3"}) << "goes with --tcp";
        QTest::newRow("RTU with parity m") << (port + QStringList{"--parity", "m", "identify", "3"}) << "RTU takes 8 data bits";
        QTest::newRow("RTU with 7 bits") << (port + QStringList{"--bits", "7", "identify", "3"}) << "RTU takes 8 data bits";
        QTest::newRow("unlisted rate") << (port + QStringList{"--baud", "9601", "identify", "3"}) << "--baud 9601";
        QTest::newRow("bad parity") << (port + QStringList{"--ascii", "--parity", "x", "identify", "3"}) << "--parity x";
        // Modbus gives single modules the addresses 1 to 247. This row and the next try the first
        // value outside at either end.
        QTest::newRow("address 0") << (port + QStringList{"identify", "0"}) << "address 0";
        QTest::newRow("address 248") << (port + QStringList{"backup", "248", "-o", "x.json"}) << "address 248";
        // 240 to 247 would be good addresses, but one bad member refuses the whole list, and the
        // message names the first one outside, 248.
        QTest::newRow("clone outside") << (port + QStringList{"clone", "f.json", "240-250"}) << "address 248";
        // The range stands for 3, 4 and 5, so the 4 after the comma is a repeat.
        QTest::newRow("clone twice") << (port + QStringList{"clone", "f.json", "3-5,4"}) << "given twice";
        QTest::newRow("clone malformed") << (port + QStringList{"clone", "f.json", "3..5"}) << "not an address";
        // The option itself exists, for restore and clone. It is the pairing with identify that is
        // refused.
        QTest::newRow("option of another command") << (port + QStringList{"identify", "3", "--dry-run"}) << "takes no --dry-run";
        QTest::newRow("unknown model") << (port + QStringList{"--model", "999", "identify", "3"}) << "no such model";
        QTest::newRow("serial timeout fraction") << (port + QStringList{"--timeout", "0.5", "identify", "3"}) << "whole seconds";
        // One above the limit. Over TCP the range is 0 to 60, while a serial link asks for whole
        // seconds, which is why 0.5 is refused in the row before.
        QTest::newRow("tcp timeout too long") << QStringList{"--tcp", "127.0.0.1", "--timeout", "61", "identify", "3"}
                                              << "0 to 60";
        // nan and inf can be read as floating-point numbers, so a check for digits alone is not
        // what stops them. nan also compares false with both limits: a test for "below 0 or above
        // 60" would let it through.
        for (const char *t : {"nan", "inf", "-1"})
            QTest::newRow(qPrintable(QStringLiteral("tcp timeout %1").arg(t)))
                << QStringList{"--tcp", "127.0.0.1", "--timeout", t, "identify", "3"} << "0 to 60";
        QTest::newRow("serial timeout nan") << (port + QStringList{"--timeout", "nan", "identify", "3"}) << "whole seconds";
        QTest::newRow("too many arguments") << (port + QStringList{"identify", "3", "4"}) << "takes 1 argument";
        QTest::newRow("unknown option") << (port + QStringList{"identify", "3", "--colour"}) << "colour";
    }
    // Status 2 sets a bad command line apart from a command that ran and failed, which ends with
    // 1. Standard output has to stay empty, so that a caller reading it never takes a refusal for
    // a result.
    void command_line_refused()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, says);
        const QString out = file(QStringLiteral("x.json"));
        // Moves the output file of the rows that name one into the test's folder. Rows without
        // x.json go through unchanged.
        args.replaceInStrings(QStringLiteral("x.json"), out);
        const Run r = cli(args);
        QVERIFY2(r.status == 2, qPrintable(describe(r)));
        QVERIFY2(r.err.contains(says), qPrintable(describe(r)));
        QVERIFY(r.out.isEmpty());
        // Matters for the row that asks for a backup of address 248: the refusal has to come
        // before the output file is created.
        QVERIFY(!QFile::exists(out));
    }

    // Looks for the headings and one command's usage, not the whole text, so the wording can
    // change. The version's number is left open in the same way.
    void help_and_version()
    {
        const Run help = cli({"--help"});
        QCOMPARE(help.status, 0);
        for (const char *part : {"SYNOPSIS", "LINK OPTIONS", "COMMANDS", "EXIT STATUS", "restore FILE ADDRESS"})
            QVERIFY2(help.out.contains(QLatin1String(part)), part);
        const Run version = cli({"--version"});
        QCOMPARE(version.status, 0);
        QVERIFY(version.out.startsWith(QStringLiteral("relvo-cli ")));
    }

    // Every model: a backup, a file with every setting changed restored to
    // the module, and a second backup that holds exactly the changes.
    void restore_every_model_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("offset");
        // The rows come from the catalogue, so a model added there is tested with no change here.
        for (const Model &m : models())
            QTest::newRow(qPrintable(m.name)) << m.name << 0;
        QTest::newRow("587 at offset 4") << QStringLiteral("587") << 4;
    }
    // Four steps: back up, change the file with changed(), restore it, back up again. The two sets
    // of settings are then compared through diff(), so a setting that was not written, or was
    // written wrongly, is named in the failure.
    void restore_every_model()
    {
        QFETCH(QString, model);
        QFETCH(int, offset);
        SimRun sim;
        // Builds the simulator's module text, for example "587@10:9600:offset=4" for the last row
        // and "587@10" for the same model without an offset.
        QString module = model + QStringLiteral("@10");
        if (offset)
            module += QStringLiteral(":9600:offset=%1").arg(offset);
        QVERIFY2(sim.start({"--module", module, "--static"}), qPrintable(sim.output()));
        // Fast replies: the round trips are what is tested here, not the line's silences.
        QStringList link = {"--port", sim.link(), "--fast"};
        // The simulator and the tool have to be told the same offset. With two different ones the
        // tool finds no module identity and refuses.
        if (offset)
            link << "--offset" << QString::number(offset);
        // Used without a null check: the names come from models() itself, or are the 587 of the
        // extra row.
        const Model &m = *find_model(model);

        // Model and offset are both in the name, so the two rows for the 587 don't write over each
        // other's files.
        const QString before = file(QStringLiteral("before-%1-%2.json").arg(model).arg(offset));
        Run r = cli(link + QStringList{"--model", model, "backup", "10", "-o", before});
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
        const QString wanted = file(QStringLiteral("wanted-%1-%2.json").arg(model).arg(offset));
        QVERIFY(write_file(wanted, changed(read_file(before), m)));

        r = cli(link + QStringList{"restore", wanted, "10"});
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
        QVERIFY2(r.out.startsWith(QStringLiteral("10\twritten")), qPrintable(describe(r)));

        // Without -o the snapshot goes to standard output, so it is parsed from there and this way
        // of taking a backup is covered too.
        r = cli(link + QStringList{"--model", model, "backup", "10"});
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
        const auto after = parse_snapshot(r.out.toUtf8());
        const auto expected = parse_snapshot(read_file(wanted));
        QVERIFY2(after && expected, qPrintable(describe(r)));
        // Compares all the settings, including those of the line, which changed() left alone and
        // which therefore have to match as well.
        const QList<Difference> left = diff(m, expected->settings, after->settings);
        QVERIFY2(left.isEmpty(), qPrintable(left.isEmpty() ? QString() : left.first().name));

        // diff agrees: the module is the file now, and differs from the first backup.
        QCOMPARE(cli(link + QStringList{"diff", wanted, "10"}).status, 0);
        // The counterpart of the check above: a diff that answered 0 for everything would pass
        // there and fail here.
        r = cli(link + QStringList{"diff", before, "10"});
        QCOMPARE(r.status, 1);
        QVERIFY(!r.out.isEmpty());
    }

    // A module that answers a write as done and keeps what it held: only the
    // read back shows it, and it is named.
    void read_back_catches_a_write_that_did_not_take()
    {
        SimRun sim;
        // The fault is given as the module's address, a colon and the name of the fault.
        QVERIFY(sim.start({"--module", "539@10", "--static", "--fault", "10:ignore-writes"}));
        const QStringList link = {"--port", sim.link()};
        const QString before = file(QStringLiteral("ignored.json"));
        QCOMPARE(cli(link + QStringList{"backup", "10", "-o", before}).status, 0);
        QByteArray text = read_file(before);
        // The file now asks for another input type than the module has. If the text were not
        // found, the file would stay equal to the module and the check for "differs" below would
        // fail.
        text.replace("\"Tc K\"", "\"Tc J\"");
        QVERIFY(write_file(before, text));
        const Run r = cli(link + QStringList{"restore", before, "10"});
        QCOMPARE(r.status, 1);
        // The columns are the setting, the value in the file and the value the module still holds.
        QVERIFY2(r.out.contains(QStringLiteral("differs")) && r.out.contains(QStringLiteral("type\tTc J\tTc K")),
                 qPrintable(describe(r)));
    }

    // Ten modules get one snapshot; each keeps its own name and address,
    // and none differs from the snapshot afterwards.
    void clone_to_ten_modules()
    {
        SimRun sim;
        QStringList args = {"--static"};
        for (int a = 11; a <= 20; ++a)
            args << "--module" << QStringLiteral("539@%1").arg(a);
        args << "--set" << "15:40011=0x0002"; // one of them another input type
        QVERIFY(sim.start(args));
        const QStringList link = {"--port", sim.link()};
        const QString source = file(QStringLiteral("clone-source.json"));
        QCOMPARE(cli(link + QStringList{"backup", "11", "-o", source}).status, 0);
        QByteArray text = read_file(source);
        // The file now carries a name that none of the ten modules has, so a clone that wrote the
        // name would be noticed in the diffs below.
        text.replace("\"M539\"", "\"BOIL\"");
        QVERIFY(write_file(source, text));

        const Run r = cli(link + QStringList{"clone", source, "11-20"});
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
        // One result line for each module. The tab in front of the word keeps the summary's "10
        // written" out of the count.
        QCOMPARE(r.out.count(QStringLiteral("\twritten")), 10);
        QVERIFY(r.out.contains(QStringLiteral("10 modules: 10 written")));
        QVERIFY(r.err.contains(QStringLiteral("[10/10]")));
        // Three of the ten: the module the file came from, the one that started with another input
        // type, and the last. The exit status is not compared, as the name alone makes each of
        // them differ.
        for (int a : {11, 15, 20}) {
            const Run d = cli(link + QStringList{"diff", source, QString::number(a)});
            // Only the name (kept) and the address (its own) differ.
            QStringList names;
            for (const QString &line : d.out.split(u'\n', Qt::SkipEmptyParts))
                names << line.section(u'\t', 0, 0);
            // The file was read from 11, so its address matches there. For 15 and 20 the address
            // is a second difference, listed after the name.
            const QStringList expected = a == 11 ? QStringList{"name"} : QStringList{"name", "address"};
            QCOMPARE(names, expected);
        }
    }

    // Ctrl-C or SIGTERM in the middle of a clone: the write in flight
    // completes, nothing is sent after it, the module cut in the middle says
    // what was and was not written and the modules after it are not started.
    void interrupted_clone_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("json");
        QTest::newRow("SIGINT") << SIGINT << false;
        QTest::newRow("SIGTERM, json") << SIGTERM << true;
    }
    // The signal has to land after module 12's first write and before its last. The test waits for
    // the traces of that moment in the output and the log, sends the signal, and then compares
    // what the tool reports with what the simulator received.
    void interrupted_clone()
    {
        QFETCH(int, signal);
        QFETCH(bool, json);
        SimRun sim;
        // The replies of 12 come late, so that the signal lands between two
        // of its exchanges.
        QVERIFY(sim.start({"--static", "--log", "--module", "539@11", "--module", "539@12", "--module", "539@13",
                           "--fault", "12:delay:300"}));
        const QStringList link = {"--port", sim.link()};
        const QString source = file(QStringLiteral("interrupted.json"));
        QCOMPARE(cli(link + QStringList{"backup", "11", "-o", source}).status, 0);

        QProcess p;
        // Run through QProcess directly, because cli() returns only once the program has ended and
        // the signal has to be sent while it runs.
        p.start(QStringLiteral(RELVO_CLI_PATH), link + QStringList{"clone", source, "11-13"} +
                                                     (json ? QStringList{"--json"} : QStringList{}));
        QString out;
        // Each read empties the pipe, so the pieces are gathered in out and the rest is added
        // after the end. With --json the output is parsed as one document, so there is no line for
        // module 11 to wait for.
        if (!json)
            QTRY_VERIFY_WITH_TIMEOUT((out += QString::fromUtf8(p.readAllStandardOutput())).startsWith(u"11\twritten\n"),
                                     60000);
        // 12's first write has been answered.
        QTRY_VERIFY_WITH_TIMEOUT(sim.output().contains(QStringLiteral("rtu: 0C 06 ")), 60000);
        ::kill(static_cast<pid_t>(p.processId()), signal);
        // The program has to end by itself. Had the signal killed it, exitStatus() would be
        // CrashExit and no report could be relied on.
        QVERIFY(p.waitForFinished(60000));
        out += QString::fromUtf8(p.readAllStandardOutput());
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 1);

        // Filled from either form of the output, so the checks against the simulator's log further
        // down are the same for both rows.
        QStringList written, not_written;
        if (json) {
            const QJsonArray rows = QJsonDocument::fromJson(out.toUtf8()).object().value("modules").toArray();
            QCOMPARE(rows.size(), 3);
            QCOMPARE(rows[0].toObject().value("result").toString(), QStringLiteral("written"));
            QCOMPARE(rows[1].toObject().value("result").toString(), QStringLiteral("interrupted"));
            for (const QJsonValue v : rows[1].toObject().value("written").toArray())
                written << v.toString();
            for (const QJsonValue v : rows[1].toObject().value("not_written").toArray())
                not_written << v.toString();
            // The whole object is compared: a module that was not started has its address and
            // result and no lists of settings.
            QCOMPARE(rows[2].toObject(), (QJsonObject{{"address", 13}, {"result", "not started"}}));
        } else {
            const QStringList lines = out.split(u'\n', Qt::SkipEmptyParts);
            // One line for each of the three modules and the summary.
            QCOMPARE(lines.size(), 4);
            const QStringList cut = lines[1].split(u'\t');
            QCOMPARE(cut.size(), 3);
            QCOMPARE(cut.mid(0, 2), (QStringList{"12", "interrupted"}));
            // The third field reads like "after delay, ...; not written: ..., wdt_enable": two
            // lists with a semicolon between them.
            const QStringList parts = cut[2].split(QStringLiteral("; "));
            QCOMPARE(parts.size(), 2);
            QVERIFY2(parts[0].startsWith(u"after ") && parts[1].startsWith(u"not written: "), qPrintable(lines[1]));
            // 6 is the length of "after " and 13 that of "not written: ", both checked just above.
            // What is left is split into the names of the settings.
            written = parts[0].mid(6).split(QStringLiteral(", "));
            not_written = parts[1].mid(13).split(QStringLiteral(", "));
            QCOMPARE(lines[2], QStringLiteral("13\tnot started"));
            QCOMPARE(lines[3], QStringLiteral("3 modules: 1 interrupted, 1 not started, 1 written"));
        }
        // What it says was written is what the module received, no more.
        QCOMPARE(written.value(0), QStringLiteral("delay"));
        // At least this setting was still to come, which shows that the module was cut in the
        // middle and not after its last write.
        QVERIFY2(not_written.contains(u"wdt_enable"), qPrintable(not_written.join(u' ')));
        // The simulator's output reaches the test with a delay. Counting before the log is
        // complete could miss a write that was sent after the signal.
        settle(sim, link);
        const QString log = sim.output();
        // 0C is module 12. The comparison counts on one write request for each setting named, so a
        // request too many, or a name too many in the report, breaks it.
        QCOMPARE(static_cast<int>(log.count(QRegularExpression(QStringLiteral("rtu: 0C (05|06|10) ")))),
                 static_cast<int>(written.size()));
        // 0D is module 13. Not even a read may go to it, as the clone had ended before its turn.
        QVERIFY(!log.contains(QStringLiteral("rtu: 0D ")));
    }

    // A silent module and one of another model do not stop the others.
    void clone_goes_on_past_failures()
    {
        SimRun sim;
        // Both modules that fail stand before the good one, so 14 can be written only if the clone
        // carries on after each of them.
        QVERIFY(sim.start({"--static", "--module", "539@11", "--module", "583@12", "--module", "539@13", "--module",
                           "539@14", "--fault", "13:silent"}));
        const QStringList link = {"--port", sim.link()};
        const QString source = file(QStringLiteral("clone-mixed.json"));
        QCOMPARE(cli(link + QStringList{"backup", "11", "-o", source}).status, 0);
        const Run r = cli(link + QStringList{"clone", source, "12-14"});
        // One module that failed is enough for status 1, although 14 was written.
        QCOMPARE(r.status, 1);
        const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], QStringLiteral("12\tskipped\tanother model (ORVA 583)"));
        QVERIFY2(lines[1].startsWith(QStringLiteral("13\tno answer")), qPrintable(lines[1]));
        QVERIFY2(lines[2].startsWith(QStringLiteral("14\twritten")), qPrintable(lines[2]));
    }

    // Refused before anything is written: the simulator hears no write.
    void refused_with_nothing_written_data()
    {
        QTest::addColumn<QString>("command");   // restore, clone or diff
        QTest::addColumn<QString>("address");
        QTest::addColumn<QByteArray>("from");   // text replaced in the 539's backup ...
        QTest::addColumn<QByteArray>("to");     // ... by this
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QString>("says");
        QTest::newRow("another model") << "restore" << "12" << QByteArray() << QByteArray() << QStringList()
                                       << "the module is a 583";
        QTest::newRow("model named otherwise") << "restore" << "10" << QByteArray() << QByteArray()
                                               << QStringList{"--model", "537"} << "not of a 537";
        QTest::newRow("malformed") << "restore" << "10" << QByteArray("\"settings\"") << QByteArray("\"settings\" [")
                                   << QStringList() << "refused.json";
        // TRUNCATE is a word for the test itself, not text in the backup: the file is cut to half
        // its length.
        QTest::newRow("truncated") << "restore" << "10" << QByteArray("TRUNCATE") << QByteArray() << QStringList()
                                   << "refused.json";
        QTest::newRow("another format") << "restore" << "10" << QByteArray("relvo-module-config")
                                        << QByteArray("relvo-plant") << QStringList() << "format";
        QTest::newRow("another version") << "restore" << "10" << QByteArray("\"version\": 1")
                                         << QByteArray("\"version\": 2") << QStringList() << "version";
        QTest::newRow("delay out of range") << "restore" << "10" << QByteArray("\"delay\": 0")
                                            << QByteArray("\"delay\": 300") << QStringList() << "delay";
        // The value is wrong for both modules, and it has to be found before the first is written,
        // or 10 would be changed by a file that is refused.
        QTest::newRow("clone with a value out of range") << "clone" << "10-11" << QByteArray("\"wdt_timer\": 20")
                                                         << QByteArray("\"wdt_timer\": 256") << QStringList() << "wdt_timer";
        // The option is needed to reach this refusal: without it a restore leaves the address
        // alone. Module 11 is on the same line, so after the change two modules would answer
        // there.
        QTest::newRow("new address taken") << "restore" << "10" << QByteArray("\"address\": 10")
                                           << QByteArray("\"address\": 11") << QStringList{"--with-address"}
                                           << "address 11 answers already";
    }
    // Each row spoils a good backup of module 10 in one way, or sends it to the wrong module, and
    // runs one command with it. If the text to replace were missing from the backup, the restore
    // would go through and the status check would fail, so a row cannot pass by accident.
    void refused_with_nothing_written()
    {
        QFETCH(QString, command);
        QFETCH(QString, address);
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(QStringList, extra);
        QFETCH(QString, says);
        SimRun sim;
        QVERIFY(sim.start({"--static", "--log", "--module", "539@10", "--module", "539@11", "--module", "583@12"}));
        const QStringList link = {"--port", sim.link()};
        const QString path = file(QStringLiteral("refused.json"));
        Run r = cli(link + QStringList{"backup", "10", "-o", path});
        QCOMPARE(r.status, 0);
        QByteArray text = read_file(path);
        if (from == "TRUNCATE")
            text.truncate(text.size() / 2);
        else if (!from.isEmpty())
            text.replace(from, to);
        QVERIFY(write_file(path, text));
        // A first count before the command shows that the backup itself wrote nothing. The log
        // keeps growing, so the same count of 0 at the end covers the whole test.
        settle(sim, link);
        QCOMPARE(writes_logged(sim.output()), 0);

        r = cli(link + extra + QStringList{command, path, address});
        QVERIFY2(r.status == 1, qPrintable(describe(r)));
        // Accepted on either stream, as the reason may stand in a result line on standard output
        // or in a message on standard error.
        QVERIFY2(r.err.contains(says) || r.out.contains(says), qPrintable(describe(r)));
        settle(sim, link);
        QCOMPARE(writes_logged(sim.output()), 0);
    }

    // A dry run reads and prints every frame, and writes nothing.
    void dry_run_sends_no_write()
    {
        SimRun sim;
        QVERIFY(sim.start({"--static", "--log", "--module", "587@87:9600:offset=4"}));
        const QStringList link = {"--port", sim.link(), "--offset", "4"};
        const QString path = file(QStringLiteral("dry.json"));
        QCOMPARE(cli(link + QStringList{"backup", "87", "-o", path}).status, 0);
        QByteArray text = read_file(path);
        // With its settings changed, the file differs from the module throughout, so a write sent
        // by mistake could not be taken for one that changes nothing.
        QVERIFY(write_file(path, changed(text, *find_model(QStringLiteral("587")))));
        const Run r = cli(link + QStringList{"restore", path, "87", "--dry-run"});
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
        // One line a frame on stderr: the register as at the offset's place, the hex with the CRC.
        QVERIFY2(r.err.contains(QRegularExpression(QStringLiteral("^87\tfunction 6\tregister 400\\d\\d\t\\d+\t\\S+\t57 06 "),
                                                   QRegularExpression::MultilineOption)),
                 qPrintable(r.err));
        // The pattern has no multiline option, so it covers the whole of standard output: this
        // line and nothing else. The frames went to the other stream.
        QVERIFY2(r.out.contains(QRegularExpression(QStringLiteral("^87\twould write \\(\\d+ settings\\)\n$"))),
                 qPrintable(r.out));
        settle(sim, link);
        QCOMPARE(writes_logged(sim.output()), 0);

        // Spoken to at another offset, the module is refused before anything is written.
        const Run wrong = cli(QStringList{"--port", sim.link(), "--offset", "2", "restore", path, "87"});
        QCOMPARE(wrong.status, 1);
        QVERIFY2(!wrong.err.isEmpty(), qPrintable(describe(wrong)));
        // identify meets the same guard as restore: at a wrong offset the address register does
        // not hold 87, and nothing is printed as an identity.
        const Run identity = cli(QStringList{"--port", sim.link(), "--offset", "6", "identify", "87"});
        QCOMPARE(identity.status, 1);
        QVERIFY2(identity.err.contains("no module identity at offset 6: its address register holds ") && identity.out.isEmpty(),
                 qPrintable(describe(identity)));
        // The log holds the dry run, the refused restore and the identify together, so one count
        // at the end covers all three.
        settle(sim, link);
        QCOMPARE(writes_logged(sim.output()), 0);
    }

    // A dry run names its results as the real run does, with the same
    // summary; its frames go to stderr as the link would send them.
    void dry_runs_read_as_the_real_run()
    {
        SimRun sim;
        QVERIFY(sim.start({"--static", "--log", "--module", "539@11", "--module", "539@12:9600:ascii"}));
        const QStringList link = {"--port", sim.link()};
        const QString path = file(QStringLiteral("dry-clone.json"));
        QCOMPARE(cli(link + QStringList{"backup", "11", "-o", path}).status, 0);
        // No module has address 30, so the dry run has one good result and one failure to show.
        const Run dry = cli(link + QStringList{"clone", path, "11,30", "--dry-run"});
        QCOMPARE(dry.status, 1);
        // The file is module 11's own backup and yet 6 settings are counted: the number is what
        // would be sent, not what differs.
        QCOMPARE(dry.out, QStringLiteral("11\twould write (6 settings)\n30\tno answer\taddress 30: Timeout\n"
                                         "2 modules: 1 no answer, 1 would write\n"));
        QVERIFY2(dry.err.contains(QStringLiteral("11\tfunction 6\tregister 40008\t")), qPrintable(dry.err));
        // The real run goes to the silent address alone. A clone to 11 would write, and the count
        // of 0 at the end would no longer hold.
        const Run real = cli(link + QStringList{"clone", path, "30"});
        QCOMPARE(real.out.section(u'\n', 0, 0), dry.out.section(u'\n', 1, 1));

        // Over ASCII the byte count of function 16 goes out doubled: 2 registers, 08.
        QByteArray text = read_file(path);
        text.replace("\"M539\"", "\"BOIL\"");
        QVERIFY(write_file(path, text));
        const Run ascii = cli(QStringList{"--port", sim.link(), "--ascii", "restore", path, "12", "--dry-run"});
        QVERIFY2(ascii.status == 0, qPrintable(describe(ascii)));
        // Reads as address 0C, function 10, first register 0003, 0002 registers and the count 08,
        // where the four bytes of BOIL would give 04. The closing 4 begins the text itself: its
        // letters have the codes 42, 4F, 49 and 4C.
        QVERIFY2(ascii.err.contains(QStringLiteral("\tname\t:0C1000030002084") ), qPrintable(ascii.err));
        settle(sim, link);
        QCOMPARE(writes_logged(sim.output()), 0);
    }

    // identify says what it could not read: a silent address (in JSON too),
    // a block at a wrong offset that is no identity; a device by a path
    // relative to the current folder, and named once when it is missing.
    void identify_refusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::newRow("silent") << QStringList{"--port", "tty", "identify", "30"} << 1 << "" << "relvo-cli: address 30: Timeout\n";
        QTest::newRow("silent, json") << QStringList{"--port", "tty", "identify", "30", "--json"} << 1
                                      << R"({"address":30,"answered":false,"error":"Timeout"})"
                                      << "relvo-cli: address 30: Timeout\n";
        // The expected text stops before the value the register holds, so it is matched as a
        // beginning and not as the whole message.
        QTest::newRow("wrong offset") << QStringList{"--port", "tty", "--offset", "3", "identify", "10"} << 1 << ""
                                      << "relvo-cli: no module identity at offset 3: its address register holds ";
        QTest::newRow("right offset") << QStringList{"--port", "tty", "--offset", "4", "identify", "87"} << 0
                                      << "module address 87" << "";
        QTest::newRow("relative path") << QStringList{"--port", "./tty", "identify", "10"} << 0 << "address 10" << "";
        QTest::newRow("missing") << QStringList{"--port", "gone", "identify", "87"} << 1 << ""
                                 << "relvo-cli: gone: No such file or directory\n";
    }
    void identify_refusals()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        SimRun sim;
        QVERIFY(sim.start({"--static", "--module", "539@10", "--module", "587@87:9600:offset=4"}));
        // Started here and not through cli(), because the device names in the rows are relative
        // and need the working folder to be set.
        QProcess p;
        p.setWorkingDirectory(sim.dir()); // the pty's link is "tty" there
        p.start(QStringLiteral(RELVO_CLI_PATH), args);
        QVERIFY(p.waitForFinished(60000));
        const Run r{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
        QVERIFY2(r.status == status, qPrintable(describe(r)));
        // Parsed before they are compared, so spacing and the order of the keys don't matter.
        if (args.contains(u"--json"))
            QCOMPARE(QJsonDocument::fromJson(r.out.toUtf8()), QJsonDocument::fromJson(out.toUtf8()));
        else
            QVERIFY2(r.out.contains(out), qPrintable(describe(r)));
        // An empty err column asks for a silent standard error. Otherwise the column is the
        // beginning of the message.
        QVERIFY2(err.isEmpty() ? r.err.isEmpty() : r.err.startsWith(err), qPrintable(describe(r)));
        // A column that ends in a newline is the complete message and has to match exactly. This
        // is what shows that a missing device is named once and not twice.
        if (err.endsWith(u'\n'))
            QCOMPARE(r.err, err);
    }

    // A replacement module takes the old one's address: what changes is said
    // first, it goes last, and it takes effect at the next power-up.
    void restore_with_the_address()
    {
        SimRun sim;
        QVERIFY(sim.start({"--static", "--module", "539@10"}));
        const QStringList link = {"--port", sim.link()};
        const QString path = file(QStringLiteral("replacement.json"));
        QCOMPARE(cli(link + QStringList{"backup", "10", "-o", path}).status, 0);
        QByteArray text = read_file(path);
        // The edit makes the file look like the backup of a module at 30, while the command still
        // speaks to the replacement at 10.
        text.replace("\"address\": 10", "\"address\": 30");
        QVERIFY(write_file(path, text));
        const Run r = cli(link + QStringList{"restore", path, "10", "--with-address"});
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
        QVERIFY2(r.err.contains(QStringLiteral("address 10 -> 30")), qPrintable(describe(r)));
        QVERIFY2(r.err.contains(QStringLiteral("next power-up")), qPrintable(describe(r)));
    }

    // An independent slave (pymodbus) playing a 531, over TCP and RTU.
    void against_pymodbus_data()
    {
        QTest::addColumn<bool>("tcp");
        QTest::newRow("tcp") << true;
        QTest::newRow("rtu") << false;
    }
    // The same image, restore and diffs over both links, so that the tool is tested against a
    // Modbus implementation other than the project's simulator.
    void against_pymodbus()
    {
        QFETCH(bool, tcp);
        // The module's registers come from a backup of the simulator's 531.
        const QString image = file(QStringLiteral("pymodbus-image.json"));
        {
            // The simulator is needed only for this backup and is local to the block. The image
            // file stays and becomes the content of the pymodbus module.
            SimRun sim;
            QVERIFY(sim.start({"--static", "--module", "531@7"}));
            QCOMPARE(cli({"--port", sim.link(), "backup", "7", "-o", image}).status, 0);
        }
        PeerProcess peer;
        PtyPair pair;
        QStringList link;
        if (tcp) {
            const quint16 port = free_tcp_port();
            QVERIFY(peer.start(system_python, {QStringLiteral(RELVO_SOURCE_DIR "/tests/cli/pymodbus_module.py"), image,
                                               "tcp", QString::number(port)},
                               QStringLiteral("READY")));
            link = {"--tcp", QStringLiteral("127.0.0.1:%1").arg(port)};
        } else {
            // The pty pair stands in for a serial cable: the server is given end b and the tool
            // speaks on end a.
            QVERIFY2(pair.start(), qPrintable(pair.error()));
            QVERIFY(peer.start(system_python, {QStringLiteral(RELVO_SOURCE_DIR "/tests/cli/pymodbus_module.py"), image,
                                               "rtu", pair.b()},
                               QStringLiteral("READY")));
            link = {"--port", pair.a()};
        }
        // The server takes a moment to listen after it says it is ready.
        QTRY_COMPARE_WITH_TIMEOUT(cli(link + QStringList{"identify", "7"}).status, 0, 15000);
        const QString wanted = file(QStringLiteral("pymodbus-wanted.json"));
        QByteArray text = read_file(image);
        text.replace("\"delay\": 0", "\"delay\": 12");
        QVERIFY(write_file(wanted, text));
        Run r = cli(link + QStringList{"restore", wanted, "7"});
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
        r = cli(link + QStringList{"diff", wanted, "7"});
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
        // Against the first image only the delay may differ, which shows that the restore left the
        // other settings as they were. The file's value comes first, then the module's.
        r = cli(link + QStringList{"diff", image, "7"});
        QCOMPARE(r.status, 1);
        QCOMPARE(r.out.trimmed(), QStringLiteral("delay\t0\t12"));
    }

    // A module whose word says RTU with parity e (8E1, the standard's
    // default) is backed up as read; restored with --with-address, the
    // word goes as read; a snapshot whose settings say another line than
    // its word is refused, naming both. Against relvo-sim and pymodbus.
    void a_word_of_rtu_with_parity_data()
    {
        QTest::addColumn<bool>("pymodbus");
        QTest::newRow("relvo-sim") << false;
        QTest::newRow("pymodbus") << true;
    }
    // The snapshot holds the line twice, decoded in its settings and as the raw word in its
    // registers. The test follows both through a backup, a restore and a dry run, and then makes
    // them disagree.
    void a_word_of_rtu_with_parity()
    {
        QFETCH(bool, pymodbus);
        SimRun sim;
        // The word is set before the tool first speaks to the module, and the link below uses
        // parity e to match it.
        QVERIFY(sim.start({"--static", "--module", "539@10", "--set", "10:40006=0x5B"}));
        QStringList link = {"--port", sim.link(), "--parity", "e"};
        const QString path = file(QStringLiteral("parity-e.json"));
        QCOMPARE(cli(link + QStringList{"backup", "10", "-o", path}).status, 0);
        PeerProcess peer;
        // The simulator's backup is the image that pymodbus serves. The backup over TCP then
        // replaces that file, so the checks below look at what was read from pymodbus.
        if (pymodbus) {
            const quint16 port = free_tcp_port();
            QVERIFY(peer.start(system_python, {QStringLiteral(RELVO_SOURCE_DIR "/tests/cli/pymodbus_module.py"), path,
                                               "tcp", QString::number(port), "10"},
                               QStringLiteral("READY")));
            link = {"--tcp", QStringLiteral("127.0.0.1:%1").arg(port)};
            QTRY_COMPARE_WITH_TIMEOUT(cli(link + QStringList{"identify", "10"}).status, 0, 15000);
            const Run r = cli(link + QStringList{"backup", "10", "-o", path});
            QVERIFY2(r.status == 0, qPrintable(describe(r)));
        }
        const QJsonObject snapshot = QJsonDocument::fromJson(read_file(path)).object();
        QCOMPARE(snapshot["settings"]["parity"].toString(), QStringLiteral("e"));
        QCOMPARE(snapshot["settings"]["protocol"].toString(), QStringLiteral("RTU"));
        QCOMPARE(snapshot["registers"]["40006"].toInt(), 0x5B);

        Run r = cli(link + QStringList{"restore", path, "10"});
        QVERIFY2(r.status == 0 && r.out.startsWith(u"10\twritten"), qPrintable(describe(r)));
        // A dry run is enough to see the word, and it leaves the module as it is for the last
        // step. The 91 in the frame's line is 5Bh in decimal.
        r = cli(link + QStringList{"restore", path, "10", "--with-address", "--dry-run"});
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
        QVERIFY2(r.err.contains(u"\tfunction 6\tregister 40006\t91\t"), qPrintable(r.err));

        QByteArray text = read_file(path);
        // Changes the decoded side alone: the settings now say o while register 40006 still holds
        // 5Bh, which means e.
        text.replace("\"parity\": \"e\"", "\"parity\": \"o\"");
        QVERIFY(write_file(path, text));
        r = cli(link + QStringList{"restore", path, "10", "--with-address"});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(u"parity is o in its settings and e in register 40006 (5Bh)"), qPrintable(describe(r)));
    }

    // A module answering for another (its address register holds another
    // address) is refused before anything is read into a file or written.
    void the_address_register_holds_the_address()
    {
        // The image is that of a module at 7, but the server is told to answer at 8, so its
        // address register contradicts the address it is spoken to at.
        const QString image = file(QStringLiteral("other-address.json"));
        {
            SimRun sim;
            QVERIFY(sim.start({"--static", "--module", "531@7"}));
            QCOMPARE(cli({"--port", sim.link(), "backup", "7", "-o", image}).status, 0);
        }
        PeerProcess peer;
        const quint16 port = free_tcp_port();
        QVERIFY(peer.start(system_python, {QStringLiteral(RELVO_SOURCE_DIR "/tests/cli/pymodbus_module.py"), image, "tcp",
                                           QString::number(port), "8"},
                           QStringLiteral("READY")));
        const QStringList link = {"--tcp", QStringLiteral("127.0.0.1:%1").arg(port)};
        // identify too: what answers for another address is no identity.
        Run id;
        // Waits for the message and not for a status: a server that is not listening yet also
        // makes identify fail, so status 1 alone would not show that the module had answered. The
        // last run is kept in id for the checks below.
        QTRY_VERIFY_WITH_TIMEOUT((id = cli(link + QStringList{"identify", "8"})).err.contains("its address register holds 7"), 15000);
        QCOMPARE(id.status, 1);
        QVERIFY2(id.err.contains("no module identity at offset 0: its address register holds 7") && id.out.isEmpty(),
                 qPrintable(describe(id)));
        const QString out = file(QStringLiteral("never.json"));
        // One command that would leave a file and one that would write to the module. Both have to
        // stop at the same check.
        for (const QStringList &args : {QStringList{"backup", "8", "-o", out}, QStringList{"restore", image, "8"}}) {
            const Run r = cli(link + args);
            QCOMPARE(r.status, 1);
            QVERIFY2(r.err.contains(QStringLiteral("address register holds 7")), qPrintable(describe(r)));
        }
        QVERIFY(!QFile::exists(out));
    }

    // With two files diff needs no link, so the module's side is left out altogether. The
    // simulator serves only to make the files.
    void diff_of_two_files()
    {
        SimRun sim;
        QVERIFY(sim.start({"--static", "--module", "539@10", "--module", "583@12"}));
        const QStringList link = {"--port", sim.link()};
        const QString a = file(QStringLiteral("a.json")), b = file(QStringLiteral("b.json")), c = file(QStringLiteral("c.json"));
        QCOMPARE(cli(link + QStringList{"backup", "10", "-o", a}).status, 0);
        QCOMPARE(cli(link + QStringList{"backup", "12", "-o", c}).status, 0);
        QByteArray text = read_file(a);
        text.replace("\"wdt_timer\": 20", "\"wdt_timer\": 40");
        QVERIFY(write_file(b, text));
        Run r = cli({"diff", a, b});
        QCOMPARE(r.status, 1);
        QCOMPARE(r.out.trimmed(), QStringLiteral("wdt_timer\t20\t40"));
        r = cli({"diff", a, b, "--json"});
        QCOMPARE(QJsonDocument::fromJson(r.out.toUtf8()).array().size(), 1);
        QCOMPARE(cli({"diff", a, a}).status, 0);
        // Files of two models are not compared setting by setting. The status is 1, as for files
        // that differ, but the reason is given on standard error and names the other model.
        r = cli({"diff", a, c});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(QStringLiteral("583")), qPrintable(describe(r)));
    }
};

// Gives the tests a QCoreApplication, whose event loop the processes and the timed waits use,
// without needing a display. The include after it is required because a class with Q_OBJECT is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstCli)
#include "tst_cli.moc"
