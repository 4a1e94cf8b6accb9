#pragma once

#include <QEventLoop>

namespace relvo {

// Waits the given number of seconds while the event loop keeps running
// (timers, port and socket notifications, painting and, unless flags say
// otherwise, user input). It sleeps in the event loop: no CPU while idle.
void pause(double seconds, QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents);

} // namespace relvo
