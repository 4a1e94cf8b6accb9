// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The simulated bus of the stability and counter tests (the window's and
// the cores'): 1: a 539 whose readings 40015... hold 2494, 2495, 2500,
// 2505, 2506, -2500; 2: a 583 whose coil 17 (what Pulse Out switches)
// drives input 0 of the 587 at 87, whose counter 0 resets when read; 8: a
// module that answers every request with an exception.

#include <QStringList>

namespace relvo::test {

inline const QStringList stability_bus_args = {
    "--module", "539@1", "--set", "1:40015=2494", "--set", "1:40016=2495", "--set", "1:40017=2500",
    "--set", "1:40018=2505", "--set", "1:40019=2506", "--set", "1:40020=-2500",
    "--module", "583@2", "--module", "587@87", "--set", "87:40010=0x08FF", "--wire", "2:17=87:0",
    "--module", "531@8", "--fault", "8:exception",
};

} // namespace relvo::test
