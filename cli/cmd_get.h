// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// relvo-cli get and set: one setting or value by its catalogue name, read
// in engineering form, or written with the pages' write groups and read
// back.

#include "cli/options.h"

#include <QTextStream>
#include <optional>

namespace relvo::cli {

// set's NAME=VALUE arguments, refused before anything else.
std::optional<QString> set_args(const Invocation &inv);

int run_get(const Invocation &inv, QTextStream &out, QTextStream &err);
int run_set(const Invocation &inv, QTextStream &out, QTextStream &err);

} // namespace relvo::cli
