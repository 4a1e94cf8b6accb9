// SPDX-License-Identifier: GPL-3.0-or-later
// The waits of an exchange. They never spin: each runs the event loop (user
// input held back) until a notification, a timer or a timerfd ends it.

#include "link/link.h"

#include "framing/framing.h"
#include "link/internal.h"
#include "util/pause.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <limits>
#include <sys/timerfd.h>
#include <unistd.h>

namespace relvo {

namespace link_internal {

void process_pending_events()
{
    QCoreApplication::processEvents(wait_flags);
}

// Woken by a timerfd: a QTimer counts whole milliseconds and the event
// dispatcher rounds its wake-up up to the next one, which would add as much
// as the silence itself (1.75 ms) to it.
void pause_us(qint64 us)
{
    const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0) {
        pause(static_cast<double>(us) / 1e6, wait_flags);
        return;
    }
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(us / 1'000'000);
    when.it_value.tv_nsec = static_cast<long>(us % 1'000'000) * 1000 + 1; // never 0, which disarms
    QEventLoop loop;
    QSocketNotifier expired(fd, QSocketNotifier::Read);
    QObject::connect(&expired, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    if (timerfd_settime(fd, 0, &when, nullptr) == 0)
        loop.exec(wait_flags);
    ::close(fd);
}

} // namespace link_internal

using namespace link_internal;

void Link::wait_reception(int timeout_ms, int quiet_ms, const std::function<bool()> &complete)
{
    QEventLoop loop;
    QTimer deadline;
    QTimer quiet;
    for (QTimer *t : {&deadline, &quiet}) {
        t->setSingleShot(true);
        t->setTimerType(Qt::PreciseTimer);
        QObject::connect(t, &QTimer::timeout, &loop, &QEventLoop::quit);
    }
    bool done = false;
    bool got = false;
    on_rx_ = [&] {
        if (!lost_.isEmpty()) {
            done = true;
            loop.quit();
            return;
        }
        if (rx_flag != 1)
            return;
        rx_flag = 0;
        got = true;
        if (complete && complete()) {
            done = true;
            loop.quit();
        } else if (quiet_ms > 0) {
            quiet.start(quiet_ms);
        }
    };
    on_rx_();
    if (!done && (timeout_ms > 0 || got)) {
        deadline.start(std::max(timeout_ms, 0));
        loop.exec(wait_flags);
    }
    on_rx_ = nullptr;
    wait_ended_.start();
}

void Link::keep_frame_gap()
{
    // Silent since the last bytes heard and, when the exchange asks for it,
    // since the last wait for a reply ended.
    const bool after_wait = options_.fast && wait_ended_.isValid();
    if (!heard_.isValid() && !after_wait)
        return;
    const auto silent_us = [&] {
        qint64 us = heard_.isValid() ? heard_.nsecsElapsed() / 1000 : std::numeric_limits<qint64>::max();
        if (after_wait)
            us = std::min(us, wait_ended_.nsecsElapsed() / 1000);
        return us;
    };
    const qint64 gap_us = rtu_gap_us(serial().baud_rate());
    // A line that never falls silent holds the request back no longer than
    // a reply may take.
    const qint64 longest_us = options_.timeout_ms > 0 ? qint64(options_.timeout_ms) * 1000
                                                      : std::max<qint64>(timeout_com, 1) * 1'000'000;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const qint64 left_us = gap_us - silent_us();
        if (left_us <= 0 || waited.nsecsElapsed() / 1000 >= longest_us)
            return;
        pause_us(left_us);
    }
}

void Link::keep_guard()
{
    if (!std::exchange(guard_.armed, false))
        return;
    if (x_.request.isEmpty() || static_cast<uint8_t>(x_.request[0]) != guard_.slave || guard_.ms <= 0)
        return;
    const bool socket = com_mode == mode_tcp;
    if (socket ? !tcp().is_connected() : !serial().is_open())
        return; // nothing will come, and the exchange fails at once
    QByteArray discarded;
    const auto take = [&] {
        if (socket)
            discarded += std::exchange(rx_, QByteArray());
        else if (serial().is_open())
            discarded += serial().read_all();
        rx_flag = 0;
    };
    take();
    // Silent since the timeout, or since the last bytes heard after it.
    const qint64 silent_ms = heard_.isValid() ? std::min(guard_.since.elapsed(), heard_.elapsed())
                                              : guard_.since.elapsed();
    const qint64 left_ms = guard_.ms - silent_ms;
    if (left_ms > 0) {
        QEventLoop loop;
        QTimer quiet;
        QTimer longest;
        for (QTimer *t : {&quiet, &longest}) {
            t->setSingleShot(true);
            QObject::connect(t, &QTimer::timeout, &loop, &QEventLoop::quit);
        }
        on_rx_ = [&] {
            if (!lost_.isEmpty()) {
                loop.quit();
                return;
            }
            take();
            quiet.start(guard_.ms);
        };
        quiet.start(static_cast<int>(left_ms));
        longest.start(2 * guard_.ms);
        loop.exec(wait_flags);
        on_rx_ = nullptr;
        take();
    }
    const QString wait = QStringLiteral("after a timeout the next request to slave %1 waits for %2 ms of silence")
                             .arg(guard_.slave)
                             .arg(guard_.ms);
    if (!discarded.isEmpty())
        announce_discarded(discarded, QStringLiteral("%1 bytes discarded: %2").arg(discarded.size()).arg(wait));
    else if (left_ms > 0)
        announce_discarded({}, wait);
}

} // namespace relvo
