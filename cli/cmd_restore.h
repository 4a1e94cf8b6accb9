// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// relvo-cli's commands over snapshot files: diff, restore and clone.

#include "cli/options.h"

#include <QTextStream>

namespace relvo::cli {

int run_diff(const Invocation &inv, QTextStream &out, QTextStream &err);
int run_restore(const Invocation &inv, QTextStream &out, QTextStream &err);
int run_clone(const Invocation &inv, QTextStream &out, QTextStream &err);

} // namespace relvo::cli
