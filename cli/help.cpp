// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/options.h"

namespace relvo::cli {

QString help_text()
{
    return QStringLiteral(R"(NAME
    relvo-cli - back up, compare, restore and clone ORVA 770 module
    configurations; scan, log and listen to a bus

SYNOPSIS
    relvo-cli [link options] COMMAND [arguments] [options]

DESCRIPTION
    relvo-cli is the Modbus master of relvo without its windows: it speaks to
    the modules of the ORVA 770 family over a serial port (RTU or ASCII) or
    TCP, with the same link, timing and failure texts as relvo. It knows
    every model's registers, so a module's configuration can be kept in a
    file, compared with a module, written back to it, or given to many
    modules at once. It never broadcasts. Options may stand before or after
    the command.

LINK OPTIONS (as relvo's communication window offers them)
    --port DEVICE          serial device: a path (/dev/ttyUSB0), a stable
                           /dev/serial/by-id/... link (the adapter itself,
                           whichever socket it is in), or COMn (COM1 ...
                           COM12), which means what relvo's "COM n" means:
                           $RELVO_COMn when set, else the device assigned to
                           "COM n" in relvo's Device... dialog (remembered by
                           its by-id link), else /dev/ttyS(n-1); see ports
    --baud N               1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600
                           or 115200; default 9600
    --parity n|e|o|m|s     default n
    --bits 7|8             default 8
    --ascii                Modbus ASCII (default RTU)
    --tcp HOST[:PORT]      Modbus TCP with the 6-byte header, default port 502
    --rtu-over-tcp         RTU frames over the socket instead of the header
    --timeout SECONDS      reply timeout: serial whole seconds from 1 (default
                           1), TCP up to 60 (default 2)
    --fast                 fast replies: a reply ends as soon as it is whole

    Refused together, as the communication window refuses them: --port with
    --tcp; serial options (--baud, --parity, --bits, --ascii) with --tcp;
    --rtu-over-tcp without --tcp; RTU with 7 data bits or a parity other
    than n (those go with --ascii).

COMMANDS
    identify ADDRESS
        The module's model (when its name is a model's factory name),
        firmware, name, address and communication settings. Its address
        register (at --offset) must hold ADDRESS; otherwise what answered
        is no module identity, and the exit status is 1.
    read ADDRESS
        Every live value of the module in engineering units with its unit.
    backup ADDRESS [-o FILE]
        The module's configuration as a snapshot file (JSON, on standard
        output without -o or with -o -). The file is written whole or not
        at all; a target that is not a regular file is refused before the
        module is read.
    diff FILE ADDRESS
    diff FILE FILE
        One line per setting that differs: name, file value, module (or
        second file) value. Exit status 1 when any differ.
    restore FILE ADDRESS [--dry-run] [--with-address]
        Writes the snapshot's settings (the name included) to the module,
        with the writes and grouping of relvo's pages, then reads it back and
        compares. Live values, outputs, commands and calibration are never
        written. Address and communication settings are left alone unless
        --with-address (a replacement module taking the old one's place):
        then what will change is printed, the new address must be silent on
        the bus, and they are written last and take effect at the module's
        next power-up. --dry-run prints every frame it would send (function,
        register, values, hex) and sends none but reads.
    clone FILE ADDRESSES [--dry-run] [--with-name]
        Restores the snapshot to each address of ADDRESSES (like 3-10,12) in
        turn, never the address or communication settings, keeping each
        module's own name unless --with-name. A module that is another model
        is skipped; a failing module does not stop the others. One result
        line per module, then a summary; progress on standard error.
    scan [--from A] [--to B] [--bauds LIST] [--ascii] [--quick [--turnaround MS]]
        Asks each address from A (default 1) to B (default 247) for its
        identity at each rate of LIST (like 9600,19200; default the rate of
        --baud), in RTU or with --ascii in ASCII, as relvo's search window
        does. One line per module found: its address, baud rate, mode,
        model (when its name is a model's factory name), name and firmware,
        separated by tabs. --quick waits for each reply only as long as the
        line needs plus a turnaround of MS (0 to 1000, default 50) instead
        of the timeout, and asks again where bytes came that make no reply;
        an address whose replies stay garbled is listed on a line of its
        own: its address, baud rate, mode and "replies garbled — two
        modules at this address?". With --json a list of objects (address,
        baud, mode, model, name, firmware, conflict). Exit status 0 when it
        ran.
    listen [--model ADDRESS:MODEL]... [--for DURATION]
        Hears the serial line of another master (a PLC, a SCADA) without a
        word: the port is opened to read only and nothing is sent. One line
        per frame: time, silence before it, direction (M>S a request, S>M a
        reply, -- bytes of no frame), slave, function, meaning and bytes;
        requests and replies paired, no reply and late replies named. The
        settings and values a frame carries are named where the model at
        its address is known: given with --model (5:539, repeated for more
        addresses) or read on the line from the module's name. At the end
        (after DURATION, like 30s, 10m or 2h, or on Ctrl-C) the line's
        diagnosis: every trouble seen (nothing received, no valid frame and
        which baud rate or parity fits, checksum errors, replies garbled at
        one address, a slave answering late) with its count, its evidence
        and a hint. Serial link options only.
    ports [--json]
        The serial devices present (device, description, manufacturer,
        serial number, /dev/serial/by-id link) and the device each COMn
        opens, with where that comes from: RELVO_COMn, an assignment (and
        whether its adapter is plugged in) or the default /dev/ttyS(n-1).
        Needs no link. A COMn whose assigned adapter is not plugged in is
        refused by every command with the adapter's name.
    log ADDRESS[:MODEL]... -o FILE.csv [--every MS] [--for DURATION]
            [--split daily|SIZE] [--append]
        Reads every module in turn, a pass every MS milliseconds (default
        1000; 0: back to back), for DURATION (6s, 10m, 2h, a bare number is
        seconds; without it until interrupted), and writes one CSV row per
        pass: the time (ISO 8601 with milliseconds and UTC offset), then for
        each module its state (answering, timeout, exception, wrong answer,
        no link) and its live values in engineering units, "." the decimal
        point; a value not read in a pass is an empty cell. The one header
        line names every column ("39 539 ch0.input [°C]"). Each row is on
        the disk before the next pass. A module without :MODEL is of the
        --model given, else of the model its factory name names. A module
        that stops answering is tried again after 1 s, 2 s, 4 s ... at most
        every 60 s, and read every pass again once it answers. --split
        daily starts a new file at midnight, --split SIZE (500k, 10M, 1G)
        when a file would grow beyond it; each part is named by the time of
        its first row (FILE-20240502-140311.csv) and begins with the header.
        A file that is there is never overwritten: --append continues it
        (split, the newest part) when its header is the log's and its last
        line is whole. Each row reaches the disk whole or not at all; a
        full disk ends the log with the system's reason (exit status 1).
        State changes on standard error as they happen, the files written
        on standard output; SIGINT or SIGTERM ends the log after its row.

COMMON OPTIONS
    --model M              the model (531 533 537 539 539p 521 525 527 581 583
                           587 589 551 553 557 559); backup, identify and read
                           otherwise take it from the module's factory name
    --offset R             the 587's register offset
    --json                 output for scripts
    -h, --help             this text
    --version              the version

    Before any write the target is read, and its address register must hold
    the address spoken to: a wrong --offset or a module answering for another
    is refused. A snapshot of another model, a malformed or truncated file,
    an unknown format or version, a value outside its range and an address
    outside 1-247 are refused before anything is sent.

SNAPSHOT FILES
    JSON: "format": "relvo-module-config", "version": 1, "model", "firmware",
    "name", "address", "offset", "read_at" (ISO 8601), "settings" (each
    setting by its catalogue name in engineering form) and "registers" (the
    raw value of every register read, by its number as at offset 0).
    docs/catalogue.md lists every model's settings.

EXIT STATUS
    0 done; 1 a module failed, differed or was refused; 2 usage. log: 0
    when it ran for its duration (failures are rows' states), 1 when no
    module ever answered or the file could not be written.

EXAMPLES
    relvo-cli ports
    relvo-cli --port COM1 identify 12
    relvo-cli --port /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A601X2-if00-port0 read 12
    relvo-cli --port /dev/ttyUSB0 --baud 19200 backup 12 -o boiler-12.json
    relvo-cli --port /dev/ttyUSB0 --baud 19200 diff boiler-12.json 12
    relvo-cli --port /dev/ttyUSB0 restore boiler-12.json 12 --with-address
    relvo-cli --port /dev/ttyUSB0 scan --bauds 9600,19200 --quick
    relvo-cli --tcp 192.0.2.10 clone boiler-12.json 3-10,14 --dry-run
    relvo-cli --port /dev/ttyUSB0 log 12 14:539 --every 500 --for 8h -o plant.csv
)");
}

} // namespace relvo::cli
