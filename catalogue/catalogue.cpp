// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/catalogue.h"

#include "catalogue/families.h"

#include <algorithm>

namespace relvo::catalogue {

// Answers questions about the model tables: which model has a name, which item has a name, and
// what a register or coil is used for. models() joins the family tables once, and the searches
// return pointers into that list or null. coil_field() holds the rule that ties a coil number to a
// register bit, and both register_uses() and coil_use() go through it. The remaining functions
// turn classes and encodings into words.
QString class_name(Class c)
{
    switch (c) {
    case Class::Setting:
        return QStringLiteral("setting");
    case Class::Live:
        return QStringLiteral("live");
    case Class::Command:
        return QStringLiteral("command");
    case Class::Calibration:
        return QStringLiteral("calibration");
    case Class::Identity:
        return QStringLiteral("identity");
    case Class::Reserved:
        break;
    }
    // Class::Reserved ends here, as would a value outside the enumeration. The switch has no
    // default, so a compiler can warn when a new class is not handled.
    return QStringLiteral("reserved");
}

std::optional<Field> Model::coil_field(int coil) const
{
    if (coil < 1 || coil > coil_count())
        return std::nullopt;
    const int k = (coil - 1) % 16;
    const int reg = status_registers[(coil - 1) / 16];
    if (coils_in_bit_order)
        return Field{reg, k, 1};
    // Without coils_in_bit_order the first eight coils of a register are in its high byte: coil 1
    // is bit 8, coil 8 is bit 15, coil 9 is bit 0, and coil 17 is bit 8 of the next status
    // register.
    return Field{reg, k < 8 ? 8 + k : k - 8, 1};
}

namespace {

// The match is exact and the first one wins. The pointer refers to the element inside the list, so
// it lasts only while the list is unchanged.
template <class T>
const T *find_named(const QList<T> &list, const QString &name)
{
    for (const T &t : list)
        if (t.name == name)
            return &t;
    return nullptr;
}

bool covers(const Item &i, int reg)
{
    for (const Field &f : i.fields)
        if (f.reg == reg)
            return true;
    return false;
}

} // namespace

const Item *Model::setting(const QString &name) const
{
    return find_named(settings, name);
}

const Item *Model::live_value(const QString &name) const
{
    return find_named(live, name);
}

const Item *Model::item(const QString &name) const
{
    // Settings are searched first, so a name that also occurs among the live values gives the
    // setting.
    for (const QList<Item> *list : {&settings, &live, &other})
        if (const Item *i = find_named(*list, name))
            return i;
    return nullptr;
}

const Command *Model::command(const QString &name) const
{
    return find_named(commands, name);
}

bool Model::in_reads(int reg) const
{
    // The end is exclusive: a block from 40010 with count 2 holds 40010 and 40011. The counter
    // read is separate and optional, so it is tested before use.
    for (const ReadBlock &b : reads)
        if (reg >= b.first && reg < b.first + b.count)
            return true;
    return counter_read && reg >= counter_read->first && reg < counter_read->first + counter_read->count;
}

const QList<Model> &models()
{
    // Built on the first call and kept for the whole run, so pointers to its models stay valid.
    // The order of the sum is the order of model_names().
    static const QList<Model> all = analog_input_models() + digital_models() + analog_output_models();
    return all;
}

QString model_names()
{
    QStringList names;
    for (const Model &m : models())
        names << m.name;
    return names.join(u' ');
}

const Model *find_model(const QString &name)
{
    for (const Model &m : models())
        if (m.name.compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            return &m;
    return nullptr;
}

const Model *find_by_factory_name(const QString &name)
{
    const Model *found = nullptr;
    for (const Model &m : models()) {
        if (m.factory_name != name)
            continue;
        // A second model with the same factory name makes the answer ambiguous, so the result is
        // null, just as when there is no match.
        if (found)
            return nullptr;
        found = &m;
    }
    return found;
}

QList<Use> register_uses(const Model &m, int reg)
{
    QList<Use> out;
    // Collects the bits already described, so that the rest can be reported as reserved at the
    // end.
    int covered = 0;
    if (reg == 40001) {
        QStringList commands;
        for (const Command &c : m.commands)
            for (const ModbusRequest &r : c.requests)
                if (r.function == 6 && r.address == 0 && !c.takes_value)
                    commands << QStringLiteral("%1 = %2").arg(c.name).arg(r.values.value(0));
        // Commands that take a value follow the fixed ones, and the first value of their last
        // request is shown. Such a command must have at least one request.
        for (const Command &c : m.commands)
            if (c.takes_value)
                commands << QStringLiteral("%1 = %2").arg(c.name).arg(c.requests.last().values.value(0));
        out.append({{40001}, 0, Class::Command, {},
                    QStringLiteral("command register, written only") +
                        (commands.isEmpty() ? QString() : QStringLiteral(": ") + commands.join(QStringLiteral(", ")))});
        return out;
    }
    for (const QList<Item> *list : {&m.other, &m.settings, &m.live}) {
        for (const Item &i : *list) {
            if (!covers(i, reg))
                continue;
            // An item can have several fields, such as a name over two registers; only those in
            // this register count. Overlapping items are each listed.
            for (const Field &f : i.fields) {
                if (f.reg != reg)
                    continue;
                out.append({f, i.coil, i.cls, i.name, i.caption});
                covered |= f.mask();
            }
        }
    }
    for (const Unread &u : m.unread)
        if (reg >= u.first && reg < u.first + u.count) {
            out.append({{reg}, 0, u.cls, {}, u.what});
            // An unread range describes the whole register, so no reserved runs are added after
            // it.
            covered = 0xFFFF;
        }
    // The bits nothing describes, in runs.
    for (int bit = 0; bit < 16;) {
        if (covered & (1 << bit)) {
            ++bit;
            continue;
        }
        // With covered at 0x00F0, the runs are bits 0 to 3 and bits 8 to 15.
        int end = bit;
        while (end < 16 && !(covered & (1 << end)))
            ++end;
        Use u{{reg, bit, end - bit}, 0, Class::Reserved, {}, {}};
        // A single free bit of a status register can be named by its coil, found by trying the
        // register's 16 coils until coil_field() gives this bit. A longer run keeps coil 0.
        if (m.coil_count() > 0 && m.status_registers.contains(reg) && end - bit == 1) {
            const int index = static_cast<int>(m.status_registers.indexOf(reg));
            for (int k = 0; k < 16; ++k)
                if (m.coil_field(16 * index + k + 1)->shift == bit)
                    u.coil = 16 * index + k + 1;
        }
        out.append(u);
        bit = end;
    }
    std::sort(out.begin(), out.end(), [](const Use &a, const Use &b) { return a.field.shift > b.field.shift; });
    return out;
}

std::optional<Use> coil_use(const Model &m, int coil)
{
    const auto field = m.coil_field(coil);
    if (!field)
        return std::nullopt;
    for (const QList<Item> *list : {&m.settings, &m.live})
        for (const Item &i : *list)
            if (i.coil == coil)
                return Use{*field, coil, i.cls, i.name, i.caption};
    // The coil exists in the layout but no item uses it, which differs from the empty result for a
    // number outside the layout.
    return Use{*field, coil, Class::Reserved, {}, {}};
}

QString encoding_name(const Item &item)
{
    switch (item.kind) {
    case Kind::Text4:
        return QStringLiteral("text4");
    case Kind::Float32:
        return QStringLiteral("float32");
    case Kind::Version:
        return QStringLiteral("4 bytes");
    default:
        break;
    }
    // Tested before the width, since a coil's field is one bit wide and would otherwise be called
    // "bit". From here on the item needs at least one field.
    if (item.coil > 0)
        return QStringLiteral("coil");
    const Field &f = item.fields.first();
    if (f.width == 16)
        return item.is_signed ? QStringLiteral("s16") : QStringLiteral("u16");
    if (f.width == 8)
        return f.shift == 0 ? QStringLiteral("low byte") : QStringLiteral("high byte");
    if (f.width == 4)
        return QStringLiteral("nibble");
    if (f.width == 1)
        return QStringLiteral("bit");
    return QStringLiteral("bits");
}

} // namespace relvo::catalogue
