// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the link's own files share: how a wait runs, and the limits of a
// reception. Not for use outside link/.

#include <QEventLoop>
#include <QtGlobal>

namespace relvo::link_internal {

// The passes of the event loop that wait for an exchange (try_exchange) run
// timers, port and socket notifications and painting; user input stays
// queued until the exchange is over, so a click can neither start a second
// exchange inside this one nor get lost.
constexpr auto wait_flags = QEventLoop::ExcludeUserInputEvents;

// End of an RTU reply in the default mode: this long without a further
// receive notification.
constexpr int rtu_quiet_ms = 50;

// A streaming peer cannot make a reception grow without bound.
constexpr qsizetype max_reception = 4096;

// Runs the events that are due, user input held back.
void process_pending_events();

// The innermost wait of try_exchange on this thread, if any.
const void *&innermost_wait();

} // namespace relvo::link_internal
