// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// relvo-cli's command line: the link options (as the communication window
// offers them), the command and its arguments, the common options. Parsed
// with QCommandLineParser; options may stand before or after the command.
// A command line that cannot be run is refused with the reason, before
// anything is opened or written.

#include "cli/cmd_loopcheck.h"
#include "cli/cmd_report.h"
#include "cli/cmd_scan.h"
#include "cli/cmd_serve.h"
#include "cli/cmd_site.h"
#include "cli/link_port.h"

#include <QStringList>
#include <optional>
#include <variant>

namespace relvo::catalogue {
struct Model;
}

namespace relvo::cli {

struct Invocation {
    QString command;
    QStringList args;
    LinkOptions link;
    bool link_given = false; // --port or --tcp
    const catalogue::Model *model = nullptr; // --model
    int offset = 0;
    bool offset_given = false;
    bool json = false;
    QString output;          // -o FILE
    bool dry_run = false;
    bool with_address = false;
    bool with_name = false;
    ScanArgs scan;           // scan's own options
    QString duration;        // --for DURATION, as given
    QStringList models;      // listen: --model ADDRESS:MODEL, as given
    QString every;           // log: --every MS, --split daily|SIZE, as given (--for as duration)
    QString split;
    bool append = false;     // log: --append
    SiteArgs site;           // adopt, check, commission
    LoopArgs loop;           // loopcheck
    ReportArgs report;       // report
    bool input = false;       // regs: --input
    bool discrete = false;    // coils: --discrete
    bool multiple = false;    // write: --multiple
    bool no_readback = false; // write: --no-readback
    int every_ms = -1;        // regs, read: --every MS, once read (-1: not given)
    int passes = 0;           // regs, read: --count N (0: until interrupted)
    QStringList ignore;       // diff: --ignore NAME,... (the settings left out)
    bool strict = false;      // clone: --strict, a module skipped fails the run
    QString retry_max;        // log: --retry-max SECONDS, as given
    bool scan_csv = false;    // scan: --csv
    ServeArgs serve;         // serve
};

// What the command line asks for instead of a run.
struct Usage {
    QString message; // empty with --help or --version
    bool help = false;
    bool version = false;
};

std::variant<Invocation, Usage> parse_command_line(const QStringList &arguments);

// The whole of --help, which reads as a manual page.
QString help_text();

// "6s", "10m", "2h" or a bare number of seconds, as milliseconds; nothing
// for anything else or a duration of 0.
std::optional<qint64> parse_duration(const QString &text);

// diff's second argument names a module (an address) rather than a file.
bool diff_with_module(const QString &second);

// The n of a --port COMn (any case, "COM3", "com 3"), 1 to 12.
std::optional<int> com_number(const QString &text);

// The device of a --port: COMn means what relvo's "COM n" means
// (RELVO_COM<n>, else the device assigned to it, else /dev/ttyS<n-1>);
// anything else is a device path, a /dev/serial/by-id link among them.
QString resolve_port(const QString &text);

} // namespace relvo::cli
