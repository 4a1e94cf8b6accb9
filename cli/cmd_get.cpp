// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cmd_get.h"

#include "catalogue/to_request.h"
#include "catalogue/values.h"
#include "cli/cmd_restore.h"
#include "cli/command_table.h"
#include "cli/session.h"

#include <QJsonArray>
#include <QJsonObject>

namespace relvo::cli {

using namespace catalogue;

namespace {

// What get and set return when a name or a typed value is refused, as distinct from a failure in
// talking to the module.
constexpr int usage = 2;

// An output: a live value that a write carries (a coil the page's LED
// writes, an analog output's value).
bool is_output(const Item &i)
{
    if (i.cls != Class::Live)
        return false;
    // A coil item is settled here and never reaches the name test below. write_outputs leans on
    // the same split: coil items go out by function 5, the rest by function 6.
    if (i.coil > 0)
        return i.page_writes_coil;
    // The name must be "output" or end in ".output": "ch1.output" passes, "output.max" does not.
    return i.kind == Kind::Number && (i.name == u"output" || i.name.endsWith(QLatin1String(".output")));
}

// The address and the communication settings, which change the module's line.
bool is_line_setting(const Model &m, const Item &i)
{
    // A negative write index means that no write carries the item, so it has to be tested before
    // it is used to index m.writes.
    return i.write >= 0 && m.writes[i.write].line;
}

struct Pair {
    QString name;
    QString text;
};

QList<Pair> pairs_of(const QStringList &args)
{
    QList<Pair> out;
    for (const QString &a : args) {
        // Only the first "=" splits, so "tag=a=b" gives the name "tag" and the text "a=b".
        const qsizetype eq = a.indexOf(u'=');
        // The name is trimmed but the text is kept as typed, spaces included. The case without "="
        // gives an empty text; set_args refuses such arguments beforehand.
        out << Pair{a.left(eq).trimmed(), eq < 0 ? QString() : a.mid(eq + 1)};
    }
    return out;
}

QJsonObject value_object(const QString &name, const QJsonValue &value, const QString &unit)
{
    return QJsonObject{{"name", name}, {"value", value}, {"unit", unit}};
}

int get(const Invocation &inv, Session &s, QTextStream &out)
{
    const int address = address_arg(inv.args[0]);
    const auto m = s.config().model_of(address, inv.model, inv.offset);
    if (!m)
        return s.fail(m.error());
    QList<const Item *> items;
    // All names are looked up before the registers are read, so a misspelt one ends the command
    // with usage and nothing is printed for the names before it.
    for (const QString &name : inv.args.mid(1)) {
        const Item *i = (*m)->item(name.trimmed());
        if (!i) {
            s.fail(QStringLiteral("the %1 has no setting or value named %2").arg((*m)->name, name));
            return usage;
        }
        items << i;
    }
    const auto regs = s.config().read_registers(**m, address, inv.offset, true);
    if (!regs)
        return s.fail(regs.error());
    // decode_settings fails as soon as one register is missing. That does not stop get: with empty
    // settings, unit_of works from the registers it is also given.
    const Settings settings = decode_settings(**m, *regs).ok() ? *decode_settings(**m, *regs) : Settings();
    const QList<LiveValue> live = decode_live(**m, *regs);
    QJsonArray values;
    for (const Item *i : items) {
        // A live value scaled and with its unit as read shows it.
        const auto scaled = std::find_if(live.begin(), live.end(), [i](const LiveValue &v) { return v.item == i; });
        // Live values are matched by item pointer, which works because the names were resolved in
        // the same model that decode_live walks. Whatever is not among them, such as a setting, is
        // decoded directly.
        const auto v = scaled != live.end() ? Result<QJsonValue>(scaled->value) : decode(**m, *i, *regs);
        // In text form the rows before a failing item are already out; in JSON form nothing is
        // printed unless all items decode.
        if (!v)
            return s.fail(v.error());
        const QString unit = scaled != live.end() ? scaled->unit : unit_of(**m, *i, settings, *regs);
        values.append(value_object(i->name, *v, unit));
        if (!inv.json)
            out << i->name << "\t" << display_text(*v) << "\t" << unit << "\n";
    }
    if (inv.json)
        print_json(out, QJsonObject{{"address", address}, {"model", (*m)->name}, {"values", values}});
    return done;
}

// What set writes: settings through a restore's plan, outputs one by one.
struct SetWanted {
    Snapshot settings;                       // the settings given, as a snapshot of them
    QList<std::pair<const Item *, QJsonValue>> outputs;
    QStringList order;                       // the names as given
};

// Turns the arguments into what to write without touching the module; the QString alternative is
// the reason for a refusal. One bad pair refuses the whole command, so no earlier pair is written.
std::variant<SetWanted, QString> wanted_of(const Invocation &inv, const Model &m)
{
    SetWanted w;
    // Set even when only outputs are given, since write_outputs takes its model from this snapshot
    // too.
    w.settings.model = &m;
    for (const Pair &p : pairs_of(inv.args.mid(1))) {
        const Item *setting = m.setting(p.name);
        const Item *live = m.live_value(p.name);
        // A setting wins over a live value of the same name. A live value that is not an output
        // gets the same refusal as an unknown name, so a measured input cannot be set.
        const Item *i = setting ? setting : live && is_output(*live) ? live : nullptr;
        if (!i)
            return QStringLiteral("the %1 has no setting or output named %2").arg(m.name, p.name);
        if (setting && is_line_setting(m, *setting) && !inv.with_address)
            return QStringLiteral("%1 is an address or communication setting: it is written only with --with-address")
                .arg(p.name);
        const auto typed = value_from_text(*i, p.text);
        if (!typed)
            return typed.error();
        // A value the item cannot take is refused here; one whose choices hang
        // on another setting is checked with the module's when planned.
        const auto v = i->choices_from.isEmpty() ? canonical(m, *i, *typed, {}) : typed;
        if (!v)
            return v.error();
        if (setting)
            w.settings.settings.insert(p.name, *v);
        else
            w.outputs << std::pair{i, *v};
        // Settings is a map sorted by name, so the order of the command line has to be kept apart.
        // write_settings also uses this list to tell the settings that were asked for from those
        // filled in.
        w.order << p.name;
    }
    return w;
}

// With --with-address, the line settings not given are the module's own, so
// that the communication word is written whole and the address stays.
std::optional<QString> fill_line(Session &s, const Invocation &inv, SetWanted &w)
{
    const Model &m = *w.settings.model;
    bool any = false;
    for (const Item &i : m.settings)
        any |= is_line_setting(m, i) && w.settings.settings.contains(i.name);
    // Without a line setting among those given there is nothing to complete, and the read of the
    // module is spared.
    if (!any)
        return std::nullopt;
    const int address = address_arg(inv.args[0]);
    const auto regs = s.config().read_registers(m, address, inv.offset);
    if (!regs)
        return regs.error();
    const auto held = decode_settings(m, *regs);
    if (!held)
        return held.error();
    // Values given on the command line are left alone and only the gaps are filled. With just the
    // parity given, the address and the other communication settings are inserted as the module
    // holds them now.
    for (const Item &i : m.settings)
        if (is_line_setting(m, i) && !w.settings.settings.contains(i.name))
            w.settings.settings.insert(i.name, held->value(i.name));
    return std::nullopt;
}

// The result lines: each name written, or differs with what was sent and
// what was read.
struct SetLine {
    QString name;
    QJsonValue sent;
    std::optional<QJsonValue> read; // differs: what the module holds
};

// Returns true when no line carries a read value, which set turns into its exit code.
bool print_lines(const Invocation &inv, QTextStream &out, int address, const QList<SetLine> &lines)
{
    bool differs = false;
    QJsonArray list;
    for (const SetLine &l : lines) {
        differs |= l.read.has_value();
        // The dry run is asked first because its lines have no read value either and would
        // otherwise be reported as written.
        const char *status = inv.dry_run ? "would write" : l.read ? "differs" : "written";
        QJsonObject o{{"name", l.name}, {"status", status}, {"sent", l.sent}};
        if (l.read)
            o.insert(QStringLiteral("read"), *l.read);
        list.append(o);
        if (!inv.json)
            out << l.name << "\t" << status << "\t" << display_text(l.sent)
                << (l.read ? "\t" + display_text(*l.read) : QString()) << "\n";
    }
    if (inv.json)
        print_json(out, QJsonObject{{"address", address}, {"values", list}});
    return !differs;
}

// The settings given, written as a restore writes them (the write groups
// filled from the module as read), and read back.
std::variant<QList<SetLine>, QString> write_settings(const Invocation &inv, Session &s, const SetWanted &w,
                                                     QTextStream &err)
{
    QList<SetLine> lines;
    // With outputs alone no plan is made, and the empty list lets set carry on.
    if (w.settings.settings.isEmpty())
        return lines;
    const int address = address_arg(inv.args[0]);
    core::RestoreOptions o{.dry_run = inv.dry_run, .with_address = inv.with_address, .offset = inv.offset,
                           .model = w.settings.model};
    const auto plan = s.config().plan_restore(w.settings, address, o);
    if (!plan)
        return plan.error();
    for (const QString &line : plan->line_changes)
        err << "relvo-cli: " << line << " (taken at the module's next power-up)" << Qt::endl;
    // Checked before any frame is shown or sent, so one setting that cannot be written holds back
    // all the others as well.
    if (!plan->not_written.isEmpty())
        return QStringLiteral("no page writes %1").arg(plan->not_written.join(QStringLiteral(", ")));
    if (inv.dry_run) {
        print_frames(inv, err, *plan);
    } else {
        const core::ModuleResult r = s.config().carry_out(w.settings, *plan, inv.offset);
        // Differs is not an error here: the write went through and the differences become lines of
        // their own. Any other status ends with its detail.
        if (r.status != core::ModuleResult::Status::Written && r.status != core::ModuleResult::Status::Differs)
            return r.detail;
        for (const Difference &d : r.differences)
            lines << SetLine{d.name, d.first, d.second};
    }
    // Adds the settings that matched. Those with a difference are already listed, and those
    // outside w.order were filled in and not asked for. After a dry run lines is still empty, so
    // each given setting in the plan gets its line here.
    for (auto it = plan->settings.begin(); it != plan->settings.end(); ++it) {
        const bool listed = std::any_of(lines.begin(), lines.end(), [&](const SetLine &l) { return l.name == it.key(); });
        if (!listed && w.order.contains(it.key()))
            lines << SetLine{it.key(), it.value(), std::nullopt};
    }
    return lines;
}

// Each output with its write (function 5 for a coil, 6 for a value), then
// one read back.
std::variant<QList<SetLine>, QString> write_outputs(const Invocation &inv, Session &s, const SetWanted &w)
{
    QList<SetLine> lines;
    if (w.outputs.isEmpty())
        return lines;
    const Model &m = *w.settings.model;
    const int address = address_arg(inv.args[0]);
    const auto before = s.config().read_registers(m, address, inv.offset);
    if (!before)
        return before.error();
    // encode needs the module's other settings for choices that depend on one of them. If they
    // cannot all be decoded it gets an empty context.
    const Settings context = decode_settings(m, *before).ok() ? *decode_settings(m, *before) : Settings();
    for (const auto &[item, value] : w.outputs) {
        const auto raw = encode(m, *item, value, context);
        if (!raw)
            return raw.error();
        // Modbus counts from 0 on the wire, so coil 1 goes out as address 0 and register 40025 as
        // 24. Function 5 knows two values, 0xFF00 for on and 0 for off, so any nonzero raw value
        // switches the coil on. Function 6 carries one register, hence the mask to 16 bits.
        const ModbusRequest r = item->coil > 0
                                    ? ModbusRequest{.function = 5, .address = item->coil - 1, .count = 1,
                                                    .values = {*raw ? 0xFF00 : 0}}
                                    : ModbusRequest{.function = 6, .address = item->fields[0].reg - 40001, .count = 1,
                                                    .values = {static_cast<int>(*raw & 0xFFFF)}};
        // Skipped only after encode, so a dry run still refuses a value that cannot be written.
        if (inv.dry_run)
            continue;
        // The first exchange that fails ends the loop; outputs sent before it are not put back.
        const Exchange x = s.exchange(to_request(r, static_cast<uint8_t>(address)));
        if (!x.ok())
            return QStringLiteral("address %1: %2: %3").arg(address).arg(item->name, core::failure_text(x));
    }
    // One read after all the writes serves every output. A dry run changed nothing, so the first
    // read stands in for it.
    const auto after = inv.dry_run ? before : s.config().read_registers(m, address, inv.offset, true);
    if (!after)
        return after.error();
    for (const auto &[item, value] : w.outputs) {
        // What was typed must take the form decode gives before the two are compared; otherwise
        // "3c" sent and "3C" read would count as different.
        const auto sent = canonical(m, *item, value, context);
        const auto read = decode(m, *item, *after);
        const QJsonValue v = sent ? *sent : value;
        // A dry run or an equal value leaves read empty. An item that cannot be decoded from the
        // second read gets a null value there, so it shows as differing and not as written.
        lines << SetLine{item->name, v, inv.dry_run || (read && *read == v) ? std::nullopt : std::optional(read ? *read : QJsonValue())};
    }
    return lines;
}

int set(const Invocation &inv, Session &s, QTextStream &out, QTextStream &err)
{
    const int address = address_arg(inv.args[0]);
    const auto m = s.config().model_of(address, inv.model, inv.offset);
    if (!m)
        return s.fail(m.error());
    auto wanted = wanted_of(inv, **m);
    if (const QString *why = std::get_if<QString>(&wanted)) {
        s.fail(*why);
        return usage;
    }
    // A reference into the variant, not a copy: what fill_line adds must be seen by the writing
    // steps below.
    SetWanted &w = std::get<SetWanted>(wanted);
    if (inv.with_address)
        if (const auto why = fill_line(s, inv, w))
            return s.fail(*why);
    QList<SetLine> lines;
    for (auto step : {write_settings(inv, s, w, err), write_outputs(inv, s, w)}) {
        if (const QString *why = std::get_if<QString>(&step))
            return s.fail(*why);
        lines << std::get<QList<SetLine>>(step);
    }
    // Settings come first in lines, in the order write_settings found them, and outputs after;
    // this puts them back in the order of the command line.
    QList<SetLine> ordered;
    for (const QString &name : w.order)
        for (const SetLine &l : lines)
            if (l.name == name)
                ordered << l;
    // A value that reads back differently makes the command fail even though its write was
    // accepted.
    return print_lines(inv, out, address, ordered) ? done : failed;
}

} // namespace

std::optional<QString> set_args(const Invocation &inv)
{
    if (const auto why = address_refusal(inv.args[0]))
        return why;
    QStringList seen;
    for (const QString &a : inv.args.mid(1)) {
        const qsizetype eq = a.indexOf(u'=');
        // Refuses both a missing "=" and an empty name, as in "=5". "NAME=" passes here, and its
        // empty text is left to value_from_text.
        if (eq <= 0)
            return QStringLiteral("%1: give NAME=VALUE").arg(a);
        const QString name = a.left(eq).trimmed();
        // Names are compared trimmed, as pairs_of trims them, so "a=1" and "a =2" clash. Without
        // this the later value would silently replace the earlier one in the settings map, while
        // an output would be written twice.
        if (seen.contains(name))
            return QStringLiteral("%1 is given twice").arg(name);
        seen << name;
    }
    return std::nullopt;
}

int run_get(const Invocation &inv, QTextStream &out, QTextStream &err)
{
    Session s(inv, err);
    return s.open() ? get(inv, s, out) : failed;
}

int run_set(const Invocation &inv, QTextStream &out, QTextStream &err)
{
    Session s(inv, err);
    return s.open() ? set(inv, s, out, err) : failed;
}

} // namespace relvo::cli
