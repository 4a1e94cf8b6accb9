// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/com_ports.h"

namespace relvo {

namespace {

ComAssignment &assignment_hook()
{
    // Built on the first call, so the hook can be installed even while other static objects are
    // still being constructed.
    static ComAssignment hook;
    return hook;
}

} // namespace

void set_com_assignment(ComAssignment assignment)
{
    assignment_hook() = std::move(assignment);
}

QString serial_device_for(int number)
{
    const QString env = qEnvironmentVariable(qPrintable(QStringLiteral("RELVO_COM%1").arg(number)));
    // A variable that is set but empty counts as not set, and the hook is asked next.
    if (!env.isEmpty())
        return env;
    if (const ComAssignment &hook = assignment_hook()) {
        const QString assigned = hook(number);
        if (!assigned.isEmpty())
            return assigned;
    }
    return QStringLiteral("/dev/ttyS%1").arg(number - 1);
}

} // namespace relvo
