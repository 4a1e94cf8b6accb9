// SPDX-License-Identifier: GPL-3.0-or-later
// relvo-cli scan against relvo-sim on a pty: the modules at several rates
// and a conflict between two neighbours, quick and by default, in lines and
// in JSON, ASCII, a module played by pymodbus, and the command line's
// refusals.

#include "cli_run.h"
#include "sim/sim_peers.h"
#include "support/peer_process.h"
#include "support/pty_pair.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace relvo::test;

namespace {

const QString garbled = QStringLiteral("replies garbled — two modules at this address?");

} // namespace

class TstCliScan : public QObject {
    Q_OBJECT
    SimRun sim;

    QStringList port() const { return {"--port", sim.link()}; }

private slots:
    void initTestCase()
    {
        QVERIFY2(sim.start({"--module", "531@1", "--module", "583@2", "--module", "551@1:19200", "--module",
                            "553@3:38400", "--module", "557@2:9600:ascii", "--module", "589@5", "--module", "531@6",
                            "--module", "583@6", "--module", "525@7"}),
                 qPrintable(sim.output()));
    }

    // Quick: every module at three rates, the conflict at 6 between its
    // neighbours; the default scan lists the modules the same way. Quick
    // scans that are to find modules allow 300 ms: a loaded machine may
    // hold a reply back longer than the default 50 ms.
    void modules_and_a_conflict_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("lines");
        const QString at_9600 = "1\t9600\tRTU\t531\tM531\t2.4H\n"
                                "2\t9600\tRTU\t583\tM583\t1.5H\n"
                                "5\t9600\tRTU\t589\tM589\t1.1H\n"
                                "6\t9600\tRTU\t" + garbled + "\n"
                                "7\t9600\tRTU\t525\tM525\t1.2H\n";
        QTest::newRow("quick, three rates")
            << QStringList{"scan", "--to", "7", "--bauds", "9600,19200,38400", "--quick", "--turnaround", "300"}
            << at_9600 + "1\t19200\tRTU\t551\tM551\t1.4H\n3\t38400\tRTU\t553\tM553\t2.2H\n";
        QTest::newRow("quick, the rate of --baud")
            << QStringList{"--baud", "19200", "scan", "--to", "3", "--quick", "--turnaround", "300"} << "1\t19200\tRTU\t551\tM551\t1.4H\n";
        QTest::newRow("quick, ASCII") << QStringList{"--ascii", "scan", "--from", "2", "--to", "3", "--quick", "--turnaround", "300"}
                                      << "2\t9600\tASCII\t557\tM557\t2.2H\n";
        // Two modules at 6 garble the reply in the default scan too: asked
        // again, and named as the quick scan names them.
        QTest::newRow("default") << QStringList{"scan", "--from", "5", "--to", "7"}
                                 << "5\t9600\tRTU\t589\tM589\t1.1H\n6\t9600\tRTU\t" + garbled +
                                        "\n7\t9600\tRTU\t525\tM525\t1.2H\n";
    }
    void modules_and_a_conflict()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, lines);
        const Run r = cli(port() + args);
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
        QCOMPARE(r.out, lines);
        QVERIFY2(r.err.contains("relvo-cli: scanning " + sim.link()), qPrintable(r.err));
    }

    void json()
    {
        const Run r = cli(port() + QStringList{"scan", "--from", "5", "--to", "7", "--quick", "--turnaround", "300", "--json"});
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
        const QJsonArray a = QJsonDocument::fromJson(r.out.toUtf8()).array();
        QCOMPARE(a.size(), 3);
        QCOMPARE(a[0].toObject(), (QJsonObject{{"address", 5}, {"baud", 9600}, {"mode", "RTU"}, {"model", "589"},
                                               {"name", "M589"}, {"firmware", "1.1H"}, {"conflict", false}}));
        QCOMPARE(a[1].toObject(), (QJsonObject{{"address", 6}, {"baud", 9600}, {"mode", "RTU"}, {"model", QJsonValue()},
                                               {"name", QJsonValue()}, {"firmware", QJsonValue()}, {"conflict", true}}));
        QCOMPARE(a[2]["address"].toInt(), 7);
        // Nothing found: an empty list.
        const Run none = cli(port() + QStringList{"scan", "--from", "10", "--to", "11", "--quick", "--json"});
        QCOMPARE(none.status, 0);
        QCOMPARE(QJsonDocument::fromJson(none.out.toUtf8()).array(), QJsonArray{});
    }

    // pymodbus plays a 531 at 7 (a backup of the simulator's) on a pty:
    // found by both scans between two silent neighbours.
    void against_pymodbus_data()
    {
        QTest::addColumn<bool>("quick");
        QTest::newRow("default") << false;
        QTest::newRow("quick") << true;
    }
    void against_pymodbus()
    {
        QFETCH(bool, quick);
        QTemporaryDir dir;
        const QString image = dir.filePath("image.json");
        {
            SimRun one;
            QVERIFY(one.start({"--static", "--module", "531@7"}));
            QCOMPARE(cli({"--port", one.link(), "backup", "7", "-o", image}).status, 0);
        }
        PtyPair pair;
        QVERIFY2(pair.start(), qPrintable(pair.error()));
        PeerProcess peer;
        QVERIFY(peer.start(system_python,
                           {QStringLiteral(RELVO_SOURCE_DIR "/tests/cli/pymodbus_module.py"), image, "rtu", pair.b()},
                           QStringLiteral("READY")));
        // The server takes a moment to listen after it says it is ready.
        QTRY_COMPARE_WITH_TIMEOUT(cli({"--port", pair.a(), "identify", "7"}).status, 0, 15000);
        QStringList args = {"--port", pair.a(), "scan", "--from", "6", "--to", "8"};
        if (quick)
            args << "--quick" << "--turnaround" << "300";
        const Run r = cli(args);
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
        QCOMPARE(r.out, QString("7\t9600\tRTU\t531\tM531\t2.4H\n"));
    }

    void refused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("says");
        QTest::newRow("rates over TCP") << QStringList{"--tcp", "127.0.0.1", "scan", "--bauds", "9600"} << "serial line";
        QTest::newRow("from 0") << QStringList{"--port", "/dev/null", "scan", "--from", "0"} << "--from 0";
        QTest::newRow("to 248") << QStringList{"--port", "/dev/null", "scan", "--to", "248"} << "--to 248";
        QTest::newRow("from above to") << QStringList{"--port", "/dev/null", "scan", "--from", "9", "--to", "3"}
                                       << "above --to";
        QTest::newRow("a rate the search has not") << QStringList{"--port", "/dev/null", "scan", "--bauds", "9600,14400"}
                                                   << "--bauds 9600,14400";
        QTest::newRow("a rate twice") << QStringList{"--port", "/dev/null", "scan", "--bauds", "9600,9600"} << "twice";
        QTest::newRow("an argument") << QStringList{"--port", "/dev/null", "scan", "5"} << "takes 0 arguments";
        QTest::newRow("turnaround above 1000") << QStringList{"--port", "/dev/null", "scan", "--quick", "--turnaround", "1001"}
                                               << "--turnaround 1001";
        QTest::newRow("turnaround without quick") << QStringList{"--port", "/dev/null", "scan", "--turnaround", "100"}
                                                  << "goes with --quick";
        QTest::newRow("scan's option elsewhere") << QStringList{"--port", "/dev/null", "identify", "5", "--quick"}
                                                 << "takes no --quick";
    }
    void refused()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, says);
        const Run r = cli(args);
        QVERIFY2(r.status == 2 && r.err.contains(says), qPrintable(describe(r)));
        QVERIFY(r.out.isEmpty());
    }

    void port_that_does_not_open()
    {
        const Run r = cli({"--port", sim.dir() + "/no-such-tty", "scan", "--quick"});
        QVERIFY2(r.status == 1 && r.err.contains("no-such-tty"), qPrintable(describe(r)));
        QVERIFY(r.out.isEmpty());
    }
};

QTEST_MAIN(TstCliScan)
#include "tst_cli_scan.moc"
