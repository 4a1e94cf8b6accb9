// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/collision.h"

#include <algorithm>

namespace relvo::sim {

namespace {

// The level one transmission drives at tick t (1 outside it).
bool level_of(const Transmission &tx, qint64 t)
{
    if (t < tx.start || t >= tx.end())
        return true;
    const qint64 bit = (t - tx.start) / ticks_per_bit;
    const int in_char = static_cast<int>(bit % bits_per_char);
    if (in_char == 0)
        return false; // start bit
    if (in_char > 8)
        return true; // stop bits
    const auto byte = static_cast<uint8_t>(tx.bytes[static_cast<qsizetype>(bit / bits_per_char)]);
    // Data bits go out lowest first: in_char 1 is bit 0, in_char 8 is bit 7.
    return (byte >> (in_char - 1)) & 1;
}

} // namespace

QByteArray line_reading(const std::vector<Transmission> &transmissions)
{
    if (transmissions.empty())
        return {};
    // The line is at 1 only while every transmission is at 1, so a 0 from one of them wins.
    const auto level = [&transmissions](qint64 t) {
        return std::all_of(transmissions.begin(), transmissions.end(),
                           [t](const Transmission &tx) { return level_of(tx, t); });
    };
    qint64 begin = transmissions.front().start;
    qint64 end = transmissions.front().end();
    for (const Transmission &tx : transmissions) {
        begin = std::min(begin, tx.start);
        end = std::max(end, tx.end());
    }
    constexpr int half = ticks_per_bit / 2;
    QByteArray out;
    bool before = true; // the line idles at 1
    for (qint64 t = begin; t < end; ++t) {
        const bool now = level(t);
        // A start bit is a fall from 1 that is still at 0 half a bit later; a shorter dip is
        // passed over.
        if (before && !now && !level(t + half)) {
            uint8_t byte = 0;
            for (int i = 0; i < 8; ++i) {
                // Each data bit is sampled at its middle: bit 0 lies 1.5 bit times after the fall,
                // bit 7 8.5.
                if (level(t + ticks_per_bit * (i + 1) + half))
                    byte = static_cast<uint8_t>(byte | (1u << i));
            }
            const qint64 stop = t + ticks_per_bit * 9 + half;
            const bool framed = level(stop);
            // A 0 where the stop bit belongs is a framing error, and the character reads as 0
            // whatever its data bits were.
            out += static_cast<char>(framed ? byte : 0);
            t = stop;
            // After a framing error the line must return to 1 before another start counts, so a
            // line held at 0 gives one zero byte, not a run of them.
            before = framed;
            continue;
        }
        before = now;
    }
    return out;
}

} // namespace relvo::sim
