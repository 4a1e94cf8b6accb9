// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/config_rows.h"

#include "catalogue/values.h"

namespace relvo {

using namespace catalogue;

namespace {

// The registers an item's value lies in, in order, each once.
QList<int> registers_of_item(const Model &m, const Item &item)
{
    QList<int> out;
    // A coil item lies in the one register that holds its bit, and its fields are not looked at. A
    // coil the model has no field for gives an empty list.
    if (item.coil > 0) {
        if (const auto f = m.coil_field(item.coil))
            out << f->reg;
        return out;
    }
    // Two fields in the same register give it once, so the raw column does not repeat its value.
    for (const Field &f : item.fields)
        if (!out.contains(f.reg))
            out << f.reg;
    return out;
}

QString register_text(const Item &item, const QList<int> &regs)
{
    if (item.coil > 0)
        return QStringLiteral("coil %1").arg(item.coil);
    // Only two registers in rising, adjacent order become a range: 40004 and 40005 give
    // "40004-40005", while 40004 and 40006 give "40004, 40006".
    if (regs.size() == 2 && regs[1] == regs[0] + 1)
        return QStringLiteral("%1-%2").arg(regs[0]).arg(regs[1]);
    QStringList parts;
    for (int r : regs)
        parts << QString::number(r);
    return parts.join(QStringLiteral(", "));
}

QString raw_text(const Item &item, const QList<int> &regs, const Registers &registers)
{
    if (item.coil > 0) {
        const auto bit = raw_value(item, registers);
        return bit ? QString::number(*bit) : QString();
    }
    QStringList parts;
    for (int r : regs) {
        // One register missing from the reading blanks the whole text, since a shorter list would
        // pass for the complete raw value.
        if (!registers.contains(r))
            return {};
        parts << QString::number(registers.value(r));
    }
    return parts.join(QStringLiteral(", "));
}

QString value_text(const Model &m, const Item &item, const Registers &registers)
{
    const auto v = decode(m, item, registers);
    return v ? display_text(*v) : QString();
}

} // namespace

QSet<QString> differing(const Model &m, const Registers &module, const Snapshot &file)
{
    QSet<QString> out;
    const auto held = decode_settings(m, module);
    // Models are compared by address, so an equal copy counts as another model. An empty set
    // therefore means either no difference or nothing that could be compared.
    if (!held || file.model != &m)
        return out;
    for (const Difference &d : diff(m, file.settings, *held))
        out.insert(d.name);
    return out;
}

QList<SettingRow> setting_rows(const Model &m, const Registers *module, const Snapshot *file)
{
    // From here on a snapshot of another model counts as no file: its column stays empty and no
    // row is marked as differing.
    if (file && file->model != &m)
        file = nullptr;
    const QSet<QString> differ = module && file ? differing(m, *module, *file) : QSet<QString>();
    Settings held;
    if (module) {
        // If the settings cannot be decoded as a whole, held stays empty, but the module column is
        // still filled item by item through value_text.
        if (const auto s = decode_settings(m, *module))
            held = *s;
    }
    // Static, and picked by reference below, so that raw_from always refers to a lasting object
    // and no register map is copied.
    static const Registers none;
    const Registers &raw_from = module ? *module : file ? file->registers : none;
    QList<SettingRow> out;
    for (const Item &item : m.settings) {
        SettingRow row;
        row.name = item.name;
        row.caption = item.caption;
        if (module)
            row.module = value_text(m, item, *module);
        if (file)
            row.file = display_text(file->settings.value(item.name));
        if (module)
            row.unit = unit_of(m, item, held, *module);
        else if (file)
            row.unit = unit_of(m, item, file->settings, file->registers);
        const QList<int> regs = registers_of_item(m, item);
        row.reg = register_text(item, regs);
        row.raw = raw_text(item, regs, raw_from);
        row.power_up = item.at_power_up;
        row.differs = differ.contains(item.name);
        out << row;
    }
    return out;
}

QString model_title(const Model &m)
{
    return QStringLiteral("ORVA %1").arg(m.name);
}

QString differences_text(int count)
{
    if (count == 0)
        return QStringLiteral("No setting differs");
    if (count == 1)
        return QStringLiteral("1 setting differs");
    return QStringLiteral("%1 settings differ").arg(count);
}

} // namespace relvo
