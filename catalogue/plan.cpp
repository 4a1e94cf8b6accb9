// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/plan.h"

#include <cmath>

namespace relvo::catalogue {

namespace {

// Turns wanted settings, a read or a named command into ordered lists of Modbus requests; nothing
// is sent from here. plan_writes sorts the settings into written, held back and not written, then
// builds one request for each write that a given setting touches. register_values fills that
// request's words from the given settings first and from the registers the module holds for the
// rest, so a write can depend on an earlier read. The three planners put the offset through
// offset_refusal before using it, and a failure at any step returns the reason instead of a
// partial list.
constexpr int protocol_bit = 6;  // of the communication word: RTU
// These bits are forced on when bit 6 of the word is set, so 0x43 goes out as 0x7B and the bits
// outside the mask stay as they were.
constexpr int rtu_line = 0x38;   // 8 data bits (bit 3), parity code 3 (bits 4-5)

// The settings of the model that a write carries, in table order.
QList<const Item *> carried_by(const Model &m, int write)
{
    // The pointers refer into m.settings, so the list must not outlive the model.
    QList<const Item *> out;
    for (const Item &i : m.settings)
        if (i.write == write)
            out << &i;
    return out;
}

// The settings for encoding: those given over those the module holds.
Settings context_of(const Model &m, const Settings &given, const Registers &current)
{
    // Given values go in first and are not overwritten. A held setting that cannot be decoded is
    // left out without an error; encode reports it later if a choice depends on it.
    Settings out = given;
    for (const Item &i : m.settings)
        if (!out.contains(i.name))
            if (const auto v = decode(m, i, current))
                out.insert(i.name, *v);
    return out;
}

// The register values of a function 6 or 16 write.
Result<QList<int>> register_values(const Model &m, const Write &w, int index, const Settings &given,
                                   const Settings &context, const Registers &current)
{
    QList<int> values(w.count, 0);
    // Marks the bits that settings have supplied, so that the second loop adds held bits only
    // where no setting has written.
    QList<int> covered(w.count, 0);
    for (const Item *i : carried_by(m, index)) {
        quint32 raw = 0;
        if (given.contains(i->name)) {
            const auto r = encode(m, *i, given.value(i->name), context);
            if (!r)
                return r.failure();
            raw = *r;
        } else {
            // A setting that was not given is copied as raw bits, without decoding, so a code that
            // has no text goes back unchanged.
            const auto r = raw_value(*i, current);
            if (!r)
                return failure(QStringLiteral("%1 %2: the write carries it too, and %3: read the module first")
                                   .arg(m.name, i->name, r.error()));
            raw = *r;
        }
        // The text fills two whole registers, low half first: "M539" gives 0x354D and then 0x3933.
        // It is placed by position, so its write has to start at the text's first register.
        if (i->kind == Kind::Text4) {
            values[0] = static_cast<int>(raw & 0xFFFF);
            values[1] = static_cast<int>(raw >> 16);
            covered[0] = covered[1] = 0xFFFF;
            continue;
        }
        const Field &f = i->fields.first();
        // The field's place within this write; the model's tables must keep it from 0 to count -
        // 1.
        const int k = f.reg - w.first;
        values[k] |= static_cast<int>(raw << f.shift) & f.mask();
        covered[k] |= f.mask();
    }
    for (int k = 0; k < w.count; ++k) {
        // A register with no entry in keep_masks yields 0 and keeps nothing. With a keep mask of
        // 0xFF00 and 0x0F00 already covered, 0xF000 is still to be taken from the module.
        const int keep = w.keep_masks.value(k) & ~covered[k];
        if (!keep)
            continue;
        const int reg = w.first + k;
        if (!current.contains(reg))
            return failure(QStringLiteral("%1: the write of register %2 keeps bits the module holds, and register "
                                          "%2 was not read: read the module first")
                               .arg(m.name)
                               .arg(reg));
        values[k] |= current.value(reg) & keep;
    }
    // RTU takes 8 data bits and parity code 3, as the page sets them.
    if (w.first == 40006 && (values[0] >> protocol_bit & 1))
        values[0] = (values[0] & ~rtu_line) | rtu_line;
    return values;
}

} // namespace

// An empty result means the offset can be used. A model that does not shift accepts 0, and a
// shifted one takes both ends of its range.
std::optional<QString> offset_refusal(const Model &m, int offset)
{
    if (!m.shifted)
        return offset == 0 ? std::nullopt
                           : std::optional<QString>(QStringLiteral("%1: only the 587 has a register offset").arg(m.name));
    if (offset < 0 || offset > m.max_offset)
        return QStringLiteral("%1: the register offset %2 is not from 0 to %3").arg(m.name).arg(offset).arg(m.max_offset);
    return std::nullopt;
}

Result<WritePlan> plan_writes(const Model &m, const Settings &settings, const Registers &current,
                              const PlanOptions &options)
{
    if (const auto refusal = offset_refusal(m, options.offset))
        return failure(*refusal);
    // The set may be partial. When a held communication word is to be written as it is, the RTU
    // rule is left out, since the settings do not form that word.
    const auto valid = validate_settings(m, settings, false, options.line_word ? LineRule::AsRead : LineRule::Page);
    if (!valid)
        return valid.failure();

    WritePlan plan;
    Settings given;
    // One mark per write: several settings in the same write lead to a single request.
    QList<bool> touched(m.writes.size(), false);
    for (const Item &i : m.settings) {
        if (!settings.contains(i.name))
            continue;
        // This test has to come before the index is used on m.writes below, because a setting
        // without a write has a negative one.
        if (i.write < 0) {
            plan.not_written << i.name;
            continue;
        }
        if (m.writes[i.write].line && !options.line_settings) {
            plan.held_back << i.name;
            continue;
        }
        given.insert(i.name, settings.value(i.name));
        touched[i.write] = true;
    }
    // Held-back settings are not in given, so a choice that depends on one is encoded against the
    // value the module has now.
    const Settings context = context_of(m, given, current);
    const int shift = m.shifted ? options.offset : 0;
    // The page's order, the address and the communication word last.
    for (const bool line : {false, true}) {
        // The outer loop runs this twice, first for ordinary writes and then for line writes,
        // keeping table order within both.
        for (int index = 0; index < m.writes.size(); ++index) {
            const Write &w = m.writes[index];
            if (!touched[index] || w.line != line)
                continue;
            QStringList names;
            for (const Item *i : carried_by(m, index))
                if (given.contains(i->name))
                    names << i->name;
            ModbusRequest r{.function = w.function, .count = w.count, .what = names.join(QStringLiteral(", "))};
            // A coil write must carry a single setting: the item is the first one carried and the
            // value is that of the first name given.
            if (w.function == 5) {
                const auto on = encode(m, *carried_by(m, index).first(), given.value(names.first()), context);
                if (!on)
                    return on.failure();
                r.address = w.first - 1; // coils never move
                // Modbus function 5 expresses on as 0xFF00 and off as 0.
                r.values = {*on ? 0xFF00 : 0};
            } else {
                const auto values = register_values(m, w, index, given, context, current);
                if (!values)
                    return values.failure();
                // Register 40001 is address 0, so 40006 becomes 5, or 15 with an offset of 10.
                r.address = w.first - 40001 + shift;
                r.values = *values;
                // The held word replaces the assembled one only after register_values has
                // succeeded, so a register missing from current still refuses the plan.
                if (w.first == 40006 && options.line_word)
                    r.values = {*options.line_word};
            }
            plan.requests << r;
        }
    }
    return plan;
}

Result<QList<ModbusRequest>> read_requests(const Model &m, int offset, bool with_counters)
{
    if (const auto refusal = offset_refusal(m, offset))
        return failure(*refusal);
    if (with_counters && !m.counter_read)
        return failure(QStringLiteral("%1: the model has no counters").arg(m.name));
    // The counter block is read in place of the plain blocks, not after them.
    const QList<ReadBlock> blocks = with_counters ? QList<ReadBlock>{*m.counter_read} : m.reads;
    // A block of 12 from 40001 is labelled "read 40001-40012"; the label keeps the catalogue
    // numbers even when the address is shifted.
    QList<ModbusRequest> out;
    for (const ReadBlock &b : blocks)
        out.append({.function = 4, .address = b.first - 40001 + (m.shifted ? offset : 0), .count = b.count,
                    .what = QStringLiteral("read %1-%2").arg(b.first).arg(b.first + b.count - 1)});
    return out;
}

Result<QList<ModbusRequest>> plan_command(const Model &m, const QString &name, int offset, std::optional<double> value)
{
    if (const auto refusal = offset_refusal(m, offset))
        return failure(*refusal);
    const Command *c = m.command(name);
    if (!c) {
        QStringList names;
        for (const Command &k : m.commands)
            names << k.name;
        return failure(QStringLiteral("%1: there is no command %2 (the model's: %3)")
                           .arg(m.name, name, names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", "))));
    }
    // Refuses both a missing value and one the command has no use for.
    if (c->takes_value != value.has_value())
        return failure(QStringLiteral("%1 %2: %3").arg(m.name, name, c->takes_value ? QStringLiteral("the command needs a value")
                                                                                   : QStringLiteral("the command takes no value")));
    // A copy, so the value and the offset filled in below do not alter the model's table.
    QList<ModbusRequest> out = c->requests;
    if (value) {
        // The value goes to the register of the item the first request writes.
        const Item *target = m.item(out.first().what);
        // The context is empty, so the target cannot be a choice that depends on another setting.
        // The value is a JSON number, which encode accepts for Number items alone.
        const auto raw = encode(m, *target, QJsonValue(*value), {});
        if (!raw)
            return raw.failure();
        out.first().values = {static_cast<int>(*raw)};
    }
    if (c->shifted)
        for (ModbusRequest &r : out)
            r.address += offset;
    return out;
}

} // namespace relvo::catalogue
