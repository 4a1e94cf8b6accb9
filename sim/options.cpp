// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/options.h"

#include "sim/module.h"

#include <QCommandLineParser>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <functional>
#include <type_traits>
#include <vector>

namespace relvo::sim {

namespace {

// Largest 587 offset: its block must end inside the 16-bit address range.
constexpr int kMaxOffset = 65535 - 21;

// A whole number: decimal (also negative) or hexadecimal with 0x.
std::optional<long> number(const QString &text)
{
    bool ok = false;
    long v = 0;
    const QString t = text.trimmed();
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = t.mid(2).toLong(&ok, 16);
    else
        v = t.toLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return v;
}

bool endpoint(const QString &text, Endpoint *out, QString *error)
{
    const int colon = static_cast<int>(text.lastIndexOf(QLatin1Char(':')));
    const QHostAddress host(text.left(colon));
    const auto port = number(text.mid(colon + 1));
    if (colon <= 0 || host.isNull() || !port || *port < 0 || *port > 65535) {
        *error = QStringLiteral("\"%1\" is not HOST:PORT (an IPv4 address and a port, 0 for any free port)").arg(text);
        return false;
    }
    out->host = host;
    out->port = static_cast<quint16>(*port);
    return true;
}

bool module_spec(const QString &text, ModuleSpec *out, QString *error)
{
    const QString bad = QStringLiteral("\"%1\" is not MODEL@ADDRESS[:BAUD][:ascii|:rtu][:offset=R]").arg(text);
    const int at = static_cast<int>(text.indexOf(QLatin1Char('@')));
    if (at <= 0) {
        *error = bad;
        return false;
    }
    const auto model = find_model(text.left(at));
    if (!model) {
        *error = QStringLiteral("unknown model \"%1\" (models: %2)")
                     .arg(text.left(at), model_names().join(QLatin1Char(' ')));
        return false;
    }
    out->model = *model;
    const QStringList parts = text.mid(at + 1).split(QLatin1Char(':'));
    const auto address = number(parts[0]);
    if (!address || *address < 1 || *address > 247) {
        *error = bad + QStringLiteral(": the address must be 1 to 247");
        return false;
    }
    out->address = static_cast<int>(*address);
    for (const QString &p : parts.mid(1)) {
        if (p.startsWith(QLatin1String("offset="))) {
            const auto r = number(p.mid(7));
            if (!takes_offset(out->model)) {
                *error = QStringLiteral("%1: only the 587 takes a register offset").arg(text);
                return false;
            }
            if (!r || *r < 0 || *r > kMaxOffset) {
                *error = bad + QStringLiteral(": the offset must be 0 to %1").arg(kMaxOffset);
                return false;
            }
            out->offset = static_cast<int>(*r);
        } else if (p.compare(QLatin1String("ascii"), Qt::CaseInsensitive) == 0) {
            out->ascii = true;
        } else if (p.compare(QLatin1String("rtu"), Qt::CaseInsensitive) == 0) {
            out->ascii = false;
        } else {
            const auto baud = number(p);
            if (!baud || code_of_baud(static_cast<int>(*baud)) < 0) {
                *error = bad + QStringLiteral(": \"%1\" is not one of the baud rates 1200 to 115200").arg(p);
                return false;
            }
            if (*baud > out->model.max_baud) {
                *error = QStringLiteral("model %1 runs at %2 baud at most").arg(out->model.name).arg(out->model.max_baud);
                return false;
            }
            out->baud = static_cast<int>(*baud);
        }
    }
    return true;
}

// ADDRESS, or MODEL@ADDRESS for the modules of that model there only; `bad`
// is the error for a bad address.
bool target(const QString &text, Target *out, QString *error, const QString &bad)
{
    const int at = static_cast<int>(text.indexOf(QLatin1Char('@')));
    if (at >= 0) {
        const auto model = find_model(text.left(at));
        if (!model) {
            *error = QStringLiteral("unknown model \"%1\" in \"%2\"").arg(text.left(at), text);
            return false;
        }
        out->model = model->name;
    }
    const auto address = number(text.mid(at + 1));
    if (!address) {
        *error = bad;
        return false;
    }
    out->address = static_cast<int>(*address);
    return true;
}

// ADDR:WHAT=VALUE
bool preset_spec(const QString &text, bool coil, PresetSpec *out, QString *error)
{
    const QString bad = coil ? QStringLiteral("\"%1\" is not ADDRESS:COIL=0|1").arg(text)
                             : QStringLiteral("\"%1\" is not ADDRESS:REGISTER=VALUE (REGISTER 40001...)").arg(text);
    const int colon = static_cast<int>(text.indexOf(QLatin1Char(':')));
    const int eq = static_cast<int>(text.indexOf(QLatin1Char('=')));
    if (colon <= 0 || eq <= colon + 1) {
        *error = bad;
        return false;
    }
    if (!target(text.left(colon), &out->target, error, bad))
        return false;
    const auto what = number(text.mid(colon + 1, eq - colon - 1));
    const auto value = number(text.mid(eq + 1));
    if (!what || !value) {
        *error = bad;
        return false;
    }
    out->coil = coil;
    if (coil) {
        if (*what < 1 || *what > 2000 || (*value != 0 && *value != 1)) {
            *error = bad;
            return false;
        }
        out->index = static_cast<int>(*what - 1);
    } else {
        if (*what < 40001 || *what > 49999 || *value < -32768 || *value > 65535) {
            *error = bad + QStringLiteral(": the value must be -32768 to 65535");
            return false;
        }
        out->index = static_cast<int>(*what - 40001);
    }
    out->value = static_cast<uint16_t>(*value);
    return true;
}

bool fault_spec(const QString &text, FaultSpec *out, QString *error)
{
    const QString bad =
        QStringLiteral("\"%1\" is not ADDRESS:silent|bad-check|split[:GAPMS]|exception[:CODE]|delay:MS|ignore-writes").arg(text);
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() < 2 || parts.size() > 3) {
        *error = bad;
        return false;
    }
    if (!target(parts[0], &out->target, error, bad))
        return false;
    const QString kind = parts[1].toLower();
    long arg = -1; // the optional number after the kind
    if (parts.size() == 3) {
        const auto n = number(parts[2]);
        if (!n || *n < 0 || *n > 60000) {
            *error = bad;
            return false;
        }
        arg = *n;
    }
    if (kind == QLatin1String("silent") && arg < 0) {
        out->fault.silent = true;
    } else if (kind == QLatin1String("bad-check") && arg < 0) {
        out->fault.bad_check = true;
    } else if (kind == QLatin1String("split")) {
        out->fault.split_gap_ms = arg >= 0 ? static_cast<int>(arg) : 100;
    } else if (kind == QLatin1String("exception") && arg != 0 && arg <= 255) {
        out->fault.exception_code = arg > 0 ? static_cast<int>(arg) : DeviceFailure;
    } else if (kind == QLatin1String("delay") && arg >= 0) {
        out->fault.delay_ms = static_cast<int>(arg);
    } else if (kind == QLatin1String("ignore-writes") && arg < 0) {
        out->fault.ignore_writes = true;
    } else {
        *error = bad;
        return false;
    }
    return true;
}

// FROM:COIL=TO:INPUT
bool wire_spec(const QString &text, WireSpec *out, QString *error)
{
    const QString bad = QStringLiteral("\"%1\" is not ADDRESS:COIL=ADDRESS:INPUT (coil from 1, input from 0)").arg(text);
    const QRegularExpression re(QStringLiteral("^((?:\\w+@)?\\d+):(\\d+)=((?:\\w+@)?\\d+):(\\d+)$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch() || m.captured(2).toInt() < 1) {
        *error = bad;
        return false;
    }
    if (!target(m.captured(1), &out->from, error, bad) || !target(m.captured(3), &out->to, error, bad))
        return false;
    out->coil = m.captured(2).toInt() - 1;
    out->input = m.captured(4).toInt();
    return true;
}

// ADDRESS:CHANNEL
bool open_spec(const QString &text, OpenSpec *out, QString *error)
{
    const QString bad = QStringLiteral("\"%1\" is not ADDRESS:CHANNEL (channel from 0)").arg(text);
    const QRegularExpression re(QStringLiteral("^((?:\\w+@)?\\d+):(\\d+)$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) {
        *error = bad;
        return false;
    }
    if (!target(m.captured(1), &out->target, error, bad))
        return false;
    out->channel = m.captured(2).toInt();
    return true;
}

bool gateway_spec(const QString &text, int index, GatewaySpec *out, QString *error)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts[0] == QLatin1String("950"))
        out->kind = GatewaySpec::Web;
    else if (parts[0] == QLatin1String("595"))
        out->kind = GatewaySpec::ModbusTcp;
    else {
        *error = QStringLiteral("\"%1\": a gateway is 950 or 595").arg(text);
        return false;
    }
    out->mac = QByteArray::fromHex(out->kind == GatewaySpec::Web ? "020000095000" : "020000059500");
    out->mac[5] = static_cast<char>(index + 1);
    out->ip = QHostAddress(static_cast<quint32>((127u << 24) | static_cast<quint32>(2 + index)));
    for (const QString &p : parts.mid(1)) {
        const QString key = p.section(QLatin1Char('='), 0, 0);
        const QString value = p.section(QLatin1Char('='), 1);
        if (key == QLatin1String("mac")) {
            const QByteArray mac = QByteArray::fromHex(value.toLatin1());
            if (mac.size() != 6 || value.count(QLatin1Char('-')) != 5) {
                *error = QStringLiteral("\"%1\" is not a MAC address like 02-00-AB-12-34-56").arg(value);
                return false;
            }
            out->mac = mac;
        } else if (key == QLatin1String("addr")) {
            const auto a = number(value);
            if (!a || *a < 0 || *a > 255) {
                *error = QStringLiteral("\"%1\" is not a Modbus address 0 to 255").arg(value);
                return false;
            }
            out->address = static_cast<int>(*a);
        } else if (key == QLatin1String("name")) {
            out->name = value;
        } else if (key == QLatin1String("ip")) {
            const QHostAddress ip(value);
            if (ip.isNull() || ip.protocol() != QAbstractSocket::IPv4Protocol || !ip.isLoopback()) {
                *error = QStringLiteral("\"%1\" is not a loopback address 127.x.x.x").arg(value);
                return false;
            }
            out->ip = ip;
        } else if (key == QLatin1String("discovery")) {
            using F = GatewaySpec::DiscoveryFault;
            const QMap<QString, F> kinds{{"short", F::Short}, {"garbled", F::Garbled}, {"silent", F::Silent}};
            if (!kinds.contains(value)) {
                *error = QStringLiteral("\"%1\": a discovery fault is short, garbled or silent").arg(p);
                return false;
            }
            out->discovery_fault = kinds.value(value);
        } else if (key == QLatin1String("setup")) {
            using F = GatewaySpec::SetupFault;
            const QMap<QString, F> kinds{
                {"pieces", F::Pieces}, {"short", F::Short}, {"silent", F::Silent}, {"refused", F::Refused}};
            const QString kind = value.section(QLatin1Char(':'), 0, 0);
            const QString answer = value.section(QLatin1Char(':'), 1);
            const auto n = answer.isEmpty() ? std::optional<long>(1) : number(answer);
            const bool numbered = kind == QLatin1String("short") || kind == QLatin1String("silent");
            if (out->kind != GatewaySpec::ModbusTcp || !kinds.contains(kind) || !n || *n < 1 || *n > 99 ||
                (!numbered && !answer.isEmpty())) {
                *error = QStringLiteral("\"%1\": a 595's setup fault is pieces, short[:N], silent[:N] or refused "
                                        "(N: the answer, 1 = the banner)")
                             .arg(p);
                return false;
            }
            out->setup_fault = kinds.value(kind);
            out->fault_answer = static_cast<int>(*n);
        } else {
            *error = QStringLiteral("\"%1\": unknown gateway setting (mac=, addr=, name=, ip=, discovery=, setup=)")
                         .arg(p);
            return false;
        }
    }
    return true;
}

// PATH[:BAUD]
bool serial_spec(const QString &text, Options *o, QString *error)
{
    const int colon = static_cast<int>(text.lastIndexOf(QLatin1Char(':')));
    const auto baud = colon > 0 ? number(text.mid(colon + 1)) : std::nullopt;
    if (!baud) {
        o->serial_path = text;
        return true;
    }
    if (code_of_baud(static_cast<int>(*baud)) < 0) {
        *error = QStringLiteral("\"%1\" is not one of the baud rates 1200 to 115200").arg(text.mid(colon + 1));
        return false;
    }
    o->serial_baud = static_cast<int>(*baud);
    o->serial_path = text.left(colon);
    return true;
}

// PORT, or HOST:PORT where HOST is one more address of the first 595.
bool setup_spec(const QString &text, Options *o, QString *error)
{
    Endpoint e;
    const auto port = number(text);
    if (port && *port >= 0 && *port <= 65535) {
        o->setup_port = static_cast<quint16>(*port);
    } else if (endpoint(text, &e, error)) {
        o->setup_port = e.port;
        o->setup_also = e;
    } else {
        *error = QStringLiteral("\"%1\" is not PORT or HOST:PORT").arg(text);
        return false;
    }
    return true;
}

// One option of the command line: its names, the name of its value (empty
// for a switch) and what it does with the value.
struct OptionDef {
    QStringList names;
    QString value;
    std::function<bool(const QString &value, QString *error)> take;
};

// The options, each storing into `o`: those that add a module, preset,
// fault, wire, open input or gateway add one each time they are given; the
// others keep the last value given.
std::vector<OptionDef> option_table(Options &o)
{
    const auto flag = [](bool *b) {
        return [b](const QString &, QString *) {
            *b = true;
            return true;
        };
    };
    const auto text = [](QString *t) {
        return [t](const QString &v, QString *) {
            *t = v;
            return true;
        };
    };
    const auto whole = [](int *n, int low, int high) {
        return [n, low, high](const QString &v, QString *error) {
            const auto parsed = number(v);
            if (!parsed || *parsed < low || *parsed > high) {
                *error = QStringLiteral("\"%1\" is not a whole number %2 to %3").arg(v).arg(low).arg(high);
                return false;
            }
            *n = static_cast<int>(*parsed);
            return true;
        };
    };
    const auto at = [](std::optional<Endpoint> *e) {
        return [e](const QString &v, QString *error) {
            Endpoint parsed;
            if (!endpoint(v, &parsed, error))
                return false;
            *e = parsed;
            return true;
        };
    };
    // Parses the value into one more element of `list`.
    const auto collect = [](auto *list, auto parse) {
        return [list, parse](const QString &v, QString *error) {
            typename std::decay_t<decltype(*list)>::value_type item;
            if (!parse(v, &item, error))
                return false;
            *list << item;
            return true;
        };
    };
    return {
        {{"h", "help"}, {}, flag(&o.help)},
        {{"version"}, {}, flag(&o.version)},
        {{"static"}, {}, flag(&o.frozen)},
        {{"log"}, {}, flag(&o.log)},
        {{"master"}, "MS", whole(&o.master_every_ms, 10, 60000)},
        {{"line-fault"}, "KIND",
         [&o](const QString &v, QString *error) {
             const QString kind = v.section(u':', 0, 0);
             o.line_fault.kind = kind == u"echo"      ? LineFault::Kind::Echo
                                 : kind == u"baud"    ? LineFault::Kind::Baud
                                 : kind == u"overlap" ? LineFault::Kind::Overlap
                                                      : LineFault::Kind::None;
             o.line_fault.baud = v.section(u':', 1).toInt();
             const bool rate = o.line_fault.kind != LineFault::Kind::Baud || o.line_fault.baud >= 300;
             if (o.line_fault.kind == LineFault::Kind::None || !rate) {
                 *error = QStringLiteral("--line-fault %1: echo, baud:RATE or overlap").arg(v);
                 return false;
             }
             return true;
         }},
        {{"pty"}, "LINK", text(&o.pty_link)},
        {{"serial"}, "PATH[:BAUD]", [&o](const QString &v, QString *e) { return serial_spec(v, &o, e); }},
        {{"tcp"}, "HOST:PORT", at(&o.tcp)},
        {{"tcp-rtu"}, "HOST:PORT", at(&o.tcp_rtu)},
        {{"discovery"}, "HOST:PORT", at(&o.discovery)},
        {{"control"}, "HOST:PORT", at(&o.control)},
        {{"setup"}, "[HOST:]PORT", [&o](const QString &v, QString *e) { return setup_spec(v, &o, e); }},
        {{"setup-log"}, "FILE", text(&o.setup_log)},
        {{"max-connections"}, "N", whole(&o.max_connections, 1, 65535)},
        {{"idle-timeout"}, "SECONDS", whole(&o.idle_timeout_s, 0, 86400)},
        {{"power-cycle"}, "ADDRESS",
         [&o](const QString &v, QString *error) {
             const auto address = number(v);
             if (!address || *address < 0 || *address > 247) {
                 *error = QStringLiteral("--power-cycle=%1: the address must be 1 to 247").arg(v);
                 return false;
             }
             o.power_cycle = static_cast<int>(*address);
             return true;
         }},
        {{"module"}, "MODEL@ADDRESS", collect(&o.modules, module_spec)},
        {{"set"}, "ADDRESS:REGISTER=VALUE",
         collect(&o.presets, [](const QString &t, PresetSpec *p, QString *e) { return preset_spec(t, false, p, e); })},
        {{"coil"}, "ADDRESS:COIL=0|1",
         collect(&o.presets, [](const QString &t, PresetSpec *p, QString *e) { return preset_spec(t, true, p, e); })},
        {{"fault"}, "ADDRESS:KIND", collect(&o.faults, fault_spec)},
        {{"wire"}, "ADDRESS:COIL=ADDRESS:INPUT", collect(&o.wires, wire_spec)},
        {{"open"}, "ADDRESS:CHANNEL", collect(&o.opens, open_spec)},
        {{"gateway"}, "KIND[,SETTING...]",
         [&o](const QString &v, QString *error) {
             GatewaySpec g;
             if (!gateway_spec(v, static_cast<int>(o.gateways.size()), &g, error))
                 return false;
             o.gateways << g;
             return true;
         }},
    };
}

// --power-cycle takes its address only as --power-cycle=ADDRESS; alone it
// means every module. The parser knows no optional values: the switch alone
// becomes --power-cycle=0 here. Values of the other options are passed over
// (as the parser takes them: the next argument, whatever it looks like). A
// lone "--" (an end of options for the parser) is refused.
bool optional_values(QStringList &args, const std::vector<OptionDef> &table, QString *error)
{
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
        if (!a.startsWith(QLatin1String("--")) || a.contains(QLatin1Char('=')))
            continue;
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
    return model.isEmpty() ? QString::number(address) : QStringLiteral("%1@%2").arg(model).arg(address);
}

bool parse_options(const QStringList &arguments, Options *out, QString *error)
{
    Options o;
    const std::vector<OptionDef> table = option_table(o);
    QStringList args = arguments;
    if (!optional_values(args, table, error))
        return false;

    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    for (const OptionDef &d : table)
        parser.addOption(QCommandLineOption(d.names, QString(), d.value));
    if (!parser.parse(QStringList{QStringLiteral("relvo-sim")} + args)) {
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
    for (const QString &name : parser.optionNames()) {
        const auto def = std::find_if(table.begin(), table.end(),
                                      [&name](const OptionDef &d) { return d.names.contains(name); });
        const QString value = def->value.isEmpty() ? QString() : parser.values(name).value(taken[name]++);
        if (!def->take(value, error))
            return false;
    }
    if (o.help || o.version || (o.power_cycle && o.control)) {
        *out = o;
        return true;
    }
    if (o.power_cycle) {
        *error = QStringLiteral("--power-cycle needs --control HOST:PORT of the running simulator");
        return false;
    }
    if (!check(o, error))
        return false;
    *out = o;
    return true;
}

} // namespace relvo::sim
