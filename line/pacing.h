// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The timing of a serial line between two ports, as pure arithmetic on
// moments (nanoseconds of a monotonic clock), with no descriptor in it:
//
//  - a Wire carries one sender's bytes as a UART sends them: each character
//    takes its time (11 bits at the baud rate), characters written together
//    go back to back, and a pause between two writes stays on the line;
//  - a Reception is what one port's program gets of the wires that reach
//    it, through its adapter: a UART hands each character over as its stop
//    bit ends; a USB adapter of the FTDI kind holds them until its latency
//    timer runs out or its packet is full; a host's latency (the jitter)
//    may delay any hand-over, never before the one ahead of it.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace relvo::line {

using Nanos = int64_t;
constexpr Nanos never = std::numeric_limits<Nanos>::max();
constexpr int bits_per_char = 11;

// The time one character takes at baud.
Nanos char_time(int baud);

class Wire {
public:
    // Bytes the sender wrote, read from its port at `now`, at its baud rate:
    // they start when the line is free, at once if it is idle.
    void send(const QByteArray &bytes, Nanos now, int baud);
    bool empty() const { return chars_.empty(); }
    // When the first character not yet taken has been received whole.
    Nanos next_at() const { return chars_.empty() ? never : chars_.front().second; }
    std::pair<char, Nanos> take();
    std::size_t pending() const { return chars_.size(); }
    // When the last character sent so far ends.
    Nanos free_at() const { return static_cast<Nanos>(free_at_); }

private:
    std::deque<std::pair<char, Nanos>> chars_;
    double free_at_ = 0;
};

struct Adapter {
    Nanos latency = 0;  // 0: a UART; else an FTDI adapter's latency timer
    int packet = 62;    // the FTDI adapter's data bytes in one USB packet
    bool echo = false;  // a half-duplex adapter: the port hears what it sends
    Nanos jitter = 0;   // each hand-over up to so much later, at random
    uint32_t seed = 1;
};

// "uart", "ftdi16", "ftdi1", "echo", or an FTDI model and echo with a comma
// ("ftdi16,echo"). False, with the reason, for anything else.
bool parse_adapter(const QString &text, Adapter *out, QString *error);

class Reception {
public:
    explicit Reception(const Adapter &adapter = {}, Nanos start = 0);
    // A wire whose characters reach this port (several with an echo).
    void add_wire(Wire *wire) { wires_.push_back(wire); }
    // Takes every character received by `now` through the adapter.
    void advance(Nanos now);
    // What the program may read by now, in order; taken out.
    QByteArray due(Nanos now);
    // The next moment something happens: a character is whole, the adapter
    // hands over, a hand-over is due. `never` when all is quiet.
    Nanos next_event() const;
    // The most a hand-over came after its moment (the relay's own delay).
    Nanos most_late() const { return most_late_; }
    // The characters not yet handed to the program (held or due).
    std::size_t held() const;
    // Forgets what is held and due (the port was opened anew).
    void clear();

private:
    void receive(char c, Nanos at);
    void hand_over(Nanos at);
    Nanos next_tick(Nanos at) const;

    Adapter adapter_;
    std::vector<Wire *> wires_;
    QByteArray buffer_;       // in the adapter
    Nanos flush_at_ = never;  // when the adapter hands its buffer over
    Nanos anchor_ = 0;        // the adapter's latency timer last restarted
    std::deque<std::pair<QByteArray, Nanos>> deliveries_;
    Nanos last_due_ = 0;
    Nanos most_late_ = 0;
    std::mt19937 random_;
};

} // namespace relvo::line
