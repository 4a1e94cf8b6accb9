// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/command_table.h"

#include "cli/cmd_backup_many.h"
#include "cli/cmd_get.h"
#include "cli/cmd_listen.h"
#include "cli/cmd_loopcheck.h"
#include "cli/cmd_report.h"
#include "cli/cmd_log.h"
#include "cli/cmd_serve.h"
#include "cli/cmd_module.h"
#include "cli/cmd_read_every.h"
#include "cli/cmd_regs.h"
#include "cli/cmd_restore.h"
#include "cli/cmd_scan.h"
#include "cli/cmd_site.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "core/module_config.h"

#include <QCommandLineParser>

namespace relvo::cli {

// Holds the tables of the command line, one row for each option and one for each command, and the
// small hooks the command rows point to. A read_options hook moves options from the parser into
// the Invocation and a check_args hook judges the positional arguments; both answer with the text
// of a refusal, or nullopt when they have no objection. Several of them share address_refusal,
// which keeps the rule for a single address. find_option and find_command search the tables and
// return pointers into them, which stay valid because each table is built once and kept.
// wrap_words lays out text to a width.
std::optional<QString> address_refusal(const QString &text)
{
    bool ok = false;
    // Base 10 is fixed, so 0x0C is refused and not read as 12. Blanks around the number are
    // dropped, so " 12 " passes.
    const int v = text.trimmed().toInt(&ok, 10);
    // A text that is no number, or one too large for an int, leaves ok false. 0 is the Modbus
    // broadcast address, which no module answers, so it is refused like 248 and above, while 1 and
    // 247 pass. The message quotes the text as it was given, blanks included.
    if (!ok || v < 1 || v > 247)
        return QStringLiteral("address %1 is not from 1 to 247").arg(text);
    return std::nullopt;
}

namespace {

// For the .talks field of rows whose answer does not depend on their arguments. The parameter goes
// unused but has to stay, since diff_talks, which does look at the arguments, fills the same field
// in the row of diff.
bool always(const QStringList &)
{
    return true;
}

// Indexes args without looking at its size, so a row that uses it needs min_args of at least 1 and
// a count that was checked before the hook runs. identify, read and get use it; whatever follows
// the address, such as the names after it in get, is not judged here.
std::optional<QString> first_is_address(const Invocation &inv)
{
    return address_refusal(inv.args[0]);
}

// For rows whose first argument is a file, restore and loopcheck, so it needs min_args of at least
// 2. In "loopcheck plant.json 10 ch3.input" it judges the 10. A --line NAME typed in between does
// not shift the position, as an option and its value are not positional arguments.
std::optional<QString> second_is_address(const Invocation &inv)
{
    return address_refusal(inv.args[1]);
}

// diff compares a file either with a module or with a second file, so its second argument decides
// whether it talks. diff_args asks the same function, diff_with_module, so the two cannot take one
// command line for different forms; a change to how the forms are told apart belongs there.
bool diff_talks(const QStringList &args)
{
    // value(1) gives an empty string when there is no second argument, where args[1] would reach
    // past the end. The question can therefore be asked before the number of arguments is known to
    // be right.
    return diff_with_module(args.value(1));
}

// Judges the address in the form with a module. In the form with two files it has no objection and
// leaves both to the run. Unlike diff_talks it indexes args directly, so it depends on the row's
// min_args of 2.
std::optional<QString> diff_args(const Invocation &inv)
{
    return diff_with_module(inv.args[1]) ? address_refusal(inv.args[1]) : std::nullopt;
}

// Collects the names from each --ignore given, as the row lists the option under .repeats. Names
// are kept as typed but for the blanks around them; whether a setting of that name exists is not
// asked here.
std::optional<QString> diff_options(const QCommandLineParser &p, Invocation &inv)
{
    // The option can be repeated and each value can hold several names: "--ignore name,address
    // --ignore delay" gives name, address and delay. Empty parts are skipped, so a trailing comma
    // adds no empty name.
    for (const QString &names : p.values("ignore"))
        for (const QString &name : names.split(u',', Qt::SkipEmptyParts))
            inv.ignore << name.trimmed();
    // Catches a value that names nothing, like a lone comma, which splits into no parts. Without
    // this test the comparison would run with nothing left out although the user asked for it. An
    // empty list is normal when the option was not given.
    if (p.isSet("ignore") && inv.ignore.isEmpty())
        return QStringLiteral("--ignore names the settings to leave out: --ignore name,address");
    return std::nullopt;
}

// Has nothing to refuse, but returns the optional all the same because the .read_options field
// takes functions of this form.
std::optional<QString> clone_options(const QCommandLineParser &p, Invocation &inv)
{
    inv.strict = p.isSet("strict");
    return std::nullopt;
}

// Parses the list just to have a malformed one refused early, with the parser's own reason. The
// addresses themselves are dropped here, so inv.args[1] remains the text the command works from.
// The row's min_args of 2 makes that index valid.
std::optional<QString> clone_args(const Invocation &inv)
{
    // The list is declared inside the if so that its error can be returned from the same
    // statement; the test is true when the parse failed.
    if (const auto list = core::parse_address_list(inv.args[1]); !list)
        return list.error();
    return std::nullopt;
}

// Reads inv.json and hands on inv.link, so both must have been filled from the command line before
// this hook is called. Called earlier, it would let --csv and --json through together.
std::optional<QString> scan_options(const QCommandLineParser &p, Invocation &inv)
{
    inv.scan_csv = p.isSet("csv");
    // Both forms would go to standard output, where a script could parse neither, so the pair is
    // refused instead of one quietly winning.
    if (inv.scan_csv && inv.json)
        return QStringLiteral("--csv and --json are two forms: give one");
    // The remaining options are left to parse_scan_options, which gets the link as well and fills
    // inv.scan. Its refusal, if there is one, is passed on unchanged.
    return parse_scan_options(p, inv.link, &inv.scan);
}

// Checks the whole command line in one place: listen_refusal sees the Invocation and its answer is
// the hook's answer.
std::optional<QString> listen_options(const QCommandLineParser &p, Invocation &inv)
{
    // The models must be stored before listen_refusal is asked, since it gets nothing but inv and
    // could not see them otherwise. values() gives every --model in the order typed; they stay as
    // ADDRESS:MODEL text here.
    inv.models = p.values("model");
    return listen_refusal(inv);
}

// Finds out whether the log can run as asked by planning it, so a bad option is refused while the
// command line is still being read. The plan itself is thrown away: this hook keeps nothing but
// the text of a refusal.
std::optional<QString> log_options(const QCommandLineParser &p, Invocation &inv)
{
    // Kept as text, empty when the option is not given and has no default. It has to be in place
    // before the next line, as log_plan sees nothing but inv.
    inv.retry_max = p.value("retry-max");
    // log_plan answers with a variant, and the QString alternative is the refusal; anything else
    // means the plan stands. A change to the plan type must not make it a QString too, or the two
    // outcomes could not be told apart.
    if (const auto planned = log_plan(inv); std::holds_alternative<QString>(planned))
        return std::get<QString>(planned);
    return std::nullopt;
}

} // namespace

// The one list of options for the whole program; a command says which of them are its own by name,
// in .own and .repeats. Each name used there has a row here, so a new option for a command needs
// both: the row, and its name in the command's list. The reference returned is to a static list,
// so it stays valid and the rows are not copied.
const QList<OptionRow> &option_rows()
{
    using G = OptionGroup;
    // Built at the first call and constant from then on. Names are written without dashes, and
    // several in one row are aliases, as h and help. The second field names the option's value;
    // plain switches have it empty or leave it off, since fields missing at the end of a row take
    // the defaults of OptionRow. One row can serve many commands: every belongs to read, regs,
    // log, loopcheck and serve, so a change to it reaches all five, and limits on the value belong
    // in a command's own hook.
    static const QList<OptionRow> rows = {
        {{"port"}, "DEVICE", G::Serial, true, "--port DEVICE",
         "serial device: a path (/dev/ttyUSB0), a stable /dev/serial/by-id/... link (the adapter itself, whichever "
         "socket it is in), or COMn (COM1 ... COM12), which means what relvo's \"COM n\" means: $RELVO_COMn when set, "
         "else the device assigned to \"COM n\" in relvo's Device... dialog (remembered by its by-id link), else "
         "/dev/ttyS(n-1); see ports"},
        {{"baud"}, "N", G::Serial, true, "--baud N",
         "%rates; default 9600"},
        {{"parity"}, "P", G::Serial, true, "--parity n|e|o|m|s",
         "default n; RTU takes n, e or o"},
        {{"bits"}, "B", G::Serial, true, "--bits 7|8", "default 8"},
        {{"ascii"}, "", G::Serial, false, "--ascii", "Modbus ASCII (default RTU)"},
        {{"tcp"}, "HOST", G::Tcp, true, "--tcp HOST[:PORT]", "Modbus TCP with the 6-byte header, default port 502"},
        {{"rtu-over-tcp"}, "", G::Tcp, false, "--rtu-over-tcp", "RTU frames over the socket instead of the header"},
        {{"timeout"}, "S", G::Link, true, "--timeout SECONDS",
         "reply timeout: serial whole seconds from 1 (default 1), TCP up to 60 (default 2)"},
        {{"fast"}, "", G::Link, false, "--fast", "fast replies: a reply ends as soon as it is whole"},
        {{"model"}, "M", G::Common, true, "--model M",
         "the model (%models); backup, identify and read otherwise take it from the module's factory name"},
        {{"offset"}, "R", G::Common, true, "--offset R", "the 587's register offset"},
        {{"json"}, "", G::Common, false, "--json", "output for scripts"},
        {{"h", "help"}, "", G::Program, false, "-h, --help", "this text"},
        {{"version"}, "", G::Program, false, "--version", "the version"},
        {{"o"}, "FILE", G::Own, true},
        {{"dry-run"}},
        {{"with-address"}},
        {{"with-name"}},
        {{"for"}, "DURATION", G::Own, true},
        {{"every"}, "MS", G::Own, true},
        {{"split"}, "HOW", G::Own, true},
        {{"append"}},
        {{"from"}, "A"},
        {{"to"}, "B"},
        {{"bauds"}, "LIST"},
        {{"quick"}},
        {{"turnaround"}, "MS"},
        {{"line"}, "NAME", G::Own, true},
        {{"address"}, "A", G::Own, true},
        {{"scan"}},
        {{"no-record"}},
        {{"replace"}},
        {{"factory-address"}, "A", G::Own, true},
        {{"name"}, "NAME", G::Own, true},
        {{"line-name"}, "NAME", G::Own, true},
        {{"expect"}, "V", G::Own, true},
        {{"drive"}, "V", G::Own, true},
        {{"tolerance"}, "T", G::Own, true},
        {{"samples"}, "N", G::Own, true},
        {{"phase"}, "PHASE", G::Own, true},
        {{"note"}, "TEXT", G::Own, true},
        {{"measured"}, "M", G::Own, true},
        {{"hold"}},
        {{"html"}, "FILE", G::Own, true},
        {{"json-file"}, "FILE", G::Own, true},
        {{"operator"}, "NAME", G::Own, true},
        {{"reads"}, "N", G::Own, true},
        {{"input"}},
        {{"discrete"}},
        {{"multiple"}},
        {{"no-readback"}},
        {{"count"}, "N", G::Own, true},
        {{"ignore"}, "NAMES"},
        {{"strict"}},
        {{"retry-max"}, "SECONDS", G::Own, true},
        {{"csv"}},
        {{"offline-after"}, "N", G::Own, true},
        {{"mqtt"}, "HOST", G::Own, true},
        {{"topic-prefix"}, "P", G::Own, true},
        {{"mqtt-format"}, "FORMAT", G::Own, true},
        {{"group"}, "ID", G::Own, true},
        {{"node"}, "ID", G::Own, true},
        {{"primary-host"}, "ID", G::Own, true},
        {{"mqtt-user"}, "NAME", G::Own, true},
        {{"mqtt-password-file"}, "FILE", G::Own, true},
        {{"mqtt-cafile"}, "FILE", G::Own, true},
        {{"mqtt-certfile"}, "FILE", G::Own, true},
        {{"mqtt-keyfile"}, "FILE", G::Own, true},
        {{"metrics"}, "ADDRESS", G::Own, true},
        {{"writes"}, "WHAT", G::Own, true},
        {{"buffer"}, "DIR", G::Own, true},
        {{"buffer-size"}, "SIZE", G::Own, true},
        {{"buffer-age"}, "DURATION", G::Own, true},
    };
    return rows;
}

// Looks a name up without its dashes and finds a row by any of its aliases: h and help lead to the
// same row. The match is exact and case-sensitive.
const OptionRow *find_option(const QString &name)
{
    // The loop variable has to stay a reference. Its address is what is returned, and it must
    // point into the static list; a copy would be gone at the end of the loop. The first match
    // wins, so a name must not appear in two rows.
    for (const OptionRow &o : option_rows())
        if (o.names.contains(name))
            return &o;
    // An unknown name is an ordinary outcome, so callers have to test the pointer before they use
    // it.
    return nullptr;
}

// Each row ties a command's name to its argument limits, options, hooks, run function and help
// text. adopt, check and commission share site_options, which tells adopt apart by comparing
// inv.command with that word, so the row cannot be renamed alone. adopt speaks over the command
// line's own link and sets .talks; check and commission take each line's link from the site file
// and leave it unset. regs, coils and write share raw_options in the same way. As with the
// options, the list is static and the reference stays valid.
const QList<Command> &commands()
{
    // The fields are named initializers, which C++ wants in the order the struct declares them:
    // .own, .link_options, .repeats, .talks, .check_args, .read_options, .run, .help. Fields left
    // out take the defaults of Command. The limits count positional arguments, the address
    // included: write takes up to 1970, which is the address, the first register or coil and 1968
    // values, the most coils one function 15 request can carry. log takes 247, one for each
    // address a module can have, and regs takes 2 or 3 as its COUNT may be left off.
    static const QList<Command> rows = {
        {.name = "identify", .usage = "identify ADDRESS", .min_args = 1, .max_args = 1, .talks = always,
         .check_args = first_is_address, .run = run_identify,
         .help = "The module's model (when its name is a model's factory name), firmware, name, address and "
                 "communication settings. The block read (at --offset, for the 587) must be the module's identity: its "
                 "address register holds the address spoken to; otherwise the exit status is 1. With --json a silent "
                 "module is "
                 "{\"address\": A, \"answered\": false, \"error\": \"Timeout\"}.",
         .example = "--port COM1 identify 12"},
        {.name = "read", .usage = "read ADDRESS [--every MS [--count N]]", .min_args = 1, .max_args = 1,
         .own = {"every", "count"}, .talks = always, .check_args = first_is_address, .read_options = read_options,
         .run = run_read_any,
         .help = "Every live value of the module in engineering units with its unit. With --every MS a reading "
                 "every MS milliseconds, --count N times or until SIGINT or SIGTERM, as log's CSV: its header "
                 "line, then one row per pass on standard output (with --json one object per line: time, address, "
                 "model, state and values). A module that stops answering is tried again as log tries it. Exit "
                 "status 1 when it never answered.",
         .example = "--port /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A601X2-if00-port0 read 12"},
        {.name = "backup", .usage = "backup ADDRESS [-o FILE]\nbackup ADDRESSES -o FOLDER", .min_args = 1,
         .max_args = 1, .own = {"o"}, .talks = always, .check_args = backup_args, .read_options = backup_options,
         .run = run_backup_any,
         .help = "The module's configuration as a snapshot file (JSON, on standard output without -o or with -o -), written whole or not at all; a target that is not a "
                 "regular file is refused before the module is read. With "
                 "ADDRESSES (like 21-26 or 3,5,9) each module goes into the existing FOLDER as AAA-MODEL.json "
                 "(003-531.json), each file written whole or not at all: one line per address, \"saved\" and its "
                 "file, or why not (\"no answer\", \"model unknown (give --model)\"), the others saved; --model then names the model of "
                 "the modules whose name names none. Exit status 1 when any was not saved.",
         .example = "--port /dev/ttyUSB0 --baud 19200 backup 12 -o boiler-12.json"},
        {.name = "diff", .usage = "diff FILE ADDRESS [--ignore NAME,...]\ndiff FILE FILE [--ignore NAME,...]",
         .min_args = 2, .max_args = 2, .own = {"ignore"}, .repeats = {"ignore"}, .talks = diff_talks,
         .check_args = diff_args, .read_options = diff_options, .run = run_diff,
         .help = "One line per setting that differs: name, file value, module (or second file) value. Exit status 1 "
                 "when any differ. --ignore leaves the settings named out (after a clone: --ignore name,address).",
         .example = "--port /dev/ttyUSB0 --baud 19200 diff boiler-12.json 12"},
        {.name = "restore", .usage = "restore FILE ADDRESS [--dry-run] [--with-address]", .min_args = 2, .max_args = 2,
         .own = {"dry-run", "with-address"}, .talks = always, .check_args = second_is_address, .run = run_restore,
         .help = "Writes the snapshot's settings (the name included) to the module, with the writes and grouping of "
                 "relvo's pages, then reads it back and compares. Live values, outputs, commands and calibration are "
                 "never written. Address and communication settings are left alone unless --with-address (a "
                 "replacement module taking the old one's place): then what will change is printed, the new address "
                 "must be silent on the bus, and they are written last and take effect at the module's next "
                 "power-up. --dry-run prints every frame it would send as the link would send it (function, register, "
                 "values, hex) on standard error, sends none but reads, and prints the result the run would give "
                 "(\"would write (N settings)\"). SIGINT or SIGTERM ends the run after the exchange in flight: "
                 "the result line then says \"interrupted\", which settings were written and which not.",
         .example = "--port /dev/ttyUSB0 restore boiler-12.json 12 --with-address"},
        {.name = "clone", .usage = "clone FILE ADDRESSES [--dry-run] [--with-name] [--strict]", .min_args = 2,
         .max_args = 2, .own = {"dry-run", "with-name", "strict"}, .talks = always, .check_args = clone_args,
         .read_options = clone_options, .run = run_clone,
         .help = "Restores the snapshot to each address of ADDRESSES (like 3-10,12) in turn, never the address or "
                 "communication settings, keeping each module's own name unless --with-name. A module that is "
                 "another model is skipped (\"7 skipped another model (ORVA 531)\"), counted in the summary, and "
                 "fails the run only with --strict; a failing module does not stop the others. One result line per "
                 "module as it ends, then a summary; progress on standard error. Exit status 0 when every module "
                 "was written or skipped. --dry-run as restore's, each module's result named "
                 "as the run would name it. SIGINT or SIGTERM ends the run after the exchange in flight: the module "
                 "cut in the middle is \"interrupted\" with what was and was not written, those after it \"not "
                 "started\".",
         .example = "--tcp 192.0.2.10 clone boiler-12.json 3-10,14 --dry-run"},
        {.name = "scan",
         .usage = "scan [--from A] [--to B] [--bauds LIST] [--ascii] [--quick [--turnaround MS]]\n        [--csv]",
         .own = {"from", "to", "bauds", "quick", "turnaround", "csv"}, .talks = always, .read_options = scan_options,
         .run = run_scan,
         .help = "Asks each address from A (default 1) to B (default 247) for its identity at each rate of LIST "
                 "(like 9600,19200; default the rate of --baud), in RTU or with --ascii in ASCII, as relvo's search "
                 "window does; with --tcp HOST[:PORT] (and --rtu-over-tcp) each unit identifier from A to B behind "
                 "a gateway, over one connection, where a gateway's exception 0Ah or 0Bh means no module at the "
                 "unit. One line per module found: its address, baud rate, mode, model (when its name is a "
                 "model's factory name), name and firmware, separated by tabs. --quick waits for each reply only as "
                 "long as the line needs plus a turnaround of MS (0 to 1000, default 50) instead of the timeout (over TCP: "
                 "the median of 5 round trips to the first unit that answered, the time the connection took while "
                 "none has, plus MS). Either scan asks again where bytes came that make no reply; an address whose "
                 "replies stay garbled is listed on a line of its own: its address, baud rate, mode and \"replies garbled — two modules at this "
                 "address?\". With --json a list of objects (address, baud, mode, model, name, firmware, conflict); "
                 "with --csv CSV rows under the header \"address,baud,mode,model,name,firmware,conflict\". On a "
                 "terminal the progress (the address, the rate, the time left) goes to standard error, updated in "
                 "place; at the end a summary there (\"scan: 3 modules, 1 conflict, 247 addresses in 21.8 s\"). "
                 "Exit status 0 when it ran.",
         .example = "--port /dev/ttyUSB0 scan --bauds 9600,19200 --quick"},
        {.name = "listen", .usage = "listen [--model ADDRESS:MODEL]... [--for DURATION]", .own = {"for"},
         .repeats = {"model"}, .read_options = listen_options, .run = run_listen,
         .help = "Hears the serial line of another master (a PLC, a SCADA) without a word: the port is opened to "
                 "read only and nothing is sent. One line per frame: time, silence before it, direction (M>S a "
                 "request, S>M a reply, -- bytes of no frame), slave, function, meaning and bytes; requests and "
                 "replies paired, no reply and late replies named. The settings and values a frame carries are "
                 "named where the model at its address is known: given with --model (5:539, repeated for more "
                 "addresses) or read on the line from the module's name. At the end (after DURATION, like 30s, 10m "
                 "or 2h, or on Ctrl-C) the line's diagnosis: every trouble seen (nothing received, no valid frame "
                 "and which baud rate or parity fits, checksum errors, replies garbled at one address, a slave "
                 "answering late) with its count, its evidence and a hint. Exit status 1 when it named any trouble, 0 for "
                 "a clean line, whether it ended after DURATION or on Ctrl-C. Serial link options only."},
        {.name = "ports", .usage = "ports [--json]", .own = {"json"}, .link_options = false, .run = run_ports,
         .help = "The serial devices present (device, description, manufacturer, serial number, /dev/serial/by-id "
                 "link) and the device each COMn opens, with where that comes from: RELVO_COMn, an assignment (and "
                 "whether its adapter is plugged in) or the default /dev/ttyS(n-1). Needs no link. A COMn whose "
                 "assigned adapter is not plugged in is refused by every command with the adapter's name.",
         .example = "ports"},
        {.name = "adopt",
         .usage = "adopt [--from A] [--to B] [--quick [--turnaround MS]] [--model ADDRESS:MODEL]...\n        --name NAME [--line-name NAME] -o SITE",
         .own = {"from", "to", "quick", "turnaround", "name", "line-name", "o", "no-record"}, .repeats = {"model"},
         .talks = always, .read_options = site_options, .run = run_adopt,
         .help = "A new site file from the bus: scans the line from A (default 1) to B (default 247), quick with "
                 "--quick, or asks exactly the addresses given with --model (repeated: 5:539), and writes SITE, a site "
                 "named NAME with one line (named by --line-name, default line1) on the link given and every module "
                 "found with its model, its settings as read and an empty tag. A module whose model is neither in its "
                 "name nor given is listed with \"model\": null and no settings, with a warning. SITE must be a new "
                 "file. The adopt is the site's first run record (see check).",
         .example = "--port /dev/ttyUSB0 --baud 19200 adopt --quick --name \"Boiler house\" -o plant.json"},
        {.name = "check", .usage = "check SITE [--line NAME] [--address A] [--scan] [--json]", .min_args = 1,
         .max_args = 1, .own = {"line", "address", "scan", "no-record"}, .read_options = site_options,
         .run = run_check,
         .help = "Each module of the site (or the one at --address, of every line or of the one --line names) "
                 "against the bus: identified, then its settings read and compared. One line per module: line, "
                 "address, model, tag, status (ok, differs, missing, wrong model with the model found, model "
                 "unknown), separated by tabs; after a module that differs one line per setting: line, address, the "
                 "word setting, its name, the site's value and the module's. --scan also scans the line quickly and "
                 "lists the modules that answer at addresses the site does not plan (not in site), and names a "
                 "missing module's likely replacement. Link options given override the line's. Exit status 0 when the "
                 "bus matches the site. Every adopt, check and commission keeps a record of its run (found, written, "
                 "read back, times) in the folder beside the site file named after it (plant.runs for plant.json), "
                 "unless --no-record.",
         .example = "check plant.json --line line1 --scan"},
        {.name = "commission",
         .usage = "commission SITE [--line NAME] [--address A] [--dry-run]\n        [--replace [--factory-address A]]",
         .min_args = 1, .max_args = 1, .own = {"line", "address", "dry-run", "replace", "factory-address", "no-record"},
         .read_options = site_options, .run = run_commission,
         .help = "Makes the bus match the site: for each module present and of its model, only the settings that "
                 "differ are written, with the writes and grouping of relvo's pages, each type before the values it "
                 "scales, never the address or communication settings; then the module is read back and compared. "
                 "With --replace a missing module is looked for at its model's factory address (1, or A with "
                 "--factory-address), then by a quick scan of the addresses the site does not plan; a module of its "
                 "model found there gets its settings, then its address and communication settings last, which it "
                 "takes at its next power-up (a second commission then checks it). Refused when two missing modules "
                 "share a model or the factory address is planned. One result line per module in check's columns "
                 "(unchanged, written (N settings), differs after write: NAMES, missing, wrong model, replaced: "
                 "power it up again, refused: why), then a summary on standard error. --dry-run prints every frame "
                 "it would send on standard error and sends nothing but reads. Exit status 0 when every module of "
                 "the site matches at the end.",
         .example = "commission plant.json --replace"},
        {.name = "loopcheck",
         .usage = "loopcheck SITE [--line NAME] ADDRESS CHANNEL --expect V --tolerance T\n        [--samples N] [--every MS] [--phase as-found|as-left] [--note TEXT]\n"
                  "loopcheck SITE [--line NAME] ADDRESS CHANNEL --drive V --tolerance T\n        [--measured M] [--hold] [--phase as-found|as-left] [--note TEXT]",
         .min_args = 3, .max_args = 3,
         .own = {"line", "expect", "drive", "tolerance", "samples", "every", "phase", "note", "measured", "hold"},
         .check_args = second_is_address, .read_options = loopcheck_options, .run = run_loopcheck,
         .help = "A loop check of one channel of the site's module at ADDRESS (of the line --line names when the "
                 "address is on more than one), CHANNEL a live value's name (ch3.input, ch1.output). An input with a "
                 "known signal at its sensor is read N times (default 5), every MS milliseconds (default 1000), and "
                 "passes when the mean and every sample are within T of V. An output is written V and read back; "
                 "then its value measured in the field is given with --measured M or typed when asked (\"CHANNEL "
                 "driven at V UNIT: enter the measured value\"; refused when standard input is not a terminal), and "
                 "it passes when the read-back is V and the measured value within T of V. The output is put back as "
                 "it was, unless --hold (for a second call with --measured). One tab-separated line: tag, channel, "
                 "phase, expected (or driven), tolerance, mean, min, max (or read back, measured), unit, verdict. "
                 "Each check is appended to loopchecks.jsonl in the site's run folder, as-found unless --phase "
                 "as-left. A channel the model lacks, a setting, a value out of the channel's range and a tolerance "
                 "below 0 are refused before anything is sent. Exit status 0 on pass, 1 on fail; SIGINT or SIGTERM "
                 "ends it after the exchange in flight, the output put back, with exit status 1.",
         .example = "loopcheck plant.json 10 ch3.input --expect 100 --tolerance 0.5 --phase as-left"},
        {.name = "report",
         .usage = "report SITE -o REPORT.pdf [--html FILE] [--json FILE] [--operator NAME]\n        [--reads N]",
         .min_args = 1, .max_args = 1, .own = {"o", "html", "json-file", "operator", "reads"},
         .read_options = report_options, .run = run_report,
         .help = "The commissioning report of the site: every module of the site read (identity, settings, live "
                 "values), then read N more times (default 20) for the round trip and the failures; then a PDF "
                 "with a header (the site, the operator, the date, relvo's version, the SHA-256 of the site file), "
                 "a summary (modules planned, present, matching, differing, missing; loop checks passed and "
                 "failed; the overall verdict), the bus table, every module's settings planned against read with "
                 "those that differ highlighted, the live values, the loop checks with as-found beside as-left, "
                 "the history of the site's check and commission runs with the SHA-256 of each record, and a "
                 "signature block; every page says \"page n of m\", the site's name and the hash. A module that "
                 "does not answer is a row that says so. --html writes the same report as one self-contained HTML "
                 "file, --json the same data (described by docs/report.schema.json). Needs no display.",
         .example = "report plant.json -o plant-handover.pdf --operator \"A. Rossi\""},
        {.name = "log",
         .usage = "log ADDRESS[:MODEL]... -o FILE.csv|- [--every MS] [--for DURATION]\n        [--split daily|SIZE] "
                  "[--append] [--retry-max SECONDS]",
         .min_args = 1, .max_args = 247, .own = {"every", "for", "split", "o", "append", "retry-max"}, .talks = always,
         .read_options = log_options, .run = run_log,
         .help = "Reads every module in turn, a pass every MS milliseconds (default 1000; 0: back to back), for "
                 "DURATION (6s, 10m, 2h, a bare number is seconds; without it until interrupted), and writes one CSV "
                 "row per pass: the time (ISO 8601 with milliseconds and UTC offset), then for each module its state "
                 "(answering, timeout, exception, wrong answer, no link) and its live values in engineering units, "
                 "\".\" the decimal point; a value not read in a pass is an empty cell. The one header line names "
                 "every column (\"39 539 ch0.input [°C]\"). Each row is on the disk before the next pass. A module "
                 "without :MODEL is of the --model given, else of the model its factory name names. A module that "
                 "stops answering is tried again after 1 s, 2 s, 4 s ... at most every 60 s (--retry-max SECONDS), and "
                 "read every pass again once it answers. --split daily starts a new file at midnight, --split SIZE (500k, 10M, 1G) "
                 "when a file would grow beyond it; each part is named by the time of its first row "
                 "(FILE-20240502-140311.csv) and begins with the header. State changes on standard error as they "
                 "happen, the files written on standard output; -o - writes the CSV to standard output instead (the "
                 "lines naming files then go to standard error; --split is refused). The first pass that overruns "
                 "its period is said on standard error with its time, the count of overruns at the end. SIGINT or "
                 "SIGTERM ends the log after its row. A file that is there is never overwritten: --append continues "
                 "it (split, the newest part) when its header is the log's and its last line is whole. Each row "
                 "reaches the disk whole or not at all; a full disk ends the log with the system's reason (exit "
                 "status 1).",
         .example = "--port /dev/ttyUSB0 log 12 14:539 --every 500 --for 8h -o plant.csv"},
        {.name = "get", .usage = "get ADDRESS NAME...", .min_args = 2, .max_args = 256, .talks = always,
         .check_args = first_is_address, .run = run_get,
         .help = "Reads the settings or live values named (their catalogue names, as in snapshot files: delay, "
                 "ch3.type, ch0.input) in engineering form: one line each, the name, the value and its unit, "
                 "separated by tabs. With --json the shape of read --json. A name the model does not have is "
                 "refused (exit status 2).",
         .example = "--port /dev/ttyUSB0 get 12 ch0.type ch0.input"},
        {.name = "set", .usage = "set ADDRESS NAME=VALUE... [--dry-run] [--with-address]", .min_args = 2,
         .max_args = 256, .own = {"dry-run", "with-address"}, .talks = always, .check_args = set_args, .run = run_set,
         .help = "Writes the settings named, or outputs (a digital output's coil, an analog output's value), with "
                 "the writes and grouping of relvo's pages: it reads the module first and takes the rest of each "
                 "write from there. Then reads them back: one line per name, \"written\" and the value, or "
                 "\"differs\", the value sent and the value read. Exit status 1 when one did not take. Address and "
                 "communication settings are refused unless --with-address, with which they go as restore's "
                 "--with-address writes them: what will change is printed, the new address must be silent on the "
                 "bus, and the module takes them at its next power-up. --dry-run prints the frames on standard "
                 "error as restore's does and sends none but reads.",
         .example = "--port /dev/ttyUSB0 set 12 ch0.type=\"Tc K\" delay=5"},
        {.name = "regs", .usage = "regs ADDRESS FIRST [COUNT] [--input] [--every MS [--count N]]", .min_args = 2,
         .max_args = 3, .own = {"input", "every", "count"}, .talks = always, .check_args = regs_args,
         .read_options = raw_options, .run = run_regs,
         .help = "Reads COUNT (default 1, at most 125) holding registers from FIRST (function 3), or input registers "
                 "with --input (function 4), numbered as relvo's pages number them: 40001 is the first, FIRST runs "
                 "from 40001 to 49999. One line per register: its number, its value unsigned, signed and in hex "
                 "(40010, 12, 12, 0x000C, separated by tabs). With --every MS a pass every MS milliseconds, --count N "
                 "times or until SIGINT or SIGTERM: a CSV header \"time,40001,40002,...\" and one row per pass (the "
                 "time as log writes it, the values unsigned; a pass that failed is said on standard error and its "
                 "cells are empty), or with --json one object per line. Exit status 1 when a read failed.",
         .example = "--port /dev/ttyUSB0 regs 12 40008 6 --input"},
        {.name = "coils", .usage = "coils ADDRESS FIRST [COUNT] [--discrete]", .min_args = 2, .max_args = 3,
         .own = {"discrete"}, .talks = always, .check_args = coils_args, .read_options = raw_options,
         .run = run_coils,
         .help = "Reads COUNT (default 1, at most 2000) coils from coil FIRST (function 1), or discrete inputs "
                 "with --discrete (function 2), numbered from 1. One line per coil: its number and 1 or 0.",
         .example = "--port /dev/ttyUSB0 coils 5 1 8"},
        {.name = "write", .usage = "write ADDRESS REGISTER VALUE... [--multiple] [--no-readback]\n"
                                   "write ADDRESS coil:K on|off... [--multiple] [--no-readback]",
         .min_args = 3, .max_args = 1970, .own = {"multiple", "no-readback"}, .talks = always,
         .check_args = write_args, .read_options = raw_options, .run = run_write,
         .help = "Writes registers from REGISTER (40001 to 49999): one value with function 6, several or with "
                 "--multiple with function 16; each value decimal from -32768 to 65535 or hex as 0x0000 to 0xFFFF, "
                 "negative values after -- (write 12 40015 -- -2). "
                 "With coil:K, writes coils from K (from 1): one with function 5, several or with --multiple with "
                 "function 15. The request goes as the link sends it (over ASCII the byte count of a function 16 "
                 "goes doubled, as the modules take it). Then reads them back (function 3, or 1 for coils) unless "
                 "--no-readback: one line each, \"written\" and the value, or \"differs\", the value sent and the "
                 "value read (\"sent\" without a read back). Exit status 1 when one differs or the module refused.",
         .example = "--port /dev/ttyUSB0 write 12 40016 0x0100"},
        {.name = "serve",
         .usage = "serve SITE [--line NAME]... [--every MS] [--offline-after N]\n"
                  "        [--mqtt HOST[:PORT]] [--mqtt-format json|sparkplug]\n"
                  "        [--topic-prefix P] [--group ID] [--node ID] [--primary-host ID]\n"
                  "        [--mqtt-user NAME --mqtt-password-file FILE]\n"
                  "        [--mqtt-cafile FILE [--mqtt-certfile FILE --mqtt-keyfile FILE]]\n"
                  "        [--metrics [ADDRESS]:PORT] [--writes none|outputs|settings|all]\n"
                  "        [--buffer DIR [--buffer-size SIZE] [--buffer-age DURATION]]",
         .min_args = 1, .max_args = 1,
         .own = {"line", "every", "offline-after", "mqtt", "mqtt-format", "group", "node", "primary-host", "topic-prefix",
                 "mqtt-user", "mqtt-password-file",
                 "mqtt-cafile", "mqtt-certfile", "mqtt-keyfile", "metrics", "writes", "buffer", "buffer-size",
                 "buffer-age"},
         .link_options = false, .repeats = {"line"}, .read_options = serve_options, .run = run_serve,
         .help = "Reads every line of the site at once (or the lines --line names), each through its own link, "
                 "its modules in turn a pass every MS milliseconds (default 1000), a silent module tried again "
                 "after 1 s, 2 s, 4 s ... at most every 60 s, until SIGINT or SIGTERM. With --mqtt (port 1883, or "
                 "8883 with --mqtt-cafile) each module has the topics P/SITE/LINE/ADDRESS/state, retained \"online\" "
                 "or \"offline\" (offline after N failed reads in a row, default 1), and P/SITE/LINE/ADDRESS/values, "
                 "{\"time\", \"address\", \"model\", \"values\": [{\"name\", \"value\", \"unit\"}]} with null for a "
                 "value not read, sent when a value changes and at least every 60 s; P/SITE/status is \"online\", "
                 "retained, with the last will \"offline\". P is relvo unless --topic-prefix says otherwise; SITE and "
                 "LINE are the site's names with /, +, #, spaces and control characters as _. Every message goes "
                 "with QoS 1. The password is the first line of --mqtt-password-file, never given on the command "
                 "line. Each message is kept until the broker acknowledges it, and while the broker cannot be "
                 "reached the messages wait and go in their order once it is back; with --buffer DIR they wait on "
                 "the disk too (DIR/outbox.json), for the next run when this one ends first. The queue holds at "
                 "most --buffer-size (default 10M) of messages no older than --buffer-age (default 24h); what falls "
                 "out is counted on standard error. With --metrics (address 127.0.0.1 unless given) /metrics serves relvo_value, "
                 "relvo_module_up, relvo_exchange_seconds, relvo_failures_total by kind and "
                 "relvo_last_seen_timestamp_seconds for Prometheus. --writes (default none) lets a message on "
                 "P/SITE/LINE/ADDRESS/set/NAME, its payload the value as text (a number, a choice's text, true or "
                 "false), write the module's outputs and coils (outputs), its settings with the pages' writes "
                 "(settings), or both (all); never the address or the communication settings. Each write is read "
                 "back, and its result {\"name\", \"value\", \"ok\", \"error\"} published on "
                 "P/SITE/LINE/ADDRESS/result; a write that is not allowed, not of the model or out of range is "
                 "refused with the reason and nothing is sent. Every write and refusal goes to standard error with "
                 "its topic. With --mqtt-format sparkplug (default json) the site is a Sparkplug B edge node "
                 "instead: spBv1.0/GROUP/NBIRTH/NODE (GROUP relvo unless --group, NODE the site's name unless --node) "
                 "with bdSeq and Node Control/Rebirth, NDEATH as the last will, and each module a device named by its "
                 "tag or LINE-ADDRESS: DBIRTH with every value, its alias, type and unit (engUnit), DDATA when values "
                 "change, DDEATH when it goes offline and DBIRTH when it is back; NCMD Node Control/Rebirth sends the "
                 "births again, DCMD writes as above and the value read back goes as DDATA. With --primary-host ID "
                 "nothing is published until spBv1.0/STATE/ID says online. What is read while the broker is away "
                 "goes after the next births as DDATA with is_historical. "
                 "State changes on standard error as they "
                 "happen; SIGINT or SIGTERM ends after the read in flight, sends \"offline\" for the service and "
                 "every module (Sparkplug: DDEATH for each and NDEATH), and exits 0.",
         .example = "serve plant.json --mqtt broker.plant:1883 --metrics :9770"},
    };
    return rows;
}

// Finds a command by its exact name: "Read" or "ident" finds nothing, as neither case nor
// abbreviations are allowed for. The pointer leads into the static table and can be kept.
const Command *find_command(const QString &name)
{
    // By reference for the same reason as in find_option: the address of the row is returned. The
    // names are plain C strings, and wrapping one in QLatin1String compares it without building a
    // QString for each row.
    for (const Command &c : commands())
        if (name == QLatin1String(c.name))
            return &c;
    // Null for a word that is no command; callers must test for it.
    return nullptr;
}

// Fills each line with as many words as fit in width columns, the indent counted in. With indent 2
// and width 12, "read every value" becomes "read every" and "value", each behind two spaces. Blank
// lines in the text part paragraphs and are kept; runs of spaces shrink to one. The result ends
// with a newline, and an empty text still gives one line that holds just the margin.
QString wrap_words(const QString &text, int indent, int width)
{
    const QString margin(indent, u' ');
    QStringList paragraphs;
    // Two newlines in a row end a paragraph. A single one is not a break for this function: it
    // stays inside its word and is counted as one of its characters, so text meant for wrapping
    // should not hold any.
    for (const QString &paragraph : text.split(QStringLiteral("\n\n"))) {
        // The finished lines of this paragraph; the line still being filled is kept apart in the
        // next variable until it is known to be full.
        QString out;
        QString line;
        // Skipping empty parts is what drops doubled spaces, so no empty word can add a stray
        // blank.
        for (const QString &word : paragraph.split(u' ', Qt::SkipEmptyParts)) {
            // The 1 is the space that would go before the word. In the example above, "every"
            // gives 2 + 4 + 1 + 5 = 12, which is not over 12, so it joins "read"; "value" gives 2
            // + 10 + 1 + 5 = 18 and starts a new line. The test for an empty line comes first so
            // that a word longer than the width gets a line of its own and runs over, instead of
            // leaving a blank line before it. size() counts UTF-16 units, so a degree sign or a
            // dash counts as one.
            if (!line.isEmpty() && indent + line.size() + 1 + word.size() > width) {
                out += margin + line + u'\n';
                line.clear();
            }
            // The space goes before a word and not after it, so no line ends in a blank and the
            // size tested above is the true length of the line.
            line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
        }
        // The loop writes a line out just when a further word does not fit, so the last line of
        // each paragraph is still waiting here and would be lost without this step.
        paragraphs << out + margin + line + u'\n';
    }
    // Each paragraph already ends with a newline, so one more between two of them makes the blank
    // line, and none is added after the last.
    return paragraphs.join(u'\n');
}

} // namespace relvo::cli
