// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SIGINT and SIGTERM for the commands that run until they are ended (log,
// listen) and for those that stop between two exchanges (restore, clone):
// the handler only notes the signal and writes a byte to a pipe, and `then`
// runs from the event loop. The handlers before are put back when it goes.

#include <QSocketNotifier>

#include <csignal>
#include <functional>
#include <memory>

namespace relvo::cli {

class Interrupts {
public:
    explicit Interrupts(std::function<void()> then = {});
    ~Interrupts();
    Interrupts(const Interrupts &) = delete;
    Interrupts &operator=(const Interrupts &) = delete;

    // A signal came since this was made (read at once, the event loop
    // need not have run).
    bool raised() const;

private:
    std::function<void()> then_;
    std::unique_ptr<QSocketNotifier> notifier_;
    struct sigaction old_int_ = {};
    struct sigaction old_term_ = {};
};

} // namespace relvo::cli
