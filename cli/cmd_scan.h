// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// relvo-cli scan: the search window's serial scan without the window. One
// line per module found (address, baud rate, mode, model, name, firmware,
// tab-separated) and per suspected conflict (address, baud rate, mode, the
// conflict's text), or --json's list of objects; messages on stderr.

#include <QList>
#include <QString>
#include <QTextStream>
#include <optional>

class QCommandLineParser;

namespace relvo::cli {

struct Invocation;
struct LinkOptions;

// What scan's own options ask for.
struct ScanArgs {
    int from = 1;
    int to = 247;
    QList<int> bauds; // empty: the link's --baud
    bool quick = false;
    int turnaround_ms = 50; // --quick's allowance for the modules' turnaround
};

// Reads scan's own options (--from, --to, --bauds, --quick, --turnaround) into args; the refusal when the command line cannot be run
// (a scan needs a serial link).
std::optional<QString> parse_scan_options(const QCommandLineParser &p, const LinkOptions &link, ScanArgs *args);

int run_scan(const Invocation &inv, QTextStream &out, QTextStream &err);

} // namespace relvo::cli
