// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A core that works in steps (begin, then step() while more()) run by a
// program without a window: events run between two steps, so that a Stop,
// a timer or a signal is taken in between. False when the core was
// destroyed meanwhile (nothing of it is touched after).

#include <QCoreApplication>
#include <QPointer>

namespace relvo::core {

template <class Core>
bool run_steps(Core *core)
{
    QPointer<Core> self(core);
    while (core->more()) {
        core->step();
        if (!self)
            return false;
        QCoreApplication::processEvents();
        if (!self)
            return false;
    }
    return true;
}

} // namespace relvo::core
