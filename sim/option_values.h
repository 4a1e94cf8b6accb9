// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The values of relvo-sim's options, each read into its part of Options;
// false with the reason when a value cannot be taken.

#include "sim/options.h"

#include <optional>

namespace relvo::sim {

// Largest 587 offset: its block must end inside the 16-bit address range.
constexpr int kMaxOffset = 65535 - 21;

// A whole number: decimal (also negative) or hexadecimal with 0x.
std::optional<long> number(const QString &text);
// HOST:PORT, an IPv4 address and a port (0: any free port).
bool endpoint(const QString &text, Endpoint *out, QString *error);
// MODEL@ADDRESS[:BAUD][:ascii|:rtu][:offset=R]
bool module_spec(const QString &text, ModuleSpec *out, QString *error);
// ADDRESS, or MODEL@ADDRESS for the modules of that model there only; `bad`
// is the error for a bad address.
bool target(const QString &text, Target *out, QString *error, const QString &bad);
// ADDRESS:REGISTER=VALUE, or ADDRESS:COIL=0|1 for a coil.
bool preset_spec(const QString &text, bool coil, PresetSpec *out, QString *error);
// ADDRESS:KIND[:N]
bool fault_spec(const QString &text, FaultSpec *out, QString *error);
// FROM:COIL=TO:INPUT
bool wire_spec(const QString &text, WireSpec *out, QString *error);
// ADDRESS:CHANNEL
bool open_spec(const QString &text, OpenSpec *out, QString *error);
// KIND[,SETTING...], the index-th gateway given.
bool gateway_spec(const QString &text, int index, GatewaySpec *out, QString *error);
// PATH[:BAUD]
bool serial_spec(const QString &text, Options *o, QString *error);
// PORT, or HOST:PORT where HOST is one more address of the first 595.
bool setup_spec(const QString &text, Options *o, QString *error);

} // namespace relvo::sim
