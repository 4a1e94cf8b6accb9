// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// relvo-cli's commands that read one module: identify, read and backup.

#include "cli/options.h"

#include <QTextStream>

namespace relvo::cli {

int run_identify(const Invocation &inv, QTextStream &out, QTextStream &err);
int run_read(const Invocation &inv, QTextStream &out, QTextStream &err);
int run_backup(const Invocation &inv, QTextStream &out, QTextStream &err);

} // namespace relvo::cli
