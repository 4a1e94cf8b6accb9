#pragma once
// The application: every window of the program, registered in one table of
// menu items (shell/menu_table.cpp), and the start of the program.

namespace relvo {

// Installs the menu items and their windows; call it before a main window
// is made (tests call it too).
void install_windows();

// Builds the main window, shows it and runs the program. Returns the exit code.
int run_app(int argc, char **argv);

} // namespace relvo
