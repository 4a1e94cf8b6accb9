// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Building blocks of every window: controls made with their names, and the
// reading of typed values that refuses what cannot be sent.

#include "util/convert.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <stdexcept>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace relvo {

// An input that cannot be sent; its text is shown in a plain message box and
// nothing goes out.
class Refused : public std::runtime_error {
public:
    explicit Refused(const QString &text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

// The objectName of element index of a control array ("Led", 8 -> "Led_8").
QString indexed_name(const QString &name, int index);
// "Led", 4, 7 -> {"Led_4", ..., "Led_7"}
QStringList indexed(const QString &name, int first, int last);

QLabel *make_label(QWidget *parent, const QString &name, const QString &text);
QLineEdit *make_field(QWidget *parent, const QString &name, const QString &tooltip = {},
                      const QString &text = {});
QPushButton *make_button(QWidget *parent, const QString &name, const QString &text,
                         const QString &tooltip = {});
// The list shows no item until one is chosen or set.
QComboBox *make_combo(QWidget *parent, const QString &name, const QStringList &items,
                      const QString &tooltip = {});
QCheckBox *make_check(QWidget *parent, const QString &name, const QString &text);
QGroupBox *make_group(QWidget *parent, const QString &name, const QString &title = {});

// What a read shows: the text is set only when it differs from the one
// shown, as an equal text would be laid out and painted again for nothing
// (a poll shows the same values many times a second) and the cursor or
// selection of someone reading the box would jump.
void show_text(QLineEdit *box, const QString &text);
// The same for the item a list shows.
void show_choice(QComboBox *list, const QString &text);

// The refusal of a write whose box or list holds nothing yet (a page that
// was never read): "<what> holds no value: Read the module first or enter one".
Refused nothing_to_write(const QString &what);

// The byte typed into a box: its leading number rounded, 0 to 255. A text
// without a number or a negative one is refused with "<what> must be a
// number from 0 to 255", more than 255 with too_big.
int typed_byte(const QLineEdit *box, const QString &what, const QString &too_big);
// A whole number from -32768 to 32767 typed into a box, as the 16-bit word
// that carries it (negative values plus 65536); refused with the text given.
int typed_int16(const QLineEdit *box, const QString &refusal);
// The same for a value named what: nothing typed is refused with
// nothing_to_write(what), anything else that is not such a number with
// "<what> must be a whole number from -32768 to 32767".
int typed_int16_named(const QLineEdit *box, const QString &what);
// The byte given by the first two characters of a box read as hexadecimal
// digits (either case); refused with the text given when there are fewer
// than two or one of them is not a hex digit.
uint8_t typed_hex_byte(const QLineEdit *box, const QString &refusal);

} // namespace relvo
