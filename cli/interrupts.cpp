// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/interrupts.h"

#include <unistd.h>

namespace relvo::cli {

namespace {

// Carries SIGINT and SIGTERM from the handler to the event loop: on_signal() sets the flag that
// raised() reads and writes a byte, which wakes the notifier and so runs then_. Pipe and flag are
// shared by the whole process, so only one Interrupts may live at a time.
int signal_pipe[2] = {-1, -1};
volatile std::sig_atomic_t signalled = 0;

void on_signal(int)
{
    signalled = 1;
    const char b = 1;
    [[maybe_unused]] const auto n = ::write(signal_pipe[1], &b, 1);
}

} // namespace

Interrupts::Interrupts(std::function<void()> then) : then_(std::move(then))
{
    signalled = 0;
    // Without a pipe the old handlers stay, and the null notifier_ tells the destructor to restore
    // nothing.
    if (::pipe(signal_pipe) != 0)
        return;
    notifier_ = std::make_unique<QSocketNotifier>(signal_pipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
        char b;
        [[maybe_unused]] const auto n = ::read(signal_pipe[0], &b, 1);
        if (then_)
            then_();
    });
    struct sigaction sa = {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, &old_int_);
    sigaction(SIGTERM, &sa, &old_term_);
}

Interrupts::~Interrupts()
{
    if (!notifier_)
        return;
    // The old handlers go back first, so that no signal writes to a closed pipe.
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGTERM, &old_term_, nullptr);
    notifier_.reset();
    ::close(signal_pipe[0]);
    ::close(signal_pipe[1]);
    signal_pipe[0] = signal_pipe[1] = -1;
}

bool Interrupts::raised() const
{
    return signalled != 0;
}

} // namespace relvo::cli
