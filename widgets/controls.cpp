// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/controls.h"

#include "util/convert.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>

namespace relvo {

// Builds named Qt controls and turns what is typed into them into values ready to send. The makers
// hand each control to its parent, which then owns it, and set its objectName. The typed readers
// take a box's text, check its range and either return an integer or throw Refused with the text
// to show, so a caller never gets a half-valid value. The show functions go the other way, from a
// value to a control.
QString indexed_name(const QString &name, int index)
{
    return QStringLiteral("%1_%2").arg(name).arg(index);
}

QStringList indexed(const QString &name, int first, int last)
{
    QStringList out;
    // Both ends are included; a first above last gives an empty list.
    for (int i = first; i <= last; ++i)
        out << indexed_name(name, i);
    return out;
}

QLabel *make_label(QWidget *parent, const QString &name, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

QLineEdit *make_field(QWidget *parent, const QString &name, const QString &tooltip, const QString &text)
{
    auto *e = new QLineEdit(text, parent);
    e->setObjectName(name);
    e->setToolTip(tooltip);
    return e;
}

QPushButton *make_button(QWidget *parent, const QString &name, const QString &text, const QString &tooltip)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setToolTip(tooltip);
    return b;
}

QComboBox *make_combo(QWidget *parent, const QString &name, const QStringList &items, const QString &tooltip)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(name);
    c->addItems(items);
    // Adding items to an empty combo box selects the first one, so the selection is cleared after
    // addItems, not before.
    c->setCurrentIndex(-1);
    c->setToolTip(tooltip);
    return c;
}

void show_text(QLineEdit *box, const QString &text)
{
    if (box->text() != text)
        box->setText(text);
}

void show_choice(QComboBox *list, const QString &text)
{
    if (list->currentText() != text)
        list->setCurrentText(text);
}

QCheckBox *make_check(QWidget *parent, const QString &name, const QString &text)
{
    auto *c = new QCheckBox(text, parent);
    c->setObjectName(name);
    return c;
}

QGroupBox *make_group(QWidget *parent, const QString &name, const QString &title)
{
    auto *g = new QGroupBox(title, parent);
    g->setObjectName(name);
    return g;
}

Refused nothing_to_write(const QString &what)
{
    return Refused(QStringLiteral("%1 holds no value: Read the module first or enter one").arg(what));
}

int typed_byte(const QLineEdit *box, const QString &what, const QString &too_big)
{
    const auto v = leading_number(box->text());
    if (!v || *v < 0)
        throw Refused(QStringLiteral("%1 must be a number from 0 to 255").arg(what));
    // The limits are tested before rounding, so 255.4 is refused with too_big and -0.4 by the test
    // above, though both would round into range.
    if (*v > 255)
        throw Refused(too_big);
    return static_cast<int>(std::nearbyint(*v));
}

int typed_int16(const QLineEdit *box, const QString &refusal)
{
    const auto v = leading_number(box->text());
    // Here the rounded value is tested, so 32767.4 passes as 32767 while 32768 is refused.
    if (!v || std::nearbyint(*v) < -32768 || std::nearbyint(*v) > 32767)
        throw Refused(refusal);
    const int n = static_cast<int>(std::nearbyint(*v));
    // Two's complement in 16 bits: -1 becomes 65535 and -32768 becomes 32768, while 0 to 32767
    // stay as they are.
    return n < 0 ? n + 65536 : n;
}

int typed_int16_named(const QLineEdit *box, const QString &what)
{
    if (box->text().trimmed().isEmpty())
        throw nothing_to_write(what);
    return typed_int16(box, QStringLiteral("%1 must be a whole number from -32768 to 32767").arg(what));
}

uint8_t typed_hex_byte(const QLineEdit *box, const QString &refusal)
{
    const QString text = box->text().left(2).toUpper();
    if (text.size() == 2) {
        try {
            // Characters after the second are ignored, so "a5xyz" is read as "A5". A throw from
            // the conversion ends in the same refusal as a text that is too short.
            return hex_to_byte(text);
        } catch (const std::exception &) {
        }
    }
    throw Refused(refusal);
}

} // namespace relvo
