// SPDX-License-Identifier: GPL-3.0-or-later
// The link against relvo-sim on a line that keeps time, where a reply's
// bytes come one by one (or as an adapter hands them over) and take their
// time: replies end by their length with fast replies, the silence before
// the next request is kept, a split reply is cut where the line's silence
// says, and a reply still coming when its exchange gave up is not taken by
// the next one.

#include "core/core_bus.h"
#include "framing/framing.h"
#include "link/traffic.h"
#include "support/paced_line.h"

#include <QtTest>

using namespace relvo;
using namespace relvo::test;
using Result = ExchangeResult;

namespace {

struct Dropped : TrafficObserver {
    QStringList details;
    void frame(const TrafficFrame &f) override
    {
        if (f.result == Result::Discarded)
            details << f.detail;
    }
};

// relvo-sim's modules on end b of a paced line, the link's "COM 9" on end a.
struct Rig {
    PacedLine line;
    CoreLink l;

    bool start(const QStringList &line_args, int baud, const QStringList &sim_args)
    {
        if (!line.start(line_args) || !line.start_sim(baud, QStringList{"--static", "--log"} + sim_args))
            return false;
        qputenv("RELVO_COM9", line.a().toLocal8Bit());
        l.port.set_port_number(9);
        l.port.set_settings(QString::number(baud) + QStringLiteral(",n,8,1"));
        try {
            l.port.open();
        } catch (const std::exception &e) {
            return false;
        }
        return true;
    }

    // A read failed where this process, the line or the simulator was held
    // up longer than the silence since `began`: this process by its
    // heartbeat, the others by the simulator hearing a request in pieces (a
    // request dropped for want of the silence before it is the link's
    // doing, and no excuse).
    bool held_up(const Heartbeat &heartbeat, int baud, int64_t began)
    {
        const int cut = line.requests_heard_in_pieces();
        const bool more = cut > cut_requests;
        cut_requests = cut;
        return more || heartbeat.held_up(rtu_gap_us(baud), began, heartbeat.now_us());
    }
    int cut_requests = 0;
};

QString text(const Exchange &e)
{
    return QStringLiteral("result %1, reply %2, %3").arg(int(e.result)).arg(QString(e.reply.toHex(' ')), e.detail);
}

} // namespace

class TstLineLink : public QObject {
    Q_OBJECT
private slots:
    // Reads of 30 registers (a 65-byte reply) one after the other, at each
    // rate, behind each adapter, in each mode: every one whole. With fast
    // replies the next request keeps the 3.5 characters of silence after
    // the reply, or the simulator, which keeps the line's rule, would drop
    // it; and behind an adapter that holds bytes for 16 ms the reply comes
    // in pieces further apart than 3.5 characters, which it waits out.
    void whole_replies_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<QString>("adapter");
        QTest::addColumn<bool>("fast");
        for (const int baud : {9600, 115200}) {
            for (const char *adapter : {"uart", "ftdi1", "ftdi16"}) {
                for (const bool fast : {false, true}) {
                    QTest::addRow("%d, %s, %s", baud, adapter, fast ? "fast" : "default")
                        << baud << QString(adapter) << fast;
                }
            }
        }
    }
    void whole_replies()
    {
        QFETCH(int, baud);
        QFETCH(QString, adapter);
        QFETCH(bool, fast);
        Rig rig;
        QVERIFY2(rig.start({"--adapter", adapter}, baud, {"--module", QString("525@1:%1").arg(baud)}),
                 qPrintable(rig.line.error()));
        RELVO_SKIP_UNLESS_TIMED(rig.line);
        rig.l.link.fast_replies = fast;
        MessageCapture boxes;
        QByteArray first;
        Heartbeat heartbeat;
        int held_up = 0;
        for (int i = 0; i < 4; ++i) {
            const int64_t began = heartbeat.now_us();
            const Exchange e = rig.l.link.try_exchange(Request::read_input(1, 0, 30), {.fast = fast});
            if (e.result != Result::Ok && held_up < 3 && rig.held_up(heartbeat, baud, began)) {
                ++held_up; // the machine's load, not the link's: that read again
                --i;
                continue;
            }
            QVERIFY2(e.result == Result::Ok,
                     qPrintable(QString("read %1: %2\n%3").arg(i).arg(text(e), rig.line.sim().output().right(800))));
            QCOMPARE(e.reply.size(), 63);
            if (i == 0)
                first = e.reply;
            QCOMPARE(e.reply, first);
        }
    }

    // A reply in two bursts at 1200 baud (its first 4 bytes take 36.7 ms):
    // written before the first has gone, the second follows back to back
    // and the reply is whole; after a pause longer than 3.5 characters
    // (32.1 ms) fast replies wait for the rest of the reply the first
    // burst began, and after one of over 50 ms the default mode ends it.
    void split_reply_data()
    {
        QTest::addColumn<bool>("fast");
        QTest::addColumn<int>("gap_ms"); // from the first burst's start
        QTest::addColumn<Result>("result");
        QTest::newRow("back to back, default") << false << 2 << Result::Ok;
        QTest::newRow("back to back, fast") << true << 2 << Result::Ok;
        QTest::newRow("over 3.5 characters, fast") << true << 80 << Result::Ok;
        QTest::newRow("over 50 ms, default") << false << 140 << Result::Checksum;
    }
    void split_reply()
    {
        QFETCH(bool, fast);
        QFETCH(int, gap_ms);
        QFETCH(Result, result);
        Rig rig;
        QVERIFY2(rig.start({}, 1200, {"--module", "531@1:1200", "--fault", QString("1:split:%1").arg(gap_ms)}),
                 qPrintable(rig.line.error()));
        RELVO_SKIP_UNLESS_TIMED(rig.line);
        rig.l.link.fast_replies = fast;
        MessageCapture boxes;
        const Exchange e = rig.l.link.try_exchange(Request::read_input(1, 0, 2), {.fast = fast});
        QVERIFY2(e.result == result, qPrintable(text(e)));
        if (result == Result::Ok)
            QCOMPARE(e.reply.size(), 7);
        else
            QCOMPARE(e.received.size(), 4);
    }

    // A slave 700 ms late at 1200 baud, a 1 s timeout: its 65-byte reply
    // (596 ms on the line) is still coming when the exchange gives up: a
    // timeout with fast replies, a failed checksum of what came in the
    // default mode. The next request to it waits for a quiet line, so that
    // the rest is dropped and not taken for the start of its reply.
    void a_reply_still_coming_is_not_the_next_one_data()
    {
        QTest::addColumn<bool>("fast");
        QTest::newRow("default") << false;
        QTest::newRow("fast") << true;
    }
    void a_reply_still_coming_is_not_the_next_one()
    {
        QFETCH(bool, fast);
        Rig rig;
        QVERIFY2(rig.start({}, 1200, {"--module", "531@1:1200", "--fault", "1:delay:700"}),
                 qPrintable(rig.line.error()));
        RELVO_SKIP_UNLESS_TIMED(rig.line);
        rig.l.link.fast_replies = fast;
        Dropped dropped;
        rig.l.link.add_observer(&dropped);
        MessageCapture boxes;
        const Exchange first = rig.l.link.try_exchange(Request::read_input(1, 0, 30), {.fast = fast});
        const Exchange second = rig.l.link.try_exchange(Request::read_input(1, 0, 30), {.fast = fast});
        rig.l.link.remove_observer(&dropped);
        const QByteArray head = QByteArray::fromHex("01043c");
        const Result cut = fast ? Result::Timeout : Result::Checksum;
        for (const Exchange *e : {&first, &second}) {
            QVERIFY2(e->result == cut && e->received.startsWith(head) && e->received.size() < 65,
                     qPrintable(text(*e) + ", received " + e->received.toHex(' ')));
        }
        QVERIFY2(!dropped.details.isEmpty(), "nothing was dropped");
    }
};

QTEST_GUILESS_MAIN(TstLineLink)
#include "tst_line_link.moc"
