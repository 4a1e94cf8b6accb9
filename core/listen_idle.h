// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the link received on a serial line while no exchange ran (another
// master and its slaves, a late reply, noise), cut into frames by the
// listener's splitter (core/listen_split.h) and named: a row each, with
// its bytes, for the traffic window. The link tells those bytes as they
// come, a read at a time; a frame may span reads, and a read may hold
// several frames.
//
//     IdleBytes idle;
//     for each announcement f:  idle.take(f, baud, out);   // out: rows in order
//     now and then:             idle.idle(now_us, out);    // a frame the silence ended
//
// Every other announcement comes out as it went in, after what was held.

#include "core/listen_split.h"
#include "link/traffic.h"

#include <QByteArray>
#include <memory>
#include <vector>

namespace relvo::core {

class IdleBytes {
public:
    struct Cut {
        TrafficFrame row;  // the row: one frame, or bytes of none, with its meaning
        TrafficFrame told; // the same bytes as the link told them, for a line diagnosis
    };

    // An announcement of the link, on a line at baud (RTU, or ASCII as its
    // mode says; TCP passes as it is).
    void take(const TrafficFrame &f, int baud, std::vector<Cut> &out);
    // Nothing came until now_us: a frame held ends once its silence passed.
    void idle(int64_t now_us, std::vector<Cut> &out);
    // Bytes are held, waiting for the silence that ends their frame.
    bool holding() const { return split_ && split_->due_us() >= 0; }

private:
    void cut(std::vector<Cut> &out);
    QString name(const Piece &p);

    std::unique_ptr<FrameSplitter> split_;
    bool ascii_ = false;
    int baud_ = 0;
    TrafficFrame told_;        // the announcement the held bytes came with
    QByteArray relvo_asked_;   // relvo's last request
    QByteArray other_asked_;   // another master's request awaiting its reply
    int64_t last_us_ = 0;      // the newest row's moment
};

} // namespace relvo::core
