// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A single-shot timer of microseconds, woken through the event loop by a
// timerfd. A QTimer counts whole milliseconds and the event dispatcher
// rounds its wake-up up to the next one, which adds up to a millisecond to
// a wait as short as a line's silence of 3.5 characters (1.75 ms).

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace relvo {

class MicroTimer : public QObject {
public:
    explicit MicroTimer(std::function<void()> fired, QObject *parent = nullptr);
    ~MicroTimer() override;
    MicroTimer(const MicroTimer &) = delete;
    MicroTimer &operator=(const MicroTimer &) = delete;

    // Fires once, us microseconds from now (at once for 0 or less); a
    // start while it runs starts it again.
    void start(qint64 us);
    void stop();
    bool is_active() const { return active_; }
    // Calls fired once, us microseconds from now, unless context is gone by then.
    static void single_shot(qint64 us, QObject *context, std::function<void()> fired);

private:
    void fire();

    std::function<void()> fired_;
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer fallback_; // whole milliseconds, where no timerfd can be had
    bool active_ = false;
};

} // namespace relvo
