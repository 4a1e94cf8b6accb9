// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/options.h"

#include "framing/comm_word.h"

#include "catalogue/catalogue.h"
#include "cli/command_table.h"
#include "core/module_config.h"
#include "core/serial_devices.h"
#include "link/transports.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QRegularExpression>
#include <cmath>

namespace relvo::cli {

namespace {

// Rates of the communication window's list.
const QList<int> baud_rates(line_baud_rates.begin(), line_baud_rates.end());

Usage refuse(const QString &why)
{
    return Usage{why};
}

// A whole number from text, within [lo, hi].
std::optional<int> whole(const QString &text, int lo, int hi)
{
    // Spaces around the number are allowed, and both bounds belong to the range. Text that is not
    // decimal, such as "0x10", and a number too large for an int leave ok false and give nothing.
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
    // Digits alone mean a module's address, unless a file of that name exists: then the file is
    // meant.
    return number.match(second.trimmed()).hasMatch() && !QFileInfo::exists(second);
}

std::optional<int> com_number(const QString &text)
{
    // Accepts "COM3", "com3" and "com 3". A number outside 1 to com_port_count, such as COM0, is
    // no COM port, and resolve_port() then treats the text as a path.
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
    // The COM name is tried before the file system, so a file called COM1 in the current folder is
    // reached only with a path, as "./COM1".
    if (const auto n = com_number(text))
        return core::serial_devices().com_port(*n).device;
    // A relative path is one from the current folder (the serial port would
    // look for a bare name in /dev); a bare name that is no file here is
    // still the device of that name in /dev.
    const QFileInfo f(text);
    if (f.isRelative() && (text.contains(u'/') || f.exists()))
        return f.absoluteFilePath();
    return text;
}

std::optional<qint64> parse_duration(const QString &text)
{
    // Digits with an optional fraction, then s, m or h in lower case; without a unit it is
    // seconds. A sign does not match.
    static const QRegularExpression form(QStringLiteral(R"(^(\d+(?:\.\d+)?)\s*([smh]?)$)"));
    const auto m = form.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const double n = m.captured(1).toDouble();
    const QString unit = m.captured(2);
    const double seconds = unit == u"m" ? n * 60 : unit == u"h" ? n * 3600 : n;
    // Rounded to the nearest millisecond: "1.5m" is 90 seconds, so 90000. "0.0004" comes to 0 and
    // is refused below like a plain zero.
    const auto ms = static_cast<qint64>(seconds * 1000 + 0.5);
    if (ms <= 0)
        return std::nullopt;
    return ms;
}

namespace {

QString dashed(const QString &name)
{
    // A name of one letter takes one dash, as "-o", a longer one two, as "--json".
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// The command and the number of its arguments.
std::optional<QString> command_refusal(const Command *c, const Invocation &inv)
{
    // This refusal is what lets parse_command_line() dereference c in the steps after it.
    if (!c)
        return QStringLiteral("unknown command \"%1\"").arg(inv.command);
    const int n = static_cast<int>(inv.args.size());
    // The message gives a range only when the bounds differ: "takes 1 to 2 arguments", but "takes
    // 1 argument" when both are 1.
    if (n < c->min_args || n > c->max_args)
        return QStringLiteral("%1 takes %2%3 argument%4 (see --help)")
            .arg(inv.command)
            .arg(c->max_args > c->min_args ? QStringLiteral("%1 to %2").arg(c->min_args).arg(c->max_args) : QString())
            .arg(c->max_args > c->min_args ? QString() : QString::number(c->min_args))
            .arg(c->max_args == 1 ? "" : "s");
    // At this point inv holds only the command and its arguments. A check must not look at the
    // link, the model or the offset, which still have their defaults.
    return c->check_args ? c->check_args(inv) : std::nullopt;
}

// Options the command does not take, and options given twice.
std::optional<QString> option_refusal(const QCommandLineParser &p, const Command &c)
{
    for (const QString &name : p.optionNames()) {
        const OptionRow *o = find_option(name);
        // The last name of a row stands for the option throughout: Command::own and repeats must
        // list that one, whichever name the user typed. The parser knows only names from
        // option_rows(), so a row is expected for each.
        const QString n = o->names.last();
        // A command with link_options set takes the Serial, Tcp, Link and Common groups without
        // listing them; one without it takes only what own names. Program options have been
        // answered before this.
        const bool shared = c.link_options && o->group != OptionGroup::Own && o->group != OptionGroup::Program;
        if (!shared && !c.own.contains(n))
            return QStringLiteral("%1 takes no %2").arg(QLatin1String(c.name), dashed(n));
    }
    // value() would quietly use the last of several values, so a second one is refused here,
    // except where the command reads them all.
    for (const OptionRow &o : option_rows())
        if (o.single && p.values(o.names.last()).size() > 1 && !c.repeats.contains(o.names.last()))
            return QStringLiteral("%1 is given more than once").arg(dashed(o.names.last()));
    return std::nullopt;
}

std::optional<QString> tcp_link(const QCommandLineParser &p, LinkOptions &l)
{
    for (const OptionRow &o : option_rows())
        if (o.group == OptionGroup::Serial && p.isSet(o.names.last()))
            return QStringLiteral("--%1 is a serial option and does not go with --tcp").arg(o.names.last());
    const QString target = p.value("tcp").trimmed();
    // The last colon parts host and port: "plc:1502" gives host "plc" and port 1502. Without a
    // colon the whole text is the host, and tcp_port keeps its default of 502.
    const int colon = static_cast<int>(target.lastIndexOf(u':'));
    l.host = colon < 0 ? target : target.left(colon);
    if (colon >= 0) {
        const auto port = whole(target.mid(colon + 1), 1, 65535);
        if (!port)
            return QStringLiteral("--tcp %1: the port must be a number from 1 to 65535").arg(target);
        l.tcp_port = static_cast<quint16>(*port);
    }
    // LinkOptions::tcp() goes by the host alone, so an empty one, as from ":502", would turn the
    // link into a serial one.
    if (l.host.isEmpty())
        return QStringLiteral("--tcp needs a host");
    l.rtu_over_tcp = p.isSet("rtu-over-tcp");
    return std::nullopt;
}

std::optional<QString> serial_link(const QCommandLineParser &p, LinkOptions &l)
{
    if (p.isSet("rtu-over-tcp"))
        return QStringLiteral("--rtu-over-tcp goes with --tcp");
    l.ascii = p.isSet("ascii");
    if (p.isSet("baud")) {
        // The bounds only make it a number; the list decides, so 9601 passes here and is refused
        // on the next line.
        const auto b = whole(p.value("baud"), 1, 1000000);
        if (!b || !baud_rates.contains(*b))
            return QStringLiteral("--baud %1: the rate must be one of %2").arg(p.value("baud"), rate_list(line_baud_rates));
        l.baud = *b;
    }
    if (p.isSet("parity")) {
        const QString par = p.value("parity").trimmed().toLower();
        // Exactly one character, as par[0] is all that is kept.
        if (par.size() != 1 || !line_parities.contains(par))
            return QStringLiteral("--parity %1: the parity is n, e, o, m or s").arg(p.value("parity"));
        l.parity = par[0].toLatin1();
    }
    if (p.isSet("bits")) {
        const auto b = whole(p.value("bits"), 7, 8);
        if (!b)
            return QStringLiteral("--bits %1: the data bits are 7 or 8").arg(p.value("bits"));
        l.bits = *b;
    }
    // Checked once ascii, parity and bits are all known, so the order on the command line does not
    // matter: --bits 7 alone is refused, and with --ascii it passes.
    if (!l.ascii && (!QByteArrayView("neo").contains(l.parity) || l.bits != 8))
        return QStringLiteral("RTU takes 8 data bits and parity n, e or o: other bits or parity go with --ascii");
    // A missing --port is no error here; link_refusal() knows whether the command needs a link.
    if (p.isSet("port")) {
        l.port_given = p.value("port");
        l.port = resolve_port(l.port_given);
    }
    return std::nullopt;
}

// The link, as the communication window would open it.
std::optional<QString> link_refusal(const QCommandLineParser &p, const Command &c, Invocation &inv)
{
    LinkOptions &l = inv.link;
    const bool tcp = p.isSet("tcp");
    if (p.isSet("port") && tcp)
        return QStringLiteral("--port and --tcp name two links: give one");
    if (const auto why = tcp ? tcp_link(p, l) : serial_link(p, l))
        return why;
    inv.link_given = p.isSet("port") || tcp;
    // talks looks at the arguments, whose number command_refusal() has already checked. The same
    // command may need a link for some arguments and none for others; a null talks never needs
    // one.
    if (c.talks && c.talks(inv.args) && !inv.link_given)
        return QStringLiteral("%1 talks to a module: give --port DEVICE or --tcp HOST[:PORT]").arg(inv.command);
    if (p.isSet("timeout")) {
        bool ok = false;
        double t = p.value("timeout").toDouble(&ok);
        if (!std::isfinite(t))
            t = -1; // nan and inf are no timeout
        if (tcp) {
            // Over TCP fractions are taken and 0 itself is not: 0.5 passes here, while the serial
            // branch refuses it. That branch also judges a --timeout given without any link.
            if (!ok || t <= 0 || t > Link::max_tcp_timeout_s)
                return QStringLiteral("--timeout %1: over TCP the timeout is from 0 to %2 seconds")
                    .arg(p.value("timeout"))
                    .arg(Link::max_tcp_timeout_s);
        } else if (!ok || t < 1 || t > 60 || t != std::floor(t)) {
            return QStringLiteral("--timeout %1: on a serial line the timeout is whole seconds from 1 to 60")
                .arg(p.value("timeout"));
        }
        // Set only for a valid value, so 0 keeps its meaning of no timeout given.
        l.timeout_s = t;
    }
    l.fast = p.isSet("fast");
    return std::nullopt;
}

// --model, --offset and the values the commands read themselves.
std::optional<QString> common_refusal(const QCommandLineParser &p, const Command &c, Invocation &inv)
{
    // A command with model among its repeats reads the values itself, and inv.model is left alone
    // for it.
    if (p.isSet("model") && !c.repeats.contains(u"model")) {
        inv.model = catalogue::find_model(p.value("model").trimmed());
        if (!inv.model) {
            QStringList names;
            for (const catalogue::Model &m : catalogue::models())
                names << m.name;
            return QStringLiteral("--model %1: no such model (%2)").arg(p.value("model"), names.join(u' '));
        }
    }
    if (p.isSet("offset")) {
        const auto r = whole(p.value("offset"), 0, 65535);
        if (!r)
            return QStringLiteral("--offset %1: the offset is a whole number of registers").arg(p.value("offset"));
        inv.offset = *r;
        // Tells an explicit --offset 0 from no --offset at all.
        inv.offset_given = true;
    }
    inv.json = p.isSet("json");
    inv.output = p.value("o");
    // Without -o the output is empty too, and that is accepted; only an empty name actually given
    // is refused.
    if (p.isSet("o") && inv.output.isEmpty())
        return QStringLiteral("-o needs a file name (- for standard output)");
    inv.append = p.isSet("append");
    inv.dry_run = p.isSet("dry-run");
    inv.with_address = p.isSet("with-address");
    inv.with_name = p.isSet("with-name");
    // Kept as text and not checked here: a bad duration is for the command's own code to refuse.
    inv.duration = p.value("for");
    inv.every = p.value("every");
    inv.split = p.value("split");
    return std::nullopt;
}

} // namespace

// Turns the arguments into an invocation ready to run, or into the first reason against it. The
// steps build on each other: the command and its argument count, the options it takes, the link,
// the common options, and last its own. A syntax error is reported even beside --help, but --help
// and --version are answered before the command is looked at, so they work with none or an unknown
// one.
std::variant<Invocation, Usage> parse_command_line(const QStringList &arguments)
{
    QCommandLineParser p;
    // A single dash before a word means the long option: "-json" is --json, not the letters j, s,
    // o and n.
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const OptionRow &o : option_rows())
        p.addOption(QCommandLineOption(o.names, QString(), QString::fromUtf8(o.value)));
    // parse() only reports failure, whereas process() would print the error and end the program
    // itself.
    if (!p.parse(with_report_json_file(arguments)))
        return refuse(p.errorText());
    if (p.isSet("help"))
        return Usage{{}, true, false};
    if (p.isSet("version"))
        return Usage{{}, false, true};

    Invocation inv;
    const QStringList pos = p.positionalArguments();
    if (pos.isEmpty()) {
        QStringList names;
        for (const Command &c : commands())
            names << QLatin1String(c.name);
        return refuse(QStringLiteral("no command given (%1)").arg(names.join(QStringLiteral(", "))));
    }
    inv.command = pos.first();
    inv.args = pos.mid(1);
    const Command *c = find_command(inv.command);
    // Must stay first, as c is null for an unknown command and the calls below dereference it.
    if (const auto why = command_refusal(c, inv))
        return refuse(*why);
    if (const auto why = option_refusal(p, *c))
        return refuse(*why);
    if (const auto why = link_refusal(p, *c, inv))
        return refuse(*why);
    if (const auto why = common_refusal(p, *c, inv))
        return refuse(*why);
    // Runs last, so the handler finds the link, model, offset and output already in inv.
    if (c->read_options)
        if (const auto why = c->read_options(p, inv))
            return refuse(*why);
    return inv;
}

} // namespace relvo::cli
