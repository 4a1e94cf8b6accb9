// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/loop_guard.h"

#include "link/link.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMdiSubWindow>
#include <QTimer>

namespace relvo {

// Counts the actions running on a window and puts off its close until the count is back to zero.
// Each Hold adds one when made and takes it off when destroyed; the last one out calls release,
// which carries out a close that defer_close held back.
void close_window(QWidget *window)
{
    if (auto *frame = qobject_cast<QMdiSubWindow *>(window->parentWidget()))
        frame->close();
    else
        window->close();
}

LoopGuard::LoopGuard(QWidget *window, Link &link) : window_(window), link_(link) {}

LoopGuard::Hold::Hold(QWidget *window, LoopGuard *guard, bool loop) : window_(window), guard_(guard), loop_(loop)
{
    ++guard_->depth_;
    if (loop_)
        ++guard_->loops_;
}

// The source loses its guard pointer, so only the new Hold lowers the counts.
LoopGuard::Hold::Hold(Hold &&other) noexcept
    : window_(other.window_), guard_(std::exchange(other.guard_, nullptr)), loop_(other.loop_)
{
}

LoopGuard::Hold::~Hold()
{
    // A destroyed window took its guard with it.
    if (!guard_ || !window_)
        return;
    if (loop_)
        --guard_->loops_;
    guard_->release();
}

LoopGuard::Hold LoopGuard::hold()
{
    return Hold(window_, this, false);
}

void LoopGuard::release()
{
    if (--depth_ > 0 || !close_pending_)
        return;
    close_pending_ = false;
    // The close runs from the event loop, after the action that held the window has unwound. With
    // the window as context, the call is dropped if the window is destroyed first.
    QTimer::singleShot(0, window_, [w = window_] { close_window(w); });
}

bool LoopGuard::run(const std::function<void()> &pass, const std::function<bool()> &keep_going)
{
    const Hold loop(window_, this, true);
    do {
        pass();
        // The guard is gone with its window, so the local hold is asked before any member or
        // keep_going is used.
        if (!loop.alive())
            return false;
        QCoreApplication::processEvents();
        if (!loop.alive())
            return false;
    } while (keep_going ? keep_going() : link_.stop_flag != 1);
    return true;
}

bool LoopGuard::defer_close(QCloseEvent *event)
{
    if (!busy())
        return false;
    if (looping())
        link_.stop_flag = 1;
    close_pending_ = true;
    event->ignore();
    return true;
}

} // namespace relvo
