// SPDX-License-Identifier: GPL-3.0-or-later
// What the link announces to a traffic monitor: each request as it went over
// the wire, and how each exchange ended, in every link kind and for every
// way an exchange can fail.

#include "fakes.h"
#include "link/windows_form.h"

#include "framing/framing.h"
#include "support/message_capture.h"

#include <QTimer>
#include <QtTest>

using namespace relvo;
using namespace relvo::test;

using Result = TrafficFrame::Result;
using Dir = TrafficFrame::Direction;

// Lets the enum sit in a QVariant, which is how addColumn<Result> and QFETCH carry it. The macro
// specialises a template, so it has to stay outside the anonymous namespace below.
Q_DECLARE_METATYPE(TrafficFrame::Result)

namespace {

// Slave 1, function 4, two registers from address 0, without check bytes or header: the rows add
// the framing of their link kind. The matching reply carries 4 data bytes, the registers 1 and 2.
const QByteArray read2 = bytes({1, 4, 0, 0, 0, 2});
const QByteArray read2_reply = bytes({1, 4, 4, 0, 1, 0, 2});

// Puts the six-byte TCP header in front: the 7 bytes of read2_reply become 13 on the wire.
QByteArray with_header(const QByteArray &adu)
{
    return tcp_encode(adu, true);
}

} // namespace

// Each test scripts the fake serial port or TCP socket, runs a transaction through the link's form
// and then reads the frames a TrafficLog collected. An exchange that sends something gives two
// frames, the request and its end; one that cannot send gives the end alone.
class TstTraffic : public QObject {
    Q_OBJECT

private slots:
    // One row per link kind and way of ending. The request column is what the caller asks for, the
    // sent column what must be seen on the wire, so the two differ by the framing.
    void exchanges_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("header");      // TCP: the header box; serial: ignored
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply"); // what arrives (nothing: no reply)
        QTest::addColumn<bool>("wait");
        QTest::addColumn<bool>("open");         // port open, server connected
        QTest::addColumn<QByteArray>("sent");  // the request on the wire (empty: nothing went out)
        QTest::addColumn<Result>("result");
        QTest::addColumn<QString>("detail");

        // QTest checks the type of a streamed value against its column, so the modes are held as
        // int to match the column declared above.
        const int rtu = Link::mode_rtu, ascii = Link::mode_ascii, tcp = Link::mode_tcp;
        QTest::newRow("rtu ok") << rtu << 0 << read2 << with_crc(read2_reply) << true << true << with_crc(read2)
                                << Result::Ok << "";
        QTest::newRow("rtu timeout") << rtu << 0 << read2 << QByteArray() << true << true << with_crc(read2)
                                     << Result::Timeout << "";
        // Flips the lowest bit of the last CRC byte and leaves address, function and data intact,
        // so nothing but the checksum can fail the reply. The TCP row without header uses it
        // again.
        QByteArray spoiled = with_crc(read2_reply);
        spoiled[spoiled.size() - 1] = static_cast<char>(spoiled.back() ^ 0x01);
        QTest::newRow("rtu crc") << rtu << 0 << read2 << spoiled << true << true << with_crc(read2)
                                 << Result::Checksum << "bad CRC";
        // An exception reply repeats the function with its top bit set, here 4 + 0x80 = 0x84,
        // followed by the exception code.
        QTest::newRow("rtu exception") << rtu << 0 << read2 << with_crc(bytes({1, 0x84, 2})) << true << true
                                       << with_crc(read2) << Result::Exception
                                       << "Exception 02: illegal data address";
        // The CRC of this reply and of the next two is right, so they get past the checksum and
        // fail on what they say.
        QTest::newRow("rtu another slave") << rtu << 0 << read2 << with_crc(bytes({2, 4, 4, 0, 1, 0, 2})) << true
                                           << true << with_crc(read2) << Result::WrongAnswer
                                           << "the reply comes from slave 2";
        QTest::newRow("rtu another function") << rtu << 0 << read2 << with_crc(bytes({1, 3, 4, 0, 1, 0, 2})) << true
                                              << true << with_crc(read2) << Result::WrongAnswer
                                              << "the reply is of function 3";
        QTest::newRow("rtu byte count") << rtu << 0 << read2 << with_crc(bytes({1, 4, 2, 0, 1})) << true << true
                                        << with_crc(read2) << Result::WrongAnswer
                                        << "byte count 2 where 4 were asked for";
        // A broadcast to address 255 is not waited for: it ends as Sent with no reply bytes, which
        // is a good end and not a timeout.
        const QByteArray sync = bytes({255, 6, 0, 0, 0, 10});
        QTest::newRow("rtu broadcast") << rtu << 0 << sync << QByteArray() << false << true << with_crc(sync)
                                       << Result::Sent << "";
        // With the port closed nothing goes out, so the sent column is empty and a single frame,
        // the failure, is expected.
        QTest::newRow("rtu port closed") << rtu << 0 << read2 << QByteArray() << true << false << QByteArray()
                                         << Result::LinkError << "The serial port is not open";

        QTest::newRow("ascii ok") << ascii << 0 << read2 << ascii_encode(read2_reply) << true << true
                                  << ascii_encode(read2) << Result::Ok << "";
        QTest::newRow("ascii lrc") << ascii << 0 << read2 << ascii_encode(read2_reply, true) << true << true
                                   << ascii_encode(read2) << Result::Checksum << "bad LRC";
        // Without its CR LF the line never ends, yet the bytes that did come make this a Checksum
        // failure, not a Timeout.
        QTest::newRow("ascii without cr lf") << ascii << 0 << read2 << ascii_encode(read2_reply).chopped(2) << true
                                             << true << ascii_encode(read2) << Result::Checksum
                                             << "ASCII frame without CR LF";
        // Function 16 goes out with its byte count doubled; the request is the caller's.
        const QByteArray write2 = bytes({1, 16, 0, 14, 0, 2, 4, 0, 100, 1, 244});
        // Index 6 is the byte count: 4 in the request for two registers, 8 on the wire. The LRC is
        // computed over the doubled frame, while the announced request must still show 4.
        QByteArray doubled = write2;
        doubled[6] = 8;
        QTest::newRow("ascii function 16") << ascii << 0 << write2 << ascii_encode(bytes({1, 16, 0, 14, 0, 2})) << true
                                           << true << ascii_encode(doubled) << Result::Ok << "";

        QTest::newRow("tcp ok") << tcp << 1 << read2 << with_header(read2_reply) << true << true
                                << with_header(read2) << Result::Ok << "";
        // With the header box at 0, TCP carries the RTU frame, CRC included, and is checked like
        // one.
        QTest::newRow("tcp without header") << tcp << 0 << read2 << with_crc(read2_reply) << true << true
                                            << with_crc(read2) << Result::Ok << "";
        QTest::newRow("tcp without header, crc") << tcp << 0 << read2 << spoiled << true << true << with_crc(read2)
                                                 << Result::Checksum << "bad CRC";
        QTest::newRow("tcp exception") << tcp << 1 << read2 << with_header(bytes({1, 0x84, 11})) << true << true
                                       << with_header(read2) << Result::Exception
                                       << "Exception 0B: gateway target device failed to respond";
        // The header announces 7 bytes after itself, so 13 in all are due and the fourteenth is
        // the one too many.
        QTest::newRow("tcp longer than its header") << tcp << 1 << read2 << with_header(read2_reply) + "\x01" << true
                                                    << true << with_header(read2) << Result::WrongAnswer
                                                    << "1 bytes more than the header's length of 7";
        // 11 of the 13 bytes arrive. The wait goes on for the missing two until the deadline, and
        // the detail tells this from a reply that never began.
        QTest::newRow("tcp not all of it") << tcp << 1 << read2 << with_header(read2_reply).chopped(2) << true << true
                                           << with_header(read2) << Result::Timeout
                                           << "11 bytes of a reply, not all of it";
        QTest::newRow("tcp not connected") << tcp << 1 << read2 << QByteArray() << true << false << QByteArray()
                                           << Result::LinkError << "Non connesso al server";
    }
    // Runs one row. The frames are compared after the transaction has returned, when both the
    // request and its end have been announced.
    void exchanges()
    {
        QFETCH(int, mode);
        QFETCH(int, header);
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QFETCH(bool, wait);
        QFETCH(bool, open);
        QFETCH(QByteArray, sent);
        QFETCH(Result, result);
        QFETCH(QString, detail);

        MessageCapture boxes;
        FakeLink fl(static_cast<int16_t>(mode));
        TrafficLog heard;
        fl.link.add_observer(&heard);
        fl.view.header = header;
        // Both fakes get the same state and, below, the same reply, so a row need not say which
        // one its mode uses.
        fl.serial.open = open;
        fl.tcp.connected = open;
        // A reply that does not come ends the wait at once; a partial TCP
        // reply waits out a short timeout.
        fl.link.timeout_com = reply.isEmpty() ? 0 : 1;
        fl.view.timeout = result == Result::Timeout ? "0.2" : "2";
        if (!reply.isEmpty()) {
            fl.serial.replies << QList<Burst>{{reply, 0}};
            fl.tcp.replies << QList<Burst>{{reply, 0}};
        }
        fl.request(request);
        fl.form.wait_reply = wait;
        fl.form.do_transaction();
        // heard was declared after fl and is destroyed before it, so it is taken off the link
        // here, ahead of the checks that may leave the function early.
        fl.link.remove_observer(&heard);

        // A request that went out is announced as Pending before its end; when nothing was sent
        // there is only the end.
        const int n = sent.isEmpty() ? 1 : 2;
        QCOMPARE(heard.frames.size(), n);
        const TrafficFrame &end = heard.frames.last();
        if (n == 2) {
            const TrafficFrame &out = heard.frames.first();
            QCOMPARE(out.direction, Dir::Request);
            QCOMPARE(out.result, Result::Pending);
            QCOMPARE(out.wire, sent);
            QCOMPARE(out.request, request);
            QCOMPARE(out.mode, static_cast<int16_t>(mode));
            QVERIFY(end.time_us >= out.time_us);
            // The round trip is exactly the difference of the two stamps, so it has a meaning only
            // when a request frame exists.
            QCOMPARE(end.round_trip_us, end.time_us - out.time_us);
        }
        QCOMPARE(end.direction, Dir::Reply);
        QCOMPARE(end.result, result);
        QCOMPARE(end.detail, detail);
        QCOMPARE(end.request, request);
        QCOMPARE(end.mode, static_cast<int16_t>(mode));
        QCOMPARE(end.tcp_header, mode == Link::mode_tcp && header == 1);
        // The end carries the raw bytes as they arrived, header and check bytes included, even
        // when the reply is refused: the cut TCP reply is announced with its 11 bytes.
        QCOMPARE(end.wire, wait && open ? reply : QByteArray());
        // What the link tells the user is as it was.
        QCOMPARE(fl.form.com_error, result == Result::Ok || result == Result::Sent ? 0 : 1);
    }

    // A reply in two pieces is stamped with its last piece, not with the end
    // of the silence that closes it, and announced whole, in the default
    // mode and with fast replies (at 1200 baud both join the pieces 20 ms apart).
    void round_trip_ends_at_the_last_byte_data()
    {
        QTest::addColumn<bool>("fast");
        QTest::newRow("default") << false;
        QTest::newRow("fast replies") << true;
    }
    void round_trip_ends_at_the_last_byte()
    {
        QFETCH(bool, fast);
        FakeLink fl;
        fl.link.fast_replies = fast;
        fl.serial.baud = 1200;
        TrafficLog heard;
        fl.link.add_observer(&heard);
        const QByteArray reply = with_crc(read2_reply);
        // The two clock readings bracket the arrival of the second piece, and the stamp of the
        // reply has to fall between them.
        int64_t before = 0, after = 0;
        fl.serial.replies << QList<Burst>{{reply.left(4), 0}};
        // The timer fires inside the event loop that do_transaction runs while it waits, 20 ms
        // after being set, and delivers the last 5 of the 9 bytes.
        QTimer::singleShot(20, [&] {
            before = traffic_clock_us();
            fl.serial.arrive_unasked(reply.mid(4));
            after = traffic_clock_us();
        });
        fl.request(read2);
        QCOMPARE(fl.form.do_transaction(), Outcome::Ok);
        fl.link.remove_observer(&heard);
        QCOMPARE(heard.frames.size(), 2);
        const TrafficFrame &end = heard.frames[1];
        // Still zero if the second piece had never been delivered, in which case the bracket would
        // say nothing.
        QVERIFY(before > 0);
        QVERIFY(end.time_us >= before && end.time_us <= after);
        QCOMPARE(end.wire, reply);
    }

    // Each exchange here times out and gives two frames. After a is removed its count stays at 2
    // while b goes on to 4; adding a twice must not double its frames.
    void only_observers_hear()
    {
        FakeLink fl;
        TrafficLog a, b;
        fl.link.add_observer(&a);
        fl.link.add_observer(&b);
        fl.link.add_observer(&a); // once is enough
        fl.link.timeout_com = 0;
        fl.request(read2);
        fl.form.do_transaction();
        QCOMPARE(a.frames.size(), 2);
        QCOMPARE(b.frames.size(), 2);
        fl.link.remove_observer(&a);
        fl.request(read2);
        fl.form.do_transaction();
        QCOMPARE(a.frames.size(), 2);
        QCOMPARE(b.frames.size(), 4);
        fl.link.remove_observer(&b);
    }
};

// The tests need an event loop for timers but no windows, so a core application is enough.
QTEST_GUILESS_MAIN(TstTraffic)
#include "tst_traffic.moc"
