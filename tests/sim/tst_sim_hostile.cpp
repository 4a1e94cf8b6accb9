// SPDX-License-Identifier: GPL-3.0-or-later
// relvo-sim against hostile peers: garbage on its discovery and setup ports,
// a Modbus TCP client that sends and never reads, a client that resets its
// connection, more connections than it has file descriptors. After each it
// still answers a Modbus TCP read, a discovery request and a setup
// connection.

#include "sim/frames.h"
#include "sim_peers.h"

#include <QFile>
#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtTest>

#include <memory>
#include <vector>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace relvo::test;

namespace {

const QByteArray read_request = bytes({0, 7, 0, 0, 0, 6, 83, 4, 0, 0, 0, 8});

// The simulator with every one of its TCP servers.
const QStringList every_server{"--static", "--log", "--module", "583@83", "--tcp", "127.0.0.1:0", "--tcp-rtu",
                               "127.0.0.1:0", "--control", "127.0.0.1:0", "--gateway", "595", "--discovery",
                               "127.0.0.1:0", "--setup", "0"};

// A client of one of the simulator's TCP servers ("tcp", "tcp-rtu",
// "control", "setup"), with a request of that server's kind.
class Client {
public:
    Client(SimRun &sim, const QString &server) : sim_(sim), server_(server) {}
    bool connect()
    {
        socket_.connectToHost(QHostAddress(server_ == "setup" ? "127.0.0.2" : "127.0.0.1"), sim_.port(server_));
        const bool connected = socket_.waitForConnected(3000);
        port_ = socket_.localPort();
        return connected;
    }
    // How the simulator's log names the connection.
    QString name() const { return QStringLiteral("connection from 127.0.0.1:%1").arg(port_); }
    // One request and its answer, whole within within_ms (the setup
    // dialogue: its banner the first time, then Enter and the menu).
    bool answered(int within_ms = 10000)
    {
        QByteArray request;
        QByteArray answer;  // what the answer holds
        qsizetype size = 0; // and its length at least
        if (server_ == "tcp") {
            request = read_request;
            answer = bytes({0, 7, 0, 0, 0, 19, 83, 4, 16});
            size = 9 + 16;
        } else if (server_ == "tcp-rtu") {
            request = relvo::sim::rtu_encode(bytes({83, 4, 0, 0, 0, 8}));
            answer = bytes({83, 4, 16});
            size = 3 + 16 + 2;
        } else if (server_ == "control") {
            request = "open 1:0=1\n";
            answer = "error: no module at 1 with analog input 0\n";
        } else {
            request = greeted_ ? "\r" : "";
            answer = greeted_ ? "Your choice ? " : "Press Enter to go into setup mode\r\n";
            greeted_ = true;
        }
        socket_.write(request);
        QByteArray got;
        QElapsedTimer t;
        t.start();
        while ((got.size() < size || !got.contains(answer)) && !t.hasExpired(within_ms) &&
               socket_.state() == QAbstractSocket::ConnectedState) {
            socket_.waitForReadyRead(50);
            got += socket_.readAll();
        }
        return got.size() >= size && got.contains(answer);
    }
    QTcpSocket &socket() { return socket_; }

private:
    SimRun &sim_;
    QString server_;
    QTcpSocket socket_;
    quint16 port_ = 0;
    bool greeted_ = false;
};

QByteArray noise(int size, quint32 seed)
{
    QRandomGenerator g(seed);
    QByteArray b(size, '\0');
    for (char &c : b)
        c = static_cast<char>(g.bounded(256));
    return b;
}

} // namespace

class TstSimHostile : public QObject {
    Q_OBJECT

    SimRun sim_;
    QString record_; // what the setup dialogues record

    QString record() const
    {
        QFile f(record_);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QString gateway_ = QStringLiteral("127.0.0.2"); // the 595's own address

    quint16 port(const char *what) { return sim_.port(QString::fromLatin1(what)); }

    // The simulator still serves all three ports.
    void still_serves()
    {
        QTcpSocket modbus;
        modbus.connectToHost(QHostAddress::LocalHost, port("tcp"));
        QVERIFY(modbus.waitForConnected(3000));
        modbus.write(read_request);
        QTRY_VERIFY((modbus.waitForReadyRead(50), modbus.bytesAvailable() >= 9 + 16));
        QCOMPARE(modbus.readAll().left(9), bytes({0, 7, 0, 0, 0, 19, 83, 4, 16}));

        QUdpSocket udp;
        QVERIFY(udp.bind(QHostAddress::LocalHost, 0));
        udp.writeDatagram(QByteArray::fromHex("000000F6"), QHostAddress::LocalHost, port("discovery"));
        QTRY_VERIFY(udp.hasPendingDatagrams());
        QCOMPARE(udp.receiveDatagram().data().left(4), QByteArray::fromHex("000000F7"));

        QTcpSocket setup;
        setup.connectToHost(QHostAddress(gateway_), port("setup"));
        QVERIFY(setup.waitForConnected(3000));
        QTRY_VERIFY((setup.waitForReadyRead(50), setup.bytesAvailable() >= 100)); // the banner
    }

private slots:
    void initTestCase()
    {
        record_ = sim_.dir() + QStringLiteral("/setup.log");
        QVERIFY2(sim_.start({"--static", "--module", "583@83", "--tcp", "127.0.0.1:0", "--gateway", "595",
                             "--discovery", "127.0.0.1:0", "--setup", "0", "--setup-log", record_},
                            false),
                 qPrintable(sim_.output()));
        still_serves();
    }

    void garbage_on_discovery_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("one byte") << QByteArray(1, '\xF6');
        QTest::newRow("a request and more") << QByteArray::fromHex("000000F6") + noise(40, 1);
        QTest::newRow("noise") << noise(300, 2);
        QTest::newRow("the largest datagram") << noise(65507, 3);
    }
    void garbage_on_discovery()
    {
        QFETCH(QByteArray, datagram);
        QUdpSocket udp;
        QVERIFY(udp.bind(QHostAddress::LocalHost, 0));
        // Then a request from the same socket: its reply comes after the garbage was dealt with.
        for (const QHostAddress &to : {QHostAddress(QHostAddress::LocalHost), QHostAddress(gateway_)}) {
            QCOMPARE(udp.writeDatagram(datagram, to, port("discovery")), datagram.size());
            udp.writeDatagram(QByteArray::fromHex("000000F6"), to, port("discovery"));
            QTRY_VERIFY(udp.hasPendingDatagrams());
            QCOMPARE(udp.receiveDatagram().data().left(4), QByteArray::fromHex("000000F7"));
        }
        still_serves();
    }

    void garbage_on_setup_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("noise") << noise(2000, 4);
        QTest::newRow("zero bytes") << QByteArray(5000, '\0');
        QTest::newRow("one endless line") << QByteArray(200000, '1');
        QTest::newRow("menu keys in a burst") << QByteArray("1\r2\rSQ\r\r\r1\r").repeated(500);
    }
    void garbage_on_setup()
    {
        QFETCH(QByteArray, input);
        {
            QTcpSocket s;
            s.connectToHost(QHostAddress(gateway_), port("setup"));
            QVERIFY(s.waitForConnected(3000));
            s.write(input);
            QTRY_VERIFY(s.bytesToWrite() == 0 || s.state() != QAbstractSocket::ConnectedState);
        }
        still_serves();
    }

    // A client that sends requests and never reads: once its unsent replies
    // pass the cap it is dropped, and the simulator goes on serving others.
    void client_that_never_reads_is_dropped()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        const int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port("tcp"));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to), 0);
        QTcpSocket s;
        QVERIFY(s.setSocketDescriptor(fd));
        s.setReadBufferSize(1); // Qt reads no more than this: the replies stay in the kernel
        const QByteArray burst = read_request.repeated(1000);
        QElapsedTimer t;
        t.start();
        while (s.state() == QAbstractSocket::ConnectedState && t.elapsed() < 60000) {
            if (s.bytesToWrite() < burst.size())
                s.write(burst);
            s.waitForBytesWritten(20);
        }
        QCOMPARE(s.state(), QAbstractSocket::UnconnectedState);
        still_serves();
    }

    // Out of file descriptors, the server says so, waits and accepts again
    // once connections have gone (also after it has taken connections
    // before, when Qt's own server would only try again at full speed).
    void accepts_again_after_running_out_of_descriptors()
    {
        SimRun cramped;
        cramped.process().setChildProcessModifier([] {
            const rlimit few{24, 24}; // about a dozen more than it needs to start
            ::setrlimit(RLIMIT_NOFILE, &few);
        });
        QVERIFY2(cramped.start({"--static", "--module", "583@83", "--tcp", "127.0.0.1:0"}, false),
                 qPrintable(cramped.output()));
        const quint16 at = cramped.port(QStringLiteral("tcp"));
        const auto answered = [](QTcpSocket &s, int within_ms) {
            s.write(read_request);
            QElapsedTimer t;
            t.start();
            while (s.bytesAvailable() < 9 + 16 && t.elapsed() < within_ms)
                s.waitForReadyRead(50);
            return s.readAll().left(9) == bytes({0, 7, 0, 0, 0, 19, 83, 4, 16});
        };
        std::vector<std::unique_ptr<QTcpSocket>> crowd;
        crowd.push_back(std::make_unique<QTcpSocket>());
        crowd.back()->connectToHost(QHostAddress::LocalHost, at);
        QVERIFY(crowd.back()->waitForConnected(3000));
        QVERIFY(answered(*crowd.back(), 5000)); // taken, and the server found no more for now
        for (int i = 0; i < 30; ++i) {
            crowd.push_back(std::make_unique<QTcpSocket>());
            crowd.back()->connectToHost(QHostAddress::LocalHost, at);
            QVERIFY(crowd.back()->waitForConnected(3000));
        }
        QVERIFY(!answered(*crowd.back(), 1000)); // the kernel holds it: no descriptor left to accept it
        QTRY_VERIFY2(cramped.output().contains(QLatin1String("cannot accept connections (Too many open files)")),
                     qPrintable(cramped.output()));
        crowd.clear();

        QTcpSocket modbus;
        modbus.connectToHost(QHostAddress::LocalHost, at);
        QVERIFY(modbus.waitForConnected(3000));
        QVERIFY2(answered(modbus, 10000), qPrintable(cramped.output()));
        QTRY_VERIFY2(cramped.output().contains(QLatin1String("accepting connections again")), qPrintable(cramped.output()));
    }

    void servers_data()
    {
        QTest::addColumn<QString>("server");
        QTest::newRow("Modbus TCP") << "tcp";
        QTest::newRow("RTU over TCP") << "tcp-rtu";
        QTest::newRow("control socket") << "control";
        QTest::newRow("setup dialogue") << "setup";
    }

    // More idle connections than the simulator has descriptors: at its cap
    // it closes the oldest to take each new one, and a client that comes
    // last is served.
    void crowd_of_idle_connections_makes_room_data() { servers_data(); }
    void crowd_of_idle_connections_makes_room()
    {
        QFETCH(QString, server);
        SimRun cramped;
        cramped.process().setChildProcessModifier([] {
            const rlimit few{40, 40}; // about 25 more than it needs to start
            ::setrlimit(RLIMIT_NOFILE, &few);
        });
        QVERIFY2(cramped.start(every_server + QStringList{"--max-connections", "8"}, false),
                 qPrintable(cramped.output()));
        std::vector<std::unique_ptr<Client>> crowd;
        for (int i = 0; i < 60; ++i) {
            crowd.push_back(std::make_unique<Client>(cramped, server));
            QVERIFY(crowd.back()->connect());
        }
        Client last(cramped, server);
        QVERIFY(last.connect());
        QVERIFY2(last.answered(), qPrintable(cramped.output()));
        QTRY_VERIFY2(cramped.output().contains(QLatin1String("relvo-sim: 8 connections, the most")),
                     qPrintable(cramped.output()));
        // The oldest went first; the newest are still there.
        const auto closed = [&cramped](const Client &c) {
            return cramped.output().contains(c.name() + QStringLiteral(" closed to make room"));
        };
        QTRY_VERIFY(closed(*crowd.front()));
        QTRY_COMPARE(crowd.front()->socket().state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(cramped.output().count(QLatin1String("closed to make room")), 60 + 1 - 8);
        QVERIFY(!closed(*crowd.back()));
        QVERIFY(crowd.back()->answered());
        QVERIFY(!cramped.output().contains(QLatin1String("cannot accept")));
    }

    // A connection idle for the idle timeout is closed; one that is busy
    // meanwhile stays.
    void idle_connection_is_closed_data() { servers_data(); }
    void idle_connection_is_closed()
    {
        QFETCH(QString, server);
        SimRun sim;
        QVERIFY2(sim.start(every_server + QStringList{"--idle-timeout", "1"}, false), qPrintable(sim.output()));
        Client idle(sim, server);
        Client busy(sim, server);
        QVERIFY(idle.connect() && busy.connect());
        QElapsedTimer since;
        since.start(); // before the idle client's last exchange
        QVERIFY(idle.answered());
        QVERIFY(busy.answered());
        while (idle.socket().state() == QAbstractSocket::ConnectedState && !since.hasExpired(30000)) {
            QVERIFY2(busy.answered(), qPrintable(sim.output()));
            QCoreApplication::processEvents();
        }
        QCOMPARE(idle.socket().state(), QAbstractSocket::UnconnectedState);
        QVERIFY2(since.elapsed() >= 1000, qPrintable(QString::number(since.elapsed())));
        QTRY_VERIFY2(sim.output().contains(idle.name() + QStringLiteral(" closed after 1 s idle")),
                     qPrintable(sim.output()));
        QVERIFY(busy.answered());
        QCOMPARE(busy.socket().state(), QAbstractSocket::ConnectedState);
    }

    // A connection reset by its client is logged under the client's address.
    void reset_connection_is_named()
    {
        QTcpSocket s;
        s.connectToHost(QHostAddress(gateway_), port("setup"));
        QVERIFY(s.waitForConnected(3000));
        QVERIFY(s.waitForReadyRead(3000));
        const quint16 local = s.localPort();
        const linger reset{1, 0};
        QCOMPARE(::setsockopt(static_cast<int>(s.socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
        s.abort();
        QTRY_VERIFY(record().contains(QStringLiteral("disconnected from 127.0.0.1:%1").arg(local)));
        still_serves();
    }
};

QTEST_GUILESS_MAIN(TstSimHostile)
#include "tst_sim_hostile.moc"
