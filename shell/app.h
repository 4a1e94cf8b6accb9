#pragma once

namespace relvo {

// Builds the main window, shows it and runs the program. Returns the exit code.
int run_app(int argc, char **argv);

} // namespace relvo
