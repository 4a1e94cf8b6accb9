// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Modules that answer at once on an RS-485 line: their drivers fight, and
// the master's UART reads what the line makes of it.

#include <QByteArray>
#include <QtGlobal>
#include <vector>

namespace relvo::sim {

// Time on the line is counted in sixteenths of a bit.
constexpr int ticks_per_bit = 16;
// A character on the line: a start bit, 8 data bits (the lowest first) and
// two stop bits, the 11 bits that the line's timing counts.
constexpr int bits_per_char = 11;
constexpr int ticks_per_char = ticks_per_bit * bits_per_char;
// Several modules that answer one request start their replies this much
// apart (3.5 bits, about a third of a character), as drivers that never
// start quite together.
constexpr int collision_offset_ticks = ticks_per_bit * 7 / 2;

// One driver's bytes on the line from `start` (in ticks).
struct Transmission {
    qint64 start = 0;
    QByteArray bytes;
    qint64 end() const { return start + bytes.size() * ticks_per_char; }
};

// What a UART reads from the line while the transmissions are driven on it:
// the line is 0 wherever one of them drives a 0 (the dominant 0, the AND of
// the bit streams) and 1 elsewhere. The receiver starts a character at a
// falling edge, checks the start bit at its middle, samples the data bits
// at theirs, and reads a character whose stop bit is 0 as 0 (a framing
// error, as a port in raw mode reads it); it then waits for the line to be
// 1 before the next start bit.
QByteArray line_reading(const std::vector<Transmission> &transmissions);

} // namespace relvo::sim
