// SPDX-License-Identifier: GPL-3.0-or-later
// The listener on a line that keeps time, driven by another master (relvo-
// sim's master mode polling two modules): the bytes come one by one, or as
// an adapter hands them over, and the listener cuts them into frames at
// 3.5 characters of silence: every frame a request or its reply, nothing
// garbled, no trouble named, at each rate.

#include "core/listen.h"
#include "framing/framing.h"
#include "link/traffic.h"
#include "support/paced_line.h"

#include <QtTest>

using namespace relvo;
using namespace relvo::core;
using namespace relvo::test;
using Role = Heard::Role;

class TstLineListen : public QObject {
    Q_OBJECT
private slots:
    void frames_cut_at_the_silence_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<QString>("adapter");
        QTest::addColumn<int>("every_ms"); // the master's poll
        // Behind an adapter that holds bytes for 16 ms only at 1200 baud,
        // where 3.5 characters (32 ms) are longer.
        QTest::newRow("1200, uart") << 1200 << "uart" << 400;
        QTest::newRow("1200, ftdi16") << 1200 << "ftdi16" << 400;
        QTest::newRow("9600, uart") << 9600 << "uart" << 80;
        QTest::newRow("9600, ftdi1") << 9600 << "ftdi1" << 80;
        QTest::newRow("115200, uart") << 115200 << "uart" << 20;
        QTest::newRow("115200, ftdi1") << 115200 << "ftdi1" << 20;
    }
    void frames_cut_at_the_silence()
    {
        QFETCH(int, baud);
        QFETCH(QString, adapter);
        QFETCH(int, every_ms);
        PacedLine line;
        QVERIFY2(line.start({"--adapter", adapter}), qPrintable(line.error()));
        const QString at = QString(":%1").arg(baud);
        QVERIFY2(line.start_sim(baud, {"--static", "--module", "583@1" + at, "--module", "525@2" + at, "--master",
                                       QString::number(every_ms)}),
                 qPrintable(line.error()));
        RELVO_SKIP_UNLESS_TIMED(line);
        LineListener listener;
        std::vector<Heard> heard;
        // The events run as in the program's own loop (QTRY's waits sleep
        // between their passes, and the line does not wait for them).
        QEventLoop loop;
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        // Until 8 replies were heard whole (or 20 s passed).
        int whole = 0;
        connect(&listener, &LineListener::heard, [&](const Heard &h) {
            heard.push_back(h);
            whole += h.role == Role::Reply && h.result == ExchangeResult::Ok;
            if (whole >= 8)
                loop.quit();
        });
        ListenPlan plan;
        plan.device = line.a();
        plan.port_name = line.a();
        plan.line.baud = baud;
        Link link;
        const auto refused = listener.start(plan, link);
        QVERIFY2(!refused, qPrintable(refused.value_or(QString())));
        // A frame cut while this process was held up longer than the
        // silence is no fault of the cutting (a loaded machine): not judged.
        Heartbeat heartbeat;
        loop.exec();
        const int64_t silence_us = rtu_gap_us(baud);
        // The frames' moments are on the traffic clock, the beats on their own.
        const int64_t shift = heartbeat.now_us() - traffic_clock_us();
        const auto held_up = [&](int64_t from, int64_t to) {
            return heartbeat.held_up(silence_us, from + shift, to + shift);
        };
        // Every request heard whole, and its reply; anything else only where
        // this process was held up (from the first request: what came before
        // is the end of an exchange the listening came into; the last reply
        // may be what the stop cut short).
        std::size_t good = 0;
        std::size_t not_judged = 0;
        std::size_t first = 0;
        while (first < heard.size() && heard[first].role != Role::Request)
            ++first;
        for (std::size_t i = first; i + 1 < heard.size(); ++i) {
            const Heard &h = heard[i];
            if (h.role == Role::Request || (h.role == Role::Reply && h.result == ExchangeResult::Ok)) {
                good += h.role == Role::Reply;
                continue;
            }
            const bool piece = !h.piece.raw.isEmpty();
            const int64_t from = piece ? h.piece.start_us - silence_us : h.time_us - every_ms * 1000;
            const int64_t to = piece ? h.piece.end_us + 2 * silence_us : h.time_us;
            QVERIFY2(held_up(from, to), qPrintable(QString("frame %1 (role %2): %3 %4")
                                                        .arg(i)
                                                        .arg(int(h.role))
                                                        .arg(h.detail, QString(h.piece.raw.toHex(' ')))));
            ++not_judged;
        }
        QVERIFY2(good >= 6, qPrintable(QString("%1 good replies, %2 frames not judged").arg(good).arg(not_judged)));
        if (not_judged > 0)
            return; // the diagnosis has seen the frames cut
        QStringList troubles;
        for (const Finding &f : listener.diagnosis().summary())
            troubles << f.name;
        QCOMPARE(troubles, QStringList{});
    }
};

QTEST_GUILESS_MAIN(TstLineListen)
#include "tst_line_listen.moc"
