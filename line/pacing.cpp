// SPDX-License-Identifier: GPL-3.0-or-later
#include "line/pacing.h"

#include <algorithm>
#include <cmath>

namespace relvo::line {

// Works out when each byte of a serial line arrives and when the receiving program gets it.
// Wire::send stamps bytes with the end of their character; Reception::advance takes them from its
// wires in order of arrival, through the adapter's buffer and latency timer; hand_over queues
// them, with jitter, for due to collect. Times are nanoseconds given by the caller, who must call
// advance before due for bytes that have arrived since to be included.
Nanos char_time(int baud)
{
    return baud > 0 ? static_cast<Nanos>(std::llround(bits_per_char * 1e9 / baud)) : 0;
}

void Wire::send(const QByteArray &bytes, Nanos now, int baud)
{
    const double each = baud > 0 ? bits_per_char * 1e9 / baud : 0;
    // A busy line goes on from free_at_, an idle one starts at now. The running time stays a
    // double so that fractions add up instead of being lost: 11 bits at 9600 baud take 1145833.33
    // ns.
    double at = std::max(free_at_, static_cast<double>(now));
    for (char c : bytes) {
        at += each;
        chars_.emplace_back(c, static_cast<Nanos>(std::ceil(at)));
    }
    free_at_ = at;
}

std::pair<char, Nanos> Wire::take()
{
    const auto front = chars_.front();
    chars_.pop_front();
    return front;
}

bool parse_adapter(const QString &text, Adapter *out, QString *error)
{
    Adapter a;
    bool ftdi = false;
    for (const QString &part : text.split(QLatin1Char(','))) {
        if (part == QLatin1String("uart") && !ftdi) {
            continue;
        } else if ((part == QLatin1String("ftdi16") || part == QLatin1String("ftdi1")) && !ftdi) {
            a.latency = (part == QLatin1String("ftdi16") ? 16 : 1) * Nanos{1000000};
            ftdi = true;
        } else if (part == QLatin1String("echo") && !a.echo) {
            a.echo = true;
        } else {
            *error = QStringLiteral("unknown adapter '%1' (uart, ftdi16, ftdi1, echo, or ftdi16,echo)").arg(text);
            return false;
        }
    }
    a.jitter = out->jitter;
    a.seed = out->seed;
    *out = a;
    return true;
}

Reception::Reception(const Adapter &adapter, Nanos start)
    : adapter_(adapter), anchor_(start), last_due_(start), random_(adapter.seed)
{
}

void Reception::advance(Nanos now)
{
    for (;;) {
        Wire *first = nullptr;
        for (Wire *w : wires_) {
            if (!w->empty() && (!first || w->next_at() < first->next_at()))
                first = w;
        }
        const Nanos arrival = first ? first->next_at() : never;
        // The adapter's timer running out before the next character comes
        // hands over what it holds without that character.
        if (flush_at_ <= arrival && flush_at_ <= now) {
            // On a tie the timer goes before the arriving character, which then starts the next
            // buffer.
            hand_over(flush_at_);
            continue;
        }
        if (arrival > now)
            return;
        const auto [c, at] = first->take();
        receive(c, at);
    }
}

void Reception::receive(char c, Nanos at)
{
    if (adapter_.latency == 0) {
        buffer_ += c;
        hand_over(at);
        return;
    }
    if (buffer_.isEmpty())
        flush_at_ = next_tick(at);
    buffer_ += c;
    if (buffer_.size() >= adapter_.packet)
        hand_over(at);
}

Nanos Reception::next_tick(Nanos at) const
{
    // The latency timer runs on from its last restart, whether or not the
    // adapter holds anything.
    const Nanos periods = std::max<Nanos>(1, (at - anchor_ + adapter_.latency - 1) / adapter_.latency);
    // With the anchor at 0 and a latency of 16 ms, a byte at 20 ms is flushed at 32 ms, one at 16
    // ms at once, and one at 0 after a full period.
    return anchor_ + periods * adapter_.latency;
}

void Reception::hand_over(Nanos at)
{
    Nanos when = at;
    if (adapter_.jitter > 0)
        when += std::uniform_int_distribution<Nanos>(0, adapter_.jitter)(random_);
    // Jitter must not reorder bytes: a delivery is never due before the one queued ahead of it.
    when = std::max(when, last_due_);
    last_due_ = when;
    if (!deliveries_.empty() && deliveries_.back().second == when)
        deliveries_.back().first += buffer_;
    else
        deliveries_.emplace_back(buffer_, when);
    buffer_.clear();
    flush_at_ = never;
    // The timer restarts from the hand-over itself, without the jitter, which delays only the
    // program's side.
    if (adapter_.latency > 0)
        anchor_ = at;
}

QByteArray Reception::due(Nanos now)
{
    QByteArray out;
    while (!deliveries_.empty() && deliveries_.front().second <= now) {
        most_late_ = std::max(most_late_, now - deliveries_.front().second);
        out += deliveries_.front().first;
        deliveries_.pop_front();
    }
    return out;
}

Nanos Reception::next_event() const
{
    Nanos next = flush_at_;
    for (const Wire *w : wires_)
        next = std::min(next, w->next_at());
    if (!deliveries_.empty())
        next = std::min(next, deliveries_.front().second);
    return next;
}

std::size_t Reception::held() const
{
    std::size_t n = static_cast<std::size_t>(buffer_.size());
    for (const auto &d : deliveries_)
        n += static_cast<std::size_t>(d.first.size());
    return n;
}

// Bytes still on the wires are kept and arrive later; last_due_ and the timer's anchor stay as
// well.
void Reception::clear()
{
    buffer_.clear();
    flush_at_ = never;
    deliveries_.clear();
}

} // namespace relvo::line
