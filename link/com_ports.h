// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What "COM n" means on Linux. The link knows the environment and the
// serial driver's own names; the device a user has assigned to a port is
// remembered above the link (core/serial_devices.h), which installs a hook
// here so that every Open of "COM n" - the communication window's, the bus
// search's - sees it.

#include <QString>
#include <functional>

namespace relvo {

// The device assigned to "COM n", or an empty string when none is. A device
// that is assigned but not plugged in is still named (its stable path), so
// that an Open fails on it rather than on another port.
using ComAssignment = std::function<QString(int number)>;

// Installs the hook (an empty function removes it).
void set_com_assignment(ComAssignment assignment);

// "COM n": the device in the environment variable RELVO_COM<n> when it is
// set, else the device assigned to it, else /dev/ttyS<n-1>.
QString serial_device_for(int number);

} // namespace relvo
