// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// relvo-cli log: the bus overview without a window, every pass a row of a
// CSV file, for unattended logging on a machine without a display.

#include "cli/options.h"
#include "core/bus_overview.h"
#include "core/csv_log.h"

#include <QTextStream>
#include <optional>
#include <variant>

namespace relvo::cli {

struct LogPlan {
    QList<core::BusModule> modules; // a module without a model is asked for its name first
    int every_ms = 1000;
    qint64 for_ms = 0;              // 0: until interrupted
    core::CsvLog::Options file;
    bool to_stdout = false;         // -o -: the rows on standard output
    int retry_limit_ms = core::BusOverview::default_retry_limit_ms; // --retry-max
};

// The log's arguments and options (ADDRESS[:MODEL]..., --every, --for,
// --split, -o) as a plan, or why they are refused.
std::variant<LogPlan, QString> log_plan(const Invocation &inv);

int run_log(const Invocation &inv, QTextStream &out, QTextStream &err);

// "10M" -> 10 MiB, "500k", "1G", "65536": a size in bytes; nothing for anything else.
std::optional<qint64> parse_size(const QString &text);

} // namespace relvo::cli
