// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// relvo-cli read ADDRESS --every MS: the module's live values a pass every
// MS, as log's CSV rows on standard output (or JSON lines); without
// --every, read's one reading.

#include "cli/options.h"

#include <QCommandLineParser>
#include <QTextStream>
#include <optional>

namespace relvo::cli {

std::optional<QString> read_options(const QCommandLineParser &p, Invocation &inv);
int run_read_any(const Invocation &inv, QTextStream &out, QTextStream &err);

} // namespace relvo::cli
