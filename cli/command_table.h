// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// relvo-cli's commands and options as tables. The parser (options.cpp),
// the help (help.cpp) and the dispatch (commands.cpp) each walk them: a new
// command is one row here and a handler of its own.

#include <QList>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <optional>

class QCommandLineParser;

namespace relvo::cli {

struct Invocation;

// Where an option belongs: which help section shows it, and which commands
// take it.
enum class OptionGroup {
    Program, // --help, --version
    Serial,  // a serial link's settings; refused with --tcp
    Tcp,     // a TCP link's
    Link,    // either link's (--timeout, --fast)
    Common,  // every command's (--model, --offset, --json)
    Own,     // a command's own, described in its paragraph
};

struct OptionRow {
    QStringList names;
    const char *value = "";   // the value's name; empty for a switch
    OptionGroup group = OptionGroup::Own;
    bool single = false;      // refused when given twice
    const char *shown = "";   // as the help shows it ("--parity n|e|o|m|s")
    const char *help = "";    // its help, words to be wrapped; %models: the catalogue's
                              // models, %rates: the line rates
};

const QList<OptionRow> &option_rows();
const OptionRow *find_option(const QString &name);

// A command's refusal of its command line, or nothing when it can run.
using CommandCheck = std::optional<QString> (*)(const Invocation &inv);
// A command's own options read into inv, once the link and the common options
// are; the refusal when they cannot run.
using CommandOptions = std::optional<QString> (*)(const QCommandLineParser &p, Invocation &inv);
using CommandRun = int (*)(const Invocation &inv, QTextStream &out, QTextStream &err);

struct Command {
    const char *name;
    const char *usage;          // its lines in the help, "\n" between them
    int min_args = 0;
    int max_args = 0;
    QStringList own = {};       // options beyond the link and common ones
    bool link_options = true;   // takes the link and common options too
    QStringList repeats = {};   // options it takes more than once
    bool (*talks)(const QStringList &args) = nullptr; // needs --port or --tcp; nullptr: never
    CommandCheck check_args = nullptr;    // its arguments, before anything else
    CommandOptions read_options = nullptr; // its own options, last
    CommandRun run = nullptr;
    const char *help = "";      // its paragraph, words to be wrapped
    const char *example = "";   // an example command line, after "relvo-cli "
};

const QList<Command> &commands();
const Command *find_command(const QString &name);

// "address X is not from 1 to 247", or nothing for a module's address.
std::optional<QString> address_refusal(const QString &text);

// The words of text as lines of at most width characters, each indented by
// indent; a blank line between the paragraphs of text ("\n\n").
QString wrap_words(const QString &text, int indent, int width = 79);

} // namespace relvo::cli
