// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/guarded.h"

#include "link/message.h"
#include "widgets/controls.h"

namespace relvo {

namespace {

// Both guarded overloads end here, one passing its hold and the other null. Only exceptions
// derived from std::exception become a box and false; others go on to the caller.
bool run(const LoopGuard::Hold *hold, const std::function<void()> &action, Failure shown)
{
    try {
        action();
        return true;
    } catch (const std::exception &e) {
        // The window may have been destroyed while the action waited, so the hold is asked before
        // a modal box opens.
        if (hold && !hold->alive())
            return false;
        const auto *refused = dynamic_cast<const Refused *>(&e);
        if (shown == Failure::Refusal || refused)
            msgbox(QString::fromStdString(e.what()));
        else
            msgbox(QString::fromStdString(e.what()), MsgButtons::Ok, MsgIcon::Critical, trap_title);
        return false;
    }
}

} // namespace

bool guarded(const std::function<void()> &action, Failure shown)
{
    return run(nullptr, action, shown);
}

bool guarded(const LoopGuard::Hold &hold, const std::function<void()> &action, Failure shown)
{
    return run(&hold, action, shown);
}

} // namespace relvo
