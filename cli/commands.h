// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The commands of relvo-cli. Data goes to out, messages and progress to err;
// the return value is the exit status (0 done, 1 a module failed, differed or
// was refused).

#include "cli/options.h"

#include <QTextStream>

namespace relvo::cli {

// The command the invocation names, by the command table.
int run_command(const Invocation &inv, QTextStream &out, QTextStream &err);
// The serial devices present and what each COMn opens.
int run_ports(const Invocation &inv, QTextStream &out, QTextStream &err);

} // namespace relvo::cli
