// SPDX-License-Identifier: GPL-3.0-or-later
// The bus scan without a window, against relvo-sim on a pty: what it probes
// and finds at each baud rate and framing of a plan, Stop between two
// probes, a port that does not open, a port lost during the scan, and the
// Close that ends a search. The quick scan: every module at several rates;
// two modules at one address named as a
// conflict with their neighbours found; a slow module within the allowance
// found, a late reply taken for no conflict; the estimate of the time left;
// what a search exports.

#include "catalogue/catalogue.h"
#include "core/bus_scan.h"
#include "core/bus_scan_export.h"
#include "core_bus.h"
#include "framing/framing.h"
#include "support/message_capture.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QtTest>

using namespace relvo;
using namespace relvo::core;
using namespace relvo::test;

namespace {

QString framing_text(Framing f)
{
    return f == Framing::Ascii ? "ASCII" : "RTU";
}

QString place_text(int address, const ScanPlace &p)
{
    return QString("%1 %2 %3").arg(address).arg(p.baud).arg(framing_text(p.framing));
}

// Everything a scan tells, in order (progress apart).
struct Events {
    QStringList log;
    QList<std::pair<int, int>> progress;
    QList<ScanFailure> failures;

    explicit Events(BusScan &scan)
    {
        QObject::connect(&scan, &BusScan::probe_started, [this](int a, const ScanPlace &p) { log << "probe " + place_text(a, p); });
        QObject::connect(&scan, &BusScan::silent, [this](int a, const ScanPlace &p) { log << "silent " + place_text(a, p); });
        QObject::connect(&scan, &BusScan::module_found, [this](const FoundModule &m) {
            const Identity &id = m.identity;
            log << QString("found %1: %2 addr %3 baud %4 vers %5")
                       .arg(place_text(m.probed, m.where), id.name_text())
                       .arg(id.address)
                       .arg(comm_baud_rates[id.baud_code()])
                       .arg(listed_version(id));
        });
        QObject::connect(&scan, &BusScan::conflict, [this](const ScanConflict &c) {
            log << "conflict " + place_text(c.address, c.where);
        });
        QObject::connect(&scan, &BusScan::failed, [this](const ScanFailure &f) {
            failures << f;
            log << "failed " + f.text;
        });
        QObject::connect(&scan, &BusScan::progress, [this](int done, int total) { progress << std::pair{done, total}; });
    }
};

ScanPlan plan(const QList<int> &bauds, const QString &framings, int from, int to, bool quick = false,
              int turnaround_ms = ScanPlan::default_turnaround_ms)
{
    ScanPlan p;
    p.quick = quick;
    p.turnaround_ms = turnaround_ms;
    p.port = QString("COM %1").arg(SimBus::com);
    p.bauds = bauds;
    p.framings.clear();
    for (const QString &f : framings.split(' ', Qt::SkipEmptyParts))
        p.framings << (f == "ASCII" ? Framing::Ascii : Framing::Rtu);
    p.from = from;
    p.to = to;
    return p;
}

} // namespace

class TstBusScan : public QObject {
    Q_OBJECT
    SimBus sim;

private slots:
    void initTestCase()
    {
        // At 21 to 27 (9600): two modules at 22, a slow one at 25 (100 ms),
        // a slower one at 27 (400 ms).
        QVERIFY2(sim.start({"--module", "531@1", "--module", "583@2", "--module", "539@3", "--set", "3:40002=0x0100",
                            "--set", "3:40003=0x0205", "--module", "551@1:19200", "--module", "557@8:9600:ascii",
                            "--module", "559@2:1200", "--module", "553@2:38400",
                            "--module", "589@21", "--module", "531@22", "--module", "583@22", "--module", "525@23",
                            "--module", "521@25", "--fault", "25:delay:100", "--module", "527@27",
                            "--fault", "27:delay:400"}),
                 qPrintable(sim.output()));
    }

    void scan_data()
    {
        QTest::addColumn<QList<int>>("bauds");
        QTest::addColumn<QString>("framings");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("log");
        QTest::newRow("two rates, the same address at both")
            << QList<int>{9600, 19200} << "RTU" << 1 << 2
            << QStringList{"probe 1 9600 RTU",   "found 1 9600 RTU: M531 addr 1 baud 9600 vers 2.4H",
                           "probe 2 9600 RTU",   "found 2 9600 RTU: M583 addr 2 baud 9600 vers 1.5H",
                           "probe 1 19200 RTU",  "found 1 19200 RTU: M551 addr 1 baud 19200 vers 1.4H",
                           "probe 2 19200 RTU",  "silent 2 19200 RTU"};
        QTest::newRow("a version of small bytes is listed in decimal")
            << QList<int>{9600} << "RTU" << 3 << 3
            << QStringList{"probe 3 9600 RTU", "found 3 9600 RTU: M539 addr 3 baud 9600 vers 1025"};
        QTest::newRow("each framing in turn at a rate")
            << QList<int>{9600} << "RTU ASCII" << 8 << 8
            << QStringList{"probe 8 9600 RTU", "silent 8 9600 RTU", "probe 8 9600 ASCII",
                           "found 8 9600 ASCII: M557 addr 8 baud 9600 vers 2.2H"};
        QTest::newRow("from above to: the port is opened, nothing probed")
            << QList<int>{19200} << "RTU" << 5 << 4 << QStringList{};
        QTest::newRow("no baud rate") << QList<int>{} << "RTU" << 1 << 2 << QStringList{};
    }
    void scan()
    {
        QFETCH(QList<int>, bauds);
        QFETCH(QString, framings);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QStringList, log);
        MessageCapture boxes;
        CoreLink l;
        l.link.timeout_com = 5;
        BusScan scan(l.link);
        Events events(scan);
        const ScanPlan p = plan(bauds, framings, from, to);
        QVERIFY(scan.run(p));
        QCOMPARE(events.log, log);
        QCOMPARE(scan.found().size(), log.filter("found").size());
        QCOMPARE(boxes.texts(), QStringList{}); // a silent address shows no box
        QCOMPARE(l.link.timeout_com, int16_t(1));
        QCOMPARE(scan.done(), p.probes());
        // One progress a probe, rising to the whole plan.
        QCOMPARE(events.progress.size(), p.probes());
        for (int i = 0; i < events.progress.size(); ++i)
            QCOMPARE(events.progress[i], (std::pair{i + 1, p.probes()}));
        if (!bauds.isEmpty()) {
            QVERIFY(l.port.is_open());
            QCOMPARE(l.port.settings(), QString("%1,n,8,1").arg(bauds.last()));
        }
    }

    // A stop ends the scan before its next probe; the probe under way ends
    // first (with its reply or its timeout).
    void stop_between_two_probes_data()
    {
        QTest::addColumn<bool>("during_the_wait");
        QTest::addColumn<bool>("quick");
        QTest::newRow("stopped as the first probe starts") << false << false;
        QTest::newRow("stopped while a silent address is waited for") << true << false;
        QTest::newRow("quick, stopped as the first probe starts") << false << true;
        QTest::newRow("quick, stopped while a silent address is waited for") << true << true;
    }
    void stop_between_two_probes()
    {
        QFETCH(bool, during_the_wait);
        QFETCH(bool, quick);
        CoreLink l;
        BusScan scan(l.link);
        Events events(scan);
        const int wait_ms = quick ? 20 : 100;
        if (during_the_wait)
            QObject::connect(&scan, &BusScan::probe_started, [&] { QTimer::singleShot(wait_ms, &scan, &BusScan::stop); });
        else
            QObject::connect(&scan, &BusScan::probe_started, &scan, &BusScan::stop);
        const int first = during_the_wait ? 9 : 1;
        QVERIFY(scan.run(plan({9600, 19200}, "RTU", first, first + 3, quick)));
        QVERIFY2(events.log.size() == 2, qPrintable(events.log.join(", ")));
        QCOMPARE(events.log[0], QString("probe %1 9600 RTU").arg(first));
        QVERIFY(events.log[1].startsWith(QString("silent %1 9600 RTU").arg(first))
                || events.log[1].startsWith(QString("found %1 9600 RTU").arg(first)));
        QVERIFY(scan.stopped() && !scan.more());
        QCOMPARE(scan.done(), 1);
        QCOMPARE(scan.total(), 8);
    }

    void port_that_does_not_open()
    {
        qputenv("RELVO_COM10", QFile::encodeName(QDir::temp().filePath("relvo-no-such-tty")));
        CoreLink l;
        BusScan scan(l.link);
        Events events(scan);
        ScanPlan p = plan({9600, 19200}, "RTU ASCII", 1, 3);
        p.port = "COM 10";
        QVERIFY(scan.run(p));
        QCOMPARE(events.failures.size(), 2);
        for (const ScanFailure &f : std::as_const(events.failures)) {
            QCOMPARE(f.kind, ScanFailure::Kind::PortNotOpened);
            QVERIFY2(f.text.contains("relvo-no-such-tty"), qPrintable(f.text));
        }
        QCOMPARE(events.failures[1].where.baud, 19200);
        QCOMPARE(events.log.filter("probe"), QStringList{});
        // The rates that could not be scanned count as done.
        QCOMPARE(events.progress, (QList<std::pair<int, int>>{{6, 12}, {12, 12}}));
    }

    void no_port_without_a_link_control()
    {
        Link bare;
        BusScan scan(bare);
        Events events(scan);
        QVERIFY(scan.run(plan({9600}, "RTU", 1, 1)));
        QCOMPARE(events.log, QStringList{"failed No communication window holds the serial port"});
    }

    // The end of a search closes the link, and a TCP/IP link that was open
    // before the scan took the serial port as well.
    void close_after_a_search_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("now");
        QTest::addColumn<int>("closes");
        QTest::addColumn<int>("mode_after");
        QTest::newRow("serial before") << int(Link::mode_ascii) << int(Link::mode_rtu) << 1 << int(Link::mode_rtu);
        QTest::newRow("TCP/IP before, the scan took the port")
            << int(Link::mode_tcp) << int(Link::mode_rtu) << 2 << int(Link::mode_tcp);
        QTest::newRow("TCP/IP before, no scan") << int(Link::mode_tcp) << int(Link::mode_tcp) << 1 << int(Link::mode_tcp);
    }
    void close_after_a_search()
    {
        QFETCH(int, before);
        QFETCH(int, now);
        QFETCH(int, closes);
        QFETCH(int, mode_after);
        CoreLink l;
        QVERIFY(sim.open(l));
        l.link.com_mode = static_cast<int16_t>(now);
        close_after_search(l.link, static_cast<int16_t>(before));
        QCOMPARE(l.closes, closes);
        QCOMPARE(l.link.com_mode, int16_t(mode_after));
        QVERIFY(!l.port.is_open());
    }

    // Quick: each address as the default scan asks it, and the same modules
    // found. Rows that are to find modules allow 300 ms or more: a loaded
    // machine may hold a reply back longer than the default 50 ms.
    void quick_scan_data()
    {
        QTest::addColumn<QList<int>>("bauds");
        QTest::addColumn<QString>("framings");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("turnaround_ms");
        QTest::addColumn<QStringList>("log");
        QTest::newRow("every module at four rates")
            << QList<int>{1200, 9600, 19200, 38400} << "RTU" << 1 << 3 << 300
            << QStringList{"probe 1 1200 RTU",  "silent 1 1200 RTU",
                           "probe 2 1200 RTU",  "found 2 1200 RTU: M559 addr 2 baud 1200 vers 2.2H",
                           "probe 3 1200 RTU",  "silent 3 1200 RTU",
                           "probe 1 9600 RTU",  "found 1 9600 RTU: M531 addr 1 baud 9600 vers 2.4H",
                           "probe 2 9600 RTU",  "found 2 9600 RTU: M583 addr 2 baud 9600 vers 1.5H",
                           "probe 3 9600 RTU",  "found 3 9600 RTU: M539 addr 3 baud 9600 vers 1025",
                           "probe 1 19200 RTU", "found 1 19200 RTU: M551 addr 1 baud 19200 vers 1.4H",
                           "probe 2 19200 RTU", "silent 2 19200 RTU",
                           "probe 3 19200 RTU", "silent 3 19200 RTU",
                           "probe 1 38400 RTU", "silent 1 38400 RTU",
                           "probe 2 38400 RTU", "found 2 38400 RTU: M553 addr 2 baud 38400 vers 2.2H",
                           "probe 3 38400 RTU", "silent 3 38400 RTU"};
        QTest::newRow("ASCII after RTU") << QList<int>{9600} << "RTU ASCII" << 8 << 8 << 300
                                         << QStringList{"probe 8 9600 RTU", "silent 8 9600 RTU", "probe 8 9600 ASCII",
                                                        "found 8 9600 ASCII: M557 addr 8 baud 9600 vers 2.2H"};
        QTest::newRow("two modules at 22: a conflict between its neighbours")
            << QList<int>{9600} << "RTU" << 21 << 23 << 300
            << QStringList{"probe 21 9600 RTU", "found 21 9600 RTU: M589 addr 21 baud 9600 vers 1.1H",
                           "probe 22 9600 RTU", "conflict 22 9600 RTU",
                           "probe 23 9600 RTU", "found 23 9600 RTU: M525 addr 23 baud 9600 vers 1.2H"};
        QTest::newRow("a slow module within the allowance")
            << QList<int>{9600} << "RTU" << 24 << 26 << 400
            << QStringList{"probe 24 9600 RTU", "silent 24 9600 RTU",
                           "probe 25 9600 RTU", "found 25 9600 RTU: M521 addr 25 baud 9600 vers 1.7H",
                           "probe 26 9600 RTU", "silent 26 9600 RTU"};
        // 27 answers some 330 ms after its timeout, into a later probe.
        QTest::newRow("a late reply is no conflict")
            << QList<int>{9600} << "RTU" << 27 << 32 << 50
            << QStringList{"probe 27 9600 RTU", "silent 27 9600 RTU", "probe 28 9600 RTU", "silent 28 9600 RTU",
                           "probe 29 9600 RTU", "silent 29 9600 RTU", "probe 30 9600 RTU", "silent 30 9600 RTU",
                           "probe 31 9600 RTU", "silent 31 9600 RTU", "probe 32 9600 RTU", "silent 32 9600 RTU"};
    }
    void quick_scan()
    {
        QFETCH(QList<int>, bauds);
        QFETCH(QString, framings);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, turnaround_ms);
        QFETCH(QStringList, log);
        MessageCapture boxes;
        CoreLink l;
        // The link is new: its first request waits out the last row's reply
        // on the line as the scan's own link would.
        QVERIFY(sim.open(l));
        QVERIFY(sim.settled(l));
        l.link.timeout_com = 5;
        l.link.stop_flag = 0; // a loop that runs is not ended by a garbled reply
        BusScan scan(l.link);
        Events events(scan);
        const ScanPlan p = plan(bauds, framings, from, to, true, turnaround_ms);
        QVERIFY(scan.run(p));
        QCOMPARE(events.log, log);
        QCOMPARE(scan.found().size(), log.filter("found").size());
        QCOMPARE(scan.conflicts().size(), log.filter("conflict").size());
        QCOMPARE(boxes.texts(), QStringList{});
        QCOMPARE(l.link.stop_flag, 0);
        QCOMPARE(scan.done(), p.probes());
        QCOMPARE(events.progress.last(), (std::pair{p.probes(), p.probes()}));
        QCOMPARE(scan.time_left_ms(), 0);
    }

    // Before the first probe the time left is what every probe would cost
    // if no module answered: the timeout each, and in quick scans the
    // silence after it.
    void time_left_of_a_silent_bus()
    {
        CoreLink l;
        BusScan scan(l.link);
        scan.begin(plan({9600, 19200}, "RTU", 1, 247));
        QCOMPARE(scan.time_left_ms(), 2 * 247 * 1000);
        scan.begin(plan({9600, 19200}, "RTU", 1, 247, true));
        const double each_ms = quick_timeout_ms(9600, Framing::Rtu, 50) + quick_timeout_ms(19200, Framing::Rtu, 50)
                               + (rtu_gap_us(9600) + rtu_gap_us(19200)) / 1000.0;
        QCOMPARE(scan.time_left_ms(), qint64(247 * each_ms));
        // The probe, its silence and its reply at 9600 (11-bit characters)
        // round up to 35 ms.
        QCOMPARE(quick_timeout_ms(9600, Framing::Rtu, 50), 85);
        QCOMPARE(quick_timeout_ms(9600, Framing::Ascii, 0), 69);
    }

    // What a search keeps: its modules and conflicts where they answered,
    // the model when the name tells it, and the gateways.
    void exported()
    {
        CoreLink l;
        BusScan scan(l.link);
        QVERIFY(scan.run(plan({9600}, "RTU", 21, 23, true)));
        QList<ScanFinding> findings;
        findings << finding_of(scan.found()[0]) << finding_of(scan.conflicts()[0]) << finding_of(scan.found()[1]);
        findings[2].name = "B,\"x"; // a name of the user's own, which no model has
        findings[2].model = nullptr;
        findings << finding_of(Gateway{"ORVA950", "127.0.0.2", "02-00-AB-12-34-56", 7, "ORVA950"})
                 << finding_of(Gateway{"ORVA595-MBTCP", "127.0.0.4", "02-00-00-05-95-03", std::nullopt,
                                       "ORVA595-MBTCP"});
        QCOMPARE(QString::fromUtf8(export_findings(findings, ExportFormat::Csv)),
                 QString("kind,port,baud,mode,address,model,name,firmware,ip,mac,note\r\n"
                         "module,COM 9,9600,RTU,21,589,M589,1.1H,,,\r\n"
                         "conflict,COM 9,9600,RTU,22,,,,,,replies garbled — two modules at this address?\r\n"
                         "module,COM 9,9600,RTU,23,,\"B,\"\"x\",1.2H,,,\r\n"
                         "gateway,,,,7,ORVA950,ORVA950,,127.0.0.2,02-00-AB-12-34-56,\r\n"
                         "gateway,,,,,ORVA595-MBTCP,ORVA595-MBTCP,,127.0.0.4,02-00-00-05-95-03,\r\n"));
        const QJsonObject json = QJsonDocument::fromJson(export_findings(findings, ExportFormat::Json)).object();
        QCOMPARE(json["modules"].toArray().size(), 2);
        QCOMPARE(json["modules"][0].toObject(),
                 (QJsonObject{{"port", "COM 9"}, {"baud", 9600}, {"mode", "RTU"}, {"address", 21}, {"model", "589"},
                              {"name", "M589"}, {"firmware", "1.1H"}}));
        QCOMPARE(json["modules"][1]["model"], QJsonValue());
        QCOMPARE(json["conflicts"].toArray(),
                 (QJsonArray{QJsonObject{{"port", "COM 9"}, {"baud", 9600}, {"mode", "RTU"}, {"address", 22},
                                         {"text", "replies garbled — two modules at this address?"}}}));
        QCOMPARE(json["gateways"][0].toObject(),
                 (QJsonObject{{"kind", "ORVA950"}, {"name", "ORVA950"}, {"ip", "127.0.0.2"},
                              {"mac", "02-00-AB-12-34-56"}, {"address", 7}}));
        QCOMPARE(json["gateways"][1]["address"], QJsonValue());
    }

    // Last, as it ends the simulator: the scan ends at the lost port with
    // one failure; no other rate is tried.
    void port_lost_during_the_scan()
    {
        MessageCapture boxes;
        CoreLink l;
        BusScan scan(l.link);
        Events events(scan);
        QTimer::singleShot(300, [this] { sim.stop(); });
        QVERIFY(scan.run(plan({9600, 19200}, "RTU", 9, 20)));
        // A pty reports its hang-up at the latest when the next probe is written.
        const QStringList probes = events.log.filter("probe");
        QVERIFY2(!probes.isEmpty() && probes.size() <= 2, qPrintable(events.log.join(", ")));
        QVERIFY(events.log.filter("19200").isEmpty());
        QCOMPARE(events.failures.size(), 1);
        QCOMPARE(events.failures[0].kind, ScanFailure::Kind::PortLost);
        QCOMPARE(events.log.last(), QString("failed COM 9 was lost during the scan at 9600bps"));
        QVERIFY(!scan.more());
    }
};

QTEST_GUILESS_MAIN(TstBusScan)
#include "tst_bus_scan.moc"
