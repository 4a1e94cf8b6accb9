// SPDX-License-Identifier: GPL-3.0-or-later
// Fast replies: where an RTU reply ends in each mode, whatever its pieces;
// the silence kept before the next request; the same checks and messages.

#include "fakes.h"
#include "link/windows_form.h"
#include "framing/framing.h"
#include "support/message_capture.h"

#include <QtTest>
#include <algorithm>

using namespace relvo;
using namespace relvo::test;

namespace {

// At 1200 baud 3.5 characters last 32.1 ms, and 50 ms of silence end a reply
// in the default mode: a gap of 20 ms is under both, 45 ms between them.
constexpr int line_baud = 1200;
constexpr int gap_under_ms = 20;
constexpr int gap_over_ms = 45;

const QByteArray read_request = bytes({0x01, 0x04, 0x00, 0x00, 0x00, 0x02});
const QByteArray read_reply = with_crc(bytes({0x01, 0x04, 0x04, 0x00, 0x0A, 0xFF, 0x9C}));
const QByteArray stray = bytes({0x55, 0xAA});
// The same reply from slave 2: no start of the reply read_request asks for.
const QByteArray other_reply = with_crc(bytes({0x02, 0x04, 0x04, 0x00, 0x0A, 0xFF, 0x9C}));

struct Rig : FakeLink {
    Rig(bool fast)
    {
        link.fast_replies = fast;
        serial.baud = line_baud;
    }
};

QString mode_name(bool fast)
{
    return fast ? QStringLiteral("fast") : QStringLiteral("default");
}

} // namespace

class TstFastReplies : public QObject {
    Q_OBJECT
private slots:
    void gap_of_the_standard()
    {
        QCOMPARE(rtu_gap_us(1200), 32084);
        QCOMPARE(rtu_gap_us(9600), 4011);
        QCOMPARE(rtu_gap_us(19200), 2006);
        QCOMPARE(rtu_gap_us(38400), 1750);
        QCOMPARE(rtu_gap_us(115200), 1750);
        QCOMPARE(rtu_gap_us(0), rtu_gap_us(9600));
        QCOMPARE(rtu_gap_ms(115200), 2);
        QCOMPARE(rtu_gap_ms(1200), 33);
    }

    void reply_whole_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<bool>("whole");
        const QByteArray regs = bytes({0x01, 0x03, 0x04, 0x00, 0x0A, 0xFF, 0x9C});
        QTest::newRow("registers") << with_crc(regs) << true;
        QTest::newRow("registers, one byte short") << with_crc(regs).chopped(1) << false;
        QTest::newRow("registers, one byte more") << with_crc(regs) + bytes({0}) << false;
        QTest::newRow("registers, bad CRC") << regs + bytes({0, 0}) << false;
        QTest::newRow("coils") << with_crc(bytes({0x01, 0x01, 0x01, 0x05})) << true;
        QTest::newRow("write echo") << with_crc(bytes({0x01, 0x06, 0x00, 0x07, 0x00, 0x0C})) << true;
        QTest::newRow("write multiple") << with_crc(bytes({0x01, 0x10, 0x00, 0x03, 0x00, 0x02})) << true;
        QTest::newRow("exception") << with_crc(bytes({0x01, 0x84, 0x02})) << true;
        QTest::newRow("function not known by length") << with_crc(bytes({0x01, 0x11, 0x02, 0x33, 0xFF})) << false;
        QTest::newRow("nothing yet") << QByteArray() << false;
    }
    void reply_whole()
    {
        QFETCH(QByteArray, frame);
        QFETCH(bool, whole);
        QCOMPARE(rtu_reply_whole(frame), whole);
    }

    // Whether the bytes so far can still be the start of the reply a
    // request asks for: fast replies wait for the rest of those.
    void reply_may_go_on_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("so_far");
        QTest::addColumn<bool>("goes_on");
        const QByteArray write6 = bytes({0x01, 0x06, 0x00, 0x07, 0x00, 0x0C});
        const QByteArray coils10 = bytes({0x01, 0x01, 0x00, 0x00, 0x00, 0x0A});
        QTest::newRow("registers, slave alone") << read_request << read_reply.left(1) << true;
        QTest::newRow("registers, one byte short") << read_request << read_reply.chopped(1) << true;
        QTest::newRow("registers, whole") << read_request << read_reply << false;
        QTest::newRow("registers, another slave") << read_request << other_reply.left(3) << false;
        QTest::newRow("registers, another function") << read_request << bytes({0x01, 0x03, 0x04}) << false;
        QTest::newRow("registers, another byte count") << read_request << bytes({0x01, 0x04, 0x02, 0x00}) << false;
        QTest::newRow("exception, short") << read_request << bytes({0x01, 0x84, 0x02, 0xC2}) << true;
        QTest::newRow("exception, whole length") << read_request << bytes({0x01, 0x84, 0x02, 0xC2, 0xC1}) << false;
        QTest::newRow("coils, 2 bytes for 10") << coils10 << bytes({0x01, 0x01, 0x02, 0xFF}) << true;
        QTest::newRow("coils, 1 byte for 10") << coils10 << bytes({0x01, 0x01, 0x01}) << false;
        QTest::newRow("write echo, short") << write6 << write6.left(5) << true;
        QTest::newRow("write echo, another value") << write6 << bytes({0x01, 0x06, 0x00, 0x07, 0x00, 0x0D}) << false;
        QTest::newRow("function not known by length") << bytes({0x01, 0x11}) << bytes({0x01, 0x11, 0x02}) << false;
        QTest::newRow("nothing yet") << read_request << QByteArray() << false;
    }
    void reply_may_go_on()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, so_far);
        QFETCH(bool, goes_on);
        QCOMPARE(rtu_reply_may_go_on(request, so_far), goes_on);
    }

    // A reply in two pieces, cut at every byte, the second piece a little
    // under or a little over 3.5 characters after the first. The default
    // mode joins both (under its 50 ms). Fast replies join both while the
    // first can be the start of the reply asked for (an adapter's pieces);
    // else the silence of 3.5 characters ends it.
    void split_reply_data()
    {
        QTest::addColumn<bool>("fast");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("cut");
        QTest::addColumn<int>("gap_ms");
        QTest::addColumn<bool>("joined");
        for (const bool fast : {false, true}) {
            for (const int gap : {gap_under_ms, gap_over_ms}) {
                for (int cut = 1; cut < read_reply.size(); ++cut)
                    QTest::addRow("%s, cut after %d, gap %d ms", qPrintable(mode_name(fast)), cut, gap)
                        << fast << read_reply << cut << gap << true;
            }
        }
        for (int cut = 1; cut < other_reply.size(); ++cut)
            QTest::addRow("fast, slave 2's reply, cut after %d, gap %d ms", cut, gap_over_ms)
                << true << other_reply << cut << gap_over_ms << false;
    }
    void split_reply()
    {
        QFETCH(bool, fast);
        QFETCH(QByteArray, reply);
        QFETCH(int, cut);
        QFETCH(int, gap_ms);
        QFETCH(bool, joined);
        // A cut needs the event loop to run between the end of the silence
        // and the second piece. On a starved machine both come due in one
        // pass and the pieces join; the heartbeat tells such a run (no tick
        // in that window) from a fault, and the row is run again.
        for (int attempt = 1;; ++attempt) {
            MessageCapture shown;
            Rig f(fast);
            QList<qint64> ticks_ns;
            QTimer heartbeat;
            heartbeat.setTimerType(Qt::PreciseTimer);
            connect(&heartbeat, &QTimer::timeout, [&] { ticks_ns << f.serial.clock.nsecsElapsed(); });
            heartbeat.start(1);
            f.serial.replies << QList<Burst>{{reply.left(cut), 5}, {reply.mid(cut), gap_ms, true}};
            f.request(read_request);
            const Outcome outcome = f.form.do_transaction();
            if (!joined && f.reply() == reply && attempt < 5 && f.serial.arrivals_ns.size() == 2) {
                const qint64 silent_at = f.serial.arrivals_ns[0] + qint64(rtu_gap_ms(line_baud)) * 1000000;
                const qint64 second_due = f.serial.arrivals_ns[0] + qint64(gap_ms) * 1000000;
                const bool loop_ran = std::any_of(ticks_ns.begin(), ticks_ns.end(),
                                                  [&](qint64 t) { return t >= silent_at && t < second_due; });
                if (!loop_ran)
                    continue;
            }
            if (joined) {
                QCOMPARE(outcome, Outcome::Ok);
                QVERIFY2(shown.messages.isEmpty(), qPrintable(shown.texts().join(", ")));
                QCOMPARE(f.reply(), read_reply);
            } else {
                QCOMPARE(outcome, Outcome::Failed);
                QCOMPARE(shown.texts().last(), QString("CheckSum Rx Errato"));
                QCOMPARE(f.reply(), reply.left(cut));
            }
            break;
        }
    }

    // A whole reply ends the wait at once in fast mode: stray bytes that
    // follow it within 3.5 characters are not part of it. In the default
    // mode they are, and spoil its CRC.
    void ends_when_whole_data()
    {
        QTest::addColumn<bool>("fast");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QList<Burst>>("pieces");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("mess");
        const QByteArray write6 = bytes({0x01, 0x06, 0x00, 0x07, 0x00, 0x0C});
        const QByteArray read_coils = bytes({0x01, 0x01, 0x00, 0x00, 0x00, 0x04});
        const QByteArray coils_reply = with_crc(bytes({0x01, 0x01, 0x01, 0x05}));
        const QByteArray exception = with_crc(bytes({0x01, 0x84, 0x02}));
        const QStringList crc_boxes{"Errore Checksum 1", "CheckSum Rx Errato"};
        const QStringList funzione{"Risposta Errata (funzione)"};
        const auto then_stray = [](const QByteArray &reply) {
            return QList<Burst>{{reply, 5}, {stray, gap_under_ms, true}};
        };
        QTest::newRow("fast, registers") << true << read_request << then_stray(read_reply) << QStringList{} << "";
        QTest::newRow("fast, registers in three pieces")
            << true << read_request
            << QList<Burst>{{read_reply.left(2), 5},
                            {read_reply.mid(2, 4), gap_under_ms, true},
                            {read_reply.mid(6), gap_under_ms, true},
                            {stray, gap_under_ms, true}}
            << QStringList{} << "";
        QTest::newRow("fast, coils") << true << read_coils << then_stray(coils_reply) << QStringList{} << "";
        QTest::newRow("fast, write echo") << true << write6 << then_stray(with_crc(write6)) << QStringList{} << "";
        QTest::newRow("fast, exception") << true << read_request << then_stray(exception) << funzione
                                         << "Exception 02: illegal data address";
        QTest::newRow("default, registers") << false << read_request << then_stray(read_reply) << crc_boxes << "";
        QTest::newRow("default, exception") << false << read_request << then_stray(exception) << crc_boxes << "";
    }
    void ends_when_whole()
    {
        QFETCH(bool, fast);
        QFETCH(QByteArray, request);
        QFETCH(QList<Burst>, pieces);
        QFETCH(QStringList, boxes);
        QFETCH(QString, mess);
        MessageCapture shown;
        Rig f(fast);
        f.link.stop_flag = 0;
        f.serial.replies << pieces;
        f.request(request);
        const Outcome outcome = f.form.do_transaction();
        QCOMPARE(shown.texts(), boxes);
        QCOMPARE(f.view.mess, mess);
        QCOMPARE(outcome, boxes.isEmpty() ? Outcome::Ok : Outcome::Failed);
        QCOMPARE(f.link.stop_flag, boxes.isEmpty() ? 0 : 1);
        QByteArray sent;
        for (const Burst &b : pieces)
            sent += b.bytes;
        QCOMPARE(f.reply(), fast ? sent.chopped(stray.size()) : sent);
    }

    // A reply whose CRC fails at its length is not taken as whole: the wait
    // goes on to the silence, and the reply fails as in the default mode.
    void bad_crc_at_the_length_is_waited_out_data()
    {
        QTest::addColumn<bool>("fast");
        QTest::addColumn<bool>("followed");
        QTest::addColumn<QStringList>("boxes");
        for (const bool fast : {false, true}) {
            QTest::addRow("%s, alone", qPrintable(mode_name(fast)))
                << fast << false << QStringList{"Errore Checksum 2", "CheckSum Rx Errato"};
            QTest::addRow("%s, stray bytes after it", qPrintable(mode_name(fast)))
                << fast << true << QStringList{"Errore Checksum 1", "CheckSum Rx Errato"};
        }
    }
    void bad_crc_at_the_length_is_waited_out()
    {
        QFETCH(bool, fast);
        QFETCH(bool, followed);
        QFETCH(QStringList, boxes);
        MessageCapture shown;
        Rig f(fast);
        QByteArray bad = read_reply;
        bad[bad.size() - 1] = static_cast<char>(bad[bad.size() - 1] ^ 0x01);
        QList<Burst> pieces{{bad, 5}};
        if (followed)
            pieces << Burst{stray, gap_under_ms, true};
        f.serial.replies << pieces;
        f.request(read_request);
        QCOMPARE(f.form.do_transaction(), Outcome::Failed);
        QCOMPARE(shown.texts(), boxes);
        QCOMPARE(f.reply(), followed ? bad + stray : bad);
        QCOMPARE(f.link.stop_flag, 1);
    }

    // After a reply that ended at its length, the next request waits until
    // the line has been silent for 3.5 characters: the stray bytes that keep
    // it busy all come before the request, and are not taken for its reply.
    void next_request_keeps_the_silence()
    {
        MessageCapture shown;
        Rig f(true);
        const QByteArray stray2 = bytes({0x66});
        f.serial.replies << QList<Burst>{{read_reply, 5}, {stray, gap_under_ms / 2, true}, {stray2, gap_under_ms, true}}
                         << QList<Burst>{{read_reply, 5}};
        f.request(read_request);
        QCOMPARE(f.form.do_transaction(), Outcome::Ok);
        f.request(read_request);
        QCOMPARE(f.form.do_transaction(), Outcome::Ok);
        QVERIFY(shown.messages.isEmpty());
        const QByteArray request = "out " + with_crc(read_request).toHex(' ');
        const QByteArray reply = "in " + read_reply.toHex(' ');
        QCOMPARE(f.serial.traffic, (QList<QByteArray>{request, reply, "in " + stray.toHex(' '),
                                                       "in " + stray2.toHex(' '), request, reply}));
        QCOMPARE(f.reply(), read_reply);
    }
};

QTEST_GUILESS_MAIN(TstFastReplies)
#include "tst_fast_replies.moc"
