// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QEventLoop>

namespace relvo {

// Waits the given number of seconds while the event loop keeps running for
// timers, port and socket notifications and painting. User input is held
// back until the wait is over (as during the link's waits), so a click
// cannot start another action inside this one; pass AllEvents to let it
// through. It sleeps in the event loop: no CPU while idle.
//
// A window that waits checks that it still exists afterwards (QPointer):
// a timer or a notification may have closed it meanwhile.
void pause(double seconds, QEventLoop::ProcessEventsFlags flags = QEventLoop::ExcludeUserInputEvents);

} // namespace relvo
