// SPDX-License-Identifier: GPL-3.0-or-later
// relvo-sim's gateways on 127.0.0.x: the discovery replies byte for byte,
// each from its gateway's own address, with their faults; the Modbus TCP
// gateway's setup dialogue as relvo's default programming runs it (each
// answer must arrive in one piece of at least the step's length), and the
// faults that make that programming fail.

#include "sim_peers.h"

#include <QFile>
#include <QNetworkDatagram>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtTest>

using namespace relvo::test;

namespace {

// Takes two hex digits per byte, so zero bytes survive that would end a plain C string. The
// literals passed in are split by field and joined by the compiler: "00" "0200AB123456" "07" gives
// eight bytes.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Works on its own copy and flips the same bits in every byte, so the length stays the same: 'O'
// (0x4F) becomes 0x15.
QByteArray garbled(QByteArray b)
{
    for (char &c : b)
        c = static_cast<char>(c ^ 0x5A);
    return b;
}

// The steps of relvo's default programming: text sent, shortest answer taken.
struct Step {
    // Empty when the gateway speaks first, as with the banner.
    QByteArray text;
    int minimum;
};
const QList<Step> &programming()
{
    static const QList<Step> steps{
        {"", 100},
        {"\r", 900},
        {"1192\r168\r10\r100\rY192\r168\r10\r1\rY255\r255\r255\r0\r", 200},
        {"N", 800},
        {"2", 40},
        {"1\r1\r1\r38400,8,N,1\r", 1000},
        {"S", 40},
    };
    return steps;
}

using Replies = QMap<QString, QByteArray>; // sender address -> datagram

} // namespace

// One simulator serves all the tests. They share its output and setup record, so each looks for
// lines that carry its own port or gateway address.
class TstSimGateway : public QObject {
    Q_OBJECT

    SimRun sim_;
    QString record_;

    // Reads the file afresh on each call, so it can be polled with QTRY_VERIFY. A file that cannot
    // be opened reads as empty, and polling goes on.
    QString record() const
    {
        QFile f(record_);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private slots:
    void initTestCase()
    {
        // Must be set before the start, which passes it to --setup-log.
        record_ = sim_.dir() + QStringLiteral("/setup.log");
        // Their own addresses: 127.0.0.2, .3, ... in this order.
        QVERIFY2(sim_.start({"--log", "--gateway", "950,mac=02-00-AB-12-34-56,addr=7", "--gateway", "950,name=GW",
                             "--gateway", "595,mac=02-00-00-12-AB-CD", "--gateway", "950,discovery=short",
                             "--gateway", "950,discovery=garbled", "--gateway", "595,discovery=silent,setup=pieces",
                             "--gateway", "595,setup=short:2", "--gateway", "595,setup=silent:3", "--gateway",
                             "595,setup=refused", "--discovery", "127.0.0.1:0", "--setup", "0", "--setup-log",
                             record_},
                            false),
                 qPrintable(sim_.output()));
    }

    void discovery_replies_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QString>("to");
        QTest::addColumn<Replies>("expected");
        const QByteArray mbtcp = hex("000000F7" "0000000000000000000000000000000000000000");
        QTest::newRow("web gateways, \"0001\"")
            << QByteArray("0001") << "127.0.0.1"
            << Replies{{"127.0.0.2", "ORVA950" + hex("00" "0200AB123456" "07")},
                       {"127.0.0.3", "GW     " + hex("00" "020000095002" "01")},
                       {"127.0.0.5", "ORVA950" + hex("00" "020000")},
                       {"127.0.0.6", garbled("ORVA950" + hex("00" "020000095005" "01"))}};
        QTest::newRow("Modbus TCP gateways, 00 00 00 F6")
            << hex("000000F6") << "127.0.0.1"
            << Replies{{"127.0.0.4", mbtcp + hex("02000012ABCD")},
                       {"127.0.0.8", mbtcp + hex("020000059507")},
                       {"127.0.0.9", mbtcp + hex("020000059508")},
                       {"127.0.0.10", mbtcp + hex("020000059509")}};
        QTest::newRow("one gateway at its own address")
            << QByteArray("0001") << "127.0.0.3" << Replies{{"127.0.0.3", "GW     " + hex("00" "020000095002" "01")}};
        QTest::newRow("a 595 asked for web gateways") << QByteArray("0001") << "127.0.0.4" << Replies{};
        QTest::newRow("anything else") << QByteArray("0002") << "127.0.0.1" << Replies{};
    }
    void discovery_replies()
    {
        QFETCH(QByteArray, request);
        QFETCH(QString, to);
        QFETCH(Replies, expected);
        const quint16 port = sim_.port(QStringLiteral("discovery"));
        // port() gives 0 when the simulator has printed no such line.
        QVERIFY(port != 0);
        QUdpSocket s;
        QVERIFY(s.bind(QHostAddress::LocalHost, 0));
        Replies got;
        // The map keeps one datagram per sender, so a second one has to be caught before insert()
        // replaces the first.
        const auto drain = [&s, &got] {
            while (s.hasPendingDatagrams()) {
                const QNetworkDatagram d = s.receiveDatagram();
                QVERIFY2(!got.contains(d.senderAddress().toString()), "two replies from one gateway");
                got.insert(d.senderAddress().toString(), d.data());
            }
        };
        s.writeDatagram(request, QHostAddress(to), port);
        // The simulator logs the request once it has sent every reply.
        QTRY_VERIFY(sim_.output().contains(QStringLiteral("discovery 127.0.0.1:%1 to %2: ").arg(s.localPort()).arg(to)));
        // The comma expression drains again at each poll. Where no reply is expected this holds at
        // once, and the log line awaited above is what shows that the request was dealt with.
        QTRY_VERIFY((drain(), got.size() >= expected.size()));
        // Picks up replies beyond the expected number, which the wait above would not notice.
        drain();
        QCOMPARE(got, expected);
    }

    // Reads once per step and never adds arrivals together, so an answer split in two fails even
    // if its total length would do. The connection may already be closed when the last answer has
    // been read, hence the check of the state before waitForDisconnected(), which returns false on
    // a closed socket.
    void setup_dialogue()
    {
        QTcpSocket s;
        s.connectToHost(QHostAddress("127.0.0.4"), sim_.port(QStringLiteral("setup")));
        QVERIFY(s.waitForConnected(3000));
        const QList<Step> &steps = programming();
        for (int i = 0; i < steps.size(); ++i) {
            if (!steps[i].text.isEmpty())
                s.write(steps[i].text);
            // As the search window does: the first arrival is the answer.
            QVERIFY2(s.waitForReadyRead(2000), qPrintable(QStringLiteral("step %1: no answer").arg(i + 1)));
            const QByteArray answer = s.readAll();
            QVERIFY2(answer.size() >= steps[i].minimum,
                     qPrintable(QStringLiteral("step %1: %2 characters").arg(i + 1).arg(answer.size())));
        }
        // After "S" the gateway restarts: it closes the connection.
        QVERIFY(s.state() == QAbstractSocket::UnconnectedState || s.waitForDisconnected(2000));

        // Wait for the last line of the dialogue before taking the copy, so that the lines checked
        // below are already in it.
        QTRY_VERIFY(record().contains(QStringLiteral("127.0.0.4: disconnected")));
        const QString log = record();
        QVERIFY2(log.contains(QStringLiteral("127.0.0.4: network ip=192.168.10.100 gateway=192.168.10.1 mask=255.255.255.0")),
                 qPrintable(log));
        QVERIFY(log.contains(QStringLiteral("127.0.0.4: serial 38400,8,N,1 (fields 1|1|1|38400,8,N,1)")));
        QVERIFY(log.contains(
            QStringLiteral("127.0.0.4: saved ip=192.168.10.100 gateway=192.168.10.1 mask=255.255.255.0 serial=38400,8,N,1")));
        QVERIFY(log.contains(QStringLiteral("127.0.0.4: received \"N\"")));
    }

    // Each row uses a gateway of its own, whose setup= fault was set in initTestCase().
    void setup_faults_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<int>("step"); // the step of the programming that fails; 0: the connection
        QTest::addColumn<QString>("recorded");
        QTest::newRow("banner in pieces") << "127.0.0.7" << 1 << "banner in pieces of 30 characters (fault)";
        QTest::newRow("answer 2 cut short") << "127.0.0.8" << 2 << "answer 2 cut to 20 characters (fault)";
        QTest::newRow("silent from answer 3") << "127.0.0.9" << 3 << "answer 3 not sent (fault)";
        QTest::newRow("connection refused") << "127.0.0.10" << 0 << "";
    }
    void setup_faults()
    {
        QFETCH(QString, ip);
        QFETCH(int, step);
        QFETCH(QString, recorded);
        QTcpSocket s;
        s.connectToHost(QHostAddress(ip), sim_.port(QStringLiteral("setup")));
        // A timeout would also make waitForConnected() fail, so the error is checked as well. No
        // dialogue takes place, and the row has nothing to look for in the record.
        if (step == 0) {
            QVERIFY(!s.waitForConnected(3000));
            QCOMPARE(s.error(), QAbstractSocket::ConnectionRefusedError);
            return;
        }
        QVERIFY(s.waitForConnected(3000));
        const QList<Step> &steps = programming();
        // Steps count from 1, the list from 0. For step 3 this runs entries 0 and 1, which must
        // still succeed, and entry 2 is sent below; for step 1 it runs nothing.
        for (int i = 0; i + 1 < step; ++i) {
            s.write(steps[i].text);
            QVERIFY(s.waitForReadyRead(2000));
            QVERIFY(s.readAll().size() >= steps[i].minimum);
        }
        s.write(steps[step - 1].text);
        QTRY_VERIFY(record().contains(ip + QStringLiteral(": ") + recorded));
        // The record shows that the simulator reached this answer and held it back, so no long
        // wait is needed to prove silence. Processing events first lets the socket take in
        // anything that did arrive.
        if (recorded.contains(QLatin1String("not sent"))) {
            QCoreApplication::processEvents();
            QCOMPARE(s.bytesAvailable(), 0);
            return;
        }
        // The data may have come in while the record was polled; waitForReadyRead() alone would
        // then wait for more.
        QVERIFY(s.bytesAvailable() > 0 || s.waitForReadyRead(2000));
        QByteArray answer = s.readAll();
        QVERIFY2(answer.size() < steps[step - 1].minimum, qPrintable(QString::number(answer.size())));
        // Each poll appends what has arrived since, until the pieces of 30 add up to at least 100
        // characters.
        if (step == 1) // the banner comes whole in the end
            QTRY_VERIFY((answer += s.readAll()).size() >= steps[0].minimum);
    }
};

QTEST_GUILESS_MAIN(TstSimGateway)
#include "tst_sim_gateway.moc"
