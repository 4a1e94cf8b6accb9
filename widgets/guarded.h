// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one way an action of a window shows what it throws: run the action,
// and turn a failure into its message box.

#include "widgets/loop_guard.h"

#include <functional>

namespace relvo {

// How the failures of an action are shown.
enum class Failure {
    Refusal, // whatever it throws is input that cannot be sent: its text in a plain box
    Trap,    // a Refused so; anything else in the critical "RELVO" box (the Read trap)
};

// Runs action; true when it returned. When it throws, the failure is shown
// as shown says and false is returned.
bool guarded(const std::function<void()> &action, Failure shown = Failure::Refusal);
// The same for an action of a held window: when the window was destroyed
// meanwhile, nothing is shown.
bool guarded(const LoopGuard::Hold &hold, const std::function<void()> &action, Failure shown = Failure::Refusal);

} // namespace relvo
