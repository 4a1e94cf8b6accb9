// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// relvo-cli regs, coils and write: registers and coils as the wire carries
// them, numbered as the pages number them (registers from 40001, coils
// from 1), for the engineer used to a generic Modbus master.

#include "cli/options.h"

#include <QCommandLineParser>
#include <QTextStream>
#include <optional>

namespace relvo::cli {

// The arguments of each, refused before anything else.
std::optional<QString> regs_args(const Invocation &inv);
std::optional<QString> coils_args(const Invocation &inv);
std::optional<QString> write_args(const Invocation &inv);
// Their own options (--input, --discrete, --multiple, --no-readback,
// --every, --count).
std::optional<QString> raw_options(const QCommandLineParser &p, Invocation &inv);

int run_regs(const Invocation &inv, QTextStream &out, QTextStream &err);
int run_coils(const Invocation &inv, QTextStream &out, QTextStream &err);
int run_write(const Invocation &inv, QTextStream &out, QTextStream &err);

} // namespace relvo::cli
