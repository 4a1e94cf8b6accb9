// SPDX-License-Identifier: GPL-3.0-or-later
// relvo-cli's everyday commands as an engineer runs them: settings and
// values by name (get, set, a set that does not take among them), raw
// registers and coils read and written (regs, coils, write), against
// relvo-sim on a pty
// (RTU and ASCII) and against pymodbus playing a module over TCP and RTU;
// their refusals with nothing sent (the simulator's log shows every
// request).

#include "cli_run.h"
#include "sim/sim_peers.h"
#include "support/pty_pair.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace relvo::test;

namespace {

// The requests relvo-sim logged.
int requests_logged(const QString &log)
{
    // The optional colon in the character class lets ASCII frames count too, since those start
    // with ':' after the prefix. The number covers the whole log so far, so a caller compares a
    // count taken before a command with one taken after.
    return static_cast<int>(log.count(QRegularExpression(QStringLiteral("(rtu|ascii): [0-9A-F:]"))));
}

// The writes (functions 5, 6, 15, 16) relvo-sim logged.
int writes_logged(const QString &log)
{
    // The two hex digits are the module address and the next pair is the function code, so "rtu:
    // 07 06 00 07" counts and "rtu: 07 03 00 07" does not.
    return static_cast<int>(log.count(QRegularExpression(QStringLiteral("(rtu|ascii): [0-9A-F]{2} (05|06|0F|10) "))));
}

// Splits output into its lines. Skipping empty parts means the final newline adds no entry, so
// "a\nb\n" gives two lines, and a blank line in the middle is dropped as well.
QStringList lines(const QString &text)
{
    return text.split(u'\n', Qt::SkipEmptyParts);
}

// Date and time with exactly three digits of milliseconds and a numeric offset from UTC. A time
// ending in Z or without an offset does not match.
const QRegularExpression timestamp(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$)"));

} // namespace

// Runs relvo-cli as a separate command against one simulator that lives through all the slots, so
// what a slot writes to a module stays there for later ones. Slots that need a fault, a different
// set of modules or a TCP server start a SimRun of their own. A data slot must keep the name of
// its test plus "_data", which is how Qt Test pairs them.
class TstCliEngineer : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Shared by the slots and started once in initTestCase. Its output only grows while the tests
    // run, which is why checks on it use differences in counts or look for a given request.
    SimRun sim_;
    // The options that reach the shared simulator. They go in front of the subcommand in each
    // command line, so a row may begin with a further global option such as --ascii.
    QStringList link_;

    // Called before and after a command whose requests are counted, so that the log has caught up
    // both times. It costs one read in the log. The QVERIFY here records a failure but returns
    // only from this helper, not from the calling test.
    void settle() { QVERIFY(relvo::test::settle(sim_, link_)); }

    // pymodbus playing the simulator's 531 at 7, over TCP or RTU.
    bool start_pymodbus(PeerProcess &peer, PtyPair &pair, bool tcp, QStringList *link)
    {
        // The image is a fresh backup of module 7, so the peer starts with whatever earlier slots
        // left in that module. Each row writes the same path again.
        const QString image = dir_.filePath(QStringLiteral("image.json"));
        if (cli(link_ + QStringList{"backup", "7", "-o", image}).status != 0)
            return false;
        const QString script = QStringLiteral(RELVO_SOURCE_DIR "/tests/cli/pymodbus_module.py");
        if (tcp) {
            // The port is picked here because both sides need it: the peer gets it as an argument
            // and the caller gets it in link.
            const quint16 port = free_tcp_port();
            *link = {"--tcp", QStringLiteral("127.0.0.1:%1").arg(port)};
            return peer.start(system_python, {script, image, "tcp", QString::number(port)}, QStringLiteral("READY"));
        }
        // The command line opens end a of the pair and the peer serves end b. The caller owns the
        // pair and the peer, since both have to last after this helper returns.
        if (!pair.start())
            return false;
        *link = {"--port", pair.a()};
        return peer.start(system_python, {script, image, "rtu", pair.b()}, QStringLiteral("READY"));
    }

private slots:
    void initTestCase()
    {
        // The request counts depend on --log. Address 9 is left without a module, because several
        // slots use it as the silent one, and 8 speaks ASCII, so RTU commands do not find it.
        // Adding a module from 3 to 9 changes what scan_summary_and_csv expects.
        QVERIFY2(sim_.start({"--static", "--log", "--module", "531@7", "--module", "583@5", "--module",
                             "531@8:9600:ascii", "--module", "551@3"}),
                 qPrintable(sim_.output()));
        link_ = QStringList{"--port", sim_.link()};
    }

    // get: settings and live values by name, in engineering form; set:
    // settings and outputs written and read back, then got as set.
    void get_and_set_data()
    {
        // An empty "set" means the row only reads. The "get" list must hold the subcommand, the
        // address and at least one name, in that order, because the JSON checks index into it.
        QTest::addColumn<QStringList>("set");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QStringList>("get");
        QTest::addColumn<QString>("got");
        // "type" is fetched without being set. A value without a unit still has its third cell, so
        // its line ends in a tab.
        QTest::newRow("settings of two writes") << QStringList{"set", "7", "delay=5", "mask=03"}
                                                << "delay\twritten\t5\nmask\twritten\t03\n"
                                                << QStringList{"get", "7", "delay", "mask", "type"}
                                                << "delay\t5\tms\nmask\t03\t\ntype\t20 mA\t\n";
        // do0 is fetched next to do1 to show that switching one output on leaves its neighbour
        // off.
        QTest::newRow("a coil output") << QStringList{"set", "5", "do1=on"} << "do1\twritten\ton\n"
                                       << QStringList{"get", "5", "do1", "do0"} << "do1\ton\t\ndo0\toff\t\n";
        QTest::newRow("an analog output") << QStringList{"set", "3", "output=2.5"} << "output\twritten\t2.5\n"
                                          << QStringList{"get", "3", "output"} << "output\t2.5\tV\n";
        QTest::newRow("a live value") << QStringList() << "" << QStringList{"get", "7", "ch0.input"}
                                      << "ch0.input\t12\tmA\n";
    }
    void get_and_set()
    {
        QFETCH(QStringList, set);
        QFETCH(QString, out);
        QFETCH(QStringList, get);
        QFETCH(QString, got);
        // The block gives the first run its own scope, so the run of get below can use the same
        // name.
        if (!set.isEmpty()) {
            const Run r = cli(link_ + set);
            QVERIFY2(r.status == 0, qPrintable(describe(r)));
            QCOMPARE(r.out, out);
        }
        const Run r = cli(link_ + get);
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
        QCOMPARE(r.out, got);
        // The same get again as JSON, checked against the arguments themselves and not against a
        // second expected text.
        const Run json = cli(link_ + get + QStringList{"--json"});
        const QJsonObject o = QJsonDocument::fromJson(json.out.toUtf8()).object();
        QCOMPARE(o.value("address").toInt(), get[1].toInt());
        // Two entries of the list are the subcommand and the address, the rest are names: five
        // entries in the first row leave three values.
        QCOMPARE(o.value("values").toArray().size(), get.size() - 2);
        QCOMPARE(o.value("values").toArray()[0].toObject().value("name").toString(), get[2]);
    }

    // Refused with no write sent: a line setting without --with-address,
    // a name the model lacks, a value it cannot take, a dry run.
    void set_writes_nothing_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        // Status 2 stands for a refusal and 0 for a dry run; the text in the third column is
        // looked for on standard error in both cases.
        QTest::newRow("address") << QStringList{"set", "7", "address=9"} << 2 << "--with-address";
        // delay=4 would be accepted alone. Next to a refused baud it must not be written either,
        // so the command is refused as a whole.
        QTest::newRow("baud") << QStringList{"set", "7", "delay=4", "baud=19200"} << 2 << "--with-address";
        QTest::newRow("unknown name") << QStringList{"set", "7", "colour=red"} << 2 << "no setting or output named colour";
        QTest::newRow("an input") << QStringList{"set", "7", "ch0.input=3"} << 2 << "named ch0.input";
        QTest::newRow("out of range") << QStringList{"set", "7", "delay=99999"} << 2 << "delay";
        QTest::newRow("no value") << QStringList{"set", "7", "delay"} << 2 << "NAME=VALUE";
        QTest::newRow("twice") << QStringList{"set", "7", "delay=1", "delay=2"} << 2 << "given twice";
        QTest::newRow("get of an unknown name") << QStringList{"get", "7", "colour"} << 2 << "named colour";
        QTest::newRow("dry run") << QStringList{"set", "7", "delay=9", "--dry-run"} << 0 << "register 40008";
        // The line shows the old speed beside the new one, and --with-address is needed here too
        // although nothing is written.
        QTest::newRow("dry run of the line") << QStringList{"set", "7", "baud=19200", "--with-address", "--dry-run"}
                                             << 0 << "baud 9600 -> 19200";
    }
    void set_writes_nothing()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, says);
        settle();
        // Counts writes and not all requests, since a command may read the module before it
        // refuses or reports a dry run.
        const int before = writes_logged(sim_.output());
        const Run r = cli(link_ + args);
        QVERIFY2(r.status == status, qPrintable(describe(r)));
        QVERIFY2(r.err.contains(says), qPrintable(describe(r)));
        // Applies to the dry runs only: with status 0, standard output must say what would be
        // written.
        QVERIFY(status != 0 || r.out.contains("would write"));
        settle();
        // The settling read is no write, so the two counts must be equal with no allowance.
        QCOMPARE(writes_logged(sim_.output()), before);
    }

    // A module that answers writes as done and keeps what it held: the read
    // back says so, exit 1.
    void set_that_does_not_take()
    {
        // A simulator of its own, because the fault would make every later write to the shared
        // module 7 fail to take.
        SimRun sim;
        QVERIFY2(sim.start({"--static", "--module", "531@7", "--fault", "7:ignore-writes"}), qPrintable(sim.output()));
        const Run r = cli({"--port", sim.link(), "set", "7", "delay=5", "wdt_timer=30"});
        QVERIFY2(r.status == 1, qPrintable(describe(r)));
        // The cells are the name, the outcome, the value asked for and the value read back: delay
        // was asked to be 5 and still reads 0, wdt_timer was asked to be 30 and still reads 20.
        QCOMPARE(r.out, QStringLiteral("delay\tdiffers\t5\t0\nwdt_timer\tdiffers\t30\t20\n"));
    }

    // backup of an address list: each module into the folder as
    // AAA-MODEL.json, a silent address and a module of unknown model a line
    // of their own, exit 1; the refusals of the folder.
    void backup_of_many()
    {
        SimRun sim;
        QVERIFY2(sim.start({"--static", "--module", "531@7", "--module", "539@9"}), qPrintable(sim.output()));
        const QStringList link{"--port", sim.link()};
        // 9's name becomes one of the user's own ("BOIL").
        QCOMPARE(cli(link + QStringList{"write", "9", "40004", "0x4F42", "0x4C49"}).status, 0);
        const QString folder = dir_.filePath(QStringLiteral("plant"));
        QVERIFY(QDir().mkpath(folder));
        // "7,9-11" stands for 7, 9, 10 and 11. Of these 7 can be saved, 9 no longer gives its
        // model in its name, and nothing answers at 10 and 11.
        Run r = cli(link + QStringList{"backup", "7,9-11", "-o", folder});
        // One address that fails is enough for exit 1, though the others are still tried and 7 is
        // saved.
        QCOMPARE(r.status, 1);
        const QString file = QDir(folder).filePath(QStringLiteral("007-531.json"));
        QCOMPARE(lines(r.out), (QStringList{"7\tsaved\t" + file, "9\tmodel unknown (give --model)", "10\tno answer",
                                            "11\tno answer"}));
        // An address that could not be saved leaves no file behind, not even an empty one.
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"007-531.json"});
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(f.readAll()).object().value("address").toInt(), 7);
        // The model given helps with 9, whose name no longer tells it. Module 7 keeps its own: a
        // 007-539.json would show up in the listing below if --model had overridden it.
        r = cli(link + QStringList{"--model", "539", "backup", "9,7", "-o", folder});
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
        QCOMPARE(QDir(folder).entryList(QDir::Files), (QStringList{"007-531.json", "009-539.json"}));
        // Refused: no folder, a folder that is not there; one address into a folder fails as before.
        QCOMPARE(cli(link + QStringList{"backup", "7,9"}).status, 2);
        // A folder that does not exist is refused and not created, and the next line gives a plain
        // file where a folder is needed.
        QCOMPARE(cli(link + QStringList{"backup", "7-9", "-o", folder + "/none"}).status, 2);
        QCOMPARE(cli(link + QStringList{"backup", "7-9", "-o", file}).status, 2);
        // With a single address -o names a file, so a folder there is a failure to write, exit 1,
        // and not a refusal of the arguments.
        r = cli(link + QStringList{"backup", "7", "-o", folder});
        QCOMPARE(r.status, 1);
    }

    // diff --ignore: a clone's name and address left out; a name the model
    // lacks refused.
    void diff_ignoring()
    {
        const QString path = dir_.filePath(QStringLiteral("clone.json"));
        QVERIFY(cli(link_ + QStringList{"backup", "7", "-o", path}).status == 0);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Makes a snapshot that differs from module 7 in exactly two settings, its address and its
        // name.
        QJsonObject snap = QJsonDocument::fromJson(f.readAll()).object();
        f.close();
        QJsonObject settings = snap.value("settings").toObject();
        settings.insert("address", 30);
        settings.insert("name", "BOIL");
        // toObject() gave a copy, so the changed settings have to be put back or the file would
        // keep the old ones.
        snap.insert("settings", settings);
        // The file was closed after reading so that it can be opened again in another mode.
        // Truncate makes sure no tail of the old text is left after the new JSON.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(snap).toJson());
        f.close();
        Run r = cli(link_ + QStringList{"diff", path, "7"});
        // Exit 1 means differences were found, one line each: the address and the name.
        QCOMPARE(r.status, 1);
        QCOMPARE(lines(r.out).size(), 2);
        r = cli(link_ + QStringList{"diff", path, "7", "--ignore", "name,address"});
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
        QCOMPARE(r.out, QString());
        // Repeating the option adds to the names and does not replace them; if the last one won,
        // the name would still differ.
        r = cli(link_ + QStringList{"diff", path, "7", "--ignore", "name", "--ignore", "address"});
        QCOMPARE(r.status, 0);
        r = cli(link_ + QStringList{"diff", path, "7", "--ignore", "name"});
        QCOMPARE(r.status, 1);
        // The value from the first side, the file, comes before the one from the module: 30, then
        // 7.
        QVERIFY(r.out.startsWith("address\t30\t7"));
        // Both sides are the same file, so there is nothing to differ and no module to ask. Exit 2
        // can come only from the unknown name.
        r = cli(link_ + QStringList{"diff", path, path, "--ignore", "colour"});
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains("colour"), qPrintable(describe(r)));
    }

    // A clone past a module of another model: skipped, counted, exit 0;
    // exit 1 under --strict, dry run or not.
    void clone_skips_another_model_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("status");
        QTest::newRow("plain") << QStringList() << 0;
        QTest::newRow("strict") << QStringList{"--strict"} << 1;
        QTest::newRow("dry run") << QStringList{"--dry-run"} << 0;
        QTest::newRow("dry run, strict") << QStringList{"--dry-run", "--strict"} << 1;
    }
    void clone_skips_another_model()
    {
        QFETCH(QStringList, options);
        QFETCH(int, status);
        const QString source = dir_.filePath(QStringLiteral("source-531.json"));
        QVERIFY(cli(link_ + QStringList{"backup", "7", "-o", source}).status == 0);
        // The source comes from 7 itself, so 7 is a fitting target, while 5 is a 583 and must be
        // passed over. The skipped module comes first, which shows that the run goes on after it.
        const Run r = cli(link_ + QStringList{"clone", source, "5,7"} + options);
        QVERIFY2(r.status == status, qPrintable(describe(r)));
        const QStringList out = lines(r.out);
        // One line for each of the two addresses and a closing summary.
        QCOMPARE(out.size(), 3);
        QCOMPARE(out[0], QStringLiteral("5\tskipped\tanother model (ORVA 583)"));
        QVERIFY2(out[2].startsWith("2 modules: ") && out[2].contains("1 skipped"), qPrintable(out[2]));
    }

    // log -o -: the CSV on standard output, the rest on standard error; a
    // pass held up by a silent module overruns its period, said once with
    // its time, counted at the end.
    void log_to_standard_output()
    {
        // "9:531" states the model of an address where nothing answers. Waiting for it makes a
        // pass last longer than the 100 ms period, which is what the messages checked below depend
        // on.
        const Run r = cli(link_ + QStringList{"log", "7", "9:531", "-o", "-", "--every", "100", "--for", "2s",
                                              "--retry-max", "1"});
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
        const QStringList rows = lines(r.out);
        // Only a header and one row are demanded, since the number of passes in two seconds
        // depends on how long the silent address holds each one up.
        QVERIFY2(rows.size() >= 2, qPrintable(r.out));
        QVERIFY(rows[0].startsWith("time,7 531 state,"));
        // The header must not come again among the rows.
        QCOMPARE(rows.count(rows[0]), 1);
        for (const QString &row : rows.mid(1))
            QVERIFY2(timestamp.match(row.section(u',', 0, 0)).hasMatch(), qPrintable(row));
        const QRegularExpression first(QStringLiteral("relvo-cli: \\S+ pass 1 took \\d+ ms, more than its period of 100 ms\n"));
        QVERIFY2(first.match(r.err).hasMatch(), qPrintable(r.err));
        // The notice comes once per run however many passes are late. The closing count is worded
        // "overran the period", so it does not add to this number.
        QCOMPARE(r.err.count(" more than its period"), 1);
        QVERIFY2(QRegularExpression(QStringLiteral("relvo-cli: \\d+ pass(es)? overran the period of 100 ms\n"))
                     .match(r.err).hasMatch(), qPrintable(r.err));
        QVERIFY(r.err.contains("address 7 (531): "));
    }

    // scan: the summary on standard error, standard output one line per
    // module; --csv under its header.
    void scan_summary_and_csv()
    {
        // From 3 to 9 is seven addresses. The modules at 3, 5 and 7 are found; 8 has one too, but
        // it speaks ASCII and is not among the three.
        Run r = cli(link_ + QStringList{"scan", "--from", "3", "--to", "9", "--quick"});
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
        QCOMPARE(lines(r.out).size(), 3);
        // The pattern is tied to the end of the text, so the summary must be the last thing on
        // standard error.
        QVERIFY2(QRegularExpression(QStringLiteral("\nscan: 3 modules, 0 conflicts, 7 addresses in \\d+\\.\\d s\n$"))
                     .match(r.err).hasMatch(), qPrintable(r.err));
        QVERIFY(!r.err.contains(u'\r')); // no progress off a terminal
        r = cli(link_ + QStringList{"scan", "--from", "5", "--to", "7", "--quick", "--csv"});
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
        // The last column, conflict, is empty for both modules, so their rows end in a comma.
        QCOMPARE(lines(r.out), (QStringList{"address,baud,mode,model,name,firmware,conflict",
                                            "5,9600,RTU,583,M583,1.5H,", "7,9600,RTU,531,M531,2.4H,"}));
    }

    // scan --tcp: every module behind relvo-sim's TCP server, each unit
    // identifier asked, with the header or RTU frames over the socket.
    void scan_behind_a_gateway_data()
    {
        // "server" is used twice: with "--" in front as the simulator's option, and as the label
        // under which its port is looked up. The options must choose the matching framing, as in
        // the last row.
        QTest::addColumn<QString>("server");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("mode");
        QTest::newRow("tcp") << "tcp" << QStringList{} << "TCP";
        QTest::newRow("tcp quick") << "tcp" << QStringList{"--quick"} << "TCP";
        QTest::newRow("rtu over tcp quick") << "tcp-rtu" << QStringList{"--quick", "--rtu-over-tcp"} << "RTU over TCP";
    }
    void scan_behind_a_gateway()
    {
        QFETCH(QString, server);
        QFETCH(QStringList, options);
        QFETCH(QString, mode);
        SimRun sim;
        // Port 0 lets the system pick a free one, so the real number is asked for afterwards.
        // Module 12 is set to 19200, unlike the others, and must still be found through the
        // server.
        QVERIFY2(sim.start({"--static", "--module", "531@3", "--module", "583@9", "--module", "551@12:19200",
                            "--" + server, "127.0.0.1:0"},
                           false),
                 qPrintable(sim.output()));
        const quint16 port = sim.port(server == "tcp" ? QStringLiteral("tcp") : QStringLiteral("tcp-rtu"));
        QVERIFY2(port != 0, qPrintable(sim.output()));
        // Eleven of the fourteen addresses are silent, so the short timeout keeps the scan from
        // taking long.
        const Run r = cli(QStringList{"--tcp", QStringLiteral("127.0.0.1:%1").arg(port), "--timeout", "0.3", "scan",
                                      "--from", "1", "--to", "14"}
                          + options);
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
        // The second cell, the line speed, is 0 because there is no serial line to name a speed
        // for.
        QCOMPARE(lines(r.out), (QStringList{"3\t0\t" + mode + "\t531\tM531\t2.4H", "9\t0\t" + mode + "\t583\tM583\t1.5H",
                                            "12\t0\t" + mode + "\t551\tM551\t1.4H"}));
        QVERIFY2(r.err.contains("scan: 3 modules, 0 conflicts, 14 addresses in "), qPrintable(r.err));
        const Run bauds = cli({"--tcp", QStringLiteral("127.0.0.1:%1").arg(port), "scan", "--bauds", "9600"});
        QCOMPARE(bauds.status, 2);
        QVERIFY2(bauds.err.contains("--bauds is for a serial line"), qPrintable(describe(bauds)));
    }

    // Reads as the wire carries them: one line per register (number,
    // unsigned, signed, hex) or per coil.
    void raw_reads_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("out");
        // Register 40007 reads 7 in module 7 and 8 in module 8, so an answer from the wrong module
        // would show.
        QTest::newRow("holding") << QStringList{"regs", "7", "40006", "2"} << "40006\t123\t123\t0x007B\n40007\t7\t7\t0x0007\n";
        // Without a count one register is read.
        QTest::newRow("input") << QStringList{"regs", "7", "40007", "--input"} << "40007\t7\t7\t0x0007\n";
        QTest::newRow("coils") << QStringList{"coils", "5", "20", "2"} << "20\t0\n21\t0\n";
        QTest::newRow("ascii") << QStringList{"--ascii", "regs", "8", "40007"} << "40007\t8\t8\t0x0008\n";
    }
    void raw_reads()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, out);
        const Run r = cli(link_ + args);
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
        QCOMPARE(r.out, out);
    }

    // Each write with its function, read back; a write that does not take
    // (an input coil) differs, exit 1.
    void raw_writes_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("out");
        QTest::addColumn<int>("status");
        // The number on the wire is the register less 40001, so 40008 goes as 00 07, and 12 is 00
        // 0C. A single value uses function 6.
        QTest::newRow("6") << QStringList{"write", "7", "40008", "12"} << "rtu: 07 06 00 07 00 0C" << "40008\twritten\t12\n" << 0;
        // --multiple forces function 16 for one value: start 00 07, one register, two bytes of
        // data, then 00 03.
        QTest::newRow("16 by --multiple, hex")
            << QStringList{"write", "7", "40008", "0x0003", "--multiple"} << "rtu: 07 10 00 07 00 01 02 00 03"
            << "40008\twritten\t3\n" << 0;
        // The "--" ends the options, so that -2 is taken as a value. It goes as FF FE in two's
        // complement, and 40015 goes as 00 0E. The write fails, so standard output stays empty.
        QTest::newRow("16, a negative value to a read-only register")
            << QStringList{"write", "7", "40015", "--", "-2", "0"} << "rtu: 07 10 00 0E 00 02 04 FF FE 00 00" << "" << 1;
        // Coils count from 1 and go from 0, so coil 17 is 00 10. FF 00 is how function 5 says on.
        QTest::newRow("5") << QStringList{"write", "5", "coil:17", "on"} << "rtu: 05 05 00 10 FF 00"
                           << "coil:17\twritten\ton\n" << 0;
        // Three coils are packed into one byte from the lowest bit up: off, on, on gives binary
        // 110, which is 06.
        QTest::newRow("15") << QStringList{"write", "5", "coil:17", "off", "on", "on"} << "rtu: 05 0F 00 10 00 03 01 06"
                            << "coil:17\twritten\toff\ncoil:18\twritten\ton\ncoil:19\twritten\ton\n" << 0;
        QTest::newRow("an input coil does not take")
            << QStringList{"write", "5", "coil:1", "on"} << "rtu: 05 05 00 00 FF 00" << "coil:1\tdiffers\ton\toff\n" << 1;
        // The same write as in the row before, but unchecked it may only say "sent" and exits 0.
        QTest::newRow("no read back") << QStringList{"write", "5", "coil:1", "on", "--no-readback"}
                                      << "rtu: 05 05 00 00 FF 00" << "coil:1\tsent\ton\n" << 0;
        // Over ASCII the byte count of a function 16 goes doubled.
        QTest::newRow("ascii 16") << QStringList{"--ascii", "write", "8", "40008", "5", "--multiple"}
                                  << "ascii: :081000070001040005" << "40008\twritten\t5\n" << 0;
    }
    void raw_writes()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, request);
        QFETCH(QString, out);
        QFETCH(int, status);
        const Run r = cli(link_ + args);
        QVERIFY2(r.status == status, qPrintable(describe(r)));
        QCOMPARE(r.out, out);
        // The simulator's log may arrive after the command has ended, so it is polled. The
        // expected text stops before the check bytes that end a frame.
        QTRY_VERIFY_WITH_TIMEOUT(sim_.output().contains(request), 15000);
        if (args.contains("--no-readback"))
            QVERIFY(!r.out.contains("written"));
    }

    // --every: a CSV header and a row per pass, or a JSON object per line.
    void registers_every_pass()
    {
        Run r = cli(link_ + QStringList{"regs", "7", "40006", "2", "--every", "20", "--count", "3"});
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
        QStringList rows = lines(r.out);
        // The header and three passes.
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows[0], QStringLiteral("time,40006,40007"));
        for (int i = 1; i < 4; ++i) {
            const QStringList cells = rows[i].split(u',');
            QVERIFY2(timestamp.match(cells[0]).hasMatch(), qPrintable(rows[i]));
            QCOMPARE(cells.mid(1), (QStringList{"123", "7"}));
        }
        // A period of 0 runs the passes without a pause. JSON has no header, so two passes give
        // two lines, each an object that can be parsed alone.
        r = cli(link_ + QStringList{"regs", "7", "40007", "--every", "0", "--count", "2", "--json"});
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
        rows = lines(r.out);
        QCOMPARE(rows.size(), 2);
        for (const QString &row : rows) {
            const QJsonObject o = QJsonDocument::fromJson(row.toUtf8()).object();
            QCOMPARE(o.value("registers").toObject().value("40007").toInt(), 7);
            QVERIFY(timestamp.match(o.value("time").toString()).hasMatch());
        }
        // A silent module: each pass said on standard error, its cells empty, exit 1.
        r = cli(link_ + QStringList{"regs", "9", "40001", "--every", "0", "--count", "2"});
        QCOMPARE(r.status, 1);
        // A pass without an answer still gives its row, so the header and two rows are there; the
        // empty cell leaves each row ending in a comma.
        QCOMPARE(lines(r.out).size(), 3);
        QVERIFY(lines(r.out)[1].endsWith(u','));
        QCOMPARE(r.err.count("address 9: "), 2);
    }

    // read --every: log's header and rows on standard output, the count of
    // passes; JSON lines; a module never answering, exit 1.
    void read_every_pass()
    {
        const QString csv = dir_.filePath(QStringLiteral("log.csv"));
        // A short log into a file, made only to get the header that read --every has to repeat.
        const Run log = cli(link_ + QStringList{"log", "7", "--every", "0", "--for", "1s", "-o", csv});
        QVERIFY2(log.status == 0, qPrintable(describe(log)));
        QFile f(csv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // trimmed() takes off the line ending, which the lines compared with it do not have.
        const QString log_header = QString::fromUtf8(f.readLine()).trimmed();
        Run r = cli(link_ + QStringList{"read", "7", "--every", "20", "--count", "3"});
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
        QStringList rows = lines(r.out);
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows[0], log_header);
        for (const QString &row : rows.mid(1)) {
            const QStringList cells = row.split(u',');
            // A row has one cell more than the header has commas. A row with missing cells, or a
            // value with a comma in it, would fail here.
            QCOMPARE(cells.size(), log_header.count(u',') + 1);
            QVERIFY2(timestamp.match(cells[0]).hasMatch(), qPrintable(row));
            QCOMPARE(cells[1], QStringLiteral("answering"));
        }
        r = cli(link_ + QStringList{"read", "7", "--every", "0", "--count", "2", "--json"});
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
        rows = lines(r.out);
        QCOMPARE(rows.size(), 2);
        for (const QString &row : rows) {
            const QJsonObject o = QJsonDocument::fromJson(row.toUtf8()).object();
            QCOMPARE(o.value("state").toString(), QStringLiteral("answering"));
            QVERIFY(!o.value("values").toArray().isEmpty());
        }
        // Nothing answers at 9, so no pass succeeds and the run ends with 1 even though it made
        // all its passes.
        r = cli(link_ + QStringList{"read", "9", "--every", "0", "--count", "2"});
        QCOMPARE(r.status, 1);
    }

    // Until SIGTERM: the run ends after a whole row, exit 0.
    void registers_until_sigterm()
    {
        // Started directly, because the process has to be signalled while it still runs.
        QProcess p;
        p.start(QStringLiteral(RELVO_CLI_PATH), link_ + QStringList{"regs", "7", "40007", "--every", "50"});
        QString out;
        // The condition is evaluated again on each try, so the text read is added to out there and
        // not lost. Two newlines mean the header and at least one row have come.
        QTRY_VERIFY_WITH_TIMEOUT((out += QString::fromUtf8(p.readAllStandardOutput())).count(u'\n') >= 2, 15000);
        ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
        QVERIFY(p.waitForFinished(15000));
        out += QString::fromUtf8(p.readAllStandardOutput());
        // A process killed by the signal would be reported as a crash; a normal exit shows that
        // the command handled SIGTERM itself.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        // Ending in a newline, with the value 7 in each row, shows that no row was cut short.
        QVERIFY(out.endsWith(u'\n'));
        for (const QString &row : lines(out).mid(1))
            QVERIFY2(row.endsWith(QStringLiteral(",7")), qPrintable(out));
    }

    // Refused before the link opens: exit 2 and nothing sent.
    void refused_with_nothing_sent_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("says");
        // These rows sit just outside the limits, so a limit moved by one would let a command
        // through and fail the test.
        QTest::newRow("address 0") << QStringList{"regs", "0", "40001"} << "address 0 is not from 1 to 247";
        QTest::newRow("address 248") << QStringList{"write", "248", "40008", "1"} << "address 248";
        QTest::newRow("register below") << QStringList{"regs", "7", "30001"} << "register 30001 is not from 40001";
        QTest::newRow("register above") << QStringList{"regs", "7", "50000"} << "register 50000";
        QTest::newRow("count 126") << QStringList{"regs", "7", "40001", "126"} << "count 126 is not from 1 to 125";
        // The limit depends on the start: from 49998 only 49998 and 49999 are left, so two
        // registers fit and three do not.
        QTest::newRow("count past 49999") << QStringList{"regs", "7", "49998", "3"} << "count 3 is not from 1 to 2";
        QTest::newRow("coil 0") << QStringList{"coils", "5", "0"} << "coil 0";
        QTest::newRow("coils 2001") << QStringList{"coils", "5", "1", "2001"} << "count 2001";
        // A register takes 16 bits, written unsigned up to 65535 or signed down to -32768. This
        // row and the next are one past each end.
        QTest::newRow("value 65536") << QStringList{"write", "7", "40008", "65536"} << "value 65536";
        QTest::newRow("value -32769") << QStringList{"write", "7", "40008", "--", "-32769"} << "value -32769";
        QTest::newRow("hex too big") << QStringList{"write", "7", "40008", "0x10000"} << "value 0x10000";
        // The good value before the bad one must not be sent, so all values are checked before the
        // first request.
        QTest::newRow("one bad among values") << QStringList{"write", "7", "40008", "1", "x"} << "value x";
        QTest::newRow("coil value") << QStringList{"write", "5", "coil:17", "1"} << "on or off";
        QTest::newRow("coil:0") << QStringList{"write", "5", "coil:0", "on"} << "coil:0";
        QTest::newRow("no value") << QStringList{"write", "7", "40008"} << "argument";
        QTest::newRow("count without every") << QStringList{"regs", "7", "40001", "--count", "3"} << "give --every";
        QTest::newRow("every negative") << QStringList{"regs", "7", "40001", "--every", "-1"} << "--every -1";
        QTest::newRow("count 0") << QStringList{"regs", "7", "40001", "--every", "5", "--count", "0"} << "--count 0";
        QTest::newRow("input on coils") << QStringList{"coils", "5", "1", "--input"} << "--input";
        QTest::newRow("log -o - split") << QStringList{"log", "7", "-o", "-", "--split", "daily"} << "--split";
        QTest::newRow("retry-max 0") << QStringList{"log", "7", "-o", "-", "--retry-max", "0"} << "--retry-max 0";
        QTest::newRow("retry-max text") << QStringList{"log", "7", "-o", "-", "--retry-max", "1m"} << "--retry-max 1m";
        // x.json is never created here. The options have to be refused for the message to match,
        // not the absent file.
        QTest::newRow("strict on restore") << QStringList{"restore", "x.json", "7", "--strict"} << "--strict";
        // A lone comma holds no name, which is refused and not taken as nothing to ignore.
        QTest::newRow("ignore empty") << QStringList{"diff", "x.json", "7", "--ignore", ","} << "--ignore";
        QTest::newRow("backup list without a folder") << QStringList{"backup", "5-7"} << "-o FOLDER";
        QTest::newRow("scan csv and json") << QStringList{"scan", "--csv", "--json"} << "two forms";
        QTest::newRow("discrete on write") << QStringList{"write", "5", "coil:1", "on", "--discrete"} << "--discrete";
    }
    void refused_with_nothing_sent()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, says);
        settle();
        // Counts reads as well as writes, because here not even a read may go out.
        const int before = requests_logged(sim_.output());
        const Run r = cli(link_ + args);
        QVERIFY2(r.status == 2, qPrintable(describe(r)));
        QVERIFY2(r.err.contains(says), qPrintable(describe(r)));
        QVERIFY(r.out.isEmpty());
        settle();
        QCOMPARE(requests_logged(sim_.output()), before + 1); // the settling read only
    }

    // An independent slave (pymodbus) playing a 531, over TCP and RTU.
    void against_pymodbus_data()
    {
        QTest::addColumn<bool>("tcp");
        QTest::newRow("tcp") << true;
        QTest::newRow("rtu") << false;
    }
    void against_pymodbus()
    {
        QFETCH(bool, tcp);
        PeerProcess peer;
        PtyPair pair;
        QStringList link;
        // The peer, the pair and the link are held by the test, so they stay in place for all the
        // commands below.
        QVERIFY(start_pymodbus(peer, pair, tcp, &link));
        // The server takes a moment to listen after it says it is ready.
        QTRY_COMPARE_WITH_TIMEOUT(cli(link + QStringList{"regs", "7", "40007"}).out, QStringLiteral("40007\t7\t7\t0x0007\n"),
                                  15000);
        // Two values go in one write. 0xFFFE is reported back as 65534, the unsigned decimal form,
        // whatever form it was given in.
        Run r = cli(link + QStringList{"write", "7", "40008", "0xFFFE", "1"});
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
        QCOMPARE(r.out, QStringLiteral("40008\twritten\t65534\n40009\twritten\t1\n"));
        // The value written as a holding register is read as an input register too, and its signed
        // column shows -2.
        r = cli(link + QStringList{"regs", "7", "40008", "--input"});
        QCOMPARE(r.out, QStringLiteral("40008\t65534\t-2\t0xFFFE\n"));
        r = cli(link + QStringList{"write", "7", "coil:3", "on", "off", "on"});
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
        // Four coils from 2 take in the three just written, 3 to 5, and the one below, which shows
        // that the write started at the right coil.
        r = cli(link + QStringList{"coils", "7", "2", "4", "--json"});
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
        // Turns the JSON into short marks, the coil number with + for on and - for off, so one
        // comparison checks numbers, order and states.
        QStringList on;
        for (const QJsonValue v : QJsonDocument::fromJson(r.out.toUtf8()).object().value("coils").toArray())
            on << QString::number(v["coil"].toInt()) + (v["on"].toBool() ? "+" : "-");
        QCOMPARE(on, (QStringList{"2-", "3+", "4-", "5+"}));
        // By name: the image is the simulator's 531.
        r = cli(link + QStringList{"set", "7", "delay=12", "mask=05"});
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
        // delay is register 40008, which the raw write above left at 65534, so reading back 12
        // shows a fresh write.
        QCOMPARE(r.out, QStringLiteral("delay\twritten\t12\nmask\twritten\t05\n"));
        r = cli(link + QStringList{"get", "7", "mask", "delay", "type"});
        // The lines follow the order in which the names were asked for, mask before delay, and not
        // the order in which they were set.
        QCOMPARE(r.out, QStringLiteral("mask\t05\t\ndelay\t12\tms\ntype\t20 mA\t\n"));
    }
};

// Runs on a QCoreApplication, so no display is needed. The include of the moc file after it is
// required because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TstCliEngineer)
#include "tst_cli_engineer.moc"
