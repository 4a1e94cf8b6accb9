// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the module families share: slowly moving values and inputs, and the
// calibration commands of 40001.

#include "sim/module.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace relvo::sim::parts {

// A value that moves slowly around its centre, differently on each channel.
inline double wave(double centre, double amplitude, int channel, qint64 t_ms)
{
    const double period_s = 40.0 + 7.0 * channel;
    const double phase = 2.0 * std::numbers::pi * (static_cast<double>(t_ms) / 1000.0) / period_s;
    return centre * (1.0 + 0.06 * channel) + amplitude * std::sin(phase + 0.9 * channel);
}

inline uint16_t scaled(double value, int decimals)
{
    double v = std::round(value * std::pow(10.0, decimals));
    v = std::clamp(v, -32768.0, 32767.0);
    return static_cast<uint16_t>(static_cast<int16_t>(v));
}

// A digital input that toggles every half_period_ms, staggered by index.
inline bool square(qint64 t_ms, qint64 half_period_ms, int index)
{
    return ((t_ms / half_period_ms) + index) % 2 == 1;
}


// Calibration commands of 40001: 20 and 30 zero and span every channel,
// 21 + c and 31 + c channel c, 39 takes the "K3" value where a model has one.
struct CalCommand {
    enum Kind { None, Zero, Span, K3 } kind = None;
    int channel = -1; // -1: every channel
};

inline CalCommand calibration_command(uint16_t v)
{
    if (v == 20 || v == 30)
        return {v == 20 ? CalCommand::Zero : CalCommand::Span, -1};
    if (v >= 21 && v <= 28)
        return {CalCommand::Zero, v - 21};
    if (v >= 31 && v <= 38)
        return {CalCommand::Span, v - 31};
    if (v == 39)
        return {CalCommand::K3, -1};
    return {};
}

// 0, or exception 3 for a channel the model does not have (or a K3 command
// on a model without K3).
inline uint8_t refuse_channel(const CalCommand &cmd, int channels, bool has_k3)
{
    if (cmd.kind == CalCommand::K3 && !has_k3)
        return IllegalDataValue;
    if (cmd.channel >= channels)
        return IllegalDataValue;
    return 0;
}

inline QString channel_text(int channel)
{
    return channel < 0 ? QStringLiteral("every channel") : QStringLiteral("channel %1").arg(channel);
}

// Zero and span of one analog input channel, as the module keeps them: Zero
// takes the present input as 0, Span makes the present input (measured from

} // namespace relvo::sim::parts
