// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/listen_idle.h"

#include "core/listen_conversation.h"
#include "core/listen_meaning.h"
#include "link/link.h"

#include <algorithm>

namespace relvo::core {

using Result = ExchangeResult;
using Dir = TrafficFrame::Direction;

void IdleBytes::take(const TrafficFrame &f, int baud, std::vector<Cut> &out)
{
    const bool serial = f.mode != Link::mode_tcp;
    const bool ascii = f.mode == Link::mode_ascii;
    // Bytes that came while no exchange ran (the link names no request for
    // them), on a serial line: cut, with what came before.
    if (serial && f.result == Result::Discarded && f.request.isEmpty() && !f.wire.isEmpty()) {
        if (!split_ || ascii != ascii_ || baud != baud_) {
            if (split_)
                split_->finish();
            cut(out);
            split_ = std::make_unique<FrameSplitter>(ascii, baud);
            ascii_ = ascii;
            baud_ = baud;
        }
        told_ = f;
        split_->feed(f.wire, f.time_us);
        cut(out);
        return;
    }
    // Anything else ends what was held: it came before.
    if (split_) {
        split_->finish();
        cut(out);
    }
    if (f.direction == Dir::Request)
        relvo_asked_ = f.request;
    last_us_ = std::max(last_us_, f.time_us);
    out.push_back({f, f});
}

void IdleBytes::idle(int64_t now_us, std::vector<Cut> &out)
{
    if (!split_)
        return;
    split_->idle(now_us);
    cut(out);
}

void IdleBytes::cut(std::vector<Cut> &out)
{
    if (!split_)
        return;
    for (const Piece &p : split_->take()) {
        Cut c{told_, told_};
        c.told.wire = c.row.wire = p.raw;
        c.told.discarded = c.row.discarded = p.raw.size();
        c.row.request = p.adu;
        c.row.detail = name(p);
        // Estimated from the bytes' time on the wire, never before the row above.
        c.row.time_us = last_us_ = std::max(last_us_, p.start_us);
        out.push_back(std::move(c));
    }
}

QString IdleBytes::name(const Piece &p)
{
    if (!p.ok())
        return QStringLiteral("not a frame: ") + p.error;
    if (!other_asked_.isEmpty() && answers_in_shape(other_asked_, p.adu)) {
        const QString what = reply_meaning(std::exchange(other_asked_, QByteArray()), p.adu);
        return QStringLiteral("reply to another master: ") + what;
    }
    if (request_shaped(p.adu) && p.adu != relvo_asked_) {
        other_asked_ = p.adu;
        return QStringLiteral("another master's request: ") + request_meaning(p.adu);
    }
    if (!relvo_asked_.isEmpty() && answers_in_shape(relvo_asked_, p.adu))
        return QStringLiteral("late reply: ") + reply_meaning(relvo_asked_, p.adu);
    return stray_meaning(p.adu);
}

} // namespace relvo::core
