// The link's announcements to a traffic monitor: the request as it went over
// the wire, and how the exchange ended, told from what came back.

#include "framing/framing.h"
#include "link/link.h"

#include <algorithm>
#include <chrono>

namespace relvo {

int64_t traffic_clock_us()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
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
    if (!traced_)
        return;
    sent_ = true;
    sent_us_ = traffic_clock_us();
    TrafficFrame f = traced_frame(TrafficFrame::Direction::Request, wire);
    f.time_us = sent_us_;
    tell_observers(f);
}

TrafficFrame Link::traced_frame(TrafficFrame::Direction direction, const QByteArray &wire) const
{
    TrafficFrame f;
    f.direction = direction;
    f.mode = com_mode;
    f.tcp_header = com_mode == mode_tcp && view_->trasmetti_testata() == 1;
    f.wire = wire;
    f.request = traced_request_;
    return f;
}

void Link::tell_observers(const TrafficFrame &f)
{
    // An observer may go away while it is told.
    for (std::size_t i = 0; i < observers_.size(); ++i)
        observers_[i]->frame(f);
}

void Link::note_reply(const QByteArray &wire)
{
    if (traced_)
        traced_reply_ = wire;
}

TrafficFrame::Result Link::classify_failure(QString *detail) const
{
    using R = TrafficFrame::Result;
    if (!sent_) {
        *detail = !trapped_.isEmpty() ? trapped_ : QStringLiteral("Non connesso al server");
        return R::LinkError;
    }
    if (!lost_.isEmpty()) {
        *detail = lost_;
        return R::LinkError;
    }
    const QByteArray &wire = traced_reply_;
    if (wire.isEmpty())
        return R::Timeout;
    const bool header = com_mode == mode_tcp && view_->trasmetti_testata() == 1;
    QByteArray adu;
    if (com_mode == mode_ascii) {
        if (!ascii_decode(wire, &adu, detail))
            return R::Checksum;
    } else if (header) {
        const int length = wire.size() >= 6 ? static_cast<uint8_t>(wire[4]) * 256 + static_cast<uint8_t>(wire[5]) : -1;
        if (length < 0 || wire.size() < 6 + length) {
            *detail = QStringLiteral("%1 bytes of a reply, not all of it").arg(wire.size());
            return R::Timeout;
        }
        if (wire.size() > 6 + length) {
            *detail = tcp_excess_;
            return R::WrongAnswer;
        }
        adu = wire.mid(6);
    } else {
        if (!rtu_check(wire))
            return R::Checksum;
        adu = wire.left(wire.size() - 2);
    }
    const QByteArray &asked = traced_request_;
    if (adu.size() < 2 || asked.size() < 2) {
        *detail = QStringLiteral("a reply of %1 bytes").arg(adu.size());
        return R::WrongAnswer;
    }
    if (adu[0] != asked[0]) {
        *detail = QStringLiteral("the reply comes from slave %1").arg(static_cast<uint8_t>(adu[0]));
        return R::WrongAnswer;
    }
    if (static_cast<uint8_t>(adu[1]) == (static_cast<uint8_t>(asked[1]) | 0x80))
        return R::Exception;
    if (adu[1] != asked[1]) {
        *detail = QStringLiteral("the reply is of function %1").arg(static_cast<uint8_t>(adu[1]));
        return R::WrongAnswer;
    }
    if (!trapped_.isEmpty()) {
        *detail = trapped_;
        return R::LinkError;
    }
    *detail = reply_shape_error(com_mode == mode_ascii ? 1 : header ? 0 : 2);
    return R::WrongAnswer;
}

void Link::announce_end()
{
    if (!traced_ || observers_.empty())
        return;
    TrafficFrame f = traced_frame(TrafficFrame::Direction::Reply, traced_reply_);
    const int64_t now = traffic_clock_us();
    if (!sent_)
        f.result = classify_failure(&f.detail);
    else if (!wait_reply)
        f.result = TrafficFrame::Result::Sent;
    else if (com_error == 0)
        f.result = TrafficFrame::Result::Ok;
    else
        f.result = classify_failure(&f.detail);
    // A reply is stamped with its last byte, a give-up with its moment.
    const bool arrived = !f.wire.isEmpty() && last_rx_us_ >= sent_us_;
    f.time_us = !sent_ ? now : f.result == TrafficFrame::Result::Sent ? sent_us_ : arrived ? last_rx_us_ : now;
    f.round_trip_us = sent_ ? f.time_us - sent_us_ : 0;
    tell_observers(f);
}

} // namespace relvo
