// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The termios speed codes of baud rates, for the programs that set up a pty
// or a serial device themselves (relvo-sim, relvo-line).

#include <optional>
#include <termios.h>

namespace relvo {

// The code of a rate; nothing when termios has none for it.
std::optional<speed_t> termios_speed(int baud);
// The rate of a code; 0 for a code of no rate known here.
int termios_baud(speed_t code);

} // namespace relvo
