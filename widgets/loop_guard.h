// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Keeps a window safe while one of its actions waits: a polling loop, an
// exchange, a pause. Every action of a window that can wait holds the guard;
// a loop runs through it. While the window is busy a close becomes "stop,
// then close": the close is held back (and a running loop of the window is
// told to stop) and the window closes as soon as its last action is over.
// A loop notices when its window is gone and touches nothing of it after.

#include <QPointer>
#include <QWidget>
#include <functional>

class QCloseEvent;

namespace relvo {

class Link;

class LoopGuard {
public:
    LoopGuard(QWidget *window, Link &link);
    LoopGuard(const LoopGuard &) = delete;
    LoopGuard &operator=(const LoopGuard &) = delete;

    // Counts the window as busy (and, for a loop, looping) for as long as it
    // lives, however the action it holds ends.
    class Hold {
    public:
        Hold(Hold &&other) noexcept;
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;
        ~Hold();
        // False once the window has been destroyed since the hold began.
        bool alive() const { return !window_.isNull(); }

    private:
        friend class LoopGuard;
        Hold(QWidget *window, LoopGuard *guard, bool loop);
        QPointer<QWidget> window_;
        LoopGuard *guard_;
        bool loop_;
    };
    [[nodiscard]] Hold hold();

    bool busy() const { return depth_ > 0; }
    bool looping() const { return loops_ > 0; }

    // Runs pass() and then lets pending events run once, until keep_going()
    // is false at the end of a pass (by default: until stop_flag is 1). A
    // second loop may start inside the first (a second Start): it ends with
    // it. False when the window was destroyed meanwhile: the caller returns
    // at once and touches nothing of the window. A pass that throws ends the
    // loop; the exception goes on to the caller.
    bool run(const std::function<void()> &pass, const std::function<bool()> &keep_going = {});

    // For the window's closeEvent. True when the close was held back: the
    // event is ignored, a loop of this window is stopped, and the window
    // closes when its last action is over.
    bool defer_close(QCloseEvent *event);

private:
    void release();

    QWidget *window_;
    Link &link_;
    int depth_ = 0;
    int loops_ = 0;
    bool close_pending_ = false;
};

// Closes a child window the way its close button does: through the frame
// that holds it in the main window, if there is one.
void close_window(QWidget *window);

} // namespace relvo
