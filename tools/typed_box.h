// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The numbers typed into the boxes of the test tools. A box that does not
// hold one number within its range is refused with a message that names the
// box and the range; nothing is sent.

#include "widgets/controls.h"

class QLineEdit;

namespace relvo {

// The whole number in box (blanks around it allowed; "016" is 16), from low
// to high. Anything else is Refused: "<what> must be a whole number from
// <low> to <high>, not "<text>"".
int whole_number(const QLineEdit *box, const QString &what, int low, int high);

// Any number in box (blanks around it allowed), from low to high; refused
// as above.
double number(const QLineEdit *box, const QString &what, double low, double high);

} // namespace relvo
