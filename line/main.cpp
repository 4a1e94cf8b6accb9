// SPDX-License-Identifier: GPL-3.0-or-later
// relvo-line: a serial line that keeps time, between two ptys.

#include "line/relay.h"

#include "relvo_version.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

// Runs a paced serial line between two pseudo-terminals from the command line until a signal ends
// it. parse turns the arguments into a Parsed, whose status tells main either to exit at once or
// to go on with the relay options. main sets up the signals, opens the relay, prints the devices
// and the ready line, and then hands control to Relay::run. The exit code is 0 for help, version
// or a good run, 1 when opening or running fails, and 2 for refused arguments.
const char *const description =
    "A serial line between two pseudo-terminals that keeps the line's time: each\n"
    "direction carries its bytes at the character time of the baud rate set (11\n"
    "bits a character), back to back, with the pauses kept as sent; a byte comes\n"
    "out only once its character has ended. The rate is the one the sending\n"
    "program set on its end, or --baud. End a is the computer's port, behind\n"
    "--adapter: uart (each byte as it ends, the default), ftdi16 or ftdi1 (an FTDI\n"
    "USB adapter with its latency timer at 16 or 1 ms: bytes handed over when the\n"
    "timer runs out or 62 have come), echo (a half-duplex adapter: end a hears what\n"
    "it sends), or an FTDI model and echo (ftdi16,echo).\n"
    "Prints the device of each end, then \"relvo-line: ready\"; runs until SIGTERM\n"
    "or SIGINT.";

// While status is -1, relay holds the complete options; once status is set, relay may be only
// partly filled and main does not use it.
struct Parsed {
    relvo::line::RelayOptions relay;
    int status = -1; // set: exit with it
};

// The limits themselves are allowed, and *out keeps its earlier value when the text is refused.
bool parse_number(const QString &text, double min, double max, double *out)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || v < min || v > max)
        return false;
    *out = v;
    return true;
}

Parsed parse(const QStringList &arguments)
{
    QCommandLineParser p;
    p.setApplicationDescription(QString::fromLatin1(description));
    const QCommandLineOption help({"h", "help"}, "Prints these options and exits.");
    const QCommandLineOption version("version", "Prints the version and exits.");
    const QCommandLineOption link_a("link-a", "Makes <path> a symbolic link to end a's device.", "path");
    const QCommandLineOption link_b("link-b", "Makes <path> a symbolic link to end b's device.", "path");
    const QCommandLineOption baud("baud", "Paces both directions at <rate> (50-1000000), whatever the ends set.",
                                  "rate");
    const QCommandLineOption adapter("adapter", "End a's adapter: uart, ftdi16, ftdi1, echo, ftdi16,echo ...",
                                     "model", "uart");
    const QCommandLineOption jitter("jitter", "Each hand-over to a program up to <ms> later, at random (0-1000).",
                                    "ms", "0");
    const QCommandLineOption seed("seed", "The jitter's random sequence (a number).", "n", "1");
    p.addOptions({help, version, link_a, link_b, baud, adapter, jitter, seed});
    Parsed out;
    // Returns a copy of out with status 2, so each check below can refuse in a single return
    // statement.
    const auto refuse = [&out](const QString &why) {
        std::fprintf(stderr, "relvo-line: %s (relvo-line --help lists the options)\n", qPrintable(why));
        out.status = 2;
        return out;
    };
    // parse, unlike QCommandLineParser::process, does not end the program on an error, which
    // leaves the message and the exit code to refuse.
    if (!p.parse(arguments))
        return refuse(p.errorText());
    if (!p.positionalArguments().isEmpty())
        return refuse(QStringLiteral("unexpected argument '%1'").arg(p.positionalArguments().first()));
    // Help and version are answered before the option values are checked, so --help with a bad
    // --baud still prints the help.
    if (p.isSet(help)) {
        std::fputs(qPrintable(p.helpText()), stdout);
        out.status = 0;
        return out;
    }
    if (p.isSet(version)) {
        std::puts("relvo-line " RELVO_VERSION);
        out.status = 0;
        return out;
    }
    out.relay.links = {p.value(link_a), p.value(link_b)};
    double v = 0;
    // --baud has no default value to parse, unlike --jitter, --seed and --adapter; when it is not
    // given, relay.baud stays as it was initialised.
    if (p.isSet(baud)) {
        if (!parse_number(p.value(baud), 50, 1000000, &v))
            return refuse(QStringLiteral("bad baud rate '%1'").arg(p.value(baud)));
        out.relay.baud = static_cast<int>(v);
    }
    if (!parse_number(p.value(jitter), 0, 1000, &v))
        return refuse(QStringLiteral("bad jitter '%1'").arg(p.value(jitter)));
    // Milliseconds become nanoseconds, fractions included: 2.5 gives 2500000.
    out.relay.adapter.jitter = static_cast<relvo::line::Nanos>(v * 1e6);
    // The upper limit is the largest uint32_t, so the cast below cannot overflow.
    if (!parse_number(p.value(seed), 0, 4294967295.0, &v))
        return refuse(QStringLiteral("bad seed '%1'").arg(p.value(seed)));
    out.relay.adapter.seed = static_cast<uint32_t>(v);
    QString error;
    // The jitter and seed set above survive this call, because parse_adapter carries them over
    // into the adapter it builds.
    if (!relvo::line::parse_adapter(p.value(adapter), &out.relay.adapter, &error))
        return refuse(error);
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const Parsed parsed = parse(app.arguments());
    if (parsed.status >= 0)
        return parsed.status;

    // The signals that end the line are read in its loop.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    // The signals must be blocked for signalfd to receive them; otherwise their default action
    // would end the process before the summary is printed.
    sigprocmask(SIG_BLOCK, &ending, nullptr);
    const int signal_fd = signalfd(-1, &ending, SFD_CLOEXEC | SFD_NONBLOCK);
    // Writing to a pipe whose reader has gone now fails with an error instead of killing the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    relvo::line::Relay relay(parsed.relay);
    QString error;
    if (signal_fd < 0 || !relay.open(&error)) {
        std::fprintf(stderr, "relvo-line: %s\n", signal_fd < 0 ? "cannot read signals" : qPrintable(error));
        return 1;
    }
    for (int end = 0; end < 2; ++end) {
        const QString &link = parsed.relay.links[end];
        std::printf("relvo-line: %c %s%s\n", "ab"[end], qPrintable(relay.device(end)),
                    link.isEmpty() ? "" : qPrintable(QStringLiteral(" <- ") + link));
    }
    if (!relvo::line::Relay::keep_time())
        std::printf("relvo-line: not allowed to run before ordinary processes: on a busy machine the line may be late\n");
    std::printf("relvo-line: ready\n");
    // Standard output to a pipe is buffered in blocks, so without the flush a program waiting for
    // the ready line might not see it while the relay runs.
    std::fflush(stdout);
    const bool ok = relay.run(signal_fd, &error);
    relvo::line::Relay::keep_time_no_more();
    if (!ok)
        std::fprintf(stderr, "relvo-line: %s\n", qPrintable(error));
    std::printf("%s\n", qPrintable(relay.summary()));
    ::close(signal_fd);
    return ok ? 0 : 1;
}
