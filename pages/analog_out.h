// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Values of the analog output modules: volts or milliamperes that travel as
// thousandths in a 16-bit register. A write sends the value × 1000, which must
// fit 0 to 65535; a read shows the register as a signed number.

#include <QString>
#include <cstdint>

class QLineEdit;

namespace relvo {

// How a typed value is read.
enum class TypedNumber {
    Leading, // the text's leading number, "." (or the locale's separator) as decimal point
    Locale,  // the whole text as a number in the locale's format
};

// The register value of the number typed into box: × 1000, rounded to the
// nearest whole number (halves to even). An empty box is refused with
// nothing_to_write(what); a text that is not a number, or a value outside
// 0 to 65.535, with a message that quotes it and gives the range.
int typed_thousandths(const QLineEdit *box, const QString &what, TypedNumber how);

// A register read as thousandths, shown with the locale's decimal separator:
// fixed with three decimals ("-1.000") or in its shortest form ("2.5").
QString thousandths_fixed(int16_t count);
QString thousandths_shortest(int16_t count);

} // namespace relvo
