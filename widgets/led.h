// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every LED of the program is a Lumkey control, created through the
// component runtime by its programmatic identifier.

#include <QString>

class QWidget;
class Lumkey;

namespace relvo {

// Creates a "Lumkit.Lumkey" control named objectName, registering the
// component first if this user has not registered it yet.
Lumkey *create_led(QWidget *parent, const QString &objectName);

} // namespace relvo
