// SPDX-License-Identifier: GPL-3.0-or-later
// The link's announcements to a traffic monitor, built from the exchange:
// the request as it went over the wire, and how the exchange ended.

#include "link/link.h"

#include <algorithm>
#include <chrono>

namespace relvo {

int64_t traffic_clock_us()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

Framing TrafficFrame::framing() const
{
    return link_framing(mode, tcp_header);
}

TrafficFrame TrafficFrame::request_of(const Exchange &x)
{
    TrafficFrame f;
    f.direction = Direction::Request;
    f.mode = x.mode;
    f.tcp_header = x.tcp_header;
    f.wire = x.sent;
    f.request = x.request;
    f.time_us = x.sent_us;
    return f;
}

TrafficFrame TrafficFrame::end_of(const Exchange &x)
{
    TrafficFrame f;
    f.direction = Direction::Reply;
    f.mode = x.mode;
    f.tcp_header = x.tcp_header;
    f.wire = x.received;
    f.request = x.request;
    f.time_us = x.end_us;
    f.round_trip_us = x.round_trip_us();
    f.result = x.result;
    f.detail = x.detail;
    return f;
}

void Link::add_observer(TrafficObserver *observer)
{
    if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
        observers_.push_back(observer);
}

void Link::remove_observer(TrafficObserver *observer)
{
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void Link::announce_request(const QByteArray &wire)
{
    x_.sent = wire;
    x_.sent_us = traffic_clock_us();
    if (!observers_.empty())
        tell_observers(TrafficFrame::request_of(x_));
}

void Link::announce_end()
{
    if (!observers_.empty())
        tell_observers(TrafficFrame::end_of(x_));
}

void Link::announce_discarded(const QByteArray &bytes, const QString &why, qint64 count)
{
    if (observers_.empty())
        return;
    // The longest Modbus TCP frame: a late reply is shown whole.
    constexpr qsizetype shown = 260;
    TrafficFrame f;
    f.direction = TrafficFrame::Direction::Reply;
    f.mode = com_mode;
    f.tcp_header = com_mode == mode_tcp && view_->trasmetti_testata() == 1;
    f.wire = bytes.left(shown);
    f.discarded = count < 0 ? bytes.size() : count;
    // During an exchange the row goes with its request.
    if (busy_)
        f.request = x_.request;
    f.time_us = traffic_clock_us();
    f.result = ExchangeResult::Discarded;
    f.detail = why;
    tell_observers(f);
}

void Link::tell_observers(const TrafficFrame &f)
{
    // An observer may go away while it is told.
    for (std::size_t i = 0; i < observers_.size(); ++i)
        observers_[i]->frame(f);
}

} // namespace relvo
