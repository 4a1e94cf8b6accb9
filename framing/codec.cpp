// SPDX-License-Identifier: GPL-3.0-or-later
#include "framing/codec.h"

namespace relvo {

// Computes the check values byte by byte and renders bytes as hex text; the QByteArray overloads
// only forward to the pointer versions, so each algorithm exists once.
Crc16 crc16(const uint8_t *bytes, int n)
{
    // Two byte registers shifted as one 16-bit register: hi carries into lo.
    Crc16 c;
    for (int i = 0; i < n; ++i) {
        c.lo ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            // Both low bits must be read before the shifts, which discard them.
            const bool carry = c.lo & 1;
            const bool hi_low_bit = c.hi & 1;
            c.hi >>= 1;
            c.lo >>= 1;
            if (hi_low_bit)
                c.lo |= 0x80;
            // The bit shifted out of lo decides the XOR with A001h, applied as A0 to hi and 01 to
            // lo.
            if (carry) {
                c.hi ^= 0xA0;
                c.lo ^= 0x01;
            }
        }
    }
    return c;
}

Crc16 crc16(const QByteArray &bytes)
{
    return crc16(reinterpret_cast<const uint8_t *>(bytes.constData()), static_cast<int>(bytes.size()));
}

uint8_t lrc8(const uint8_t *bytes, int n)
{
    unsigned sum = 0;
    for (int i = 0; i < n; ++i)
        sum += bytes[i];
    // Only the low 8 bits survive: 01 and 03 sum to 04 and give FC.
    return static_cast<uint8_t>(-sum);
}

uint8_t lrc8(const QByteArray &bytes)
{
    return lrc8(reinterpret_cast<const uint8_t *>(bytes.constData()), static_cast<int>(bytes.size()));
}

QString hex_display(const QByteArray &bytes)
{
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    // The text starts uninitialised, so the loop must write exactly three characters per byte.
    QString out(bytes.size() * 3, Qt::Uninitialized);
    QChar *c = out.data();
    for (char b : bytes) {
        const auto v = static_cast<uint8_t>(b);
        *c++ = digits[v >> 4];
        *c++ = digits[v & 15];
        *c++ = u' ';
    }
    return out;
}

} // namespace relvo
