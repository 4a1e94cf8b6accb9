// SPDX-License-Identifier: GPL-3.0-or-later
// The line's timing as arithmetic: when the characters written at given
// moments reach the program at the other end, through each adapter.

#include "line/pacing.h"

#include <QtTest>

using namespace relvo::line;

namespace {

// At 110000 baud a character of 11 bits takes 100 us.
constexpr int baud = 110000;
constexpr Nanos us = 1000;
constexpr Nanos ms = 1000 * us;

// Among writes, at_ms is the moment the bytes are written; among hand-overs, the moment the
// program gets them.
struct Piece {
    int bytes;
    double at_ms;
};
using Pieces = QList<Piece>;

// Writes the pieces on a wire at their moments and steps the reception
// through every moment it names: what is handed over, when.
// The bytes written are numbered; `in_order` tells whether they came so.
Pieces play(const Adapter &adapter, const Pieces &writes, bool *in_order)
{
    Wire wire;
    Reception r(adapter, 0);
    r.add_wire(&wire);
    Pieces out;
    // Counts on across hand-overs, so a byte that changes place between two pieces is noticed as
    // well as one inside a piece.
    char next = 0;
    *in_order = true;
    const auto step = [&](Nanos now) {
        r.advance(now);
        const QByteArray got = r.due(now);
        for (char c : got)
            *in_order = *in_order && c == next++;
        if (!got.isEmpty())
            out.push_back({static_cast<int>(got.size()), static_cast<double>(now) / ms});
    };
    char c = 0;
    for (const Piece &w : writes) {
        const Nanos at = static_cast<Nanos>(w.at_ms * ms);
        // Events up to and including the write's own moment are stepped first, so that time runs
        // only forward and a hand-over due earlier isn't mixed up with the new bytes.
        while (r.next_event() <= at)
            step(r.next_event());
        QByteArray bytes;
        for (int i = 0; i < w.bytes; ++i)
            bytes += c++;
        wire.send(bytes, at, baud);
    }
    // Ends only when the reception has nothing more to name; if it went on naming timer ticks on
    // an idle line, this loop would not return.
    while (r.next_event() != never)
        step(r.next_event());
    return out;
}

bool close_enough(const Pieces &a, const Pieces &b)
{
    if (a.size() != b.size())
        return false;
    // The tolerance is 1 us: the moments pass through doubles in ms and a truncating cast to ns,
    // so exact equality could fail.
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].bytes != b[i].bytes || std::abs(a[i].at_ms - b[i].at_ms) > 0.001)
            return false;
    return true;
}

QString text(const Pieces &p)
{
    QStringList out;
    for (const Piece &x : p)
        out << QString("%1@%2").arg(x.bytes).arg(x.at_ms);
    return out.join(' ');
}

// first_ms is when the first character ends; the default step is one character at the test's rate.
// each_char(3, 0.1) gives 0.1, 0.2 and 0.3 ms.
Pieces each_char(int n, double first_ms, double step_ms = 0.1)
{
    Pieces out;
    for (int i = 0; i < n; ++i)
        out.push_back({1, first_ms + i * step_ms});
    return out;
}

} // namespace

Q_DECLARE_METATYPE(Pieces)
Q_DECLARE_METATYPE(Adapter)

class TstPacing : public QObject {
    Q_OBJECT
private slots:
    void char_time_of_the_rate()
    {
        QCOMPARE(char_time(9600), Nanos{1145833});
        QCOMPARE(char_time(115200), Nanos{95486});
        // 11 bits at 1200 baud are 9166666.67 ns, so this row needs rounding to the nearest ns;
        // truncation would give 9166666.
        QCOMPARE(char_time(1200), Nanos{9166667});
    }

    void handed_over_data()
    {
        QTest::addColumn<Adapter>("adapter");
        QTest::addColumn<Pieces>("writes");
        QTest::addColumn<Pieces>("handed");
        const Adapter uart;
        const Adapter ftdi16{.latency = 16 * ms};
        const Adapter ftdi1{.latency = 1 * ms};
        QTest::newRow("uart: each character as it ends") << uart << Pieces{{3, 0}} << each_char(3, 0.1);
        // The first two characters hold the line until 0.2 ms, so the one written at 0.05 ends at
        // 0.3, not at 0.15.
        QTest::newRow("uart: a write while the line is busy follows back to back")
            << uart << Pieces{{2, 0}, {1, 0.05}} << each_char(3, 0.1);
        QTest::newRow("uart: a pause is kept") << uart << Pieces{{1, 0}, {1, 5}} << Pieces{{1, 0.1}, {1, 5.1}};
        QTest::newRow("ftdi16: a short frame at the timer") << ftdi16 << Pieces{{8, 0}} << Pieces{{8, 16}};
        // 62 characters fill a packet at 6.2 ms. That hand-over restarts the 16 ms timer, so the
        // other 8 come at 22.2 and not at 16.
        QTest::newRow("ftdi16: a full packet at once, the rest at the timer")
            << ftdi16 << Pieces{{70, 0}} << Pieces{{62, 6.2}, {8, 22.2}};
        // The character ends at 40.1 ms, and the ticks fall at 16, 32 and 48 whether or not bytes
        // came. A timer started by the character would give 56.1.
        QTest::newRow("ftdi16: the timer runs on while idle")
            << ftdi16 << Pieces{{1, 40}} << Pieces{{1, 48}};
        // Characters end at 15.65, 15.75, 15.85 and 15.95 ms, so 4 are in by the tick at 16; the
        // other 6 wait for the one at 32.
        QTest::newRow("ftdi16: a frame across the timer is cut")
            << ftdi16 << Pieces{{10, 15.55}} << Pieces{{4, 16}, {6, 32}};
        // The first character ends at 0.15 ms and the ninth at 0.95, hence 9 at the first tick, 10
        // at the second and the last 6 at the third.
        QTest::newRow("ftdi1: at the millisecond") << ftdi1 << Pieces{{25, 0.05}}
                                                   << Pieces{{9, 1}, {10, 2}, {6, 3}};
    }
    void handed_over()
    {
        QFETCH(Adapter, adapter);
        QFETCH(Pieces, writes);
        QFETCH(Pieces, handed);
        bool in_order = false;
        const Pieces got = play(adapter, writes, &in_order);
        // Checked apart from the pieces, because close_enough compares only counts and moments and
        // would accept swapped bytes.
        QVERIFY(in_order);
        QVERIFY2(close_enough(got, handed), qPrintable(text(got) + " where " + text(handed)));
    }

    // A host's latency delays hand-overs, never before the character has
    // come, and never out of order.
    void jitter_keeps_order_and_never_hands_over_early()
    {
        // Jitter is tried both with hand-over per character and with the latency timer; the fixed
        // seed repeats the same delays on each run.
        for (const Nanos latency : {Nanos{0}, 16 * ms}) {
            const Adapter jittery{.latency = latency, .jitter = 3 * ms, .seed = 7};
            Wire wire;
            Reception r(jittery, 0);
            r.add_wire(&wire);
            QByteArray sent;
            for (int i = 0; i < 200; ++i)
                sent += static_cast<char>(i);
            wire.send(sent, 0, baud);
            QByteArray got;
            Nanos last = 0;
            while (r.next_event() != never) {
                const Nanos now = r.next_event();
                // Equal moments are allowed, a step backwards is not.
                QVERIFY(now >= last);
                last = now;
                r.advance(now);
                // Taken before the check below, which counts this piece too: with 62 bytes handed
                // over in all, now must be at least 6.2 ms.
                const QByteArray piece = r.due(now);
                // Every character handed over by now has ended by now.
                QVERIFY(now >= (got.size() + piece.size()) * 100 * us);
                got += piece;
            }
            QCOMPARE(got, sent);
        }
    }

    void adapters_by_name_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("latency_ms");
        QTest::addColumn<bool>("echo");
        QTest::newRow("uart") << "uart" << true << 0 << false;
        QTest::newRow("ftdi16") << "ftdi16" << true << 16 << false;
        QTest::newRow("ftdi1") << "ftdi1" << true << 1 << false;
        QTest::newRow("echo") << "echo" << true << 0 << true;
        QTest::newRow("ftdi16,echo") << "ftdi16,echo" << true << 16 << true;
        // Names joined by a comma combine, but two that both set the latency are refused.
        QTest::newRow("two ftdi") << "ftdi16,ftdi1" << false << 0 << false;
        QTest::newRow("unknown") << "ftdi8" << false << 0 << false;
        QTest::newRow("empty") << "" << false << 0 << false;
    }
    void adapters_by_name()
    {
        QFETCH(QString, name);
        QFETCH(bool, ok);
        QFETCH(int, latency_ms);
        QFETCH(bool, echo);
        Adapter a;
        QString error;
        QCOMPARE(parse_adapter(name, &a, &error), ok);
        // An error text must be there exactly when the name is refused.
        QCOMPARE(error.isEmpty(), ok);
        // For refused names the latency and echo columns are only fillers, so they aren't
        // compared.
        if (ok) {
            QCOMPARE(a.latency, latency_ms * ms);
            QCOMPARE(a.echo, echo);
        }
    }
};

QTEST_GUILESS_MAIN(TstPacing)
#include "tst_pacing.moc"
