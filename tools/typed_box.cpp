// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/typed_box.h"

#include "util/convert.h"

#include <QLineEdit>
#include <cmath>

namespace relvo {

namespace {

// Turns the text of a line edit into a range-checked number, or throws a Refused whose message
// tells the value's name, its range and what the box held.
Refused refusal(const QLineEdit *box, const QString &what, const QString &range)
{
    const QString text = box->text();
    const QString held = text.trimmed().isEmpty() ? QStringLiteral(": the box is empty")
                                                  : QStringLiteral(", not \"%1\"").arg(quoted(text));
    return Refused(QStringLiteral("%1 must be %2%3").arg(what, range, held));
}

std::optional<double> typed_number(const QLineEdit *box)
{
    // The whole text must be one number: leading_number alone would take 12 from "12abc".
    return is_number(box->text()) ? leading_number(box->text()) : std::nullopt;
}

} // namespace

int whole_number(const QLineEdit *box, const QString &what, int low, int high)
{
    const auto v = typed_number(box);
    // The value is judged, not its spelling: "1e2" passes as 100, "2.5" is refused. The range test
    // keeps the cast below within int.
    if (!v || *v != std::floor(*v) || *v < low || *v > high)
        throw refusal(box, what, QStringLiteral("a whole number from %1 to %2").arg(low).arg(high));
    return static_cast<int>(*v);
}

double number(const QLineEdit *box, const QString &what, double low, double high)
{
    const auto v = typed_number(box);
    if (!v || *v < low || *v > high)
        throw refusal(box, what, QStringLiteral("a number from %1 to %2").arg(low).arg(high));
    return *v;
}

} // namespace relvo
