// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/analog_out.h"

#include "widgets/controls.h"
#include "util/convert.h"

#include <QLineEdit>
#include <QLocale>
#include <cmath>
#include <optional>

namespace relvo {

namespace {

// Turns typed volts or milliamperes into register counts, and register counts back into text.
// typed_thousandths refuses an empty box first, lets typed_number parse the text in the requested
// way, then scales, rounds and range-checks the result, so a caller gets either a count that fits
// or an exception. The two display functions share only the factor of 1000 with that path.
constexpr int largest = 65535;

std::optional<double> typed_number(const QString &text, TypedNumber how)
{
    QLocale locale;
    if (how == TypedNumber::Locale) {
        // "1,000" in a locale with "." as decimal point is no number, not 1000.
        locale.setNumberOptions(QLocale::RejectGroupSeparator);
        bool ok = false;
        const double v = locale.toDouble(text.trimmed(), &ok);
        return ok ? std::optional<double>(v) : std::nullopt;
    }
    // The page shows its values with the locale's separator; read them back so.
    QString t = text;
    const QString point = locale.decimalPoint();
    // In a comma locale "2,5" becomes "2.5"; a text that already holds a "." stays as typed.
    if (point != u"." && !t.contains(u'.'))
        t.replace(point, QStringLiteral("."));
    return leading_number(t);
}

} // namespace

int typed_thousandths(const QLineEdit *box, const QString &what, TypedNumber how)
{
    const QString text = box->text();
    if (text.trimmed().isEmpty())
        throw nothing_to_write(what);
    const auto v = typed_number(text, how);
    const double count = v ? std::nearbyint(*v * 1000.0) : NAN;
    // The range is tested after rounding: 65.5354 gives 65535 and passes, 65.536 gives 65536 and
    // is refused.
    if (!v || !std::isfinite(count) || count < 0 || count > largest) {
        QLocale locale;
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
        throw Refused(QStringLiteral("%1 \"%2\" cannot be written: it must be a number from %3 to %4")
                          .arg(what, quoted(text), locale.toString(0.0, 'f', 3), locale.toString(largest / 1000.0, 'f', 3)));
    }
    return static_cast<int>(count);
}

QString thousandths_fixed(int16_t count)
{
    return fixed_text(count / 1000.0, 3);
}

QString thousandths_shortest(int16_t count)
{
    return decimal_text(count / 1000.0);
}

} // namespace relvo
