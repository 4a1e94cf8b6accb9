// SPDX-License-Identifier: GPL-3.0-or-later
// Exchanges across a real wire with an independent Modbus slave (pymodbus):
// RTU and ASCII over a pty pair, Modbus TCP and RTU frames over TCP, each
// with and without fast replies.

#include "fakes.h"
#include "link/transports.h"
#include "link/windows_form.h"
#include "support/message_capture.h"
#include "support/peer_process.h"
#include "support/pty_pair.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QtTest>

using namespace relvo;
using namespace relvo::test;

namespace {
const QString server_script = QStringLiteral(RELVO_SOURCE_DIR "/tests/link/pymodbus_server.py");

// Requests and the replies the pymodbus slave gives (without check bytes).
struct Exchange {
    QByteArray request;
    QByteArray reply;
};
// The order matters, as later entries read back what earlier ones wrote: register 5 is set to
// 0x1234 and then read with register 4 (204), then function 16 overwrites registers 3 and 4 and
// the next read returns 0x4241 and 0x4443. A second run against the same server would fail at the
// third entry, whose register 4 no longer holds 204. The first entry only reads, so it can be
// repeated.
QList<Exchange> exchanges()
{
    return {
        {bytes({1, 4, 0, 0, 0, 3}), bytes({1, 4, 6, 0, 100, 0, 101, 0, 102})},
        {bytes({1, 6, 0, 5, 0x12, 0x34}), bytes({1, 6, 0, 5, 0x12, 0x34})},
        {bytes({1, 3, 0, 4, 0, 2}), bytes({1, 3, 4, 0, 204, 0x12, 0x34})},
        {bytes({1, 16, 0, 3, 0, 2, 4, 0x42, 0x41, 0x44, 0x43}), bytes({1, 16, 0, 3, 0, 2})},
        {bytes({1, 3, 0, 3, 0, 2}), bytes({1, 3, 4, 0x42, 0x41, 0x44, 0x43})},
        {bytes({1, 5, 0, 8, 0xFF, 0}), bytes({1, 5, 0, 8, 0xFF, 0})},
    };
}


// Sends one request; true when it passed every check.
bool exchange(Link &link, const QByteArray &request)
{
    // The cast keeps each byte in 0 to 255 where char is signed: the 0xFF of the coil request goes
    // in as 255, not -1.
    for (int i = 0; i < request.size(); ++i)
        windows_form(link).buff_tx[i] = static_cast<uint8_t>(request[i]);
    windows_form(link).n_tx = static_cast<int16_t>(request.size());
    windows_form(link).do_transaction();
    // A failure shows here only as a flag; its text is in a captured box or in the view's mess, so
    // callers print both.
    return windows_form(link).com_error == 0;
}

// Takes the first n bytes and so leaves out check bytes that follow them. It does not look at
// n_rx, so callers compare that first, or old buffer contents could pass for a reply.
QByteArray reply_of(Link &link, int n)
{
    QByteArray out;
    for (int i = 0; i < n; ++i)
        out += static_cast<char>(windows_form(link).buff_rx[i]);
    return out;
}

// The peer may need a moment before it listens: retry the first exchange.
bool first_exchange(Link &link, MessageCapture &boxes)
{
    QDeadlineTimer deadline(8000);
    while (!deadline.hasExpired()) {
        if (exchange(link, exchanges().first().request))
            return true;
        // Boxes from failed attempts must not count against the caller, which later requires that
        // none are left.
        boxes.clear();
        QTest::qWait(200);
    }
    return false;
}
} // namespace

// Each data row starts a server of its own, so registers written in one row are not seen by the
// next.
class TstWirePymodbus : public QObject {
    Q_OBJECT
private slots:
    void serial_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<bool>("fast");
        QTest::newRow("RTU") << "rtu" << 1 << "9600,n,8,1" << false;
        QTest::newRow("ASCII") << "ascii" << 0 << "9600,e,7,1" << false;
        QTest::newRow("RTU, fast replies") << "rtu" << 1 << "9600,n,8,1" << true;
        QTest::newRow("ASCII, fast replies") << "ascii" << 0 << "9600,e,7,1" << true;
    }
    void serial()
    {
        QFETCH(QString, kind);
        QFETCH(int, mode);
        QFETCH(QString, settings);
        QFETCH(bool, fast);
        PtyPair pty;
        QVERIFY2(pty.start(), qPrintable(pty.error()));
        PeerProcess server;
        QVERIFY2(server.start(system_python, {server_script, kind, pty.b()}, "READY"), qPrintable(server.output()));

        // Must be set before the port opens: the 7 here matches set_port_number(7), and no device
        // path is given in any other way.
        qputenv("RELVO_COM7", pty.a().toLocal8Bit());
        SerialTransport port;
        port.set_port_number(7);
        port.set_settings(settings);
        port.open();
        Link link;
        FakeView view;
        link.attach(&port, nullptr, &view);
        QObject::connect(&port, &SerialTransport::data_received, [&] { link.serial_data_received(); });
        link.com_mode = static_cast<int16_t>(mode);
        windows_form(link).wait_reply = true;
        // One second per silent attempt, plus the 200 ms pause, leaves first_exchange about six
        // tries within its 8 seconds.
        link.timeout_com = 1;
        link.fast_replies = fast;

        MessageCapture boxes;
        QVERIFY2(first_exchange(link, boxes), qPrintable(boxes.texts().join(", ") + view.mess));
        for (const auto &x : exchanges()) {
            if (mode == Link::mode_ascii && x.request[1] == 16) {
                // The modules take a function-16 byte count in ASCII as the
                // number of hex characters; a standard slave refuses it.
                exchange(link, x.request);
                QCOMPARE(boxes.texts(), QStringList{"Risposta Errata (funzione)"});
                boxes.clear();
                // The entries after this one cannot follow in ASCII: the next reads back the
                // registers that the refused write would have set.
                break;
            }
            QVERIFY2(exchange(link, x.request), qPrintable(boxes.texts().join(", ") + view.mess));
            // n_rx counts decoded bytes together with the check: two for the RTU CRC, one for the
            // ASCII LRC. The first reply of 9 bytes gives 11 in RTU and 10 in ASCII, not the
            // number of hex characters.
            const int check = mode == 1 ? 2 : 1;
            QCOMPARE(windows_form(link).n_rx, x.reply.size() + check);
            QCOMPARE(reply_of(link, static_cast<int>(x.reply.size())), x.reply);
        }
        QVERIFY(boxes.messages.isEmpty());

        // An unknown register: the exception reply fails the function check.
        exchange(link, bytes({1, 4, 0, 200, 0, 1}));
        // An exception reply carries the function code with its top bit set, 0x84 for 4, so it
        // does not match the request's.
        QCOMPARE(boxes.texts(), QStringList{"Risposta Errata (funzione)"});
        QCOMPARE(windows_form(link).com_error, 1);
        // The view is declared after the link and destroyed before it, so the link must let go of
        // its pointers first.
        link.attach(nullptr, nullptr, nullptr);
    }

    void tcp_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("header");
        QTest::addColumn<bool>("fast");
        QTest::newRow("Modbus TCP with header") << "tcp" << 1 << false;
        QTest::newRow("RTU frames over TCP") << "rtu-over-tcp" << 0 << false;
        QTest::newRow("Modbus TCP with header, fast replies") << "tcp" << 1 << true;
        QTest::newRow("RTU frames over TCP, fast replies") << "rtu-over-tcp" << 0 << true;
    }
    void tcp()
    {
        QFETCH(QString, kind);
        QFETCH(int, header);
        QFETCH(bool, fast);
        const quint16 tcp_port = free_tcp_port();
        PeerProcess server;
        QVERIFY2(server.start(system_python, {server_script, kind, QString::number(tcp_port)}, "READY"),
                 qPrintable(server.output()));

        TcpTransport socket;
        Link link;
        FakeView view;
        // Both kinds run in mode_tcp; this field of the view alone tells the link whether frames
        // carry the Modbus TCP header or a CRC.
        view.header = header;
        link.attach(nullptr, &socket, &view);
        QObject::connect(&socket, &TcpTransport::data_arrived, [&](const QByteArray &b) { link.socket_data_arrived(b); });
        link.com_mode = Link::mode_tcp;
        windows_form(link).wait_reply = true;
        link.fast_replies = fast;

        QDeadlineTimer deadline(8000);
        while (!socket.is_connected() && !deadline.hasExpired()) {
            // The spy exists before connect_to so that an early signal is recorded, and a new one
            // per attempt keeps the counts apart.
            QSignalSpy done(&socket, &TcpTransport::connected);
            socket.connect_to(QStringLiteral("127.0.0.1"), tcp_port);
            if (!done.wait(1000)) {
                // Drops the unfinished attempt so that the next connect_to starts from a closed
                // socket.
                socket.close();
                QTest::qWait(100);
            }
        }
        QVERIFY(socket.is_connected());

        MessageCapture boxes;
        for (const auto &x : exchanges()) {
            QVERIFY2(exchange(link, x.request), qPrintable(boxes.texts().join(", ") + view.mess));
            // The header is not counted in n_rx, and Modbus TCP has no check bytes: the first
            // reply counts 9 with the header, 11 as an RTU frame with its CRC.
            const int check = header ? 0 : 2;
            QCOMPARE(windows_form(link).n_rx, x.reply.size() + check);
            QCOMPARE(reply_of(link, static_cast<int>(x.reply.size())), x.reply);
        }
        QVERIFY(boxes.messages.isEmpty());
        // One entry per exchange. The count is exact because only the connection is retried here,
        // never a request.
        QCOMPARE(view.list1.size(), exchanges().size());
        link.attach(nullptr, nullptr, nullptr);
    }
};

QTEST_GUILESS_MAIN(TstWirePymodbus)
#include "tst_wire_pymodbus.moc"
