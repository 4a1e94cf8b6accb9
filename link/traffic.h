// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a traffic monitor is told of each exchange: the request as it went
// over the wire, then how the exchange ended (the reply as it came, or the
// failure). Nothing is announced while no observer listens.

#include "framing/framer.h"
#include "link/exchange.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace relvo {

struct TrafficFrame {
    enum class Direction : uint8_t { Request, Reply };
    using Result = ExchangeResult;
    Direction direction = Direction::Request;
    int16_t mode = 0;             // com_mode of the exchange
    bool tcp_header = false;      // TCP frames carry the 6-byte header
    QByteArray wire;              // the bytes as they crossed the wire; empty when none did
    QByteArray request;           // the request: slave address, function code, data
    int64_t time_us = 0;          // monotonic clock, microseconds
    int64_t round_trip_us = 0;    // from the request's write to the reply's last byte (or the give-up)
    Result result = Result::Pending;
    QString detail;               // why a reply was refused, or the link's error
    int64_t discarded = 0;        // a Discarded frame: the bytes that went (wire holds the first of them)

    // The framing of the exchange's link kind.
    Framing framing() const;
    // The request of an exchange as it went out, and its end.
    static TrafficFrame request_of(const Exchange &x);
    static TrafficFrame end_of(const Exchange &x);
};

class TrafficObserver {
public:
    virtual ~TrafficObserver() = default;
    virtual void frame(const TrafficFrame &f) = 0;
};

// The monotonic clock of the announcements, in microseconds.
int64_t traffic_clock_us();

} // namespace relvo
