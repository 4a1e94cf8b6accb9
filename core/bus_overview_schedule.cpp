// SPDX-License-Identifier: GPL-3.0-or-later
// The bus overview's schedule: passes over the list, each module when it is
// due, waits in the event loop between them.
#include "core/bus_overview.h"

#include "core/stepping.h"
#include "link/link.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <algorithm>

namespace relvo::core {

// ---- the schedule ------------------------------------------------------------------

void BusOverview::begin()
{
    stopped_ = false;
    in_pass_ = false;
    passes_ = 0;
    next_pass_ms_ = clock_.elapsed();
    // A new run tries every module at once; a silent one keeps its count.
    for (ModuleRow &r : rows_)
        r.next_try_ms = 0;
}

bool BusOverview::more() const
{
    return !stopped_ && link_.stop_flag != 1;
}

void BusOverview::stop()
{
    stopped_ = true;
    if (waiting_)
        waiting_->quit();
}

bool BusOverview::due(const ModuleRow &row, qint64 now) const
{
    return row.retry_ms == 0 || now >= row.next_try_ms;
}

bool BusOverview::wait(qint64 ms)
{
    QPointer<BusOverview> self(this);
    QEventLoop loop;
    QEventLoop *outer = std::exchange(waiting_, &loop);
    QTimer::singleShot(static_cast<int>(std::clamp<qint64>(ms, 0, max_wait_ms)), &loop, &QEventLoop::quit);
    loop.exec();
    if (!self)
        return false;
    waiting_ = outer;
    return true;
}

void BusOverview::start_pass(qint64 now)
{
    in_pass_ = true;
    cursor_ = 0;
    pass_asked_ = false;
    pass_start_ms_ = now;
    // A pass on time counts from when it was due, so the period does not
    // drift by the timer's lateness.
    planned_ms_ = period_ms_ > 0 && next_pass_ms_ <= now && now - next_pass_ms_ < period_ms_ ? next_pass_ms_ : now;
    pass_ = Pass{};
    pass_.at = wall_();
    pass_.modules.resize(rows_.size());
}

void BusOverview::finish_pass(qint64 now)
{
    in_pass_ = false;
    for (int i = 0; i < rows_.size() && i < pass_.modules.size(); ++i)
        pass_.modules[i].state = rows_[i].state;
    pass_.took_ms = now - pass_start_ms_;
    pass_.number = ++passes_;
    if (period_ms_ > 0) {
        next_pass_ms_ = std::max(planned_ms_ + period_ms_, now);
    } else if (pass_asked_) {
        next_pass_ms_ = now;
    } else {
        // Every module waits for its next try: so does the next pass.
        qint64 first = now + max_wait_ms;
        for (const ModuleRow &r : rows_)
            first = std::min(first, r.next_try_ms);
        next_pass_ms_ = std::max(first, now);
    }
    emit pass_done(pass_);
}

void BusOverview::step()
{
    if (!more())
        return;
    qint64 now = clock_.elapsed();
    if (!in_pass_) {
        if (rows_.isEmpty() || now < next_pass_ms_) {
            wait(rows_.isEmpty() ? max_wait_ms : next_pass_ms_ - now);
            return;
        }
        start_pass(now);
    }
    while (cursor_ < rows_.size() && !due(rows_[cursor_], now))
        ++cursor_;
    if (cursor_ >= rows_.size()) {
        finish_pass(now);
        return;
    }
    QPointer<BusOverview> self(this);
    switch (read_module(cursor_)) {
    case Read::Gone:
        return;
    case Read::Refused:
        // Another exchange holds the link: this module's turn comes again
        // once it is over.
        wait(10);
        return;
    case Read::Done:
        break;
    }
    if (!self || !in_pass_)
        return;
    ++cursor_;
    now = clock_.elapsed();
    while (cursor_ < rows_.size() && !due(rows_[cursor_], now))
        ++cursor_;
    // The row goes out as soon as the last module of the pass is read.
    if (cursor_ >= rows_.size())
        finish_pass(now);
}

bool BusOverview::run()
{
    begin();
    return run_steps(this);
}

} // namespace relvo::core
