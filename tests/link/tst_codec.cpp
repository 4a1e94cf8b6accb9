// SPDX-License-Identifier: GPL-3.0-or-later
// Frames on the wire, check values and the reply checks with their messages.

#include "fakes.h"
#include "link/windows_form.h"
#include "framing/codec.h"
#include "framing/framer.h"
#include "framing/framing.h"
#include "framing/request.h"
#include "support/message_capture.h"

#include <QtTest>

using namespace relvo;
using namespace relvo::test;

namespace {
// Data-driven Qt tests for the frames of each link kind, their check values and the way replies
// are judged. A slot whose name ends in _data fills a table, and the slot of the same name without
// that ending runs once per row, taking its columns with QFETCH. Some tests call the framers, the
// header reader or the request builders directly. The others load a request into a FakeLink, run
// the form's own calculation or a whole do_transaction, and then read the state left behind:
// buffers, counts, com_error, shown texts and the boxes held by MessageCapture.
QByteArray ascii_frame(const QByteArray &bytes)
{
    return ":" + (bytes + static_cast<char>(lrc8(bytes))).toHex().toUpper() + "\r\n";
}
} // namespace

// Test columns hold their values as QVariant, so addColumn and QFETCH of these two enums do not
// compile without the declarations.
Q_DECLARE_METATYPE(relvo::Framing)
Q_DECLARE_METATYPE(relvo::Decoded::Failure)

class TstCodec : public QObject {
    Q_OBJECT
private slots:
    // Each framer: the frame of a request, when a reply is whole by the
    // bytes so far, and what a reception decodes to.
    void framers_data()
    {
        QTest::addColumn<Framing>("framing");
        QTest::addColumn<QByteArray>("reception");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<QByteArray>("adu");
        QTest::addColumn<Decoded::Failure>("failure");
        QTest::addColumn<QString>("detail");
        using F = Decoded::Failure;
        // Function 4 with a byte count of 4, so the reply is 7 bytes long and 9 with its CRC. The
        // rtu rows below cut or damage this frame.
        const QByteArray reply = bytes({0x01, 0x04, 0x04, 0x00, 0x0A, 0xFF, 0x9C});
        const QByteArray echo = bytes({0x01, 0x06, 0x00, 0x07, 0x00, 0x0C});
        // Its function code is one whose reply length the framers do not derive, which the two
        // rows named for that depend on.
        const QByteArray unknown = bytes({0x01, 0x11, 0x02, 0x33, 0xFF});
        QByteArray bad_crc = with_crc(reply);
        // Flips one bit of the CRC's second byte. The length stays right, so only the check can
        // fail.
        bad_crc[bad_crc.size() - 1] = static_cast<char>(bad_crc.back() ^ 0x01);
        QTest::newRow("rtu whole") << Framing::Rtu << with_crc(reply) << true << reply << F::None << "";
        // Eight of nine bytes. RTU carries no length field for the whole frame, so a short
        // reception is reported as a checksum failure and not as Incomplete, unlike TCP below.
        QTest::newRow("rtu one byte short") << Framing::Rtu << with_crc(reply).chopped(1) << false << QByteArray()
                                            << F::Checksum << "bad CRC";
        // Reaching the expected length is not enough for RTU: complete stays false while the CRC
        // does not match.
        QTest::newRow("rtu bad CRC at its length") << Framing::Rtu << bad_crc << false << QByteArray() << F::Checksum
                                                   << "bad CRC";
        QTest::newRow("rtu three bytes") << Framing::Rtu << bytes({1, 2, 3}) << false << QByteArray() << F::Checksum
                                         << "bad CRC";
        // A single byte cannot hold the two-byte CRC, so it gets its own text, while three bytes
        // are enough for the CRC to be compared and found bad.
        QTest::newRow("rtu one byte") << Framing::Rtu << bytes({1}) << false << QByteArray() << F::Checksum
                                      << "short frame";
        // The CRC of no bytes is FF FF, so these two bytes check out: no failure, yet an empty
        // adu. A caller must not take F::None to mean that there is an adu to read.
        QTest::newRow("rtu, the CRC of nothing") << Framing::Rtu << with_crc({}) << false << QByteArray() << F::None
                                                 << "";
        // The two answers part here: decode accepts the frame by its CRC, but complete cannot tell
        // that it is whole.
        QTest::newRow("rtu, function not known by length")
            << Framing::Rtu << with_crc(unknown) << false << unknown << F::None << "";
        // Over TCP an unknown function counts as complete already, here with only three bytes in.
        // Decode then finds the CRC wrong because the rest is not there.
        QTest::newRow("rtu over tcp, function not known by length")
            << Framing::RtuOverTcp << with_crc(unknown).left(3) << true << QByteArray() << F::Checksum << "bad CRC";
        // One byte too many still counts as complete, so the surplus shows up in decode as a bad
        // CRC instead of leaving the reception open.
        QTest::newRow("rtu over tcp, more than its length")
            << Framing::RtuOverTcp << with_crc(echo) + "x" << true << QByteArray() << F::Checksum << "bad CRC";
        QTest::newRow("ascii whole") << Framing::Ascii << ascii_encode(reply) << true << reply << F::None << "";
        // The framer takes hex digits in either case. The form does not, as
        // ascii_lower_case_reply_fails_through_the_trap shows, so the two paths are not
        // interchangeable.
        QTest::newRow("ascii lower case") << Framing::Ascii << ascii_encode(reply).toLower()
                                          << true << reply << F::None << "";
        // The true argument makes ascii_encode write a wrong LRC. An ASCII frame is complete
        // despite it, where an RTU frame with a bad CRC is not.
        QTest::newRow("ascii bad LRC") << Framing::Ascii << ascii_encode(reply, true) << true << QByteArray()
                                       << F::Checksum << "bad LRC";
        QTest::newRow("ascii without CR LF") << Framing::Ascii << ascii_encode(reply).chopped(2) << false
                                             << QByteArray() << F::Checksum << "ASCII frame without CR LF";
        QTest::newRow("tcp whole") << Framing::Tcp << tcp_frame(echo, 7) << true << echo << F::None << "";
        // The frame is 6 header bytes and 6 of adu, 12 in all, so one less gives the 11 in the
        // text.
        QTest::newRow("tcp short of its length") << Framing::Tcp << tcp_frame(echo, 7).chopped(1) << false
                                                 << QByteArray() << F::Incomplete
                                                 << "11 bytes of a reply, not all of it";
        // Five bytes do not even fill the six-byte header, so there is no length to go by yet.
        QTest::newRow("tcp header alone") << Framing::Tcp << tcp_frame(echo, 7).left(5) << false << QByteArray()
                                          << F::Incomplete << "5 bytes of a reply, not all of it";
        // Excess still delivers the adu, cut to the header's length: 14 bytes came, 6 of header
        // and 6 announced, which leaves 2 over.
        QTest::newRow("tcp beyond its length") << Framing::Tcp << tcp_frame(echo, 7) + "xy" << true << echo
                                               << F::Excess << "2 bytes more than the header's length of 6";
        // A length of 0 is met as soon as the header is in. As with the CRC of nothing, the result
        // is an empty adu without a failure.
        QTest::newRow("tcp length 0") << Framing::Tcp << tcp_frame({}, 7) << true << QByteArray() << F::None << "";
        // A foreign reply is also complete and decoded. Only the failure tells that it must not be
        // taken as the answer.
        QTest::newRow("tcp of another transaction") << Framing::Tcp << tcp_frame(echo, 8) << true << echo
                                                    << F::Foreign << "the reply of transaction 8 where 7 is awaited";
        QByteArray protocol_1 = tcp_frame(echo, 7);
        // Bytes 2 and 3 hold the protocol, high byte first, so this sets it to 1 and leaves
        // transaction and length as they were.
        protocol_1[3] = 1;
        QTest::newRow("tcp of protocol 1") << Framing::Tcp << protocol_1 << true << echo << F::Foreign
                                           << "a frame of protocol 1";
    }
    void framers()
    {
        QFETCH(Framing, framing);
        QFETCH(QByteArray, reception);
        QFETCH(bool, complete);
        QFETCH(QByteArray, adu);
        QFETCH(Decoded::Failure, failure);
        QFETCH(QString, detail);
        const Framer &f = framer(framing);
        // Guards the lookup itself: a framer returned for the wrong kind could still pass some of
        // the rows.
        QCOMPARE(f.framing(), framing);
        QCOMPARE(f.complete(reception), complete);
        // The 7 is the awaited transaction. The TCP rows are built around it, and the same value
        // goes to the framers whose frames carry no transaction.
        const Decoded d = f.decode(reception, 7);
        // QCOMPARE leaves the slot at the first mismatch, so the failure kind and its text are
        // reported ahead of a difference in bytes.
        QCOMPARE(d.failure, failure);
        QCOMPARE(d.detail, detail);
        QCOMPARE(d.adu, adu);
    }

    void framer_encodes_data()
    {
        QTest::addColumn<Framing>("framing");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QByteArray>("check");
        const QByteArray read10 = bytes({0x01, 0x03, 0x00, 0x00, 0x00, 0x0A});
        QTest::newRow("rtu") << Framing::Rtu << read10 + bytes({0xC5, 0xCD}) << bytes({0xC5, 0xCD});
        QTest::newRow("rtu over tcp") << Framing::RtuOverTcp << read10 + bytes({0xC5, 0xCD}) << bytes({0xC5, 0xCD});
        // The LRC is the two's complement of the byte sum: 01 + 03 + 0A = 0E, which gives F2. The
        // check column holds the raw byte, not its two hex digits.
        QTest::newRow("ascii") << Framing::Ascii << QByteArray(":01030000000AF2\r\n") << bytes({0xF2});
        // A TCP frame has no check value, so check is empty. Its header is transaction, protocol 0
        // and the length 6 of the adu, each high byte first.
        QTest::newRow("tcp, transaction 1234h") << Framing::Tcp << bytes({0x12, 0x34, 0, 0, 0, 6}) + read10
                                                << QByteArray();
    }
    void framer_encodes()
    {
        QFETCH(Framing, framing);
        QFETCH(QByteArray, wire);
        QFETCH(QByteArray, check);
        // The transaction is passed for each kind, but only the TCP row expects to find it on the
        // wire.
        const Encoded e = framer(framing).encode(bytes({0x01, 0x03, 0x00, 0x00, 0x00, 0x0A}), 0x1234);
        QCOMPARE(e.wire, wire);
        QCOMPARE(e.check, check);
        // Each field has a different value, so swapped fields or swapped bytes would show: the
        // length 01 02 is 1 * 256 + 2 = 258.
        const auto h = tcp_header(bytes({0x12, 0x34, 0x00, 0x07, 0x01, 0x02}));
        QVERIFY(h && h->transaction == 0x1234 && h->protocol == 7 && h->length == 258);
        // One byte short of a header gives no header at all rather than a partly filled one.
        QVERIFY(!tcp_header(bytes({0, 0, 0, 0, 0})));
    }

    void crc_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<int>("lo");
        QTest::addColumn<int>("hi");
        // The low byte comes first on the wire, so C5 CD there is lo = C5 and hi = CD here.
        QTest::newRow("read 10 registers") << bytes({0x01, 0x03, 0x00, 0x00, 0x00, 0x0A}) << 0xC5 << 0xCD;
        QTest::newRow("broadcast write") << bytes({0xFF, 0x06, 0x00, 0x00, 0x00, 0x00}) << 0x9C << 0x14;
        // With no bytes to work on, the CRC's starting value of FFFF comes out unchanged.
        QTest::newRow("nothing covered") << QByteArray() << 0xFF << 0xFF;
    }
    void crc()
    {
        QFETCH(QByteArray, frame);
        QFETCH(int, lo);
        QFETCH(int, hi);
        FakeLink f;
        f.request(frame);
        // The result is read from the form's crc_lo and crc_hi, which hold whole byte values as
        // numbers.
        f.form.calc_crc_tx(f.form.buff_tx, f.form.n_tx);
        QCOMPARE(f.form.crc_lo, lo);
        QCOMPARE(f.form.crc_hi, hi);
    }

    void lrc_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<int>("lrc");
        QTest::newRow("read 1 register") << bytes({0x01, 0x03, 0x00, 0x00, 0x00, 0x01}) << 0xFB;
        // 80 + 80 is 100 hex. Only the low byte of the sum counts, so the LRC is 0 and not an
        // overflow error.
        QTest::newRow("sum of 256") << bytes({0x80, 0x80}) << 0x00;
        QTest::newRow("empty") << QByteArray() << 0x00;
    }
    void lrc()
    {
        QFETCH(QByteArray, frame);
        QFETCH(int, lrc);
        FakeLink f;
        f.request(frame);
        f.form.calc_lrc(f.form.buff_tx, f.form.n_tx);
        QCOMPARE(f.form.lrc, lrc);
        // The view gets the LRC in decimal, for example 251 for FB.
        QCOMPARE(f.view.lrc, QString::number(lrc));
    }

    // What goes on the wire for a request, per link kind, with nothing awaited.
    void request_frames_data()
    {
        // The mode numbers are 0 for ASCII, 1 for RTU and 2 for TCP. The header column matters to
        // the TCP rows, where 0 sends an RTU frame over the socket.
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("header");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<int>("n_tx_after");
        QTest::addColumn<QString>("shown");

        const QByteArray read1 = bytes({0x01, 0x03, 0x00, 0x00, 0x00, 0x01});
        const QByteArray read10 = bytes({0x01, 0x03, 0x00, 0x00, 0x00, 0x0A});
        QTest::newRow("RTU") << 1 << 1 << read10 << read10 + bytes({0xC5, 0xCD}) << 8
                             << "01 03 00 00 00 0A C5 CD ";
        // After an ASCII request n_tx is neither the request's length nor the wire's: it grows by
        // three, here from 6 to 9, while 17 characters are sent.
        QTest::newRow("ASCII") << 0 << 1 << read1 << QByteArray(":010300000001FB\r\n") << 9
                               << ": 01 03 00 00 00 01 FB \r\n  ";
        const QByteArray fc16 = bytes({0x01, 0x10, 0x00, 0x03, 0x00, 0x02, 0x04, 0x42, 0x41, 0x44, 0x43});
        QByteArray fc16_sent = fc16;
        // For function 16 the ASCII link sends twice the byte count, 08 for 04. The LRC is taken
        // over the changed byte, which is why the frame is built from this copy.
        fc16_sent[6] = 0x08;
        QTest::newRow("ASCII function 16 doubles its byte count")
            << 0 << 1 << fc16 << ascii_frame(fc16_sent) << 14 << QString();
        const QByteArray fc15 = bytes({0x01, 0x0F, 0x00, 0x04, 0x00, 0x08, 0x01, 0x00});
        // The doubling belongs to function 16 alone: function 15 has its byte count at the same
        // offset and sends it as given.
        QTest::newRow("ASCII function 15 keeps its byte count")
            << 0 << 1 << fc15 << ascii_frame(fc15) << 11 << QString();
        // The header is sent but neither counted in n_tx nor shown, and its transaction is 0.
        QTest::newRow("TCP with header") << 2 << 1 << read10
                                         << bytes({0, 0, 0, 0, 0, 6}) + read10 << 6
                                         << "01 03 00 00 00 0A ";
        QTest::newRow("TCP without header") << 2 << 0 << read10 << read10 + bytes({0xC5, 0xCD}) << 8
                                            << "01 03 00 00 00 0A C5 CD ";
    }
    void request_frames()
    {
        QFETCH(int, mode);
        QFETCH(int, header);
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, wire);
        QFETCH(int, n_tx_after);
        QFETCH(QString, shown);
        MessageCapture boxes;
        FakeLink f(static_cast<int16_t>(mode));
        f.view.header = header;
        f.request(request);
        f.form.wait_reply = false;
        f.form.do_transaction();
        const QList<QByteArray> sent = mode == 2 ? f.tcp.sent : f.serial.written;
        // Comparing with a list of one also proves that the frame goes out in a single write.
        QCOMPARE(sent, QList<QByteArray>{wire});
        QCOMPARE(f.form.n_tx, n_tx_after);
        // Rows with a null text do not check the display.
        if (!shown.isEmpty())
            QCOMPARE(f.view.buff_tx, shown);
        QVERIFY(boxes.messages.isEmpty());
        QCOMPARE(f.form.com_error, 0);
        // The light goes on and off exactly once for each transaction.
        QCOMPARE(f.view.led_com, (QList<bool>{true, false}));
    }

    void rtu_request_keeps_its_crc_in_the_buffer()
    {
        FakeLink f;
        f.request(bytes({0x01, 0x03, 0x00, 0x00, 0x00, 0x0A}));
        f.form.wait_reply = false;
        f.form.do_transaction();
        // The CRC is appended in place and counted, so n_tx no longer tells the length of the
        // request proper once the transaction has run.
        QCOMPARE(f.form.n_tx, 8);
        QCOMPARE(f.form.buff_tx[6], 0xC5);
        QCOMPARE(f.form.buff_tx[7], 0xCD);
    }

    void requests_that_do_not_fit_fail_through_the_trap_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("n_tx");
        QTest::addColumn<int>("byte_count");
        // 100 bytes and two of CRC make 102, one more than the 101 that a CheckedBuffer holds in
        // tst_convert. ASCII adds three, so there 99 bytes are already too many.
        QTest::newRow("RTU 100 bytes") << 1 << 100 << 0;
        QTest::newRow("ASCII 99 bytes") << 0 << 99 << 0;
        // Eleven bytes fit, but function 16 doubles its byte count and 400 does not go into one
        // byte.
        QTest::newRow("ASCII byte count over 255") << 0 << 11 << 200;
        QTest::newRow("TCP without header 100 bytes") << 2 << 100 << 0;
        QTest::newRow("negative count") << 1 << -3 << 0;
    }
    void requests_that_do_not_fit_fail_through_the_trap()
    {
        QFETCH(int, mode);
        QFETCH(int, n_tx);
        QFETCH(int, byte_count);
        MessageCapture boxes;
        FakeLink f(static_cast<int16_t>(mode));
        f.view.header = 0;
        f.form.buff_tx[0] = 1;
        // Function 16 makes the ASCII link double byte 6, which the byte count row relies on.
        f.form.buff_tx[1] = 16;
        f.form.buff_tx[6] = static_cast<uint8_t>(byte_count);
        f.form.n_tx = static_cast<int16_t>(n_tx);
        f.form.do_transaction();
        QCOMPARE(boxes.messages.size(), 1);
        // The trap's box has the Critical icon and a title of its own. The reply checks below use
        // no icon and another title, so the two kinds of failure can be told apart.
        QCOMPARE(boxes.messages[0].icon, MsgIcon::Critical);
        QCOMPARE(boxes.messages[0].title, QString("RELVO"));
        // The failure must come before the first write, so that no part of a frame reaches the
        // device.
        QVERIFY(f.serial.written.isEmpty() && f.tcp.sent.isEmpty());
        QCOMPARE(f.form.com_error, 1);
        // stop_flag is 1 after a good reply too, so it marks the end of a transaction. com_error
        // is what tells a failure.
        QCOMPARE(f.link.stop_flag, 1);
        QCOMPARE(f.view.led_com.last(), false);
    }

    // Replies to 01 03 00 00 00 01 and the boxes they bring, in order.
    void rtu_reply_checks_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("boxes");
        const QByteArray good = with_crc(bytes({0x01, 0x03, 0x02, 0x00, 0x64}));
        QByteArray bad_last = good;
        bad_last[bad_last.size() - 1] = static_cast<char>(bad_last.back() ^ 0x01);
        QByteArray bad_lo = good;
        // The CRC bytes are compared one by one, each with its own message: 1 for the low byte, 2
        // for the high byte at the end. The general checksum box follows in both cases.
        bad_lo[bad_lo.size() - 2] = static_cast<char>(bad_lo[bad_lo.size() - 2] ^ 0x01);
        QTest::newRow("good") << good << QStringList{};
        QTest::newRow("bad last byte") << bad_last << QStringList{"Errore Checksum 2", "CheckSum Rx Errato"};
        QTest::newRow("bad CRC low byte") << bad_lo << QStringList{"Errore Checksum 1", "CheckSum Rx Errato"};
        // 83 is function 03 with its top bit set. The CRC is right, so the only complaint is the
        // function, and the exception code 02 is not reported.
        QTest::newRow("exception reply") << with_crc(bytes({0x01, 0x83, 0x02}))
                                         << QStringList{"Risposta Errata (funzione)"};
        QTest::newRow("other slave") << with_crc(bytes({0x02, 0x03, 0x02, 0x00, 0x64}))
                                     << QStringList{"Risposta Errata (indirizzo)"};
        // With one byte only the general checksum box comes, without the message for either CRC
        // byte.
        QTest::newRow("one byte") << bytes({0x01}) << QStringList{"CheckSum Rx Errato"};
    }
    void rtu_reply_checks()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, boxes);
        MessageCapture shown;
        FakeLink f;
        f.serial.replies << QList<Burst>{{reply, 5}};
        f.request(bytes({0x01, 0x03, 0x00, 0x00, 0x00, 0x01}));
        f.form.do_transaction();
        // Compares the texts with their order and number, so an extra or repeated box fails as
        // well.
        QCOMPARE(shown.texts(), boxes);
        for (const auto &m : shown.messages) {
            QCOMPARE(m.title, QString("ORVA770 Modbus"));
            QCOMPARE(m.icon, MsgIcon::None);
        }
        QCOMPARE(f.form.com_error, boxes.isEmpty() ? 0 : 1);
        QCOMPARE(f.link.stop_flag, 1);
        QCOMPARE(f.reply(), reply); // what arrived stays in buff_rx
        QCOMPARE(f.view.buff_rx, hex_display(reply));
    }

    void crc_of_the_reply_is_shown()
    {
        FakeLink f;
        f.serial.replies << QList<Burst>{{with_crc(bytes({0x01, 0x03, 0x02, 0x00, 0x64})), 0}};
        f.request(bytes({0x01, 0x03, 0x00, 0x00, 0x00, 0x01}));
        f.form.do_transaction();
        // The expected value comes from the codec's crc16 over the reply without its last two
        // bytes, which ties the form's calculation to the framers'.
        const Crc16 c = crc16(bytes({0x01, 0x03, 0x02, 0x00, 0x64}));
        // crc1 shows the high byte and crc2 the low one, in decimal and opposite to their order on
        // the wire.
        QCOMPARE(f.view.crc1, QString::number(c.hi));
        QCOMPARE(f.view.crc2, QString::number(c.lo));
    }

    void ascii_reply_checks_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QByteArray>("decoded");
        const QByteArray data = bytes({0x01, 0x03, 0x02, 0x00, 0x64});
        const QByteArray good = ascii_frame(data);
        // The decoded bytes keep the LRC at their end: 01 + 03 + 02 + 00 + 64 is 6A, so 96 follows
        // the data.
        QTest::newRow("good") << good << QStringList{} << data + static_cast<char>(lrc8(data));
        QByteArray no_crlf = good.left(good.size() - 2);
        // The checks do not stop at the first failure: one damaged reply brings three boxes.
        QTest::newRow("no CR LF") << no_crlf
                                  << QStringList{"Risposta Errata (CR)", "Risposta Errata (LF)",
                                                 "Risposta Errata (lrc)"}
                                  << QByteArray();
        QByteArray bad_lrc = good;
        // The two LRC digits stand just before CR LF, so they start four characters from the end.
        // This turns 96 into 00.
        bad_lrc.replace(good.size() - 4, 2, "00");
        QTest::newRow("bad LRC") << bad_lrc << QStringList{"Risposta Errata (lrc)"} << QByteArray();
        QTest::newRow("nothing") << QByteArray() << QStringList{"TimeOut"} << QByteArray();
        QTest::newRow("exception") << ascii_frame(bytes({0x01, 0x83, 0x02}))
                                   << QStringList{"Risposta Errata (funzione)"} << QByteArray();
        // The reply's pairs run into its CR LF: the message shows it, not a
        // raw carriage return.
        QTest::newRow("junk after CR LF") << good + "Z" << QStringList{"Invalid hexadecimal digit \"<CR>\""}
                                          << QByteArray();
        // mid(4) drops the colon, 01 and the first digit of 03, so the escape character takes that
        // digit's place and the length stays the same.
        QTest::newRow("a control character") << QByteArray(":01\x1b") + good.mid(4)
                                             << QStringList{"Invalid hexadecimal digit \"<1B>\""} << QByteArray();
    }
    void ascii_reply_checks()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, boxes);
        QFETCH(QByteArray, decoded);
        MessageCapture shown;
        FakeLink f(Link::mode_ascii);
        // The empty row queues no reply at all, which is what brings the TimeOut box.
        if (!reply.isEmpty())
            f.serial.replies << QList<Burst>{{reply, 5}};
        f.request(bytes({0x01, 0x03, 0x00, 0x00, 0x00, 0x01}));
        f.form.do_transaction();
        QCOMPARE(shown.texts(), boxes);
        QCOMPARE(f.form.com_error, boxes.isEmpty() ? 0 : 1);
        if (!decoded.isEmpty()) {
            QCOMPARE(f.reply(), decoded);
            QCOMPARE(f.view.buff_rx, QString(": 01 03 02 00 64 96 "));
        }
    }

    void ascii_lower_case_reply_fails_through_the_trap()
    {
        MessageCapture shown;
        FakeLink f(Link::mode_ascii);
        // The last data byte is 6A because it needs a letter: the frame reads 010302006A90, and
        // with the 64 used elsewhere toLower would change nothing.
        f.serial.replies << QList<Burst>{{ascii_frame(bytes({0x01, 0x03, 0x02, 0x00, 0x6A})).toLower(), 0}};
        f.request(bytes({0x01, 0x03, 0x00, 0x00, 0x00, 0x01}));
        f.form.do_transaction();
        QCOMPARE(shown.messages.size(), 1);
        QCOMPARE(shown.messages[0].title, QString("RELVO"));
        QCOMPARE(f.form.com_error, 1);
    }

    // The request builders' bytes: each function's address, quantity, byte
    // count and data as they go after the slave address.
    void request_builders_data()
    {
        QTest::addColumn<QByteArray>("adu");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("1 read coils") << Request::read_coils(5, 16, 10).adu << bytes({5, 1, 0, 16, 0, 10});
        QTest::newRow("2 read inputs") << Request::read_discrete(5, 0x0102, 2000).adu
                                       << bytes({5, 2, 1, 2, 0x07, 0xD0});
        // Register numbers start at 40001 for address 0, so 40010 becomes address 9.
        QTest::newRow("3 read holding") << Request::read_holding(7, reg_address(40010), 125).adu
                                        << bytes({7, 3, 0, 9, 0, 125});
        QTest::newRow("4 read input") << Request::read_input(7, 0, 7).adu << bytes({7, 4, 0, 0, 0, 7});
        // Ten coils need two bytes, and that byte count goes between the quantity and the data.
        QTest::newRow("15 write coils") << Request::write_coils(5, 16, 10, bytes({0x05, 0x02})).adu
                                        << bytes({5, 15, 0, 16, 0, 10, 2, 0x05, 0x02});
        // Two registers give a byte count of 4, and each value goes high byte first.
        QTest::newRow("16 write registers") << Request::write_registers(7, 7, {0xFFFF, 3}).adu
                                            << bytes({7, 16, 0, 7, 0, 2, 4, 0xFF, 0xFF, 0, 3});
    }
    void request_builders()
    {
        QFETCH(QByteArray, adu);
        QFETCH(QByteArray, expected);
        // Compared as spaced hex text so that a failed row prints readable bytes.
        QCOMPARE(adu.toHex(' '), expected.toHex(' '));
    }
};

QTEST_GUILESS_MAIN(TstCodec)
#include "tst_codec.moc"
