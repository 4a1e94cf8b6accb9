// The bus scan without a window, against relvo-sim on a pty: what it probes
// and finds at each baud rate and framing of a plan, Stop between two
// probes, a port that does not open, a port lost during the scan, and the
// Close that ends a search.

#include "core/bus_scan.h"
#include "core_bus.h"
#include "support/message_capture.h"

#include <QDir>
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
        QObject::connect(&scan, &BusScan::failed, [this](const ScanFailure &f) {
            failures << f;
            log << "failed " + f.text;
        });
        QObject::connect(&scan, &BusScan::progress, [this](int done, int total) { progress << std::pair{done, total}; });
    }
};

ScanPlan plan(const QList<int> &bauds, const QString &framings, int from, int to)
{
    ScanPlan p;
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
        QVERIFY2(sim.start({"--module", "531@1", "--module", "583@2", "--module", "539@3", "--set", "3:40002=0x0100",
                            "--set", "3:40003=0x0205", "--module", "551@1:19200", "--module", "557@8:9600:ascii"}),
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
        QTest::newRow("stopped as the first probe starts") << false;
        QTest::newRow("stopped while a silent address is waited for") << true;
    }
    void stop_between_two_probes()
    {
        QFETCH(bool, during_the_wait);
        CoreLink l;
        BusScan scan(l.link);
        Events events(scan);
        if (during_the_wait)
            QObject::connect(&scan, &BusScan::probe_started, [&] { QTimer::singleShot(100, &scan, &BusScan::stop); });
        else
            QObject::connect(&scan, &BusScan::probe_started, &scan, &BusScan::stop);
        const int first = during_the_wait ? 9 : 1;
        QVERIFY(scan.run(plan({9600, 19200}, "RTU", first, first + 3)));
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
