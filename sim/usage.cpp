// SPDX-License-Identifier: GPL-3.0-or-later
// The help text of relvo-sim: its options from the option table, its models
// from the model table.

#include "sim/module.h"
#include "sim/option_table.h"
#include "sim/options.h"

#include <QMap>

namespace relvo::sim {

namespace {

// The words as lines of at most 78 characters, each indented by 26.
QString wrapped(const QString &text)
{
    // The 26 columns are where the option descriptions begin in usage(): "  --pty LINK" is 12
    // characters and 14 blanks follow. Moving that column in the text means changing this number
    // as well.
    const QString indent(26, QLatin1Char(' '));
    QString out;
    QString line;
    // Runs of blanks count as one separator, so the pieces of a string literal may end or begin
    // with a blank without leaving holes in the help.
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The 1 is the blank that would join the word to the line. With 45 characters collected, a
        // word of 6 still fits (26 + 45 + 1 + 6 = 78) and one of 7 starts a new line. An empty
        // line takes its word unchecked, so a word of more than 52 characters stands alone and
        // runs past column 78 rather than being cut.
        if (!line.isEmpty() && indent.size() + line.size() + 1 + word.size() > 78) {
            out += indent + line + QLatin1Char('\n');
            line.clear();
        }
        // The blank goes in front of every word but the first of a line, so no line ends in a
        // blank and none begins with one after its indent.
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    // The last line is still in hand when the words run out and is added here with its newline.
    // usage() relies on that newline, since its "  --set" follows the paragraph directly. A text
    // without words gives the indent and a newline.
    return out + indent + line + QLatin1Char('\n');
}

// The --module paragraph of the help, its models from the model table.
QString models_text()
{
    // The map keeps its keys in ascending order, so the help names the slowest group of models
    // first, whatever their order in the model table.
    QMap<int, QStringList> slower; // models by their highest baud rate below 115200
    QStringList offset;            // models that take a register offset
    for (const QString &name : model_names()) {
        // The result of the lookup is used unchecked: every name that model_names() lists must be
        // one that find_model() knows.
        const ModelInfo m = *find_model(name);
        // Models that reach 115200 are left out because the paragraph already gives 1200 to 115200
        // as the general range. Only the exceptions need a mention.
        if (m.max_baud < 115200)
            slower[m.max_baud] << name;
        if (takes_offset(m))
            offset << name;
    }
    QStringList limits;
    for (auto it = slower.begin(); it != slower.end(); ++it) {
        // A copy is sorted, so the map stays as it was filled. The names within a group are in
        // text order, while the MODEL list further down keeps the order of the table.
        QStringList names = it.value();
        names.sort();
        // Each piece brings its own leading comma because it is set straight after "default 9600".
        // A group at 38400 with the models A and B becomes ", at most 38400 for A, B". Without
        // slower models nothing is added and the bracket closes after 9600.
        limits << QStringLiteral(", at most %1 for %2").arg(it.key()).arg(names.join(QStringLiteral(", ")));
    }
    // One arg() call with three texts replaces %1, %2 and %3 in a single pass, so a percent sign
    // inside an inserted text is not taken for a placeholder. The offset arithmetic: 40002 to
    // 40022 are the protocol addresses 1 to 21, so with R = 4 the block lies at 5 to 25. The
    // counter reset at 40015 keeps its address 14.
    return wrapped(QStringLiteral("MODEL: %1; ADDRESS 1-247; BAUD 1200 to 115200 (default 9600%2); protocol "
                                  "default rtu. offset=R (%3 only): its block 40002-40022 moves to the protocol "
                                  "addresses R+1 to R+21; 40001 stays, address R reads 0, a function-16 write of 8 "
                                  "registers at 40015 is the counter reset whatever R is, any other address gets "
                                  "exception 2")
                       .arg(model_names().join(QLatin1Char(' ')), limits.join(QString()), offset.join(QStringLiteral(", "))));
}

// An option as the help shows it: its name and value, its help beside it
// from the 27th column on (below it when the name is longer).
QString entry(const OptionDef &d)
{
    const QString indent(26, QLatin1Char(' '));
    const QString shown = d.shown.isEmpty() ? QStringLiteral("--%1%2").arg(d.names.last(), d.value.isEmpty() ? QString() : u' ' + d.value)
                                            : d.shown;
    QString out;
    QStringList help;
    if (d.help == QLatin1String("%models")) {
        out = QStringLiteral("  ") + shown + u'\n';
        return out + models_text();
    }
    help = d.help.split(u'\n');
    if (!shown.contains(u'\n') && 2 + shown.size() < indent.size()) {
        out = (QStringLiteral("  ") + shown).leftJustified(indent.size()) + help.takeFirst() + u'\n';
    } else {
        for (const QString &line : shown.split(u'\n'))
            out += QStringLiteral("  ") + line + u'\n';
    }
    for (const QString &line : help)
        out += indent + line + u'\n';
    return out;
}

} // namespace

QString usage()
{
    Options unused;
    const std::vector<OptionDef> table = option_table(unused);
    QString out = QStringLiteral("usage: relvo-sim [options]\n\n"
                                 "Simulates modules of the ORVA 770 family and the family's Ethernet gateways,\n"
                                 "for relvo's tests and for trying relvo without hardware.\n\n");
    const std::vector<OptionSection> &sections = option_sections();
    for (size_t i = 0; i < sections.size(); ++i) {
        out += QString::fromUtf8(sections[i].title) + u'\n' + QString::fromUtf8(sections[i].before);
        for (const OptionDef &d : table)
            if (d.section == static_cast<int>(i))
                out += entry(d);
        out += QString::fromUtf8(sections[i].after) + u'\n';
    }
    return out + QStringLiteral(
                     "On standard output relvo-sim prints what it simulates and where, then the line\n"
                     "\"relvo-sim: ready\", and \"relvo-sim: power cycle ...\" after each power cycle.\n"
                     "SIGINT or SIGTERM end it cleanly (the pty link is removed).\n"
                     "Exit status: 0 after a signal, 1 when it cannot start, 2 for a bad command line.\n");
}

} // namespace relvo::sim
