// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The requests that read a module and those that write a set of settings or
// run a command, grouped and ordered as the pages send them.

#include "catalogue/values.h"

#include <optional>

namespace relvo::catalogue {

struct PlanOptions {
    // Write the address and the communication word too. They change the
    // module's line at its next power-up, so they go last, and only when
    // asked for.
    bool line_settings = false;
    int offset = 0; // the 587's register offset R
    // The communication word as a module held it: written as it is (with
    // line_settings), not encoded again from the settings.
    std::optional<int> line_word = std::nullopt;
};

struct WritePlan {
    QList<ModbusRequest> requests;
    QStringList held_back;   // address and communication settings left out (line_settings off)
    QStringList not_written; // settings that no page writes (the 521's hysteresis)
};

// The writes that give the module these settings. current holds the
// module's registers as just read (as at offset 0): a write that carries
// more than the settings given (the communication word, the eight channel
// types, a slew-rate register) takes the rest from there, as the page does.
// Refused: an unknown setting, a value that cannot be written, an offset
// the model cannot take, a register the write needs that current lacks.
Result<WritePlan> plan_writes(const Model &m, const Settings &settings, const Registers &current,
                              const PlanOptions &options = {});

// The page's Read: function 4 requests (the 587's at its offset, with the
// counters when with_counters). Refused: an offset the model cannot take.
Result<QList<ModbusRequest>> read_requests(const Model &m, int offset = 0, bool with_counters = false);

// The requests of a command ("sync", "zero.ch3", "clear_latch"); value for
// a command that takes one (the 557's zero and span, the 527's "K3").
Result<QList<ModbusRequest>> plan_command(const Model &m, const QString &name, int offset = 0,
                                          std::optional<double> value = std::nullopt);

// Why an offset cannot be used with the model; nothing when it can.
std::optional<QString> offset_refusal(const Model &m, int offset);

} // namespace relvo::catalogue
