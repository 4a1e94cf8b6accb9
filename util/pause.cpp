// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/pause.h"

#include <QTimer>
#include <algorithm>
#include <cmath>

namespace relvo {

// Waits in a local event loop that a single-shot timer ends; zero, negative and NaN return at
// once, and longer waits stop at 86400 seconds.
void pause(double seconds, QEventLoop::ProcessEventsFlags flags)
{
    if (!(seconds > 0))
        return;
    const double ms = std::ceil(std::min(seconds, 86400.0) * 1000.0);
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(ms), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec(flags);
}

} // namespace relvo
