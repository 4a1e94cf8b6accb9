// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a run of exchanges put on a serial line, and the floor of that run:
// request and reply at 11 bits a character, plus the two silences of 3.5
// characters Modbus RTU keeps around each exchange. A run's time over its
// floor is what the master and the modules added to the wire's own time.

#include "framing/framing.h"
#include "link/traffic.h"

namespace relvo::bench {

struct WireTally : TrafficObserver {
    static constexpr int line_bits = 11;
    qint64 bytes = 0;
    int exchanges = 0;
    void frame(const TrafficFrame &f) override
    {
        bytes += f.wire.size();
        if (f.direction == TrafficFrame::Direction::Request && !f.wire.isEmpty())
            ++exchanges;
    }
    double floor_ms(int baud) const
    {
        return 1000.0 * static_cast<double>(bytes) * line_bits / baud + exchanges * 2 * rtu_gap_us(baud) / 1000.0;
    }
};

} // namespace relvo::bench
