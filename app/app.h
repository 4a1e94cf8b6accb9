// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application: every window of the program, registered in one table of
// menu items (app/menu_table.cpp), and the start of the program.

#include <QStringList>

namespace relvo {

// Installs the menus, their items and their windows; call it before a
// main window is made (tests call it too).
void install_windows();

// What the command line asks for. --help and an unknown option end the
// program with the usage or the error, as QCommandLineParser::process does.
struct CommandLine {
    bool fast_replies = false; // --fast-replies: "Fast replies" ticked for this run
};
CommandLine parse_command_line(const QStringList &arguments);

// Builds the main window, shows it and runs the program. Returns the exit code.
int run_app(int argc, char **argv);

} // namespace relvo
