// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/values.h"

#include "framing/identity.h"
#include "util/convert.h"

#include <QJsonValue>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <charconv>
#include <cstring>

namespace relvo::catalogue {

namespace {

// Converts between raw registers and settings in engineering form, in both directions. Reading
// goes through raw_value, which gathers an item's bits, and from_raw, which gives them meaning;
// writing goes through encode, which checks a value and returns its bits. canonical joins the two
// by encoding a value and reading it back, and validate_settings applies that to a whole set. Some
// choice items take their list from another setting, so selector_code has to find that setting's
// code before the texts can be looked up. Failures come back as a sentence in a Result, not as
// exceptions.
QString prefix(const Model &m, const Item &item)
{
    return QStringLiteral("%1 %2: ").arg(m.name, item.name);
}

QString quoted(const QString &s)
{
    return QStringLiteral("\"%1\"").arg(s);
}

// A number as JSON shows it: whole numbers without a fraction.
QString number_text(double v)
{
    // Below 1e15 a whole double is exact and fits a qint64, so 9600.0 can be shown as 9600.
    if (v == std::floor(v) && std::fabs(v) < 1e15)
        return QString::number(static_cast<qint64>(v));
    return QString::number(v, 'f', QLocale::FloatingPointShortest);
}

QString json_text(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::String:
        return quoted(v.toString());
    case QJsonValue::Double:
        return number_text(v.toDouble());
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Undefined:
        return QStringLiteral("nothing");
    default:
        return QStringLiteral("a JSON %1").arg(v.isArray() ? QStringLiteral("array") : QStringLiteral("object"));
    }
}

Result<int> register_value(const Registers &registers, int reg)
{
    // An absent register and one holding more than 16 bits get different messages, because another
    // read can cure the first.
    const auto it = registers.find(reg);
    if (it == registers.end())
        return failure(QStringLiteral("register %1 was not read").arg(reg));
    if (*it < 0 || *it > 0xFFFF)
        return failure(QStringLiteral("register %1 holds %2, which is not a 16-bit value").arg(reg).arg(*it));
    return *it;
}

// "code 9": a code that has no text.
std::optional<int> code_form(const QString &text)
{
    // Five digits fit an int; whether the code fits the item's field is tested in encode.
    static const QRegularExpression form(QStringLiteral("^code (\\d{1,5})$"));
    const auto match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toInt();
}

QString code_text(int code)
{
    // Must stay the exact inverse of code_form. That lets a code without a text be read, stored
    // and written back.
    return QStringLiteral("code %1").arg(code);
}

// The choice a Read shows for a code.
const Choice *shown_choice(const Enumeration *e, int code)
{
    // A null list finds nothing, so callers need not test for one. If a code occurs twice, the
    // first entry that is not write-only is taken.
    if (!e)
        return nullptr;
    for (const Choice &c : e->choices)
        if (c.code == code && c.use != Choice::WriteOnly)
            return &c;
    return nullptr;
}

// The choice a text writes.
const Choice *written_choice(const Enumeration *e, const QString &text)
{
    if (!e)
        return nullptr;
    // The mirror of shown_choice: read-only entries are passed over, and the first matching text
    // decides the code.
    for (const Choice &c : e->choices)
        if (c.text == text && c.use != Choice::ReadOnly)
            return &c;
    return nullptr;
}

const Enumeration *enumeration_for(const Item &item, std::optional<int> selector_code)
{
    // An item with a fixed list ignores the selector. For the others an unknown selector gives no
    // list, which from_raw shows as a bare code and encode refuses unless the value is itself in
    // code form.
    if (item.choices_from.isEmpty())
        return item.choices;
    if (!selector_code)
        return nullptr;
    for (const auto &[code, e] : item.choices_by_code)
        if (code == *selector_code)
            return e;
    return nullptr;
}

// The code of the setting that selects an item's enumeration, from the
// settings given or else from the registers.
std::optional<int> selector_code(const Model &m, const Item &item, const Settings *settings, const Registers *registers)
{
    if (item.choices_from.isEmpty())
        return std::nullopt;
    const Item *selector = m.setting(item.choices_from);
    if (!selector)
        return std::nullopt;
    // A given setting outranks the registers. If its value cannot be encoded the result is empty,
    // without falling back on what the module holds.
    if (settings && settings->contains(selector->name)) {
        // The empty context means that a selector cannot itself depend on a further setting.
        const auto code = encode(m, *selector, settings->value(selector->name), {});
        return code ? std::optional<int>(static_cast<int>(*code)) : std::nullopt;
    }
    if (registers) {
        const auto raw = raw_value(*selector, *registers);
        if (raw)
            return static_cast<int>(*raw);
    }
    return std::nullopt;
}

int field_max(const Item &item)
{
    // A field 4 bits wide holds at most 15.
    return (1 << item.fields.first().width) - 1;
}

double signed_raw(const Item &item, quint32 raw)
{
    // Sign applies to full 16-bit fields: 0xFFF6 is -10 when signed and 65526 otherwise. Narrower
    // fields stay unsigned.
    if (item.is_signed && item.fields.first().width == 16)
        return static_cast<int16_t>(static_cast<uint16_t>(raw));
    return raw;
}

QJsonValue number_value(double v, int decimals)
{
    if (decimals == 0)
        return QJsonValue(static_cast<qint64>(v));
    // The shortest decimal of raw / 10^decimals, as the page shows it.
    return QJsonValue(QString::number(v / std::pow(10.0, decimals), 'f', decimals).toDouble());
}

// The engineering value of an item's raw bits.
QJsonValue from_raw(const Model &m, const Item &item, quint32 raw, std::optional<int> selector)
{
    switch (item.kind) {
    case Kind::Choice: {
        // A code without a text to show becomes "code 9" or the like instead of an error, so an
        // unknown value does not stop the whole read.
        const Choice *c = shown_choice(enumeration_for(item, selector), static_cast<int>(raw));
        return c ? c->text : code_text(static_cast<int>(raw));
    }
    case Kind::Number:
        return number_value(signed_raw(item, raw), item.decimals);
    case Kind::Flag:
        return raw != 0;
    case Kind::Text4: {
        Identity id;
        // The first character is in the lowest byte, matching the order in which encode builds the
        // text.
        for (int k = 0; k < 4; ++k)
            id.name[k] = static_cast<uint8_t>(raw >> (8 * k));
        return id.name_text();
    }
    case Kind::HexByte:
        return QStringLiteral("%1").arg(raw, 2, 16, QChar(u'0')).toUpper();
    case Kind::Float32: {
        float f = 0;
        const quint32 bits = raw;
        std::memcpy(&f, &bits, sizeof f);
        // JSON has no infinity or NaN, so these become null, which display_text shows as "-".
        if (!std::isfinite(f))
            return QJsonValue();
        // The double nearest the shortest text that reads back as this
        // float: 22.8, not 22.799999237060547, wherever it is shown.
        // (to_chars and from_chars: "." whatever the locale.)
        char text[32];
        const auto end = std::to_chars(text, text + sizeof text, f).ptr;
        double shortest = f;
        std::from_chars(text, end, shortest);
        return QJsonValue(shortest);
    }
    case Kind::Version: {
        Identity id;
        // The first byte comes from the top here, the reverse of the name: 0x01020304 gives
        // version[0] = 1 and version[3] = 4.
        for (int k = 0; k < 4; ++k)
            id.version[k] = static_cast<uint8_t>(raw >> (24 - 8 * k));
        // The last byte decides the form of the text: the flag is true when it lies within the
        // model's version_min and version_max, ends included.
        return id.version_text(id.version[3] >= m.version_min && id.version[3] <= m.version_max);
    }
    }
    return {};
}

// The texts a write of a choice item accepts, for a message.
QString accepted_texts(const Enumeration *e)
{
    // Leaves out texts with a negative code, since encode would refuse them, and lists a text
    // shared by several codes once.
    QStringList texts;
    for (const Choice &c : e->choices)
        if (c.use != Choice::ReadOnly && c.code >= 0 && !texts.contains(quoted(c.text)))
            texts << quoted(c.text);
    return texts.join(QStringLiteral(", "));
}

const Choice *choice_of_value(const Model &m, const Item &selector, const Settings &settings, const Registers &registers)
{
    const Enumeration *e = enumeration_for(selector, selector_code(m, selector, &settings, &registers));
    // A given setting settles the matter even when its text is not found; the registers are not
    // asked then.
    if (settings.contains(selector.name)) {
        const QString text = settings.value(selector.name).toString();
        if (!e)
            return nullptr;
        // Matches by text alone, whatever the entry's use, since a given value may be one that was
        // read or one that is to be written.
        for (const Choice &c : e->choices)
            if (c.text == text)
                return &c;
        return nullptr;
    }
    const auto raw = raw_value(selector, registers);
    return raw ? shown_choice(e, static_cast<int>(*raw)) : nullptr;
}

} // namespace

Result<quint32> raw_value(const Item &item, const Registers &registers)
{
    // Values are kept in the order of item.fields, and the two-register kinds below rely on that
    // order.
    QList<int> values;
    for (const Field &f : item.fields) {
        const auto v = register_value(registers, f.reg);
        if (!v)
            return v.failure();
        values << *v;
    }
    switch (item.kind) {
    case Kind::Text4:
        // Character 1 in the low byte of the first register, 2 in its high byte, ...
        return static_cast<quint32>(values[0]) | static_cast<quint32>(values[1]) << 16;
    case Kind::Float32:
    case Kind::Version:
        // Here the first register is the high half: 0x41B6 followed by 0x6666 gives 0x41B66666,
        // the float 22.8.
        return static_cast<quint32>(values[0]) << 16 | static_cast<quint32>(values[1]);
    default: {
        // The remaining kinds use their first field alone. With shift 4 and width 2, a register of
        // 0x5B gives 5 and then, masked with 3, the value 1.
        const Field &f = item.fields.first();
        return static_cast<quint32>((values[0] >> f.shift) & ((1 << f.width) - 1));
    }
    }
}

Result<QJsonValue> decode(const Model &m, const Item &item, const Registers &registers)
{
    const auto raw = raw_value(item, registers);
    if (!raw)
        return failure(prefix(m, item) + raw.error());
    // No settings are passed, so a dependent list is chosen by what the same registers say.
    return from_raw(m, item, *raw, selector_code(m, item, nullptr, &registers));
}

Result<Settings> decode_settings(const Model &m, const Registers &registers)
{
    Settings out;
    for (const Item &item : m.settings) {
        const auto v = decode(m, item, registers);
        // One setting that cannot be decoded ends the whole read; decode_live below skips such
        // items instead.
        if (!v)
            return v.failure();
        out.insert(item.name, *v);
    }
    return out;
}

QList<LiveValue> decode_live(const Model &m, const Registers &registers)
{
    QList<LiveValue> out;
    for (const Item &item : m.live) {
        // A live item whose registers were not read is left out, so a partial read still gives the
        // values it covers.
        const auto raw = raw_value(item, registers);
        if (!raw)
            continue;
        LiveValue v{&item, from_raw(m, item, *raw, std::nullopt), unit_of(m, item, {}, registers)};
        // The number of decimals follows the type set for the channel, so the value made above is
        // replaced. An unknown type uses the list's unknown_decimals, which needs type->choices to
        // be set.
        if (const Item *type = item.scale_from.isEmpty() ? nullptr : m.setting(item.scale_from)) {
            const auto code = raw_value(*type, registers);
            const Choice *c = code ? shown_choice(type->choices, static_cast<int>(*code)) : nullptr;
            const int decimals = c ? c->decimals : type->choices->unknown_decimals;
            v.value = number_value(signed_raw(item, *raw), decimals);
        }
        out.append(v);
    }
    return out;
}

QString unit_of(const Model &m, const Item &item, const Settings &settings, const Registers &registers)
{
    if (item.kind == Kind::Choice) {
        // A type's unit is that of the values that follow it, not its own.
        const Choice *c = choice_of_value(m, item, settings, registers);
        // The unit is given just for lists marked as quantities; other choices have none.
        const Enumeration *e = enumeration_for(item, selector_code(m, item, &settings, &registers));
        return c && e && e->quantities ? c->unit : QString();
    }
    // scale_from goes before unit_from, and the item's own unit serves when neither is set. If the
    // selector's choice is unknown the unit is empty, not the item's own.
    const QString &from = item.scale_from.isEmpty() ? item.unit_from : item.scale_from;
    if (from.isEmpty())
        return item.unit;
    const Item *selector = m.setting(from);
    const Choice *c = selector ? choice_of_value(m, *selector, settings, registers) : nullptr;
    return c ? c->unit : QString();
}

Result<quint32> encode(const Model &m, const Item &item, const QJsonValue &value, const Settings &context)
{
    const QString at = prefix(m, item);
    switch (item.kind) {
    case Kind::Choice: {
        if (!value.isString())
            return failure(at + QStringLiteral("%1 is not a text of the list").arg(json_text(value)));
        const QString text = value.toString();
        // The code form is tried before any list is looked up, so it works even when the selecting
        // setting is absent. It has to fit the field: a field of 4 bits takes "code 15" but not
        // "code 16".
        if (const auto code = code_form(text)) {
            if (*code > field_max(item))
                return failure(at + QStringLiteral("%1 does not fit its %2 bits").arg(quoted(text)).arg(item.fields.first().width));
            return static_cast<quint32>(*code);
        }
        // The list is chosen from the context alone, so callers must put the selecting setting
        // there.
        const Enumeration *e = enumeration_for(item, selector_code(m, item, &context, nullptr));
        // Tells a selector that was not given from one whose value has no list.
        if (!e) {
            if (!context.contains(item.choices_from))
                return failure(at + QStringLiteral("the texts depend on %1, which is not given").arg(item.choices_from));
            return failure(at + QStringLiteral("%1 has no list of texts for %2 %3")
                                    .arg(item.choices_from, json_text(context.value(item.choices_from))));
        }
        const Choice *c = written_choice(e, text);
        if (!c)
            return failure(at + QStringLiteral("%1 is not one of the %2: %3").arg(quoted(text), e->what, accepted_texts(e)));
        // A negative code marks a text that is listed but has no code to send.
        if (c->code < 0)
            return failure(at + QStringLiteral("%1 has no code the module knows, so it cannot be written").arg(quoted(text)));
        return static_cast<quint32>(c->code);
    }
    case Kind::Number: {
        if (!value.isDouble())
            return failure(at + QStringLiteral("%1 is not a number").arg(json_text(value)));
        const double v = value.toDouble();
        const QString unit = item.unit.isEmpty() ? QString() : QStringLiteral(" ") + item.unit;
        // Both limits are allowed values. They are compared in engineering units, before scaling.
        if (v < item.min || v > item.max)
            return failure(at + QStringLiteral("%1 is outside %2 to %3%4")
                                    .arg(number_text(v), number_text(item.min), number_text(item.max), unit));
        const double scaled = v * std::pow(10.0, item.decimals);
        const double whole = std::nearbyint(scaled);
        // Multiplying by a power of ten is inexact, so a small error is allowed. With three
        // decimals 2.5 gives 2500 and passes, while 2.5004 gives 2500.4 and is refused instead of
        // being rounded.
        if (std::fabs(scaled - whole) > 1e-6)
            return failure(at + QStringLiteral("%1 is finer than its step of %2%3")
                                    .arg(number_text(v), number_text(std::pow(10.0, -item.decimals)), unit));
        const qint64 raw = static_cast<qint64>(whole);
        // Negative numbers become 16-bit two's complement, so -10 is written as 65526, which
        // signed_raw turns back into -10.
        return static_cast<quint32>(raw < 0 ? raw + 65536 : raw);
    }
    case Kind::Flag:
        if (!value.isBool())
            return failure(at + QStringLiteral("%1 is not true or false").arg(json_text(value)));
        return value.toBool() ? 1u : 0u;
    case Kind::Text4: {
        if (!value.isString())
            return failure(at + QStringLiteral("%1 is not a text").arg(json_text(value)));
        const QString text = value.toString();
        if (text.size() != 4)
            return failure(at + QStringLiteral("%1 is not 4 characters long").arg(quoted(text)));
        quint32 raw = 0;
        for (int k = 0; k < 4; ++k) {
            const auto code = ansi_code(text[k]);
            if (!code)
                return failure(at + QStringLiteral("the character \"%1\" has no single-byte code").arg(text[k]));
            // Refuses control characters as encoded, after the conversion to a single byte.
            if (*code < 32 || *code == 127)
                return failure(at + QStringLiteral("character %1 is a control character (code %2)").arg(k + 1).arg(*code));
            raw |= static_cast<quint32>(*code) << (8 * k);
        }
        return raw;
    }
    case Kind::HexByte: {
        static const QRegularExpression two_digits(QStringLiteral("^[0-9A-Fa-f]{2}$"));
        if (!value.isString() || !two_digits.match(value.toString()).hasMatch())
            return failure(at + QStringLiteral("%1 is not two hexadecimal digits (00 to FF)").arg(json_text(value)));
        return value.toString().toUInt(nullptr, 16);
    }
    case Kind::Float32:
    case Kind::Version:
        // These kinds leave the switch for the read-only refusal below.
        break;
    }
    return failure(at + QStringLiteral("it is read only"));
}

Result<QJsonValue> canonical(const Model &m, const Item &item, const QJsonValue &value, const Settings &context)
{
    const auto raw = encode(m, item, value, context);
    if (!raw)
        return raw.failure();
    // Reading the bits back settles the spelling: "a0" becomes "A0", and a code form becomes its
    // text when the list shows one. The same context must serve both directions, or the bits could
    // be read from a different list.
    return from_raw(m, item, *raw, selector_code(m, item, &context, nullptr));
}

Result<Settings> validate_settings(const Model &m, const Settings &settings, bool complete, LineRule rule)
{
    // Unknown names are refused first, because the loop below goes through the model's items and
    // would pass over them unnoticed.
    for (auto it = settings.begin(); it != settings.end(); ++it)
        if (!m.setting(it.key()))
            return failure(QStringLiteral("%1: no setting is called %2").arg(m.name, quoted(it.key())));
    Settings out;
    for (const Item &item : m.settings) {
        if (!settings.contains(item.name)) {
            if (complete)
                return failure(QStringLiteral("%1 %2: the setting is missing").arg(m.name, item.name));
            continue;
        }
        // With its selector absent, a dependent choice cannot be tied to one list, so it is looked
        // for in all of them.
        const QJsonValue value = settings.value(item.name);
        if (!item.choices_from.isEmpty() && !settings.contains(item.choices_from)) {
            // Without the setting that selects its list, a text of any of its lists will do.
            const bool known = std::any_of(item.choices_by_code.begin(), item.choices_by_code.end(), [&](const auto &e) {
                return written_choice(e.second, value.toString()) || code_form(value.toString());
            });
            if (!known)
                return failure(prefix(m, item) + QStringLiteral("%1 is in none of its lists").arg(json_text(value)));
            // Kept as given: without a definite list there is no code to read back.
            out.insert(item.name, value);
            continue;
        }
        const auto v = canonical(m, item, value, settings);
        if (!v)
            return v.failure();
        out.insert(item.name, *v);
    }
    // RTU frames carry 8 data bits and no parity.
    if (rule == LineRule::Page && out.value(QStringLiteral("protocol")).toString() == u"RTU") {
        // An absent setting stays undefined and does not break the rule, so a partial set with
        // just the protocol passes. The values tested are the canonical ones in out, where a code
        // form has already become its text.
        const QJsonValue undefined(QJsonValue::Undefined);
        const QJsonValue bits = out.value(QStringLiteral("data_bits"), undefined);
        const QJsonValue parity = out.value(QStringLiteral("parity"), undefined);
        if ((!bits.isUndefined() && bits.toString() != u"8") || (!parity.isUndefined() && parity.toString() != u"n"))
            return failure(QStringLiteral("%1: RTU takes 8 data bits and parity \"n\", not %2 and %3")
                               .arg(m.name, json_text(bits), json_text(parity)));
    }
    return out;
}

Result<QJsonValue> value_from_text(const Item &item, const QString &text)
{
    switch (item.kind) {
    case Kind::Choice:
        // Whether the text is in the list is not tested here; encode does that when the context is
        // known.
        return QJsonValue(text.trimmed());
    case Kind::Text4:
    case Kind::HexByte:
        // Not trimmed, because spaces count towards the four characters of a text.
        return QJsonValue(text);
    case Kind::Number: {
        bool ok = false;
        const double v = text.trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(v))
            return failure(QStringLiteral("%1: %2 is not a number").arg(item.name, quoted(text)));
        return QJsonValue(v);
    }
    case Kind::Flag: {
        // Lower case first, so "ON" and "True" are taken as well.
        const QString t = text.trimmed().toLower();
        if (t == u"on" || t == u"true" || t == u"1" || t == u"yes")
            return QJsonValue(true);
        if (t == u"off" || t == u"false" || t == u"0" || t == u"no")
            return QJsonValue(false);
        return failure(QStringLiteral("%1: %2 is not on or off").arg(item.name, quoted(text)));
    }
    case Kind::Float32:
    case Kind::Version:
        break;
    }
    return failure(QStringLiteral("%1: it is read only").arg(item.name));
}

QString display_text(const QJsonValue &value, const QString &unit)
{
    QString text;
    if (value.isBool())
        text = value.toBool() ? QStringLiteral("on") : QStringLiteral("off");
    else if (value.isDouble())
        text = number_text(value.toDouble());
    else if (value.isString())
        text = value.toString();
    else
        text = QStringLiteral("-");
    // The unit follows numbers alone; texts, flags and the "-" for a missing value stand without
    // it.
    return unit.isEmpty() || !value.isDouble() ? text : text + QStringLiteral(" ") + unit;
}

Result<QString> firmware_text(const Model &m, const Registers &registers)
{
    const Item *version = m.item(QStringLiteral("firmware"));
    // The model must have an item called "firmware", since the pointer is used without a test.
    const auto v = decode(m, *version, registers);
    if (!v)
        return v.failure();
    return v->toString();
}

Registers registers_of(const ReadBlock &block, const QList<int> &values)
{
    Registers out;
    // Goes by the values received, not by block.count, so a short reply gives fewer registers.
    // Three values for a block at 40001 fill 40001 to 40003.
    for (int i = 0; i < values.size(); ++i)
        out.insert(block.first + i, values[i]);
    return out;
}

} // namespace relvo::catalogue
