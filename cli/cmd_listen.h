// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// relvo-cli listen: a serial line heard without a word (the port opened to
// read only), one line per frame on standard output, and the line's
// diagnosis at the end (--for, Ctrl-C, or the port going away).

#include "cli/options.h"

#include <QTextStream>
#include <optional>

namespace relvo::cli {

// Why the listen command line cannot run (--tcp, a bad --model list or
// --for, an option that only an exchange uses); nothing when it can.
std::optional<QString> listen_refusal(const Invocation &inv);

int run_listen(const Invocation &inv, QTextStream &out, QTextStream &err);

} // namespace relvo::cli
