// SPDX-License-Identifier: GPL-3.0-or-later
// relvo-sim: a simulator of the ORVA 770 modules and gateways.

#include "sim/control.h"
#include "sim/options.h"
#include "sim/simulator.h"

#include "relvo_version.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Turns the command line into either a one-shot action (help, version, a power cycle asked of a
// running simulator) or a simulator run under the Qt event loop. In the latter case signals reach
// the loop as bytes: the handler writes to [1], and main() reads from [0].
int signal_pipe[2] = {-1, -1};

// write() is among the few calls allowed in a signal handler. The signal number travels as one
// byte; if the pipe is full, the byte is dropped.
void on_signal(int signal)
{
    const char c = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(signal_pipe[1], &c, 1);
}

// SIGINT and SIGTERM end the event loop, SIGUSR1 power-cycles the modules,
// both through a pipe, so that the work is done from the loop and not inside
// the handler.
bool catch_signals()
{
    // Without O_NONBLOCK the read loop in main() would hang once the pipe is empty, and a full
    // pipe would block the handler.
    if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGUSR1, &sa, nullptr);
    // Writing to a connection the peer has closed then returns an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

// --power-cycle: asks the running simulator at --control.
int send_power_cycle(const relvo::sim::Options &options)
{
    // A power_cycle of 0 sends the command without a number. options.control must be set as well.
    const QString line = *options.power_cycle ? QStringLiteral("power-cycle %1").arg(*options.power_cycle)
                                              : QStringLiteral("power-cycle");
    QString answer;
    QString error;
    if (!relvo::sim::send_control_line(options.control->host, options.control->port, line, &answer, &error)) {
        std::fprintf(stderr, "relvo-sim: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("%s\n", qPrintable(answer));
    return answer.startsWith(QLatin1String("ok")) ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    using relvo::sim::Log;

    relvo::sim::Options options;
    QString error;
    if (!relvo::sim::parse_options(app.arguments().mid(1), &options, &error)) {
        std::fprintf(stderr, "relvo-sim: %s\n", qPrintable(error));
        return 2;
    }
    if (options.help) {
        std::fputs(qPrintable(relvo::sim::usage()), stdout);
        return 0;
    }
    if (options.version) {
        std::puts("relvo-sim " RELVO_VERSION);
        return 0;
    }
    if (options.power_cycle)
        return send_power_cycle(options);
    // Done before the simulator exists: a signal during its start waits in the pipe until the loop
    // runs.
    if (!catch_signals()) {
        std::perror("relvo-sim: pipe");
        return 1;
    }

    int status = 0;
    {
        // The inner block destroys the notifier and the simulator before the pipe they use is
        // closed.
        relvo::sim::Simulator sim(options);
        QSocketNotifier notifier(signal_pipe[0], QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&sim] {
            char c = 0;
            // Reads until the pipe is empty, since one activation can cover several signals.
            while (::read(signal_pipe[0], &c, 1) > 0) {
                if (c == SIGUSR1)
                    sim.power_cycle(0);
                else
                    QCoreApplication::quit();
            }
        });
        if (!sim.start(&error)) {
            std::fprintf(stderr, "relvo-sim: %s\n", qPrintable(error));
            status = 1;
        } else {
            Log::info(QStringLiteral("ready"));
            status = app.exec();
        }
        notifier.setEnabled(false);
    }
    ::close(signal_pipe[0]);
    ::close(signal_pipe[1]);
    return status;
}
