// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The passes of a command that reads again and again (regs --every,
// read --every): a pass at once, then one every period from the start of
// the one before, until the count is done or SIGINT or SIGTERM ends the
// run after the pass under way. The wait between two passes runs the event
// loop.

#include "cli/options.h"
#include "core/bus_overview.h"

#include <QCommandLineParser>
#include <QJsonObject>
#include <QTextStream>
#include <functional>
#include <optional>

namespace relvo::cli {

// --every MS and --count N read into inv.every_ms and inv.passes; the
// refusal of a period or a count that cannot be, or of --count without
// --every.
std::optional<QString> read_repeat_options(const QCommandLineParser &p, Invocation &inv);

// Runs pass() inv.passes times (0: until interrupted), a pass every
// inv.every_ms. True when a signal ended it.
bool repeat_passes(const Invocation &inv, const std::function<void()> &pass);

// CSV rows on a stream, as a log's file holds them: the header line before
// the first row and again when it changes, each row flushed.
class CsvOut {
public:
    void write(QTextStream &out, const QStringList &header, const QStringList &row);

private:
    QStringList header_;
};

// The passes that took longer than their period: the first said at once on
// standard error with its time, the count at the end.
class Overruns {
public:
    explicit Overruns(int period_ms) : period_ms_(period_ms) {}
    void add(const core::Pass &pass, QTextStream &err);
    void finish(QTextStream &err) const;
    int count() const { return count_; }

private:
    int period_ms_;
    int count_ = 0;
};

// One JSON object on a line of its own.
void print_json_line(QTextStream &out, const QJsonObject &o);

} // namespace relvo::cli
