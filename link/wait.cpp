// SPDX-License-Identifier: GPL-3.0-or-later
// The waits of an exchange. None runs an event loop of its own: each arms
// its timers (or its MicroTimer) and returns, and the exchange goes on from
// whichever event loop runs when a notification or a timer ends the wait.
// So several links can each have a wait under way at the same time.

#include "link/link.h"

#include "framing/framing.h"
#include "link/internal.h"

#include <QCoreApplication>
#include <algorithm>
#include <limits>

namespace relvo {

namespace link_internal {

void process_pending_events()
{
    QCoreApplication::processEvents(wait_flags);
}

const void *&innermost_wait()
{
    static thread_local const void *wait = nullptr;
    return wait;
}

} // namespace link_internal

using namespace link_internal;

// ---- the pieces of a wait -------------------------------------------------------------

void Link::set_up_waits()
{
    for (QTimer *t : {&deadline_, &quiet_}) {
        t->setSingleShot(true);
        t->setTimerType(Qt::PreciseTimer);
        connect(t, &QTimer::timeout, this, [this, t] {
            if (waiting_ == Waiting::None)
                return;
            cut_ = t == &deadline_ && waiting_ == Waiting::Reply && got_;
            end_wait();
        });
    }
}

void Link::end_wait()
{
    if (waiting_ == Waiting::Reply)
        wait_ended_.start();
    waiting_ = Waiting::None;
    reception_ = nullptr;
    deadline_.stop();
    quiet_.stop();
    pause_.stop();
    // Not from inside the notification that ended the wait: the port or
    // socket is still emitting it. try_exchange's wait runs it after its
    // pass; else the event loop does.
    if (wait_pass_ && wait_pass_ == innermost_wait() && wait_pass_->in_pass) {
        next_ = std::exchange(then_, nullptr);
        return;
    }
    QMetaObject::invokeMethod(this, [this, then = std::exchange(then_, nullptr)] { proceed(then); },
                              Qt::QueuedConnection);
}

void Link::notified()
{
    if (waiting_ == Waiting::Reply)
        reply_notified();
    else if (waiting_ == Waiting::Guard)
        guard_notified();
}

// A MicroTimer: a QTimer's whole milliseconds would add as much as the
// silence itself (1.75 ms) to it.
void Link::pause_us(qint64 us, Then then)
{
    waiting_ = Waiting::Pause;
    then_ = std::move(then);
    pause_.start(us);
}

void Link::pause_ms(int ms, Then then)
{
    waiting_ = Waiting::Pause;
    then_ = std::move(then);
    deadline_.start(ms);
}

// ---- the wait for a reply -------------------------------------------------------------

void Link::wait_reception(int timeout_ms, int quiet_ms, std::function<Reception()> classify, Then then)
{
    waiting_ = Waiting::Reply;
    quiet_ms_ = quiet_ms;
    reception_ = std::move(classify);
    then_ = std::move(then);
    got_ = false;
    cut_ = false;
    reply_notified();
    if (waiting_ != Waiting::Reply)
        return; // what had come already ends it
    if (timeout_ms > 0 || got_) {
        deadline_.start(std::max(timeout_ms, 0));
        return;
    }
    waiting_ = Waiting::None;
    reception_ = nullptr;
    wait_ended_.start();
    proceed(std::exchange(then_, nullptr));
}

void Link::reply_notified()
{
    if (!lost_.isEmpty())
        return end_wait();
    if (rx_flag != 1)
        return;
    rx_flag = 0;
    got_ = true;
    switch (reception_ ? reception_() : Reception::Other) {
    case Reception::Whole:
        return end_wait();
    case Reception::Partial:
        quiet_.stop();
        return;
    case Reception::Other:
        if (quiet_ms_ > 0)
            quiet_.start(quiet_ms_);
        return;
    }
}

// ---- the silences before a request ----------------------------------------------------

void Link::keep_frame_gap(Then then)
{
    gap_then_ = std::move(then);
    gap_waited_.start();
    frame_gap_step();
}

void Link::frame_gap_step()
{
    // Silent since the last bytes heard and, when the exchange asks for it,
    // since the last wait for a reply ended.
    const bool after_wait = options_.fast && wait_ended_.isValid();
    qint64 silent_us = heard_.isValid() ? heard_.nsecsElapsed() / 1000 : std::numeric_limits<qint64>::max();
    if (after_wait)
        silent_us = std::min(silent_us, wait_ended_.nsecsElapsed() / 1000);
    const qint64 left_us = rtu_gap_us(serial().baud_rate()) - silent_us;
    // A line that never falls silent holds the request back no longer than
    // a reply may take.
    const qint64 longest_us = options_.timeout_ms > 0 ? qint64(options_.timeout_ms) * 1000
                                                      : std::max<qint64>(timeout_com, 1) * 1'000'000;
    if (left_us <= 0 || gap_waited_.nsecsElapsed() / 1000 >= longest_us)
        return proceed(std::exchange(gap_then_, nullptr));
    pause_us(left_us, [this] { frame_gap_step(); });
}

void Link::keep_guard(Then then)
{
    const bool armed = std::exchange(guard_.armed, false);
    const bool socket = com_mode == mode_tcp;
    if (!armed || x_.request.isEmpty() || static_cast<uint8_t>(x_.request[0]) != guard_.slave || guard_.ms <= 0
        || (socket ? !tcp().is_connected() : !serial().is_open()))
        return proceed(then); // (closed: nothing will come, and the exchange fails at once)
    guard_discarded_.clear();
    guard_take();
    // Silent since the timeout, or since the last bytes heard after it.
    const qint64 silent_ms = heard_.isValid() ? std::min(guard_.since.elapsed(), heard_.elapsed())
                                              : guard_.since.elapsed();
    const qint64 left_ms = guard_.ms - silent_ms;
    if (left_ms <= 0) {
        guard_told(false);
        return proceed(then);
    }
    waiting_ = Waiting::Guard;
    then_ = [this, then = std::move(then)] {
        guard_take();
        guard_told(true);
        then();
    };
    quiet_.start(static_cast<int>(left_ms));
    deadline_.start(2 * guard_.ms);
}

void Link::guard_notified()
{
    if (!lost_.isEmpty())
        return end_wait();
    guard_take();
    quiet_.start(guard_.ms);
}

void Link::guard_take()
{
    if (com_mode == mode_tcp)
        guard_discarded_ += std::exchange(rx_, QByteArray());
    else if (serial().is_open())
        guard_discarded_ += serial().read_all();
    rx_flag = 0;
}

void Link::guard_told(bool waited)
{
    const QString wait = QStringLiteral("after a timeout the next request to slave %1 waits for %2 ms of silence")
                             .arg(guard_.slave)
                             .arg(guard_.ms);
    if (!guard_discarded_.isEmpty())
        announce_discarded(guard_discarded_,
                           QStringLiteral("%1 bytes discarded: %2").arg(guard_discarded_.size()).arg(wait));
    else if (waited)
        announce_discarded({}, wait);
    guard_discarded_.clear();
}

} // namespace relvo
