// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Serial adapters as the system lists them, for tests that make them appear,
// move and disappear (core/serial_devices.h).

#include "core/serial_devices.h"

#include <QMetaType>

Q_DECLARE_METATYPE(QList<relvo::core::SerialDevice>)

namespace relvo::test {

// An FTDI adapter as udev names it: its device now, its by-id link for good.
inline core::SerialDevice ftdi(const QString &device, const QString &serial)
{
    return {device, QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_%1-if00-port0").arg(serial),
            QStringLiteral("FT232R USB UART"), QStringLiteral("FTDI"), serial};
}

} // namespace relvo::test
