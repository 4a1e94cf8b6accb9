// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// relvo-cli's commands over snapshot files: diff, restore and clone.

#include "cli/options.h"
#include "core/module_config.h"

#include <QTextStream>

namespace relvo::cli {

// A dry run's frames, one line each (function, register, values, what, the
// bytes as this link would send them), or a JSON list.
int print_frames(const Invocation &inv, QTextStream &out, const core::RestorePlan &plan);

int run_diff(const Invocation &inv, QTextStream &out, QTextStream &err);
int run_restore(const Invocation &inv, QTextStream &out, QTextStream &err);
int run_clone(const Invocation &inv, QTextStream &out, QTextStream &err);

} // namespace relvo::cli
