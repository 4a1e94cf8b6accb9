// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The identity block at the head of every module's registers, decoded once
// for the pages, the bus search, the traffic text and the cores:
//   40002-40003  firmware version, four bytes: 40002 high, low, 40003 high, low
//   40004-40005  module name, four characters: 40004 low, high, 40005 low, high
//   40006        communication word (low byte; baud code, data bits, parity, RTU)
//   40007        module address (low byte)
// On the 587 the block after 40001 is shifted by the user's register offset:
// the caller says where 40001 of the block is.
// How the fields are shown (letters or numbers for the version, which baud
// rates a page lists, the order of its parity codes) is each window's own.

#include "framing/comm_word.h"
#include "framing/registers.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

namespace relvo {

struct Identity {
    std::array<uint8_t, 4> version{}; // in the order they are shown
    std::array<uint8_t, 4> name{};    // ANSI codes, in the order they are shown
    uint8_t comm_word = 0;
    uint8_t address = 0;
    // False when only version and name were read (comm_word and address 0).
    bool whole = true;

    // The four name characters (Windows-1252).
    QString name_text() const;
    // The version as four characters, or as the four byte values in decimal
    // one after the other (bytes 1, 0, 2, 5 give "1025").
    QString version_text(bool letters) const;
    // Baud code (0 = 1200 ... 7 = 115200), 8 data bits, parity code
    // (0 m, 1 e, 2 o, 3 s or n), RTU: the fields of the communication word.
    CommWord line() const { return CommWord::decode(comm_word); }
    int baud_code() const { return line().baud_code; }
    bool eight_bits() const { return line().eight_bits; }
    int parity_code() const { return line().parity_code; }
    bool rtu() const { return line().rtu; }
};

// Registers of a read whose block starts at block_first (40001 of the block,
// 40001 + offset on a 587 read at an offset): r must hold 40002 to 40007 of
// the block. Throws RuntimeError, as RegisterView does, when it does not.
Identity decode_identity(const RegisterView &r, int block_first);

// From the ADU of a reply to a read from 40001 (slave, function, byte count,
// data, check bytes or not): nothing when it holds fewer than five registers,
// not `whole` when fewer than seven.
std::optional<Identity> decode_identity(const QByteArray &reply_adu);

} // namespace relvo
