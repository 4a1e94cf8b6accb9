// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/led.h"

#include <lumkey/lumkey.h>
#include <lumkey/lumkit.h>

#include <QWidget>
#include <stdexcept>

namespace relvo {

// Creates the control by its identifier and, if that yields nothing, registers the component and
// tries once more before giving up with an exception.
Lumkey *create_led(QWidget *parent, const QString &objectName)
{
    const QString progid = QStringLiteral("Lumkit.Lumkey");
    QWidget *w = lumkit::create_object(progid, parent);
    if (!w) {
        DllRegisterServer();
        w = lumkit::create_object(progid, parent);
    }
    auto *led = qobject_cast<Lumkey *>(w);
    if (!led) {
        // The object may exist but be of another type; deleting null is harmless.
        delete w;
        throw std::runtime_error("The LED control \"Lumkit.Lumkey\" cannot be created: the Lumkey library is not registered");
    }
    led->setObjectName(objectName);
    return led;
}

} // namespace relvo
