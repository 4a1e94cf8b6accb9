// SPDX-License-Identifier: GPL-3.0-or-later
// bench_scan: how long relvo-cli scan takes over 1-247 on relvo-sim's pty
// with three modules on the bus, quick and by default, and what each finds.
//
//   quick scan at 9600          relvo-cli scan --quick at 9600 (goal 30 s)
//   quick scan at eight rates   the same at 1200 ... 115200 (goal 2 min)
//   default scan at 9600        relvo-cli scan at 9600 (one second a silent
//                               address: about 4 min)
//   found                       the modules of the quick scan at 9600 against
//                               those of the default scan (goal: all)
//
// --skip-default leaves the default scan (and the share) out. --paced runs
// instead the quick scan at 9600 on a line that keeps time (relvo-line),
// behind a UART, an FTDI adapter at 1 ms and one at 16 ms.

#include "support/paced_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>

namespace {

struct Scan {
    double seconds = 0;
    QStringList lines; // of stdout
    bool ok = false;
};

Scan scan(const QString &tty, const QStringList &args)
{
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral(RELVO_CLI_PATH), QStringList{"--port", tty, "scan"} + args);
    const bool finished = p.waitForFinished(60 * 60 * 1000);
    Scan s;
    s.seconds = t.elapsed() / 1000.0;
    s.ok = finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    s.lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    if (!s.ok)
        std::fprintf(stderr, "bench_scan: relvo-cli scan %s failed: %s\n", qPrintable(args.join(u' ')),
                     qPrintable(QString::fromUtf8(p.readAllStandardError())));
    return s;
}

// "17 9600 RTU 531": what a line says of a module, its firmware left out.
QSet<QString> modules(const QStringList &lines)
{
    QSet<QString> m;
    for (const QString &line : lines)
        m.insert(line.section(u'\t', 0, 3));
    return m;
}

const QStringList bus_modules{"--static", "--module", "531@17", "--module", "583@120", "--module", "551@247"};

// The quick scan at 9600 on the paced line, behind each adapter.
int paced_scans()
{
    int status = 0;
    for (const char *adapter : {"uart", "ftdi1", "ftdi16"}) {
        relvo::test::PacedLine line;
        if (!line.start({"--adapter", adapter}) || !line.start_sim(9600, bus_modules)) {
            std::fprintf(stderr, "bench_scan: %s\n", qPrintable(line.error()));
            return 1;
        }
        const Scan quick = scan(line.a(), {"--quick", "--bauds", "9600"});
        const QStringList garbled = quick.lines.filter(QStringLiteral("garbled"));
        std::printf("quick scan 1-247 at 9600 on the paced line, %s: %.1f s%s, %lld modules found, %lld addresses "
                    "with garbled replies\n",
                    adapter, quick.seconds, adapter == QLatin1String("uart") ? " (goal 30 s)" : "",
                    static_cast<long long>(quick.lines.size() - garbled.size()),
                    static_cast<long long>(garbled.size()));
        std::fflush(stdout);
        status = status || !quick.ok || quick.lines.size() != 3;
    }
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"skip-default", "leave the default scan (about 4 min) out"});
    parser.addOption({"paced", "only the quick scan at 9600 on the paced line, behind each adapter"});
    parser.process(app);

    if (parser.isSet("paced"))
        return paced_scans();
    QTemporaryDir dir;
    const QString tty = dir.filePath(QStringLiteral("tty"));
    QProcess sim;
    sim.setProcessChannelMode(QProcess::MergedChannels);
    sim.start(QStringLiteral(RELVO_SIM_PATH), QStringList{"--pty", tty} + bus_modules);
    QByteArray said;
    while (!said.contains("relvo-sim: ready") && sim.waitForReadyRead(10000))
        said += sim.readAll();
    if (!said.contains("relvo-sim: ready")) {
        std::fprintf(stderr, "bench_scan: relvo-sim did not start: %s\n", said.constData());
        return 1;
    }

    int status = 0;
    const Scan quick = scan(tty, {"--quick", "--bauds", "9600"});
    std::printf("quick scan 1-247 at 9600: %.1f s (goal 30 s), %lld modules\n", quick.seconds,
                static_cast<long long>(quick.lines.size()));
    std::fflush(stdout);
    const Scan all = scan(tty, {"--quick", "--bauds", "1200,2400,4800,9600,19200,38400,57600,115200"});
    std::printf("quick scan 1-247 at eight rates: %.1f s (goal 120 s), %lld modules\n", all.seconds,
                static_cast<long long>(all.lines.size()));
    std::fflush(stdout);
    status = quick.ok && all.ok ? 0 : 1;
    if (!parser.isSet("skip-default")) {
        const Scan full = scan(tty, {"--bauds", "9600"});
        const QSet<QString> expected = modules(full.lines);
        const QSet<QString> found = modules(quick.lines) & expected;
        std::printf("default scan 1-247 at 9600: %.1f s, %lld modules\n", full.seconds,
                    static_cast<long long>(full.lines.size()));
        std::printf("found by the quick scan: %lld of %lld (goal all)\n", static_cast<long long>(found.size()),
                    static_cast<long long>(expected.size()));
        status = status || !full.ok || found.size() != expected.size() || expected.size() != 3;
    }
    sim.terminate();
    sim.waitForFinished();
    return status;
}
