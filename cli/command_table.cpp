// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/command_table.h"

#include "cli/cmd_listen.h"
#include "cli/cmd_log.h"
#include "cli/cmd_serve.h"
#include "cli/cmd_module.h"
#include "cli/cmd_restore.h"
#include "cli/cmd_scan.h"
#include "cli/cmd_site.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "core/module_config.h"

#include <QCommandLineParser>

namespace relvo::cli {

namespace {

std::optional<QString> address_refusal(const QString &text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    if (!ok || v < 1 || v > 247)
        return QStringLiteral("address %1 is not from 1 to 247").arg(text);
    return std::nullopt;
}

bool always(const QStringList &)
{
    return true;
}

std::optional<QString> first_is_address(const Invocation &inv)
{
    return address_refusal(inv.args[0]);
}

std::optional<QString> second_is_address(const Invocation &inv)
{
    return address_refusal(inv.args[1]);
}

bool diff_talks(const QStringList &args)
{
    return diff_with_module(args.value(1));
}

std::optional<QString> diff_args(const Invocation &inv)
{
    return diff_with_module(inv.args[1]) ? address_refusal(inv.args[1]) : std::nullopt;
}

std::optional<QString> clone_args(const Invocation &inv)
{
    if (const auto list = core::parse_address_list(inv.args[1]); !list)
        return list.error();
    return std::nullopt;
}

std::optional<QString> scan_options(const QCommandLineParser &p, Invocation &inv)
{
    return parse_scan_options(p, inv.link, &inv.scan);
}

std::optional<QString> listen_options(const QCommandLineParser &p, Invocation &inv)
{
    inv.models = p.values("model");
    return listen_refusal(inv);
}

std::optional<QString> log_options(const QCommandLineParser &, Invocation &inv)
{
    if (const auto planned = log_plan(inv); std::holds_alternative<QString>(planned))
        return std::get<QString>(planned);
    return std::nullopt;
}

} // namespace

const QList<OptionRow> &option_rows()
{
    using G = OptionGroup;
    static const QList<OptionRow> rows = {
        {{"port"}, "DEVICE", G::Serial, true, "--port DEVICE",
         "serial device: a path (/dev/ttyUSB0), a stable /dev/serial/by-id/... link (the adapter itself, whichever "
         "socket it is in), or COMn (COM1 ... COM12), which means what relvo's \"COM n\" means: $RELVO_COMn when set, "
         "else the device assigned to \"COM n\" in relvo's Device... dialog (remembered by its by-id link), else "
         "/dev/ttyS(n-1); see ports"},
        {{"baud"}, "N", G::Serial, true, "--baud N",
         "1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600 or 115200; default 9600"},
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
        {{"offline-after"}, "N", G::Own, true},
        {{"mqtt"}, "HOST", G::Own, true},
        {{"topic-prefix"}, "P", G::Own, true},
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

const OptionRow *find_option(const QString &name)
{
    for (const OptionRow &o : option_rows())
        if (o.names.contains(name))
            return &o;
    return nullptr;
}

const QList<Command> &commands()
{
    static const QList<Command> rows = {
        {.name = "identify", .usage = "identify ADDRESS", .min_args = 1, .max_args = 1, .talks = always,
         .check_args = first_is_address, .run = run_identify,
         .help = "The module's model (when its name is a model's factory name), firmware, name, address and "
                 "communication settings. With --offset the block read there must be the module's identity: its "
                 "address register holds the address spoken to. With --json a silent module is "
                 "{\"address\": A, \"answered\": false, \"error\": \"Timeout\"}.",
         .example = "--port COM1 identify 12"},
        {.name = "read", .usage = "read ADDRESS", .min_args = 1, .max_args = 1, .talks = always,
         .check_args = first_is_address, .run = run_read,
         .help = "Every live value of the module in engineering units with its unit.",
         .example = "--port /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A601X2-if00-port0 read 12"},
        {.name = "backup", .usage = "backup ADDRESS [-o FILE]", .min_args = 1, .max_args = 1, .own = {"o"},
         .talks = always, .check_args = first_is_address, .run = run_backup,
         .help = "The module's configuration as a snapshot file (JSON, on standard output without -o).",
         .example = "--port /dev/ttyUSB0 --baud 19200 backup 12 -o boiler-12.json"},
        {.name = "diff", .usage = "diff FILE ADDRESS\ndiff FILE FILE", .min_args = 2, .max_args = 2, .talks = diff_talks,
         .check_args = diff_args, .run = run_diff,
         .help = "One line per setting that differs: name, file value, module (or second file) value. Exit status 1 "
                 "when any differ.",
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
        {.name = "clone", .usage = "clone FILE ADDRESSES [--dry-run] [--with-name]", .min_args = 2, .max_args = 2,
         .own = {"dry-run", "with-name"}, .talks = always, .check_args = clone_args, .run = run_clone,
         .help = "Restores the snapshot to each address of ADDRESSES (like 3-10,12) in turn, never the address or "
                 "communication settings, keeping each module's own name unless --with-name. A module that is "
                 "another model is skipped; a failing module does not stop the others. One result line per module as it ends, "
                 "then a summary; progress on standard error. --dry-run as restore's, each module's result named "
                 "as the run would name it. SIGINT or SIGTERM ends the run after the exchange in flight: the module "
                 "cut in the middle is \"interrupted\" with what was and was not written, those after it \"not "
                 "started\".",
         .example = "--tcp 192.0.2.10 clone boiler-12.json 3-10,14 --dry-run"},
        {.name = "scan", .usage = "scan [--from A] [--to B] [--bauds LIST] [--ascii] [--quick [--turnaround MS]]",
         .own = {"from", "to", "bauds", "quick", "turnaround"}, .talks = always, .read_options = scan_options,
         .run = run_scan,
         .help = "Asks each address from A (default 1) to B (default 247) for its identity at each rate of LIST "
                 "(like 9600,19200; default the rate of --baud), in RTU or with --ascii in ASCII, as relvo's search "
                 "window does. One line per module found: its address, baud rate, mode, model (when its name is a "
                 "model's factory name), name and firmware, separated by tabs. --quick waits for each reply only as "
                 "long as the line needs plus a turnaround of MS (0 to 1000, default 50) instead of the timeout. "
                 "Either scan asks again where bytes came that make no reply; an address whose replies stay garbled "
                 "is listed on a line of its own: its address, baud rate, mode and \"replies garbled — two modules at this "
                 "address?\". With --json a list of objects (address, baud, mode, model, name, firmware, conflict). "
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
                 "answering late) with its count, its evidence and a hint. Serial link options only."},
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
        {.name = "log",
         .usage = "log ADDRESS[:MODEL]... -o FILE.csv [--every MS] [--for DURATION]\n        [--split daily|SIZE]",
         .min_args = 1, .max_args = 247, .own = {"every", "for", "split", "o"}, .talks = always,
         .read_options = log_options, .run = run_log,
         .help = "Reads every module in turn, a pass every MS milliseconds (default 1000; 0: back to back), for "
                 "DURATION (6s, 10m, 2h, a bare number is seconds; without it until interrupted), and writes one CSV "
                 "row per pass: the time (ISO 8601 with milliseconds and UTC offset), then for each module its state "
                 "(answering, timeout, exception, wrong answer, no link) and its live values in engineering units, "
                 "\".\" the decimal point; a value not read in a pass is an empty cell. The one header line names "
                 "every column (\"39 539 ch0.input [°C]\"). Each row is on the disk before the next pass. A module "
                 "without :MODEL is of the --model given, else of the model its factory name names. A module that "
                 "stops answering is tried again after 1 s, 2 s, 4 s ... at most every 60 s, and read every pass "
                 "again once it answers. --split daily starts a new file at midnight, --split SIZE (500k, 10M, 1G) "
                 "when a file would grow beyond it; each part is named by the time of its first row "
                 "(FILE-20240502-140311.csv) and begins with the header. State changes on standard error as they "
                 "happen, the files written on standard output; SIGINT or SIGTERM ends the log after its row.",
         .example = "--port /dev/ttyUSB0 log 12 14:539 --every 500 --for 8h -o plant.csv"},
        {.name = "serve",
         .usage = "serve SITE [--line NAME]... [--every MS] [--offline-after N]\n"
                  "        [--mqtt HOST[:PORT]] [--topic-prefix P]\n"
                  "        [--mqtt-user NAME --mqtt-password-file FILE]\n"
                  "        [--mqtt-cafile FILE [--mqtt-certfile FILE --mqtt-keyfile FILE]]\n"
                  "        [--metrics [ADDRESS]:PORT] [--writes none|outputs|settings|all]\n"
                  "        [--buffer DIR [--buffer-size SIZE] [--buffer-age DURATION]]",
         .min_args = 1, .max_args = 1,
         .own = {"line", "every", "offline-after", "mqtt", "topic-prefix", "mqtt-user", "mqtt-password-file",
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
                 "its topic. State changes on standard error as they "
                 "happen; SIGINT or SIGTERM ends after the read in flight, sends \"offline\" for the service and "
                 "every module, and exits 0.",
         .example = "serve plant.json --mqtt broker.plant:1883 --metrics :9770"},
    };
    return rows;
}

const Command *find_command(const QString &name)
{
    for (const Command &c : commands())
        if (name == QLatin1String(c.name))
            return &c;
    return nullptr;
}

QString wrap_words(const QString &text, int indent, int width)
{
    const QString margin(indent, u' ');
    QStringList paragraphs;
    for (const QString &paragraph : text.split(QStringLiteral("\n\n"))) {
        QString out;
        QString line;
        for (const QString &word : paragraph.split(u' ', Qt::SkipEmptyParts)) {
            if (!line.isEmpty() && indent + line.size() + 1 + word.size() > width) {
                out += margin + line + u'\n';
                line.clear();
            }
            line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
        }
        paragraphs << out + margin + line + u'\n';
    }
    return paragraphs.join(u'\n');
}

} // namespace relvo::cli
