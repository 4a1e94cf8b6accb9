// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/options.h"

#include "framing/comm_word.h"
#include "catalogue/catalogue.h"
#include "cli/cmd_listen.h"
#include "cli/cmd_log.h"
#include "core/module_config.h"
#include "core/serial_devices.h"
#include "link/transports.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QRegularExpression>

namespace relvo::cli {

namespace {

// Rates of the communication window's list.
const QList<int> baud_rates(line_baud_rates.begin(), line_baud_rates.end());

// A command: its arguments and the options of its own it takes.
struct CommandShape {
    const char *name;
    int min_args;
    int max_args;
    QStringList own; // options beyond the link and common ones
    bool needs_link;
};

const QList<CommandShape> &shapes()
{
    static const QList<CommandShape> s = {
        {"identify", 1, 1, {}, true},
        {"read", 1, 1, {}, true},
        {"backup", 1, 1, {"o"}, true},
        {"diff", 2, 2, {}, false}, // FILE FILE needs no link
        {"restore", 2, 2, {"dry-run", "with-address"}, true},
        {"clone", 2, 2, {"dry-run", "with-name"}, true},
        {"scan", 0, 0, {"from", "to", "bauds", "quick", "turnaround"}, true},
        {"listen", 0, 0, {"for"}, false}, // a serial line only: listen_refusal
        {"ports", 0, 0, {}, false},
        {"log", 1, 247, {"every", "for", "split", "o"}, true},
    };
    return s;
}

const CommandShape *shape(const QString &name)
{
    for (const CommandShape &c : shapes())
        if (name == QLatin1String(c.name))
            return &c;
    return nullptr;
}

const QStringList serial_options = {"port", "baud", "parity", "bits", "ascii"};
const QStringList tcp_options = {"tcp", "rtu-over-tcp"};
const QStringList common_options = {"model", "offset", "json", "timeout", "fast"};

Usage refuse(const QString &why)
{
    return Usage{why};
}

// A whole number from text, within [lo, hi].
std::optional<int> whole(const QString &text, int lo, int hi)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    if (!ok || v < lo || v > hi)
        return std::nullopt;
    return v;
}

} // namespace

bool diff_with_module(const QString &second)
{
    static const QRegularExpression number(QStringLiteral(R"(^\d+$)"));
    return number.match(second.trimmed()).hasMatch() && !QFileInfo::exists(second);
}

std::optional<int> com_number(const QString &text)
{
    static const QRegularExpression com(QStringLiteral(R"(^com\s*(\d{1,2})$)"), QRegularExpression::CaseInsensitiveOption);
    const auto m = com.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const int n = m.captured(1).toInt();
    if (n < 1 || n > core::com_port_count)
        return std::nullopt;
    return n;
}

QString resolve_port(const QString &text)
{
    if (const auto n = com_number(text))
        return core::serial_devices().com_port(*n).device;
    return text;
}

std::optional<qint64> parse_duration(const QString &text)
{
    static const QRegularExpression form(QStringLiteral(R"(^(\d+(?:\.\d+)?)\s*([smh]?)$)"));
    const auto m = form.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const double n = m.captured(1).toDouble();
    const QString unit = m.captured(2);
    const double seconds = unit == u"m" ? n * 60 : unit == u"h" ? n * 3600 : n;
    const auto ms = static_cast<qint64>(seconds * 1000 + 0.5);
    if (ms <= 0)
        return std::nullopt;
    return ms;
}

std::variant<Invocation, Usage> parse_command_line(const QStringList &arguments)
{
    QCommandLineParser p;
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QList<QCommandLineOption> options = {
        {{"h", "help"}, "help"},
        {"version", "version"},
        {"port", "device", "DEVICE"},
        {"baud", "rate", "N"},
        {"parity", "parity", "P"},
        {"bits", "bits", "B"},
        {"ascii", "ascii"},
        {"tcp", "host", "HOST"},
        {"rtu-over-tcp", "rtu"},
        {"timeout", "seconds", "S"},
        {"fast", "fast"},
        {"model", "model", "M"},
        {"offset", "offset", "R"},
        {"json", "json"},
        {"o", "file", "FILE"},
        {"dry-run", "dry"},
        {"with-address", "addr"},
        {"with-name", "name"},
        {"every", "period", "MS"},
        {"for", "duration", "DURATION"},
        {"split", "split", "HOW"},
    };
    p.addOptions(options);
    p.addOptions(scan_option_list());
    if (!p.parse(arguments))
        return refuse(p.errorText());
    if (p.isSet("help"))
        return Usage{{}, true, false};
    if (p.isSet("version"))
        return Usage{{}, false, true};

    Invocation inv;
    const QStringList pos = p.positionalArguments();
    if (pos.isEmpty())
        return refuse(QStringLiteral("no command given (identify, read, backup, diff, restore, clone, scan, listen, ports, log)"));
    inv.command = pos.first();
    inv.args = pos.mid(1);
    const CommandShape *c = shape(inv.command);
    if (!c)
        return refuse(QStringLiteral("unknown command \"%1\"").arg(inv.command));
    if (inv.args.size() < c->min_args || inv.args.size() > c->max_args)
        return refuse(QStringLiteral("%1 takes %2%3 argument%4 (see --help)")
                          .arg(inv.command)
                          .arg(c->max_args > c->min_args ? QStringLiteral("%1 to %2").arg(c->min_args).arg(c->max_args) : QString())
                          .arg(c->max_args > c->min_args ? QString() : QString::number(c->min_args))
                          .arg(c->max_args == 1 ? "" : "s"));
    // Addresses are refused before anything is opened.
    const auto address_refusal = [](const QString &text) -> std::optional<QString> {
        if (!whole(text, 1, 247))
            return QStringLiteral("address %1 is not from 1 to 247").arg(text);
        return std::nullopt;
    };
    std::optional<QString> bad;
    if (inv.command == u"identify" || inv.command == u"read" || inv.command == u"backup")
        bad = address_refusal(inv.args[0]);
    else if (inv.command == u"restore" || (inv.command == u"diff" && diff_with_module(inv.args[1])))
        bad = address_refusal(inv.args[1]);
    else if (inv.command == u"clone")
        if (const auto list = core::parse_address_list(inv.args[1]); !list)
            bad = list.error();
    if (bad)
        return refuse(*bad);
    for (const QString &name : p.optionNames()) {
        const QString n = name == u"h" ? QStringLiteral("help") : name;
        if (inv.command == u"ports" && n != u"json")
            return refuse(QStringLiteral("ports takes no %1%2").arg(n.size() == 1 ? "-" : "--", n));
        if (!serial_options.contains(n) && !tcp_options.contains(n) && !common_options.contains(n) && !c->own.contains(n))
            return refuse(QStringLiteral("%1 takes no %2%3").arg(inv.command, n.size() == 1 ? "-" : "--", n));
    }
    const bool listen = inv.command == u"listen"; // its --model is ADDRESS:MODEL, and may repeat
    for (const QString single : {"port", "baud", "parity", "bits", "tcp", "timeout", "model", "offset", "o", "for", "every", "split"})
        if (p.values(single).size() > 1 && !(listen && single == u"model"))
            return refuse(QStringLiteral("%1%2 is given more than once").arg(QString(single).size() == 1 ? "-" : "--", single));

    // The link, as the communication window would open it.
    LinkOptions &l = inv.link;
    const bool serial = p.isSet("port");
    const bool tcp = p.isSet("tcp");
    if (serial && tcp)
        return refuse(QStringLiteral("--port and --tcp name two links: give one"));
    if (tcp) {
        for (const QString &o : serial_options)
            if (p.isSet(o))
                return refuse(QStringLiteral("--%1 is a serial option and does not go with --tcp").arg(o));
        const QString target = p.value("tcp").trimmed();
        const int colon = target.lastIndexOf(u':');
        l.host = colon < 0 ? target : target.left(colon);
        if (colon >= 0) {
            const auto port = whole(target.mid(colon + 1), 1, 65535);
            if (!port)
                return refuse(QStringLiteral("--tcp %1: the port must be a number from 1 to 65535").arg(target));
            l.tcp_port = static_cast<quint16>(*port);
        }
        if (l.host.isEmpty())
            return refuse(QStringLiteral("--tcp needs a host"));
        l.rtu_over_tcp = p.isSet("rtu-over-tcp");
    } else {
        if (p.isSet("rtu-over-tcp"))
            return refuse(QStringLiteral("--rtu-over-tcp goes with --tcp"));
        l.ascii = p.isSet("ascii");
        if (p.isSet("baud")) {
            const auto b = whole(p.value("baud"), 1, 1000000);
            if (!b || !baud_rates.contains(*b))
                return refuse(QStringLiteral("--baud %1: the rate must be one of %2")
                                  .arg(p.value("baud"), rate_list(line_baud_rates)));
            l.baud = *b;
        }
        if (p.isSet("parity")) {
            const QString par = p.value("parity").trimmed().toLower();
            if (par.size() != 1 || !QStringLiteral("neoms").contains(par))
                return refuse(QStringLiteral("--parity %1: the parity is n, e, o, m or s").arg(p.value("parity")));
            l.parity = par[0].toLatin1();
        }
        if (p.isSet("bits")) {
            const auto b = whole(p.value("bits"), 7, 8);
            if (!b)
                return refuse(QStringLiteral("--bits %1: the data bits are 7 or 8").arg(p.value("bits")));
            l.bits = *b;
        }
        if (!l.ascii && (l.parity != 'n' || l.bits != 8))
            return refuse(QStringLiteral("RTU takes 8 data bits and parity n: other bits or parity go with --ascii"));
        if (serial) {
            l.port_given = p.value("port");
            l.port = resolve_port(l.port_given);
        }
    }
    inv.link_given = serial || tcp;
    if (c->needs_link || (inv.command == u"diff" && diff_with_module(inv.args.value(1)))) {
        if (!inv.link_given)
            return refuse(QStringLiteral("%1 talks to a module: give --port DEVICE or --tcp HOST[:PORT]").arg(inv.command));
    }
    if (p.isSet("timeout")) {
        bool ok = false;
        const double t = p.value("timeout").toDouble(&ok);
        if (tcp) {
            if (!ok || t <= 0 || t > Link::max_tcp_timeout_s)
                return refuse(QStringLiteral("--timeout %1: over TCP the timeout is from 0 to %2 seconds")
                                  .arg(p.value("timeout"))
                                  .arg(Link::max_tcp_timeout_s));
        } else if (!ok || t < 1 || t > 60 || t != std::floor(t)) {
            return refuse(QStringLiteral("--timeout %1: on a serial line the timeout is whole seconds from 1 to 60")
                              .arg(p.value("timeout")));
        }
        l.timeout_s = t;
    }
    l.fast = p.isSet("fast");
    if (inv.command == u"scan")
        if (const auto why = parse_scan_options(p, l, &inv.scan))
            return refuse(*why);

    if (p.isSet("model") && !listen) {
        inv.model = catalogue::find_model(p.value("model").trimmed());
        if (!inv.model)
            return refuse(QStringLiteral("--model %1: no such model (%2)")
                              .arg(p.value("model"), [] {
                                  QStringList names;
                                  for (const catalogue::Model &m : catalogue::models())
                                      names << m.name;
                                  return names.join(u' ');
                              }()));
    }
    if (p.isSet("offset")) {
        const auto r = whole(p.value("offset"), 0, 65535);
        if (!r)
            return refuse(QStringLiteral("--offset %1: the offset is a whole number of registers").arg(p.value("offset")));
        inv.offset = *r;
        inv.offset_given = true;
    }
    inv.json = p.isSet("json");
    inv.output = p.value("o");
    inv.dry_run = p.isSet("dry-run");
    inv.with_address = p.isSet("with-address");
    inv.with_name = p.isSet("with-name");
    inv.duration = p.value("for");
    if (listen) {
        inv.models = p.values("model");
        if (const auto why = listen_refusal(inv))
            return refuse(*why);
    }
    inv.every = p.value("every");
    inv.split = p.value("split");
    if (inv.command == u"log")
        if (const auto planned = log_plan(inv); std::holds_alternative<QString>(planned))
            return refuse(std::get<QString>(planned));
    return inv;
}

} // namespace relvo::cli
