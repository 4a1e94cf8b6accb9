// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// relvo-cli scan --tcp: the modules behind a gateway, each unit identifier
// asked for its identity over one TCP connection.

#include "cli/options.h"

#include <QTextStream>

namespace relvo::cli {

int run_scan_tcp(const Invocation &inv, QTextStream &out, QTextStream &err);

} // namespace relvo::cli
