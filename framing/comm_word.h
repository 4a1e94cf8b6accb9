// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The communication word (low byte of 40006) and the line rates, stated once
// for the pages, the catalogue, the cores, relvo-cli and relvo-sim:
//   bits 0-2  baud code: 0 = 1200 ... 7 = 115200
//   bit 3     8 data bits (else 7)
//   bits 4-5  parity code: 0 mark, 1 even, 2 odd, 3 space in ASCII, none in RTU
//   bit 6     RTU (else ASCII)

#include <QString>
#include <QStringList>
#include <array>
#include <span>

namespace relvo {

// The baud rates of the communication word's codes 0 to 7.
inline constexpr std::array<int, 8> comm_baud_rates = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
// The rates a serial line can be set to: the codes' rates and 14400.
inline constexpr std::array<int, 9> line_baud_rates = {1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200};

// Rates as texts ("1200", ...), and as one text ("1200, 2400, ...").
QStringList rate_texts(std::span<const int> rates);
QString rate_list(std::span<const int> rates);
// The code of a rate; -1 when no code stands for it.
int baud_code_of(int rate);

// Where each field sits in the word.
struct CommField {
    int shift;
    int width;
};
namespace comm_field {
inline constexpr CommField baud{0, 3};
inline constexpr CommField data_bits{3, 1};
inline constexpr CommField parity{4, 2};
inline constexpr CommField protocol{6, 1};
} // namespace comm_field

struct CommWord {
    int baud_code = 0;
    bool eight_bits = false;
    int parity_code = 0;
    bool rtu = false;

    static constexpr int field(int word, CommField f) { return (word >> f.shift) & ((1 << f.width) - 1); }
    static constexpr CommWord decode(int word)
    {
        return {field(word, comm_field::baud), field(word, comm_field::data_bits) != 0,
                field(word, comm_field::parity), field(word, comm_field::protocol) != 0};
    }
    constexpr int encode() const
    {
        return baud_code << comm_field::baud.shift | int(eight_bits) << comm_field::data_bits.shift
               | parity_code << comm_field::parity.shift | int(rtu) << comm_field::protocol.shift;
    }
    int baud() const { return comm_baud_rates[static_cast<size_t>(baud_code)]; }
};

// The letters of the parity codes 0 to 2 ("m", "e", "o"); code 3 is "s" in
// ASCII and "n" in RTU.
QString parity_letter(int code, bool rtu);
// The code of a parity letter; -1 for none.
int parity_code_of(QStringView letter);
// The parities a serial line can be set to, by their letters.
inline const QStringList line_parities = {QStringLiteral("n"), QStringLiteral("e"), QStringLiteral("o"),
                                          QStringLiteral("m"), QStringLiteral("s")};

} // namespace relvo
