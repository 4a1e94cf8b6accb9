// SPDX-License-Identifier: GPL-3.0-or-later
// The gateway discovery and the ORVA595-MBTCP setup dialogue without a
// window, against relvo-sim's gateways on 127.0.0.x: the gateways each
// phase finds, a phase ended early, where the requests go, and the default
// programming with the dialogue's faults.

#include "core/gateway_discovery.h"
#include "core/gateway_setup.h"
#include "support/peer_process.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace relvo;
using namespace relvo::core;
using namespace relvo::test;

// Runs the discovery and setup classes of the core against one simulator process that plays eight
// gateways and serves the whole run. initTestCase starts it and reads from its output the ports
// that the network tests then send to, so nothing else can run before it. Discovery tests open a
// fresh GatewayDiscovery and collect what its signal reports while phase() blocks; the setup test
// compares the steps GatewaySetup announces with what the simulator logged. The environment tests
// need no simulator. The enum is registered here because the test tables carry it as a column.
Q_DECLARE_METATYPE(relvo::discovery::GatewayKind)

namespace {

QString gateway_text(const Gateway &g)
{
    // The multi-argument arg() fills all places in one pass, so a "%1" inside a name received from
    // the network stays as it is. A missing address prints as "-", which keeps it apart from
    // address 0.
    return QString("%1 %2 \"%3\" %4 %5").arg(g.ip, g.kind, g.name, g.mac, g.addr ? QString::number(*g.addr) : "-");
}

// The gateways one phase finds, sorted by address; the phase is ended once
// it has heard as many as are expected.
QStringList found_in(GatewayDiscovery &d, discovery::GatewayKind kind, const QString &to, quint16 port,
                     qsizetype expected)
{
    // The time of 60 s is only an upper limit: with all expected replies in, the handler ends the
    // phase from inside the signal. With one missing, the phase runs its full time and the shorter
    // list fails the caller's comparison.
    QStringList found;
    const auto c = QObject::connect(&d, &GatewayDiscovery::gateway_found, [&](const Gateway &g) {
        found << gateway_text(g);
        if (found.size() == expected)
            d.end_phase();
    });
    QString error;
    const auto phase = d.phase(kind, {QHostAddress(to), port}, 60, &error);
    // The handler refers to locals of this function, while the caller's object lives on; a later
    // signal would reach them after they are gone.
    QObject::disconnect(c);
    // The error comes back as the list's only entry, so the caller's comparison fails with the
    // reason in view.
    if (phase != GatewayDiscovery::Phase::Done)
        return {"phase: " + error};
    found.sort();
    return found;
}

} // namespace

class TstGateways : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    // Declared after tmp and so destroyed before it: the directory with the log outlives this
    // object.
    PeerProcess sim;
    quint16 discovery_port = 0;
    // The underscore is needed because the test slot setup_port() already takes the name in this
    // class.
    quint16 setup_port_ = 0;

    // Reads the whole log afresh on each call, and gives an empty string while the file can't be
    // opened. The log grows over all rows, so a test notes its length first and looks only at what
    // follows.
    QString record() const
    {
        QFile f(tmp.filePath("setup.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private slots:
    void initTestCase()
    {
        // Their own addresses: 127.0.0.2, .3, ... in this order.
        QVERIFY2(sim.start(RELVO_SIM_PATH,
                           {"--gateway", "950,mac=02-00-AB-12-34-56,addr=7", "--gateway", "950,name=GW", "--gateway",
                            "595", "--gateway", "950,discovery=short", "--gateway", "595,setup=pieces", "--gateway",
                            "595,setup=short:2", "--gateway", "595,setup=silent", "--gateway", "595,setup=refused",
                            "--discovery", "127.0.0.1:0", "--setup", "0", "--setup-log", tmp.filePath("setup.log")},
                           "relvo-sim: ready"),
                 qPrintable(sim.output()));
        // Both ports were asked for as 0, so the real ones are known only from the output. Without
        // a match captured(1) is empty and toUShort() gives 0, which the check below catches.
        discovery_port = QRegularExpression("discovery [0-9.]+:(\\d+)").match(sim.output()).captured(1).toUShort();
        setup_port_ = QRegularExpression("setup [0-9.]+:(\\d+)").match(sim.output()).captured(1).toUShort();
        QVERIFY(discovery_port != 0 && setup_port_ != 0);
    }

    // The eight gateways split by kind: .2, .3 and .5 answer as Web, .4 and .6 to .9 as ModbusTcp.
    // The name GW arrives filled with blanks to seven characters. The short reply of .5 breaks off
    // inside the MAC, so its address is "-".
    void phases_data()
    {
        QTest::addColumn<discovery::GatewayKind>("kind");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("web gateways") << discovery::GatewayKind::Web << "127.0.0.1"
                                      << QStringList{"127.0.0.2 ORVA950 \"ORVA950\" 02-00-AB-12-34-56 7",
                                                     "127.0.0.3 ORVA950 \"GW     \" 02-00-00-09-50-02 1",
                                                     "127.0.0.5 ORVA950 \"ORVA950\" 02-00-00- -"};
        QTest::newRow("Modbus TCP gateways")
            << discovery::GatewayKind::ModbusTcp << "127.0.0.1"
            << QStringList{"127.0.0.4 ORVA595-MBTCP \"ORVA595-MBTCP\" 02-00-00-05-95-03 0",
                           "127.0.0.6 ORVA595-MBTCP \"ORVA595-MBTCP\" 02-00-00-05-95-05 0",
                           "127.0.0.7 ORVA595-MBTCP \"ORVA595-MBTCP\" 02-00-00-05-95-06 0",
                           "127.0.0.8 ORVA595-MBTCP \"ORVA595-MBTCP\" 02-00-00-05-95-07 0",
                           "127.0.0.9 ORVA595-MBTCP \"ORVA595-MBTCP\" 02-00-00-05-95-08 0"};
        QTest::newRow("one gateway at its own address")
            << discovery::GatewayKind::Web << "127.0.0.3" << QStringList{"127.0.0.3 ORVA950 \"GW     \" 02-00-00-09-50-02 1"};
    }
    void phases()
    {
        QFETCH(discovery::GatewayKind, kind);
        QFETCH(QString, to);
        QFETCH(QStringList, found);
        GatewayDiscovery d;
        QString error;
        QVERIFY2(d.open(&error), qPrintable(error));
        QCOMPARE(found_in(d, kind, to, discovery_port, found.size()), found);
        QVERIFY(!d.listening());
    }

    // The listening time changes while the phase listens: to 0, it ends now.
    void listening_time_changed_during_a_phase()
    {
        GatewayDiscovery d;
        QString error;
        QVERIFY(d.open(&error));
        int found = 0;
        // The third reply is the last one due, as three Web gateways answer. Without the change
        // taking effect at once, phase() would go on for its 600 s, and the elapsed time, in
        // milliseconds, would exceed the limit below.
        QObject::connect(&d, &GatewayDiscovery::gateway_found, [&] {
            if (++found == 3)
                d.set_listen_time(0);
        });
        QElapsedTimer t;
        t.start();
        QCOMPARE(d.phase(discovery::GatewayKind::Web, {QHostAddress::LocalHost, discovery_port}, 600, &error),
                 GatewayDiscovery::Phase::Done);
        QVERIFY(t.elapsed() < 600'000);
        QCOMPARE(found, 3);
    }

    // A phase ended by whoever hears it drops the replies that follow.
    void ended_phase_drops_later_replies()
    {
        GatewayDiscovery d;
        QString error;
        QVERIFY(d.open(&error));
        QStringList found;
        QObject::connect(&d, &GatewayDiscovery::gateway_found, [&](const Gateway &g) {
            found << g.ip;
            d.end_phase();
        });
        QCOMPARE(d.phase(discovery::GatewayKind::ModbusTcp, {QHostAddress::LocalHost, discovery_port}, 600, &error),
                 GatewayDiscovery::Phase::Done);
        // qWait() keeps the event loop running, so the datagrams are really delivered; a plain
        // sleep would prove nothing.
        QTest::qWait(300); // the other four replies arrive, and are dropped
        QCOMPARE(found.size(), 1);
    }

    void sender_of_a_reply()
    {
        // An IPv4 sender in its IPv6-mapped form must come out as plain 127.0.0.5. The three bytes
        // reach only into the name, so the MAC is empty, hence the two blanks, and the address is
        // "-".
        QNetworkDatagram reply(QByteArray("ORV"));
        reply.setSender(QHostAddress("::ffff:127.0.0.5"), discovery::default_port);
        QCOMPARE(gateway_text(gateway_from(discovery::GatewayKind::Web, reply)), QString("127.0.0.5 ORVA950 \"ORV\"  -"));
    }

    void discovery_target_data()
    {
        QTest::addColumn<QString>("env");
        QTest::addColumn<QString>("target"); // empty: refused
        QTest::newRow("unset: the broadcast address") << "" << "255.255.255.255:30718";
        QTest::newRow("a subnet's broadcast, blanks around") << " 192.168.10.255:30718 " << "192.168.10.255:30718";
        QTest::newRow("one gateway, another port") << "127.0.0.7:4000" << "127.0.0.7:4000";
        QTest::newRow("no port") << "127.0.0.1" << "";
        QTest::newRow("port 0") << "127.0.0.1:0" << "";
        QTest::newRow("port too big") << "127.0.0.1:65536" << "";
        QTest::newRow("a name") << "localhost:30718" << "";
        QTest::newRow("IPv6") << "::1:30718" << "";
    }
    void discovery_target()
    {
        QFETCH(QString, env);
        QFETCH(QString, target);
        qputenv("RELVO_DISCOVERY", env.toUtf8());
        QString error;
        // Qualified, because the slot of the same name hides the function inside the class.
        const std::optional<DiscoveryTarget> t = relvo::core::discovery_target(&error);
        // Cleared before the comparisons: a failing QCOMPARE returns at once and would leave the
        // variable set for later tests.
        qunsetenv("RELVO_DISCOVERY");
        // A refusal becomes a null QString, which compares equal to the empty target of the table.
        QCOMPARE(t ? t->host.toString() + ":" + QString::number(t->port) : QString(), target);
        if (target.isEmpty())
            QCOMPARE(error, "RELVO_DISCOVERY must be an IPv4 address and a port, HOST:PORT (for example "
                            "192.168.1.255:30718): \"" + env + "\"");
    }

    void setup_port_data()
    {
        QTest::addColumn<QString>("env");
        QTest::addColumn<int>("port"); // 0: refused
        QTest::newRow("unset") << "" << 9999;
        QTest::newRow("another") << "2000" << 2000;
        QTest::newRow("0") << "0" << 0;
        QTest::newRow("too big") << "65536" << 0;
        QTest::newRow("not a number") << "telnet" << 0;
    }
    void setup_port()
    {
        QFETCH(QString, env);
        QFETCH(int, port);
        qputenv("RELVO_SETUP_PORT", env.toUtf8());
        QString error;
        const std::optional<quint16> p = relvo::core::setup_port(&error);
        qunsetenv("RELVO_SETUP_PORT");
        // 0 can stand for a refusal because port 0 is itself refused.
        QCOMPARE(p.value_or(0), port);
        if (port == 0)
            QCOMPARE(error, "RELVO_SETUP_PORT must be a TCP port from 1 to 65535: \"" + env + "\"");
    }

    void default_programming_data()
    {
        QTest::addColumn<QString>("gateway");
        QTest::addColumn<int>("failed_step"); // 0: saved
        QTest::addColumn<QStringList>("received");
        const QString network = "1192<CR>168<CR>1<CR>100<CR>Y192<CR>168<CR>1<CR>1<CR>Y255<CR>255<CR>255<CR>0<CR>";
        // Six entries for seven steps: step 1 sends nothing, so rows that fail there expect an
        // empty list, and one failing at step 2 has sent just the first <CR>.
        const QStringList all = {"<CR>", network, "N", "2", "1<CR>1<CR>1<CR>38400,8,N,1<CR>", "S"};
        QTest::newRow("the defaults are taken") << "127.0.0.4" << 0 << all;
        QTest::newRow("a banner in pieces is joined") << "127.0.0.6" << 0 << all;
        QTest::newRow("a short menu fails step 2") << "127.0.0.7" << 2 << QStringList{"<CR>"};
        QTest::newRow("a gateway that never answers") << "127.0.0.8" << 1 << QStringList{};
        QTest::newRow("connection refused") << "127.0.0.9" << 1 << QStringList{};
    }
    void default_programming()
    {
        QFETCH(QString, gateway);
        QFETCH(int, failed_step);
        QFETCH(QStringList, received);
        const qsizetype logged = record().size();
        GatewaySetup setup;
        QList<int> steps;
        // The nested call must be refused without disturbing the running one: failed_step(), the
        // number of steps and the single connection in the log are all checked afterwards. A
        // failing QCOMPARE in here leaves only the lambda, but still marks the test as failed.
        QObject::connect(&setup, &GatewaySetup::step_started, [&](int step, int of) {
            QCOMPARE(of, 7);
            steps << step;
            // One programming at a time.
            QCOMPARE(setup.write_defaults(gateway, setup_port_), GatewaySetup::Result::Failed);
        });
        const auto result = setup.write_defaults(gateway, setup_port_);
        QCOMPARE(result, failed_step ? GatewaySetup::Result::Failed : GatewaySetup::Result::Saved);
        QCOMPARE(setup.failed_step(), failed_step);
        // A step is announced before it can fail, so failing at step 2 means two announcements.
        QCOMPARE(steps.size(), failed_step ? failed_step : 7);
        QVERIFY(!setup.busy());

        const QString head = gateway + ": ";
        // Another process writes the log and may lag behind, so this waits for its last line
        // before reading. The refused gateway never gets a connection and so logs no end.
        if (gateway != "127.0.0.9") // the dialogue saw the connection end
            QTRY_VERIFY(record().mid(logged).contains(head + "disconnected"));
        const QString seen = record().mid(logged);
        QStringList got;
        for (const QString &line : seen.split('\n'))
            if (line.startsWith(head + "received \""))
                got << line.section('"', 1, -2);
        QCOMPARE(got, received); // nothing is sent after a failing step
        QCOMPARE(seen.count(head + "connected from"), gateway == "127.0.0.9" ? 0 : 1);
        if (!failed_step)
            QVERIFY2(seen.contains(head + "saved ip=192.168.1.100 gateway=192.168.1.1 mask=255.255.255.0 "
                                          "serial=38400,8,N,1"),
                     qPrintable(seen));
    }
};

// Gives the tests a QCoreApplication, whose event loop the sockets and timers need, without a
// display.
QTEST_GUILESS_MAIN(TstGateways)
#include "tst_gateways.moc"
