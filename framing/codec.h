// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Check values and display texts of Modbus frames. Pure functions: the
// windows' form of the link (calc_crc_tx, calc_lrc, ...) builds on them and
// keeps the last results in its state.

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace relvo {

struct Crc16 {
    uint8_t lo = 0xFF;
    uint8_t hi = 0xFF;
};

// Modbus CRC-16 (reflected polynomial A001h, start FFFFh, no final XOR).
// On the wire the low byte goes first.
Crc16 crc16(const uint8_t *bytes, int n);
Crc16 crc16(const QByteArray &bytes);

// Modbus LRC: the two's complement of the 8-bit sum of the bytes.
uint8_t lrc8(const uint8_t *bytes, int n);
uint8_t lrc8(const QByteArray &bytes);

// Each byte as two upper-case hex digits followed by a blank ("01 03 C5 CD ").
QString hex_display(const QByteArray &bytes);

} // namespace relvo
