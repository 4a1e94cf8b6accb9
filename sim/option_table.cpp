// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/option_table.h"

#include "sim/option_values.h"

#include <type_traits>

namespace relvo::sim {

namespace {

using Take = std::function<bool(const QString &value, QString *error)>;

// The order is that of the entries in option_sections(), so a section added or moved here must be
// added or moved there. Commands has no option of its own: that section is text only.
enum Section { Reach, Modules, Commands, Power, Gateways, Connections, Line, Output };

// These makers return a function that stores one option's value through a captured pointer, so the
// Options behind it must outlive the table. A flag ignores its value and can only be switched on.
Take flag(bool *b)
{
    return [b](const QString &, QString *) {
        *b = true;
        return true;
    };
}

// Any text is accepted, an empty one too; given again, the option replaces the earlier text.
Take text(QString *t)
{
    return [t](const QString &v, QString *) {
        *t = v;
        return true;
    };
}

// Both bounds are included. They are checked before the cast to int, so only a number known to be
// in range is narrowed, and a refused value leaves *n as it was.
Take whole(int *n, int low, int high)
{
    return [n, low, high](const QString &v, QString *error) {
        const auto parsed = number(v);
        if (!parsed || *parsed < low || *parsed > high) {
            *error = QStringLiteral("\"%1\" is not a whole number %2 to %3").arg(v).arg(low).arg(high);
            return false;
        }
        *n = static_cast<int>(*parsed);
        return true;
    };
}

// Parsed into a local first, so a refused value leaves the optional as it was, empty or holding an
// earlier endpoint. An empty one therefore means that the option was never given with a usable
// value.
Take at(std::optional<Endpoint> *e)
{
    return [e](const QString &v, QString *error) {
        Endpoint parsed;
        if (!endpoint(v, &parsed, error))
            return false;
        *e = parsed;
        return true;
    };
}

// Parses the value into one more element of `list`.
template <typename List, typename Parse>
Take collect(List *list, Parse parse)
{
    // The item joins the list only once it has parsed, so the list never holds a half-read entry.
    // Repeated options add up in the order given. The parser is copied into the returned function
    // because that outlives this call.
    return [list, parse](const QString &v, QString *error) {
        typename List::value_type item;
        if (!parse(v, &item, error))
            return false;
        *list << item;
        return true;
    };
}

// Splits at the first colon: "baud:1200" gives kind "baud" and rate 1200. *f is filled in before
// the checks, so on a refusal it holds the rejected values and the caller must not go on with
// them.
bool line_fault(LineFault *f, const QString &v, QString *error)
{
    const QString kind = v.section(u':', 0, 0);
    // An unknown word becomes None, which below doubles as the mark of an error; None can
    // therefore not be asked for by name.
    f->kind = kind == u"echo"      ? LineFault::Kind::Echo
              : kind == u"baud"    ? LineFault::Kind::Baud
              : kind == u"overlap" ? LineFault::Kind::Overlap
                                   : LineFault::Kind::None;
    // toInt() gives 0 for a missing or unreadable rate, so "baud" alone and "baud:fast" both fail
    // the test for at least 300. The other kinds need no rate and pass it whatever follows the
    // colon.
    f->baud = v.section(u':', 1).toInt();
    const bool rate = f->kind != LineFault::Kind::Baud || f->baud >= 300;
    if (f->kind == LineFault::Kind::None || !rate) {
        *error = QStringLiteral("--line-fault %1: echo, baud:RATE or overlap").arg(v);
        return false;
    }
    return true;
}

// Each row gives the option's names, the form of its value, the function that takes it, its
// section and its help. The functions write straight into o; no row checks here that at least one
// way to reach the modules was chosen, as that takes the whole command line.
std::vector<OptionDef> reach_rows(Options &o)
{
    return {
        {{"pty"}, "LINK", text(&o.pty_link), Reach, {},
         "create a pty pair and make LINK a symbolic link to\n"
         "the end the master opens; a module answers only\n"
         "while the master's baud rate on that end is its own"},
        {{"serial"}, "PATH[:BAUD]", [&o](const QString &v, QString *e) { return serial_spec(v, &o, e); }, Reach, {},
         "use an existing serial device, raw 8N1 at BAUD\n"
         "(default 9600)"},
        {{"tcp"}, "HOST:PORT", at(&o.tcp), Reach, {}, "Modbus TCP with the 6-byte header (unit id = address)"},
        {{"tcp-rtu"}, "HOST:PORT", at(&o.tcp_rtu), Reach, {},
         "RTU frames with CRC over TCP, no header\n"
         "Over TCP every module answers by its address alone.\n"
         "PORT 0 takes any free port (printed at start)."},
    };
}

std::vector<OptionDef> module_rows(Options &o)
{
    // Makes the parser for --set or --coil from one function, with the flag telling them apart.
    // Both options append to o.presets, so their entries stay in the order of the command line,
    // and a later preset of the same bit can override an earlier one if they are applied in that
    // order.
    const auto preset = [](bool coil) {
        return [coil](const QString &t, PresetSpec *p, QString *e) { return preset_spec(t, coil, p, e); };
    };
    return {
        {{"module"}, "MODEL@ADDRESS", collect(&o.modules, module_spec), Modules,
         "--module MODEL@ADDRESS[:BAUD][:ascii|:rtu][:offset=R]", "%models"},
        {{"set"}, "ADDRESS:REGISTER=VALUE", collect(&o.presets, preset(false)), Modules, {},
         "preset a register, e.g. --set 1:40010=0x0105\n"
         "(VALUE decimal, negative or 0x hex; REGISTER as at\n"
         "offset 0)"},
        {{"coil"}, "ADDRESS:COIL=0|1", collect(&o.presets, preset(true)), Modules, {},
         "preset a coil (1-based), e.g. --coil 1:9=1\n"
         "A preset holds against the moving readings; the\n"
         "master's writes still change it."},
        {{"open"}, "ADDRESS:CHANNEL", collect(&o.opens, open_spec), Modules, {},
         "analog input CHANNEL (from 0) starts open: its open\n"
         "flag is set and its reading is 32767 (repeatable)"},
        {{"wire"}, "ADDRESS:COIL=ADDRESS:INPUT", collect(&o.wires, wire_spec), Modules, {},
         "a coil (from 1) of one module drives a digital input\n"
         "(from 0) of another, e.g. --wire 2:17=87:0: the\n"
         "input follows the coil, the 587 counts its rising\n"
         "edges (repeatable)"},
        {{"static"}, {}, flag(&o.frozen), Modules, {}, "freeze the moving readings and inputs"},
        {{"fault"}, "ADDRESS:KIND", collect(&o.faults, fault_spec), Modules, {},
         "inject a fault into a module (repeatable, combinable):\n"
         "  silent          never answers, executes nothing\n"
         "  bad-check       the reply's CRC (RTU) or LRC\n"
         "                  (ASCII) is wrong\n"
         "  split[:GAPMS]   the reply goes in two bursts with\n"
         "                  a gap (default 100 ms)\n"
         "  exception[:CODE]\n"
         "                  every request gets an exception\n"
         "                  reply (default code 4)\n"
         "  delay:MS        the reply comes MS ms later\n"
         "(the turnaround: MS more after the request's end\n"
         "and the 3.5 characters of silence)\n"
         "  ignore-writes   a write is answered as done, and\n"
         "                  not done"},
    };
}

// The two options share o.control: alone it says where this simulator listens, and together with
// --power-cycle which running one is asked. Neither row looks at the other, so the options may
// come in either order.
std::vector<OptionDef> power_rows(Options &o)
{
    const Take power_cycle = [&o](const QString &v, QString *error) {
        const auto address = number(v);
        if (!address || *address < 0 || *address > 247) {
            *error = QStringLiteral("--power-cycle=%1: the address must be 1 to 247").arg(v);
            return false;
        }
        o.power_cycle = static_cast<int>(*address);
        return true;
    };
    return {
        {{"control"}, "HOST:PORT", at(&o.control), Power, {},
         "a TCP control socket; each line gets one answer:\n"
         "  power-cycle [ADDRESS]\n"
         "                  every module, or those answering\n"
         "                  at ADDRESS\n"
         "  open ADDRESS:CHANNEL=1|0\n"
         "                  open or close an analog input"},
        {{"power-cycle"}, "ADDRESS", power_cycle, Power, "--power-cycle[=ADDRESS]",
         "with --control HOST:PORT of a running simulator:\n"
         "send it \"power-cycle [ADDRESS]\", print the answer\n"
         "and exit (0 when it answered \"ok\")"},
    };
}

// Collects like the repeatable options above, but cannot use collect(), because the parser also
// needs the number of gateways taken so far. The first gateway gets 0 and the second 1, from which
// its default address can follow.
std::vector<OptionDef> gateway_rows(Options &o)
{
    const Take gateway = [&o](const QString &v, QString *error) {
        GatewaySpec g;
        // The size is read when the option is met, not when the table is built. A refused gateway
        // is not added and so uses up no number.
        if (!gateway_spec(v, static_cast<int>(o.gateways.size()), &g, error))
            return false;
        o.gateways << g;
        return true;
    };
    return {
        {{"gateway"}, "KIND[,SETTING...]", gateway, Gateways,
         "--gateway 950[,mac=XX-XX-XX-XX-XX-XX][,addr=N][,name=NAME][,ip=A][,discovery=F]\n"
         "--gateway 595[,mac=XX-XX-XX-XX-XX-XX][,ip=A][,discovery=F][,setup=S]",
         "a web gateway (950) or Modbus TCP gateway (595) that\n"
         "answers the discovery datagrams (repeatable). Each\n"
         "answers from its own address A (default 127.0.0.2\n"
         "for the first gateway, 127.0.0.3 for the second,\n"
         "...). Faults: discovery=short (the reply loses its\n"
         "last 4 bytes), garbled (every byte XOR 5Ah) or\n"
         "silent; setup=pieces (the banner in pieces of 30\n"
         "characters 100 ms apart), short[:N] (answer N cut\n"
         "to 20 characters), silent[:N] (nothing from answer\n"
         "N on), refused (no setup dialogue); N counts the\n"
         "answers of a connection, 1 = the banner (default)"},
        {{"discovery"}, "HOST:PORT", at(&o.discovery), Gateways, {},
         "UDP address of the discovery responder (default\n"
         "127.0.0.1:30718); the gateways answer from their own\n"
         "addresses at the same port"},
        {{"setup"}, "[HOST:]PORT", [&o](const QString &v, QString *e) { return setup_spec(v, &o, e); }, Gateways, {},
         "TCP port of each 595's setup dialogue at its own\n"
         "address (default 9999; 0 any free port); with HOST\n"
         "the first 595's dialogue is also reached there"},
        {{"setup-log"}, "FILE", text(&o.setup_log), Gateways, {},
         "append what the setup dialogues received and set"},
    };
}

// Rows of the three remaining sections. The lower bounds differ on purpose: an idle timeout of 0
// is allowed and means never, while at least one connection must be possible. The upper bound of
// 86400 seconds is one day.
std::vector<OptionDef> other_rows(Options &o)
{
    return {
        {{"max-connections"}, "N", whole(&o.max_connections, 1, 65535), Connections, {},
         "client connections of all of them together (default\n"
         "256); at the limit a new connection is still taken\n"
         "and the one idle the longest is closed"},
        {{"idle-timeout"}, "SECONDS", whole(&o.idle_timeout_s, 0, 86400), Connections, {},
         "a connection on which nothing has been received or\n"
         "sent for so long is closed (default 60; 0 never)"},
        {{"master"}, "MS", whole(&o.master_every_ms, 10, 60000), Line, {},
         "another master on the bus: every MS milliseconds a\n"
         "read of 40001+6 (function 4) to the next RTU module\n"
         "in turn, written on the line with the replies"},
        {{"line-fault"}, "KIND", [&o](const QString &v, QString *e) { return line_fault(&o.line_fault, v, e); }, Line,
         {},
         "echo: every request comes back before its reply;\n"
         "baud:RATE: the modules talk at RATE, and the line\n"
         "carries what a port at its own rate reads of it;\n"
         "overlap: each reply runs into the one before (a 0\n"
         "wins), the line carries both combined"},
        {{"log"}, {}, flag(&o.log), Output, {}, "one line per request on standard output"},
        {{"h", "help"}, {}, flag(&o.help), Output, "--help, -h", "this text"},
        {{"version"}, {}, flag(&o.version), Output, {}, "the program's name and version"},
    };
}

} // namespace

// Built once and shared, unlike the option table, since nothing here depends on an Options object.
// Entries stand at the positions of the Section values: Reach is entry 0 and Output entry 7. The
// Modules entry gives an empty second text just to reach the third.
const std::vector<OptionSection> &option_sections()
{
    static const std::vector<OptionSection> sections = {
        {"Where the modules are reached (at least one, or a gateway):"},
        {"Modules (repeatable):", "",
         "  In --set, --coil, --open, --wire and --fault, MODEL@ADDRESS names only the\n"
         "  modules of that model at ADDRESS, e.g. --fault 583@5:delay:100.\n"
         "  Modules may share an address: all execute what is sent to it; on the serial\n"
         "  line their replies collide bit by bit as two drivers would (unless they\n"
         "  come apart in time), over TCP none is sent.\n"},
        {"Commands written to 40001:",
         "  10 synchronises the analog inputs, 0 or 10 the digital inputs. Zero and\n"
         "  span on 521, 525, 527, 531, 533, 537, 539, 539p, 553, 557, 559: 21+c and\n"
         "  31+c channel c, 20 and 30 every channel. An input channel's Zero makes its present\n"
         "  reading 0, its Span makes it 10000 counts (exception 4 when the reading\n"
         "  equals the zero); an output channel goes to the calibration value written\n"
         "  to 40011 before. 39 makes the 527 take K3 (40013) as the correction of its\n"
         "  temperature (40014, in 0.1 degrees C). A channel the model lacks, or 39 on\n"
         "  another model, gets exception 3.\n"},
        {"Power cycle and run-time switches:",
         "  A write of the address (40007) or the communication word (40006) shows in\n"
         "  the registers at once; the module answers at its new address, baud rate\n"
         "  and protocol only after a power cycle, which also sets the power-up event,\n"
         "  clears the watchdog event, latches and sync bits and puts the outputs to\n"
         "  their power-up pattern or values.\n"
         "  SIGUSR1                 power-cycles every module\n"},
        {"Gateways:"},
        {"Connections (Modbus TCP, RTU over TCP, control socket, setup dialogues):"},
        {"The line (--pty):"},
        {"Output:"},
    };
    return sections;
}

// Builds a fresh table on each call, with every row bound to the o passed in. That object must
// stay where it is for as long as the table is used: a copied or moved Options would not receive
// the values.
std::vector<OptionDef> option_table(Options &o)
{
    std::vector<OptionDef> table;
    // The list deduces a single function pointer type, so each of the functions must keep the same
    // signature. Rows follow one another in this order, which is also the order of the sections
    // that have options.
    for (auto rows : {reach_rows, module_rows, power_rows, gateway_rows, other_rows})
        for (OptionDef &d : rows(o))
            table.push_back(std::move(d));
    return table;
}

} // namespace relvo::sim
