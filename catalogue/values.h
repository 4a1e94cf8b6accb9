// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// From raw registers to engineering values and back. An engineering value is
// a JSON value: a choice's text, a number, a flag, a name, two hex digits.

#include "catalogue/catalogue.h"

#include <QJsonValue>

namespace relvo::catalogue {

// Register number (as at offset 0) -> value 0..65535, as a read returned them.
using Registers = QMap<int, int>;
// Catalogue name -> engineering value.
using Settings = QMap<QString, QJsonValue>;

// The raw bits of an item (for Text4 the four characters, the first in the
// low byte); a failure names the register that was not read.
Result<quint32> raw_value(const Item &item, const Registers &registers);

// The item's value in engineering form, as the page shows it (choices by
// their text, "code N" for a code without one).
Result<QJsonValue> decode(const Model &m, const Item &item, const Registers &registers);
// Every setting of the model; fails when one of their registers is missing.
Result<Settings> decode_settings(const Model &m, const Registers &registers);

struct LiveValue {
    const Item *item = nullptr;
    QJsonValue value;
    QString unit;
};
// Every live value whose registers were read (a 587 read without counters
// has none of them), scaled and with the unit of the channel's type.
QList<LiveValue> decode_live(const Model &m, const Registers &registers);

// The unit of an item's value: its own, or that of the choice the setting it
// follows shows in settings (with the registers for what settings lack); a
// slew rate's that of its list. A type has none: its unit is that of the
// values that follow it.
QString unit_of(const Model &m, const Item &item, const Settings &settings, const Registers &registers = {});

// The raw bits an engineering value writes, or why it cannot be written:
// a value of the wrong JSON type, outside its range, finer than its step, an
// unknown text. context holds the other settings of the same set, for the
// choices that depend on one (the parity on the protocol, the 551's slew
// rate on its output type).
Result<quint32> encode(const Model &m, const Item &item, const QJsonValue &value, const Settings &context);
// The value as decode would give it back ("10 V" on the 539p reads back as
// "1000 mV", "3c" as "3C"), or why it cannot be written.
Result<QJsonValue> canonical(const Model &m, const Item &item, const QJsonValue &value, const Settings &context);

// How the communication settings are held together: as the page writes
// them (RTU takes 8 data bits and parity "n"), or as a module was read (its
// word may say anything; a backup saves it, a restore writes it as it is).
enum class LineRule { Page, AsRead };

// Checks a set of settings: every name known, every value writable, and the
// communication settings possible together by the rule. complete: every
// setting of the model must be there. Returns the values in canonical form.
Result<Settings> validate_settings(const Model &m, const Settings &settings, bool complete,
                                   LineRule rule = LineRule::Page);

// A value typed on a command line, as the JSON value of its item ("Tc K",
// "-150", "2.5", "on", "0F").
Result<QJsonValue> value_from_text(const Item &item, const QString &text);
// A value as text, with its unit when it has one ("23.45 °C", "Tc K", "on").
QString display_text(const QJsonValue &value, const QString &unit = {});

// The firmware version as the model's page shows it: four characters when
// the last byte passes the page's test, else the four bytes in decimal.
Result<QString> firmware_text(const Model &m, const Registers &registers);

// The registers of a read reply: values[i] is register first + i.
Registers registers_of(const ReadBlock &block, const QList<int> &values);

} // namespace relvo::catalogue
