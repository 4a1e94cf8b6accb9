// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// relvo-cli backup of an address list (21-26, 3,5,9): each module into a
// folder as AAA-MODEL.json; backup of one address as before.

#include "cli/options.h"

#include <QCommandLineParser>
#include <QTextStream>
#include <optional>

namespace relvo::cli {

// One address, or a list whose -o names an existing folder.
std::optional<QString> backup_args(const Invocation &inv);
std::optional<QString> backup_options(const QCommandLineParser &p, Invocation &inv);
int run_backup_any(const Invocation &inv, QTextStream &out, QTextStream &err);

} // namespace relvo::cli
