// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// relvo-sim's options as one table, which the parser (sim/options.cpp) and
// the help (sim/usage.cpp) walk: each option's names, value, what it does
// with the value and its help, in the help's sections.

#include "sim/options.h"

#include <functional>
#include <vector>

namespace relvo::sim {

// A section of the help: its title line, text before its options and after.
struct OptionSection {
    const char *title;
    const char *before = "";
    const char *after = "";
};

struct OptionDef {
    QStringList names;
    QString value; // the value's name; empty for a switch
    std::function<bool(const QString &value, QString *error)> take;
    int section = 0;   // index in option_sections()
    QString shown;     // as the help names it, when not "--name VALUE"; "\n" between lines
    QString help;      // its lines, as the help shows them beside it; %models: the models' paragraph
};

const std::vector<OptionSection> &option_sections();

// The options, each storing into `o`: those that add a module, preset,
// fault, wire, open input or gateway add one each time they are given; the
// others keep the last value given. In the order of the help.
std::vector<OptionDef> option_table(Options &o);

} // namespace relvo::sim
