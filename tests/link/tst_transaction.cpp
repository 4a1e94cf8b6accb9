// SPDX-License-Identifier: GPL-3.0-or-later
// The paths of one exchange: waits, timeouts, split replies, TCP, closed links.

#include "fakes.h"
#include "link/windows_form.h"
#include "framing/codec.h"
#include "framing/framing.h"
#include "support/message_capture.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace relvo;
using namespace relvo::test;

namespace {
// Slave 1, function 4, two registers from address 0, without CRC: the link adds the framing its
// mode needs.
const QByteArray read_request = bytes({0x01, 0x04, 0x00, 0x00, 0x00, 0x02});
// The reply as it arrives in RTU mode, 9 bytes with its CRC. The registers are 10 and 0xFF9C,
// which is -100 as a signed 16-bit value.
const QByteArray read_reply = with_crc(bytes({0x01, 0x04, 0x04, 0x00, 0x0A, 0xFF, 0x9C}));
} // namespace

// Each test sets up a FakeLink, queues what the other side will answer as bursts of bytes with a
// delay in milliseconds, and runs the exchange through the form. The result is then read where a
// user or a calling loop would see it: message boxes, the view's fields, com_error, stop_flag and
// the receive buffer.
class TstTransaction : public QObject {
    Q_OBJECT
private slots:
    // In RTU mode the receive buffer keeps the CRC, so reply and n_rx are compared with the whole
    // 9 bytes.
    void rtu_success()
    {
        MessageCapture boxes;
        FakeLink f;
        f.serial.replies << QList<Burst>{{read_reply, 10}};
        f.request(read_request);
        f.form.do_transaction();
        QVERIFY(boxes.messages.isEmpty());
        QCOMPARE(f.form.com_error, 0);
        QCOMPARE(f.reply(), read_reply);
        QCOMPARE(f.form.n_rx, read_reply.size());
        QCOMPARE(f.view.mess, QString());
        // The lamp goes on once and off once in an exchange, in that order.
        QCOMPARE(f.view.led_com, (QList<bool>{true, false}));
    }

    void broadcast_sends_and_does_not_wait()
    {
        MessageCapture boxes;
        FakeLink f;
        // Marks left in the receive buffer: an exchange that does not wait must leave the earlier
        // reply and its length alone.
        f.form.buff_rx[0] = 42;
        f.form.n_rx = 1;
        f.request(bytes({0xFF, 0x06, 0x00, 0x00, 0x00, 0x0A}));
        f.form.wait_reply = false;
        QElapsedTimer t;
        t.start();
        f.form.do_transaction();
        // Less than the 50 ms of silence that close an RTU reply, so not even the shortest wait
        // can have been run.
        QVERIFY(t.elapsed() < 40);
        QCOMPARE(f.serial.written.size(), 1);
        QCOMPARE(f.form.buff_rx[0], 42);
        QCOMPARE(f.form.n_rx, 1);
        QCOMPARE(f.form.com_error, 0);
        QVERIFY(boxes.messages.isEmpty());
        QCOMPARE(f.view.led_com, (QList<bool>{true, false}));
    }

    // The default wait is one second; the upper limit of 1.5 s allows for a slow machine. The
    // failure is told in the view's mess field, with no box.
    void rtu_timeout_is_quiet_and_keeps_the_old_reply()
    {
        MessageCapture boxes;
        FakeLink f;
        f.link.stop_flag = 0; // a polling loop runs
        f.form.buff_rx[0] = 7;
        f.form.n_rx = 5;
        f.request(read_request);
        QElapsedTimer t;
        t.start();
        f.form.do_transaction();
        QVERIFY(t.elapsed() >= 1000);
        QVERIFY(t.elapsed() < 1500);
        QCOMPARE(f.view.mess, QString("Timeout"));
        QVERIFY(boxes.messages.isEmpty());
        QCOMPARE(f.form.com_error, 1);
        // The failure sets the flag from 0 to 1, which is how the polling loop learns that it has
        // to stop.
        QCOMPARE(f.link.stop_flag, 1);
        // The buffer is not cleared at the start of an exchange, so after a timeout the old bytes
        // and the old length are still there.
        QCOMPARE(f.form.buff_rx[0], 7);
        QCOMPARE(f.form.n_rx, 5);
    }

    // txt_buff_tx and txt_buff_rx hold the last request and reply. A new
    // exchange empties them: the emptying shows when it ends or reports
    // something, while its wait still shows the last reply.
    void frames_shown_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("request_shown");
        QTest::addColumn<QString>("reply_shown");
        const QByteArray pdu = bytes({0x01, 0x04, 0x04, 0x00, 0x0A, 0xFF, 0x9C});
        // RTU shows the frames with their CRC. TCP, in the next row, shows them without the six
        // header bytes, on the request side as well as on the reply side.
        QTest::newRow("rtu") << int(Link::mode_rtu) << read_reply << hex_display(with_crc(read_request))
                             << hex_display(read_reply);
        QTest::newRow("tcp") << int(Link::mode_tcp) << bytes({0, 0, 0, 0, 0, 7}) + pdu << hex_display(read_request)
                             << hex_display(pdu);
    }
    // Three exchanges on one link: a quick reply fills the fields, a slow one lets them be looked
    // at during the wait, and a missing one shows what is left at the end.
    void frames_shown()
    {
        QFETCH(int, mode);
        QFETCH(QByteArray, reply);
        QFETCH(QString, request_shown);
        QFETCH(QString, reply_shown);
        MessageCapture shown;
        FakeLink f(static_cast<int16_t>(mode));
        f.view.timeout = "1";
        auto &replies = mode == Link::mode_tcp ? f.tcp.replies : f.serial.replies;
        // Two replies for three exchanges, the first after 5 ms and the second after 150 ms. The
        // third finds the queue empty and times out.
        replies << QList<Burst>{{reply, 5}} << QList<Burst>{{reply, 150}};
        f.request(read_request);
        f.form.do_transaction();
        QCOMPARE(f.view.buff_tx, request_shown);
        QCOMPARE(f.view.buff_rx, reply_shown);

        // Keeps this text if the timer does not fire during the exchange, so the comparison below
        // cannot pass by accident.
        QString in_wait = "not seen";
        // Looks at the field at 60 ms, when the second request is out and its reply is still 90 ms
        // away.
        QTimer::singleShot(60, [&] { in_wait = f.view.buff_rx; });
        f.request(read_request);
        f.form.do_transaction();
        QCOMPARE(in_wait, reply_shown);
        QCOMPARE(f.view.buff_rx, reply_shown);
        QCOMPARE(f.form.com_error, 0);

        // No reply: the request stays, the reply field ends empty.
        f.request(read_request);
        f.form.do_transaction();
        QCOMPARE(f.form.com_error, 1);
        QCOMPARE(f.view.buff_tx, request_shown);
        QCOMPARE(f.view.buff_rx, QString());
        QVERIFY(shown.messages.isEmpty());
    }

    // A message box of an exchange is shown over the fields of that exchange.
    void reports_show_the_frames_of_their_exchange()
    {
        FakeLink f;
        QStringList seen;
        // The handler reads the view at the moment a box is raised, which a look after the
        // exchange could not do. It refers to locals of this test, so the previous handler must be
        // back before they go.
        const MessageHandler previous = set_message_handler([&](const QString &text, MsgButtons, MsgIcon, const QString &) {
            seen << text + " / " + f.view.buff_tx + "/ " + f.view.buff_rx;
            return true;
        });
        QByteArray bad_crc = read_reply;
        bad_crc[bad_crc.size() - 1] = char(bad_crc.back() ^ 0x55);
        // The good reply comes first so that the fields hold something old: a box of the second
        // exchange that showed read_reply would give itself away.
        f.serial.replies << QList<Burst>{{read_reply, 5}} << QList<Burst>{{bad_crc, 5}};
        f.request(read_request);
        f.form.do_transaction();
        f.request(read_request);
        f.form.do_transaction();
        f.form.n_tx = buffer_size; // no room for the CRC: the trap, before anything is sent
        f.form.do_transaction();
        set_message_handler(previous);
        const QString tx = hex_display(with_crc(read_request));
        // A bad CRC raises two boxes, both over the bad frame itself. The request that does not
        // fit was never framed, so its box stands over two empty fields.
        QCOMPARE(seen, (QStringList{"Errore Checksum 2 / " + tx + "/ " + hex_display(bad_crc),
                                    "CheckSum Rx Errato / " + tx + "/ " + hex_display(bad_crc),
                                    QString("Subscript out of range: a request of %1 bytes and its CRC do not "
                                            "fit the buffer / / ")
                                        .arg(buffer_size)}));
        // Only the first two exchanges reached the port; the third stopped before writing.
        QCOMPARE(f.serial.written.size(), 2);
    }

    // The end of an RTU reply is 50 ms without a new notification.
    void rtu_bursts_data()
    {
        // The pause between the two pieces, set on either side of the 50 ms limit: 20 ms joins
        // them, 120 ms cuts the reply after its first 4 bytes.
        QTest::addColumn<int>("gap_ms");
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("joined within 50 ms") << 20 << QStringList{};
        QTest::newRow("cut after 50 ms") << 120 << QStringList{"Errore Checksum 1", "CheckSum Rx Errato"};
    }
    void rtu_bursts()
    {
        QFETCH(int, gap_ms);
        QFETCH(QStringList, boxes);
        MessageCapture shown;
        FakeLink f;
        // The first piece comes at 5 ms and the second gap_ms later, so at 25 ms or at 125 ms.
        f.serial.replies << QList<Burst>{{read_reply.left(4), 5}, {read_reply.mid(4), 5 + gap_ms}};
        f.request(read_request);
        f.form.do_transaction();
        QCOMPARE(shown.texts(), boxes);
        // When the reply is cut, the buffer holds the first 4 bytes alone, and these fail the
        // checksum.
        QCOMPARE(f.reply(), boxes.isEmpty() ? read_reply : read_reply.left(4));
    }

    // Bytes that came in between two exchanges must not end the next wait.
    void stale_input_does_not_end_the_next_wait()
    {
        MessageCapture shown;
        FakeLink f;
        f.serial.arrive_unasked(bytes({0x55, 0xAA}));
        // Shows that the stray bytes did raise the receive flag; without that the rest of the test
        // would prove nothing.
        QCOMPARE(f.link.rx_flag, 1);
        // The reply comes after 200 ms, far beyond the 50 ms of silence. A wait ended by the old
        // flag would be over before it and would miss the reply.
        f.serial.replies << QList<Burst>{{read_reply, 200}};
        f.request(read_request);
        f.form.do_transaction();
        QVERIFY(shown.messages.isEmpty());
        QCOMPARE(f.reply(), read_reply);
        QCOMPARE(f.form.com_error, 0);
    }

    // 150 bytes are more than a reply may have. The error goes to the trap, which shows one
    // critical box, sets com_error and stop_flag and leaves the same text in last_exchange.
    void oversize_reply_fails_through_the_trap()
    {
        MessageCapture shown;
        FakeLink f;
        f.serial.replies << QList<Burst>{{QByteArray(150, '\x01'), 5}};
        f.request(read_request);
        f.form.do_transaction();
        QCOMPARE(shown.messages.size(), 1);
        QCOMPARE(shown.messages[0].icon, MsgIcon::Critical);
        QCOMPARE(shown.messages[0].title, QString("RELVO"));
        QCOMPARE(f.form.com_error, 1);
        QCOMPARE(f.link.stop_flag, 1);
        QCOMPARE(f.link.last_exchange().text, shown.messages[0].text);
    }

    void closed_serial_port_fails_through_the_trap_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("RTU") << 1;
        QTest::newRow("ASCII") << 0;
    }
    // Both serial modes must fail alike: one critical box with the port's message, although the
    // request is framed differently.
    void closed_serial_port_fails_through_the_trap()
    {
        QFETCH(int, mode);
        MessageCapture shown;
        FakeLink f(static_cast<int16_t>(mode));
        f.serial.open = false;
        f.request(read_request);
        f.form.do_transaction();
        QCOMPARE(shown.messages.size(), 1);
        QCOMPARE(shown.messages[0].text, QString("The serial port is not open"));
        QCOMPARE(shown.messages[0].icon, MsgIcon::Critical);
        QCOMPARE(shown.messages[0].title, QString("RELVO"));
        QCOMPARE(f.form.com_error, 1);
        QCOMPARE(f.link.stop_flag, 1);
        // The lamp must end dark on the failing path too, or it would go on showing an exchange
        // that is over.
        QCOMPARE(f.view.led_com.last(), false);
    }

    void no_link_attached_is_a_closed_link()
    {
        MessageCapture shown;
        // A bare Link, with no fake port, socket or view attached. The form reached through
        // windows_form keeps its state between calls, so the lines below fill in one and the same
        // request.
        Link l;
        l.com_mode = Link::mode_rtu;
        windows_form(l).wait_reply = true;
        windows_form(l).buff_tx[0] = 1;
        windows_form(l).n_tx = 1;
        windows_form(l).do_transaction();
        QCOMPARE(shown.texts(), QStringList{"The serial port is not open"});
        QCOMPARE(windows_form(l).com_error, 1);
    }

    // The six header bytes are checked and dropped before storing, so index 0 of the buffer is the
    // slave address, as in the serial modes, and code that reads the buffer need not know the link
    // kind.
    void tcp_with_header_stores_from_the_unit_id()
    {
        MessageCapture shown;
        FakeLink f(Link::mode_tcp);
        f.view.timeout = "2";
        const QByteArray pdu = bytes({0x01, 0x04, 0x04, 0x00, 0x0A, 0xFF, 0x9C});
        const QByteArray reply = bytes({0x00, 0x00, 0x00, 0x00, 0x00, 0x07}) + pdu;
        f.tcp.replies << QList<Burst>{{reply, 5}};
        f.request(read_request);
        f.form.do_transaction();
        QVERIFY(shown.messages.isEmpty());
        // The header's last two bytes count what follows it: 6 for this request of 6 bytes.
        QCOMPARE(f.tcp.sent, QList<QByteArray>{bytes({0, 0, 0, 0, 0, 6}) + read_request});
        QCOMPARE(f.form.buff_rx[0], 1);
        QCOMPARE(f.reply(), pdu);
        // The list shows the piece as it arrived, all 13 bytes with the header, in hexadecimal
        // without leading zeros.
        QCOMPARE(f.view.list1, QStringList{"0 | 0 | 0 | 0 | 0 | 7 | 1 | 4 | 4 | 0 | A | FF | 9C | "});
        QCOMPARE(f.view.buff_rx, hex_display(pdu));
    }

    // A reply in pieces is whole when the header's length (or the RTU frame's
    // own length) is satisfied; each piece still gets its List1 line.
    void tcp_reply_in_pieces_data()
    {
        QTest::addColumn<int>("header");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("stored");
        const QByteArray pdu = bytes({0x01, 0x04, 0x04, 0x00, 0x0A, 0xFF, 0x9C});
        QTest::newRow("with header") << 1 << bytes({0, 0, 0, 0, 0, 7}) + pdu << pdu;
        QTest::newRow("without header") << 0 << with_crc(pdu) << with_crc(pdu);
    }
    void tcp_reply_in_pieces()
    {
        QFETCH(int, header);
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, stored);
        MessageCapture shown;
        FakeLink f(Link::mode_tcp);
        f.view.header = header;
        // Cut after 3 and after 7 bytes. With the header, the first piece ends before the length
        // field, so the link has to wait without knowing how much is due; without it, the third
        // byte is already the byte count.
        f.tcp.replies << QList<Burst>{{reply.left(3), 5}, {reply.mid(3, 4), 30}, {reply.mid(7), 60}};
        f.request(read_request);
        f.form.do_transaction();
        QVERIFY(shown.messages.isEmpty());
        QCOMPARE(f.reply(), stored);
        QCOMPARE(f.view.list1.size(), 3);
        QCOMPARE(f.form.com_error, 0);
    }

    // Nothing went out, so there is nothing to wait for.
    void tcp_not_connected_fails_at_once()
    {
        MessageCapture shown;
        FakeLink f(Link::mode_tcp);
        f.tcp.connected = false;
        // A minute of timeout, so that waiting for a reply to a request that was never sent would
        // be noticed at once.
        f.view.timeout = "60";
        f.request(read_request);
        QCOMPARE(f.form.do_transaction(), Outcome::Failed);
        QCOMPARE(shown.texts(), QStringList{"Non connesso al server"});
        QCOMPARE(shown.messages[0].icon, MsgIcon::Critical);
        QCOMPARE(shown.messages[0].title, QString("ORVA770 Modbus"));
        QVERIFY(f.tcp.sent.isEmpty());
        QCOMPARE(f.view.mess, QString("Non connesso al server"));
        QCOMPARE(f.form.com_error, 1);
        QCOMPARE(f.link.stop_flag, 1);
    }

    // A reply is accepted only when it answers the request whole; each
    // other kind fails with its message, and the outcome says so.
    void reply_classes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("header");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply"); // as it arrives, check bytes included
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("mess");
        // Thirty registers from slave 10, so a whole reply says 60 in its byte count and carries
        // 60 data bytes. The replies below each break one part of this.
        const QByteArray read30 = bytes({0x0A, 0x04, 0x00, 0x00, 0x00, 0x1E});
        const QByteArray write6 = bytes({0x0A, 0x06, 0x00, 0x07, 0x00, 0x0C});
        const QByteArray regs(60, '\x11');
        const QStringList funzione{"Risposta Errata (funzione)"};
        const int rtu = Link::mode_rtu, tcp = Link::mode_tcp, ascii = Link::mode_ascii;
        QTest::newRow("rtu whole") << rtu << 1 << read30 << with_crc(bytes({0x0A, 0x04, 60}) + regs) << QStringList{}
                                   << "";
        // Address, function and CRC are right, but the frame stops where the byte count should be.
        // A matching checksum alone does not make an answer.
        QTest::newRow("rtu 0A 04 and its CRC") << rtu << 1 << read30 << with_crc(bytes({0x0A, 0x04})) << funzione
                                               << "a reply of 2 bytes has no byte count";
        // Consistent in itself, but it answers another question: one register is 2 bytes where 30
        // registers need 60.
        QTest::newRow("rtu one register for thirty")
            << rtu << 1 << read30 << with_crc(bytes({0x0A, 0x04, 2, 0, 1})) << funzione
            << "byte count 2 where 60 were asked for";
        // Here the byte count is the one asked for and the frame does not live up to it, with 5
        // registers or 10 bytes behind it.
        QTest::newRow("rtu byte count 60 with 5 registers")
            << rtu << 1 << read30 << with_crc(bytes({0x0A, 0x04, 60}) + regs.left(10)) << funzione
            << "10 data bytes where the byte count says 60";
        // The slave address has a box of its own and leaves the mess field empty, unlike the wrong
        // answers around it.
        QTest::newRow("rtu wrong address") << rtu << 1 << read30 << with_crc(bytes({0x0B, 0x04, 60}) + regs)
                                           << QStringList{"Risposta Errata (indirizzo)"} << "";
        QTest::newRow("rtu exception 02") << rtu << 1 << read30 << with_crc(bytes({0x0A, 0x84, 0x02})) << funzione
                                          << "Exception 02: illegal data address";
        // A write of function 6 is answered by its own echo. The value comes back as 13 where 12
        // was written, so the write is not confirmed.
        QTest::newRow("rtu write not echoed") << rtu << 1 << write6
                                              << with_crc(bytes({0x0A, 0x06, 0x00, 0x07, 0x00, 0x0D})) << funzione
                                              << "the reply does not repeat the request's address and value";
        QTest::newRow("ascii one register for thirty")
            << ascii << 1 << read30 << ascii_encode(bytes({0x0A, 0x04, 2, 0, 1})) << funzione
            << "byte count 2 where 60 were asked for";
        QTest::newRow("ascii exception 03") << ascii << 1 << write6 << ascii_encode(bytes({0x0A, 0x86, 0x03}))
                                            << funzione << "Exception 03: illegal data value";
        QTest::newRow("tcp header whole") << tcp << 1 << write6 << tcp_encode(write6, true) << QStringList{} << "";
        QTest::newRow("tcp header longer than it says")
            << tcp << 1 << write6 << tcp_encode(write6, true) + bytes({0x55, 0x55}) << funzione
            << "2 bytes more than the header's length of 6";
        // 20 bytes of 69, that is 6 of header, 3 of start and 60 of data. The missing rest makes
        // it a quiet timeout with no box.
        QTest::newRow("tcp header short at the deadline")
            << tcp << 1 << read30 << tcp_encode(bytes({0x0A, 0x04, 60}) + regs, true).left(20) << QStringList{}
            << "Timeout";
        // Without a header the CRC is the only check on the bytes, and a failure raises the same
        // kind of boxes as on the serial line.
        QTest::newRow("tcp without header, bad CRC")
            << tcp << 0 << write6 << write6 + bytes({0x00, 0x00}) << QStringList{"Errore Checksum 1", "CheckSum Rx Errato"}
            << "";
        QTest::newRow("tcp without header, whole") << tcp << 0 << write6 << with_crc(write6) << QStringList{} << "";
    }
    void reply_classes()
    {
        QFETCH(int, mode);
        QFETCH(int, header);
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, boxes);
        QFETCH(QString, mess);
        MessageCapture shown;
        FakeLink f(static_cast<int16_t>(mode));
        f.view.header = header;
        f.view.timeout = "0.3";
        // Set as a running loop has it, so that the last check can tell a failure, which sets it
        // to 1, from a good reply, which must leave it at 0.
        f.link.stop_flag = 0;
        (mode == Link::mode_tcp ? f.tcp.replies : f.serial.replies) << QList<Burst>{{reply, 5}};
        f.request(request);
        const Outcome outcome = f.form.do_transaction();
        QCOMPARE(shown.texts(), boxes);
        QCOMPARE(f.view.mess, mess);
        // Both must be empty, since some failures show a box with no text in mess and the timeout
        // shows a text with no box.
        const bool good = boxes.isEmpty() && mess.isEmpty();
        QCOMPARE(outcome, good ? Outcome::Ok : Outcome::Failed);
        QCOMPARE(f.link.stop_flag, good ? 0 : 1);
    }

    // A reply without slave address and function code is one wrong answer,
    // whatever the reply before it was.
    void empty_reply_is_always_the_same_wrong_answer_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("before"); // the reply to a first Read; empty: none
        QTest::addColumn<QByteArray>("empty");  // the reply to the second
        QTest::addColumn<QString>("mess");
        const QByteArray pdu = bytes({0x01, 0x04, 0x04, 0x00, 0x0A, 0xFF, 0x9C});
        const int tcp = Link::mode_tcp;
        // The reply is the six header bytes with a length of 0. The good reply before it is still
        // in the buffer and must not be taken for the answer to the second request.
        QTest::newRow("tcp header of length 0 after a good reply") << tcp << tcp_encode(pdu, true)
                                                                 << tcp_encode({}, true) << "a reply of 0 bytes";
        QTest::newRow("tcp header of length 0 first") << tcp << QByteArray() << tcp_encode({}, true)
                                                      << "a reply of 0 bytes";
        QTest::newRow("tcp header of length 1 after a good reply")
            << tcp << tcp_encode(pdu, true) << tcp_encode(bytes({1}), true) << "a reply of 1 bytes";
        // The serial counterpart: two bytes that are a valid CRC over nothing, so the checksum
        // passes and the length has to refuse it.
        QTest::newRow("rtu, a CRC alone after a good reply") << int(Link::mode_rtu) << with_crc(pdu) << with_crc({})
                                                              << "a reply of 0 bytes";
    }
    void empty_reply_is_always_the_same_wrong_answer()
    {
        QFETCH(int, mode);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, empty);
        QFETCH(QString, mess);
        MessageCapture shown;
        FakeLink f(static_cast<int16_t>(mode));
        auto &replies = mode == Link::mode_tcp ? f.tcp.replies : f.serial.replies;
        // The first exchange, where a row has one, must succeed, or the buffer would not hold the
        // old reply the test is about.
        if (!before.isEmpty()) {
            replies << QList<Burst>{{before, 2}};
            QCOMPARE(f.form.exchange(Request{read_request}), Outcome::Ok);
        }
        replies << QList<Burst>{{empty, 2}};
        QCOMPARE(f.form.exchange(Request{read_request}), Outcome::Failed);
        QCOMPARE(shown.texts(), QStringList{"Risposta Errata (funzione)"});
        QCOMPARE(f.view.mess, mess);
        // The stored result has to agree with what the user saw: same class, and the same text in
        // detail as in mess.
        QCOMPARE(f.link.last_exchange().result, ExchangeResult::WrongAnswer);
        QCOMPARE(f.link.last_exchange().detail, mess);
    }

    // A port that vanishes or a server that closes ends the wait at once.
    void lost_connection_ends_the_wait_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("serial") << int(Link::mode_rtu);
        QTest::newRow("tcp, closed mid-reply") << int(Link::mode_tcp);
    }
    void lost_connection_ends_the_wait()
    {
        QFETCH(int, mode);
        MessageCapture shown;
        FakeLink f(static_cast<int16_t>(mode));
        // Both timeouts are a minute, the one of the view and the one of the link, so in either
        // mode an end after 30 ms can come from nothing but the lost connection.
        f.view.timeout = "60";
        f.link.timeout_com = 60;
        if (mode == Link::mode_tcp)
            f.tcp.replies << QList<Burst>{{bytes({0, 0, 0, 0, 0, 7, 1, 4}), 5}};
        QTimer::singleShot(30, [&] { f.link.connection_lost("the peer went away"); });
        f.request(read_request);
        QCOMPARE(f.form.do_transaction(), Outcome::Failed);
        QCOMPARE(f.view.mess, QString("the peer went away"));
        QCOMPARE(f.link.stop_flag, 1);
        // The exchange itself raises no box; the reason given to connection_lost goes to the mess
        // field.
        QVERIFY(shown.messages.isEmpty());
    }

    // The ASCII reply ends at its CR LF, however it is cut.
    void ascii_reply_in_pieces()
    {
        MessageCapture shown;
        FakeLink f(Link::mode_ascii);
        const QByteArray line = ascii_encode(bytes({0x01, 0x04, 0x04, 0x00, 0x0A, 0xFF, 0x9C}));
        // The pauses between the pieces are longer than the 50 ms that end an RTU reply, so a
        // silence must not close an ASCII line.
        f.serial.replies << QList<Burst>{{line.left(5), 5}, {line.mid(5, 9), 120}, {line.mid(14), 260}};
        f.request(read_request);
        QCOMPARE(f.form.do_transaction(), Outcome::Ok);
        QVERIFY2(shown.messages.isEmpty(), qPrintable(shown.texts().join(", ")));
        // The buffer holds the decoded bytes, not the characters: index 4 is the low byte of the
        // first register, 10.
        QCOMPARE(f.form.buff_rx[4], 0x0A);
    }

    // A text that is no number must not turn into an endless wait: the exchange ends within half a
    // second as an ordinary timeout.
    void tcp_timeout_box_without_a_number_ends_the_wait()
    {
        MessageCapture shown;
        FakeLink f(Link::mode_tcp);
        f.view.timeout = "abc";
        f.request(read_request);
        QElapsedTimer t;
        t.start();
        f.form.do_transaction();
        QVERIFY(t.elapsed() < 500);
        QCOMPARE(f.view.mess, QString("Timeout"));
        QVERIFY(shown.messages.isEmpty());
    }

    // The wait runs the event loop, so a timer or a click can call do_transaction again before the
    // first has ended. The inner call must send nothing and must not disturb the outer one.
    void a_second_transaction_during_a_wait_is_refused()
    {
        MessageCapture shown;
        FakeLink f;
        f.serial.replies << QList<Burst>{{read_reply, 30}};
        f.request(read_request);
        // Stays at -1 if the inner call never takes place, which the comparison with 1 below would
        // catch.
        int inner_writes = -1;
        // Fires at 10 ms, when the request is out and its reply, due at 30 ms, has not come.
        QTimer::singleShot(10, [&] {
            QVERIFY(f.link.in_transaction());
            f.form.buff_tx[0] = 9; // a careless caller; the refused call must not send it
            f.form.n_tx = 3;
            f.form.do_transaction();
            // Counted right after the refused call: the one write is the outer request.
            inner_writes = static_cast<int>(f.serial.written.size());
            // Puts back the outer request's first byte while that exchange still waits. n_tx stays
            // at 3, and the outer exchange must end well all the same.
            f.form.buff_tx[0] = 1;
        });
        f.form.do_transaction();
        QCOMPARE(inner_writes, 1);
        QCOMPARE(f.serial.written.size(), 1);
        QCOMPARE(f.form.com_error, 0);
        QVERIFY(shown.messages.isEmpty());
    }
};

// The waits and the single-shot timers need an event loop but no display, so a core application is
// enough.
QTEST_GUILESS_MAIN(TstTransaction)
#include "tst_transaction.moc"
