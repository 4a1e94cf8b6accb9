// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/micro_timer.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <sys/timerfd.h>
#include <unistd.h>

namespace relvo {

// Runs a callback once after a delay in microseconds, from a timerfd watched by a socket notifier,
// or from a QTimer when the timerfd cannot be made or set. Both paths end in fire(), where active_
// allows at most one call per start().
MicroTimer::MicroTimer(std::function<void()> fired, QObject *parent) : QObject(parent), fired_(std::move(fired))
{
    fallback_.setSingleShot(true);
    fallback_.setTimerType(Qt::PreciseTimer);
    connect(&fallback_, &QTimer::timeout, this, [this] { fire(); });
    fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ < 0)
        return;
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        uint64_t expired = 0;
        (void)!::read(fd_, &expired, sizeof expired);
        if (expired > 0)
            fire();
    });
}

MicroTimer::~MicroTimer()
{
    // The notifier must go before the descriptor it watches is closed.
    notifier_.reset();
    if (fd_ >= 0)
        ::close(fd_);
}

void MicroTimer::start(qint64 us)
{
    us = std::max<qint64>(us, 0);
    active_ = true;
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(us / 1'000'000);
    when.it_value.tv_nsec = static_cast<long>(us % 1'000'000) * 1000 + 1; // never 0, which disarms
    // Rounds up so that the fallback is not set too short: 1750 us becomes 2 ms.
    if (fd_ < 0 || timerfd_settime(fd_, 0, &when, nullptr) != 0)
        fallback_.start(static_cast<int>((us + 999) / 1000));
}

void MicroTimer::stop()
{
    if (!std::exchange(active_, false))
        return;
    fallback_.stop();
    if (fd_ >= 0) {
        const itimerspec off{};
        timerfd_settime(fd_, 0, &off, nullptr);
        uint64_t expired = 0;
        (void)!::read(fd_, &expired, sizeof expired);
    }
}

void MicroTimer::single_shot(qint64 us, QObject *context, std::function<void()> fired)
{
    auto *timer = new MicroTimer({}, context);
    // Set after construction because the callback needs the timer's own pointer. deleteLater
    // leaves the timer alive while its callback runs.
    timer->fired_ = [timer, fired = std::move(fired)] {
        timer->deleteLater();
        fired();
    };
    timer->start(us);
}

void MicroTimer::fire()
{
    // Cleared before the callback, which may therefore call start() again.
    if (!std::exchange(active_, false))
        return;
    fired_();
}

} // namespace relvo
