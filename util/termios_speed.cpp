// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/termios_speed.h"

#include <utility>

namespace relvo {

namespace {

// Translates baud rates to termios speed codes and back by searching one table, so both directions
// know the same rates.
constexpr std::pair<speed_t, int> speeds[] = {
    {B50, 50},         {B75, 75},         {B110, 110},       {B134, 134},       {B150, 150},
    {B200, 200},       {B300, 300},       {B600, 600},       {B1200, 1200},     {B1800, 1800},
    {B2400, 2400},     {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
    {B57600, 57600},   {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B500000, 500000},
    {B576000, 576000}, {B921600, 921600}, {B1000000, 1000000}};

} // namespace

std::optional<speed_t> termios_speed(int baud)
{
    for (const auto &[code, rate] : speeds) {
        if (rate == baud)
            return code;
    }
    // A rate that is not listed, such as 12345, gives nothing instead of the nearest speed.
    return std::nullopt;
}

int termios_baud(speed_t code)
{
    for (const auto &[c, rate] : speeds) {
        if (c == code)
            return rate;
    }
    // 0 stands for a code outside the table, B0 included.
    return 0;
}

} // namespace relvo
