// relvo-sim's gateways on 127.0.0.1: both discovery replies byte for byte,
// and the Modbus TCP gateway's setup dialogue as relvo's default programming
// runs it (each answer must arrive in one piece of at least the step's length).

#include "sim_peers.h"

#include <QFile>
#include <QNetworkDatagram>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtTest>

using namespace relvo::test;

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Datagrams that arrive within ms.
QList<QNetworkDatagram> replies(QUdpSocket &s, int ms)
{
    QList<QNetworkDatagram> out;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        s.waitForReadyRead(static_cast<int>(std::max<qint64>(1, ms - t.elapsed())));
        while (s.hasPendingDatagrams())
            out << s.receiveDatagram();
    }
    return out;
}

} // namespace

class TstSimGateway : public QObject {
    Q_OBJECT

    SimRun sim_;
    QString record_;

private slots:
    void initTestCase()
    {
        record_ = sim_.dir() + QStringLiteral("/setup.log");
        QVERIFY2(sim_.start({"--gateway", "950,mac=02-00-AB-12-34-56,addr=7", "--gateway", "950,name=GW", "--gateway",
                             "595,mac=02-00-00-12-AB-CD", "--discovery", "127.0.0.1:0", "--setup", "127.0.0.1:0",
                             "--setup-log", record_},
                            false),
                 qPrintable(sim_.output()));
    }

    void discovery_replies_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QList<QByteArray>>("expected");
        QTest::newRow("web gateways, \"0001\"")
            << QByteArray("0001")
            << QList<QByteArray>{"ORVA950" + hex("00" "0200AB123456" "07"), "GW     " + hex("00" "020000095002" "01")};
        QTest::newRow("Modbus TCP gateway, 00 00 00 F6")
            << hex("000000F6")
            << QList<QByteArray>{hex("000000F7" "0000000000000000000000000000000000000000" "02000012ABCD")};
        QTest::newRow("anything else") << QByteArray("0002") << QList<QByteArray>{};
    }
    void discovery_replies()
    {
        QFETCH(QByteArray, request);
        QFETCH(QList<QByteArray>, expected);
        const quint16 port = sim_.port(QStringLiteral("discovery"));
        QVERIFY(port != 0);
        QUdpSocket s;
        QVERIFY(s.bind(QHostAddress::LocalHost, 0));
        s.writeDatagram(request, QHostAddress::LocalHost, port);
        QList<QByteArray> got;
        for (const QNetworkDatagram &d : replies(s, 400)) {
            QCOMPARE(d.senderAddress(), QHostAddress(QHostAddress::LocalHost));
            got << d.data();
        }
        QCOMPARE(got, expected);
        if (!got.isEmpty() && got[0].size() == 30)
            QCOMPARE(got[0].mid(24, 6), hex("02000012ABCD")); // the MAC where the search reads it
    }

    void setup_dialogue()
    {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, sim_.port(QStringLiteral("setup")));
        QVERIFY(s.waitForConnected(3000));
        struct Step {
            QByteArray text;
            int minimum;
        };
        const QList<Step> steps{
            {"", 100},
            {"\r", 900},
            {"1192\r168\r10\r100\rY192\r168\r10\r1\rY255\r255\r255\r0\r", 200},
            {"N", 800},
            {"2", 40},
            {"1\r1\r1\r38400,8,N,1\r", 1000},
            {"S", 40},
        };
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

        const auto record = [this] {
            QFile f(record_);
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        };
        QTRY_VERIFY(record().contains(QStringLiteral("disconnected")));
        const QString log = record();
        QVERIFY2(log.contains(QStringLiteral("network ip=192.168.10.100 gateway=192.168.10.1 mask=255.255.255.0")),
                 qPrintable(log));
        QVERIFY(log.contains(QStringLiteral("serial 38400,8,N,1 (fields 1|1|1|38400,8,N,1)")));
        QVERIFY(log.contains(
            QStringLiteral("saved ip=192.168.10.100 gateway=192.168.10.1 mask=255.255.255.0 serial=38400,8,N,1")));
        QVERIFY(log.contains(QStringLiteral("received \"N\"")));
    }
};

QTEST_GUILESS_MAIN(TstSimGateway)
#include "tst_sim_gateway.moc"
