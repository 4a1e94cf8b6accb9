// SPDX-License-Identifier: GPL-3.0-or-later
// relvo-cli --help, laid out as a manual page (cmake/help2roff.py makes the
// manual page of it): its options and commands from the command table, its
// models from the catalogue.

#include "catalogue/catalogue.h"
#include "cli/command_table.h"
#include "cli/options.h"
#include "framing/comm_word.h"

namespace relvo::cli {

namespace {

// Builds the help as one string: help_text() holds the fixed page and fills its four places from
// option_entries(), called for two sets of groups, command_entries() and examples(). These walk
// the tables afresh on each call and keep the order of the rows, so moving a row moves its entry
// on the page. Help words of an option begin after this many characters, and its name stands in
// the space before them.
constexpr int option_column = 27;

// "1200, 2400, ... 57600 or 115200": the rates a line can be set to.
QString line_rates()
{
    // The last rate is taken off the list so that "or" can stand before it; the list must not be
    // empty.
    QStringList rates = rate_texts(line_baud_rates);
    const QString last = rates.takeLast();
    return rates.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

// The options of the groups, one entry each: its name beside its help.
QString option_entries(const QList<OptionGroup> &groups)
{
    QString out;
    // groups only filters: entries come in the order of the rows, whatever the order of the groups
    // asked for.
    for (const OptionRow &o : option_rows()) {
        if (!groups.contains(o.group))
            continue;
        // The placeholders are filled in before the wrapping, so that the names and rates put in
        // are broken into lines with the rest.
        const QString help = QString::fromUtf8(o.help)
                                 .replace(QStringLiteral("%models"), catalogue::model_names())
                                 .replace(QStringLiteral("%rates"), line_rates());
        const QString shown = QStringLiteral("    ") + QString::fromUtf8(o.shown);
        QString text = wrap_words(help, option_column);
        // wrap_words() has indented the first line by 27 spaces, and the name is written over the
        // start of them. "--parity n|e|o|m|s" with its indent is 22 characters, which leaves 5
        // spaces before the help. Up to 25 characters fit, leaving at least 2; a longer name gets
        // a line of its own above.
        if (shown.size() < option_column - 1)
            text.replace(0, shown.size(), shown);
        else
            text.prepend(shown + u'\n');
        out += text;
    }
    return out;
}

// The usage lines are kept as the row breaks them, indented by 4, while the paragraph under them
// is wrapped and indented by 8.
QString command_entries()
{
    QString out;
    for (const Command &c : commands()) {
        for (const QString &line : QString::fromUtf8(c.usage).split(u'\n'))
            out += QStringLiteral("    ") + line + u'\n';
        out += wrap_words(QString::fromUtf8(c.help), 8);
    }
    return out;
}

QString examples()
{
    QString out;
    // A row with an empty example adds no line. The first character is read directly, so example
    // may be empty but not nullptr.
    for (const Command &c : commands())
        if (*c.example)
            out += QStringLiteral("    relvo-cli ") + QString::fromUtf8(c.example) + u'\n';
    return out;
}

} // namespace

QString help_text()
{
    // The four texts go in with a single arg() call, which replaces the places in one pass: a "%1"
    // inside an inserted text would stay as it is. Options of the group Own are in neither list,
    // since their command's paragraph describes them.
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
%1
    Refused together, as the communication window refuses them: --port with
    --tcp; serial options (--baud, --parity, --bits, --ascii) with --tcp;
    --rtu-over-tcp without --tcp; RTU with 7 data bits or parity m or s
    (those go with --ascii).

COMMANDS
%2
COMMON OPTIONS
%3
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
%4)")
        .arg(option_entries({OptionGroup::Serial, OptionGroup::Tcp, OptionGroup::Link}), command_entries(),
             option_entries({OptionGroup::Common, OptionGroup::Program}), examples());
}

} // namespace relvo::cli
