// relvo-sim: a simulator of the ORVA 770 modules and gateways.

#include "sim/options.h"
#include "sim/simulator.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

int signal_pipe[2] = {-1, -1};

void on_signal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(signal_pipe[1], &c, 1);
}

// SIGINT and SIGTERM end the event loop through a pipe, so that everything
// is torn down from the loop and not inside the handler.
bool catch_signals()
{
    if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    return true;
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
    if (!catch_signals()) {
        std::perror("relvo-sim: pipe");
        return 1;
    }
    QSocketNotifier quit(signal_pipe[0], QSocketNotifier::Read);
    QObject::connect(&quit, &QSocketNotifier::activated, &app, [] {
        char c = 0;
        while (::read(signal_pipe[0], &c, 1) > 0) {
        }
        QCoreApplication::quit();
    });

    int status = 0;
    {
        relvo::sim::Simulator sim(options);
        if (!sim.start(&error)) {
            std::fprintf(stderr, "relvo-sim: %s\n", qPrintable(error));
            status = 1;
        } else {
            Log::info(QStringLiteral("ready"));
            status = app.exec();
        }
    }
    quit.setEnabled(false);
    ::close(signal_pipe[0]);
    ::close(signal_pipe[1]);
    return status;
}
