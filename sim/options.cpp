// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/options.h"

#include "sim/module.h"
#include "sim/option_table.h"

#include <QCommandLineParser>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace relvo::sim {

namespace {

// --power-cycle takes its address only as --power-cycle=ADDRESS; alone it
// means every module. The parser knows no optional values: the switch alone
// becomes --power-cycle=0 here. Values of the other options are passed over
// (as the parser takes them: the next argument, whatever it looks like). A
// lone "--" (an end of options for the parser) is refused.
bool optional_values(QStringList &args, const std::vector<OptionDef> &table, QString *error)
{
    // An unknown name counts as taking no value, so the argument after it is still examined; the
    // parser reports the unknown name later.
    const auto takes_value = [&table](const QString &name) {
        for (const OptionDef &d : table) {
            if (d.names.contains(name))
                return !d.value.isEmpty();
        }
        return false;
    };
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--")) {
            *error = QStringLiteral("unknown option \"--\" (see --help)");
            return false;
        }
        // Arguments with = carry their own value, and the rest skipped here are not long options,
        // so neither makes the next argument a value.
        if (!a.startsWith(QLatin1String("--")) || a.contains(QLatin1Char('=')))
            continue;
        // Compared whole, before the general case: the table gives power-cycle a value, so
        // takes_value() would otherwise swallow the next argument. In --power-cycle --control
        // HOST:PORT that would be --control.
        if (a == QLatin1String("--power-cycle"))
            args[i] = QStringLiteral("--power-cycle=0");
        else if (takes_value(a.mid(2)))
            ++i;
    }
    return true;
}

// What the options say together: a bus needs a module, presets, faults, wires
// and open inputs need the modules they name, gateways their own addresses.
bool check(const Options &o, QString *error)
{
    if (!o.pty_link.isEmpty() && !o.serial_path.isEmpty()) {
        *error = QStringLiteral("--pty and --serial cannot be used together");
        return false;
    }
    // Only these four make a bus. With gateways alone no module is required, but a preset, fault,
    // wire or open input still fails below for want of its module.
    const bool has_bus = !o.pty_link.isEmpty() || !o.serial_path.isEmpty() || o.tcp || o.tcp_rtu;
    if (!has_bus && o.gateways.isEmpty()) {
        *error = QStringLiteral("nothing to simulate: give --pty, --serial, --tcp, --tcp-rtu or --gateway");
        return false;
    }
    if (has_bus && o.modules.isEmpty()) {
        *error = QStringLiteral("no module: give at least one --module");
        return false;
    }
    // The modules a target names (an error when there are none).
    const auto named = [&o, error](const Target &t, const QString &purpose) {
        // An address may match several modules, and the callers test each one. The pointers lead
        // into o.modules, which stays unchanged during check().
        std::vector<const ModuleSpec *> out;
        for (const ModuleSpec &m : o.modules) {
            if (t.names(m))
                out.push_back(&m);
        }
        if (out.empty())
            *error = QStringLiteral("no module at address %1 %2").arg(t.text(), purpose);
        return out;
    };
    for (const PresetSpec &p : o.presets) {
        const auto modules = named(p.target, QStringLiteral("to preset"));
        if (modules.empty())
            return false;
        for (const ModuleSpec *m : modules) {
            // The index counts from 0, so the limit itself is already outside: on a model with 8
            // registers 40008 (index 7) passes and 40009 (index 8) does not.
            const int limit = p.coil ? coil_count(m->model) : m->model.registers;
            if (p.index >= limit) {
                *error = p.coil ? QStringLiteral("model %1 has coils 1 to %2").arg(m->model.name).arg(limit)
                                : QStringLiteral("model %1 has registers 40001 to %2").arg(m->model.name).arg(40000 + limit);
                return false;
            }
        }
    }
    for (const FaultSpec &f : o.faults) {
        if (named(f.target, QStringLiteral("for the fault")).empty())
            return false;
    }
    // Every module named must have the coil, input or channel named.
    const auto check_all = [&named, error](const Target &t, const QString &what, const auto &count, int index) {
        // `count` is the function that gives a model's number of such points. An empty result
        // means named() has set the error already, so the function just returns false. The message
        // adds 1 for a coil to show the number as it was typed.
        const auto modules = named(t, QStringLiteral("for the ") + what);
        for (const ModuleSpec *m : modules) {
            if (index >= count(m->model)) {
                *error = QStringLiteral("model %1 at address %2 has no %3 %4")
                             .arg(m->model.name)
                             .arg(m->address)
                             .arg(what)
                             .arg(what == QLatin1String("coil") ? index + 1 : index);
                return false;
            }
        }
        return !modules.empty();
    };
    for (const WireSpec &w : o.wires) {
        if (!check_all(w.from, QStringLiteral("coil"), coil_count, w.coil) ||
            !check_all(w.to, QStringLiteral("digital input"), digital_inputs, w.input))
            return false;
    }
    for (const OpenSpec &op : o.opens) {
        if (!check_all(op.target, QStringLiteral("analog input"), analog_inputs, op.channel))
            return false;
    }
    QSet<quint32> gateway_ips;
    for (const GatewaySpec &g : o.gateways) {
        if (gateway_ips.contains(g.ip.toIPv4Address())) {
            *error = QStringLiteral("two gateways at %1 (give each its own ip=)").arg(g.ip.toString());
            return false;
        }
        gateway_ips.insert(g.ip.toIPv4Address());
    }
    return true;
}

} // namespace

QString Target::text() const
{
    // Uses the notation target() reads, so an error message names the module the way the option
    // does.
    return model.isEmpty() ? QString::number(address) : QStringLiteral("%1@%2").arg(model).arg(address);
}

bool parse_options(const QStringList &arguments, Options *out, QString *error)
{
    // The functions in the table write into this object, so it is declared before the table and
    // copied to `out` only at the end; a failure half-way leaves the caller's options untouched.
    Options o;
    const std::vector<OptionDef> table = option_table(o);
    QStringList args = arguments;
    // Has to run before the parser, which would take the argument after a bare --power-cycle as
    // its value.
    if (!optional_values(args, table, error))
        return false;

    QCommandLineParser parser;
    // A single dash introduces one-letter options: -help is read as -h, -e, -l and -p and refused
    // because of the -e.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    for (const OptionDef &d : table)
        parser.addOption(QCommandLineOption(d.names, QString(), d.value));
    // parse() takes the first element as the program name and skips it, and `arguments` comes
    // without one, so a name is put in front.
    if (!parser.parse(QStringList{QStringLiteral("relvo-sim")} + args)) {
        // The list is empty when the failure is of another kind, such as a missing value; the
        // parser's own text is used then.
        const QStringList unknown = parser.unknownOptionNames();
        *error = unknown.isEmpty() ? parser.errorText()
                                   : QStringLiteral("unknown option \"%1%2\" (see --help)")
                                         .arg(unknown[0].size() == 1 ? QStringLiteral("-") : QStringLiteral("--"),
                                              unknown[0]);
        return false;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("unknown option \"%1\" (see --help)").arg(parser.positionalArguments()[0]);
        return false;
    }
    // In the order given: a --gateway's place names its defaults, and
    // presets of one register by --set and --coil apply in turn.
    QHash<QString, qsizetype> taken; // values used so far, by option name
    // optionNames() repeats a name for each time it was given, and values() lists that option's
    // values in the same order. For --set A --gateway 950 --set B the counter hands out A, then
    // 950, then B.
    for (const QString &name : parser.optionNames()) {
        // The search finds an entry for each name, since the parser knows only names from this
        // table and unknown ones have returned above; that is why the end is not tested.
        const auto def = std::find_if(table.begin(), table.end(),
                                      [&name](const OptionDef &d) { return d.names.contains(name); });
        const QString value = def->value.isEmpty() ? QString() : parser.values(name).value(taken[name]++);
        if (!def->take(value, error))
            return false;
    }
    // These runs simulate nothing, so they skip check() and need no bus or module; a bad value
    // beside --help has still been refused above. power_cycle is tested for being set, not for its
    // number, so the 0 for every module counts.
    if (o.help || o.version || (o.power_cycle && o.control)) {
        *out = o;
        return true;
    }
    if (o.power_cycle) {
        *error = QStringLiteral("--power-cycle needs --control HOST:PORT of the running simulator");
        return false;
    }
    // Runs after the last option is stored, so the order of --module and the options that refer to
    // it does not matter.
    if (!check(o, error))
        return false;
    *out = o;
    return true;
}

} // namespace relvo::sim
