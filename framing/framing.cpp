// SPDX-License-Identifier: GPL-3.0-or-later
#include "framing/framing.h"

#include "framing/framer.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace relvo {

// Encodes and checks RTU and ASCII frames, works out RTU lengths and silent gaps, and renders
// frames as text. The length functions read the function code, and for some functions a byte
// count, from a partial buffer; their results let a receiver decide whether to wait for more.
// ASCII lines go through read_ascii(), which records what it finds even in a damaged line, while
// ascii_decode() turns those findings into a verdict.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

QByteArray rtu_encode(const QByteArray &adu, bool corrupt)
{
    const Crc16 c = crc16(adu);
    QByteArray out = adu;
    out += static_cast<char>(c.lo);
    // Inverting the whole high byte guarantees a wrong CRC while the frame keeps its length.
    out += static_cast<char>(corrupt ? c.hi ^ 0xFF : c.hi);
    return out;
}

bool rtu_check(const QByteArray &frame)
{
    // The shortest frame has an address, a function code and two CRC bytes.
    if (frame.size() < 4)
        return false;
    const Crc16 c = crc16(frame.left(frame.size() - 2));
    return static_cast<uint8_t>(frame[frame.size() - 2]) == c.lo &&
           static_cast<uint8_t>(frame[frame.size() - 1]) == c.hi;
}

QByteArray ascii_encode(const QByteArray &adu, bool corrupt)
{
    QByteArray body = adu;
    body += static_cast<char>(lrc8(adu) + (corrupt ? 1 : 0));
    return ascii_line(body);
}

QByteArray ascii_line(const QByteArray &bytes)
{
    return ':' + bytes.toHex().toUpper() + "\r\n";
}

namespace {

// Halves go to the even neighbour.
int round_half_even(int twice)
{
    // Integer division truncates towards zero, so negative values need their own form to round
    // down: -3 gives -((3 + 1) / 2) = -2.
    const int floor_half = twice >= 0 ? twice / 2 : -((-twice + 1) / 2);
    if (twice % 2 == 0)
        return floor_half;
    // For 5 (2.5) the floor 2 is even and stays; for 7 (3.5) the floor 3 is odd and becomes 4.
    return floor_half % 2 == 0 ? floor_half : floor_half + 1;
}

} // namespace

AsciiReading read_ascii(const QByteArray &s, bool upper_only)
{
    AsciiReading r;
    const int len = static_cast<int>(s.size());
    if (len == 0)
        return r;
    // Without colon, CR and LF, two digits make a byte: 17 characters give 14 / 2 = 7, LRC
    // included. Lines under 3 characters can give a count below 1.
    r.count = round_half_even(len - 3);
    // i is the pair's second digit; starting at 2 skips the colon, and the bound keeps the last
    // character out of every pair.
    for (int i = 2; i <= len - 2; i += 2) {
        const char hi = s[i - 1];
        const char lo = s[i];
        const int h = upper_only && hi >= 'a' ? -1 : hex_value(hi);
        const int l = upper_only && lo >= 'a' ? -1 : hex_value(lo);
        if (h < 0 || l < 0) {
            r.bad_pair = i / 2 - 1;
            r.bad_char = h < 0 ? hi : lo;
            break;
        }
        r.pairs += static_cast<char>(h * 16 + l);
    }
    // The last counted byte is the LRC itself and stays out of the sum; max() covers a count of 0
    // or less.
    r.lrc = lrc8(r.pairs.left(std::max(r.count - 1, 0)));
    r.cr = len >= 2 && s[len - 2] == '\r';
    r.lf = s[len - 1] == '\n';
    // The bounds come first because count stems from the line's length, while pairs is shorter
    // when a bad digit ended the loop.
    r.lrc_ok = r.count >= 1 && r.count <= r.pairs.size() && static_cast<uint8_t>(r.pairs[r.count - 1]) == r.lrc;
    return r;
}

bool ascii_decode(const QByteArray &line, QByteArray *adu, QString *error)
{
    if (!line.startsWith(':') || !line.endsWith("\r\n")) {
        *error = QStringLiteral("ASCII frame without CR LF");
        return false;
    }
    // The tests above guarantee at least 3 characters. With an even number of digits, the count in
    // read_ascii() needs no rounding.
    if ((line.size() - 3) % 2 != 0) {
        *error = QStringLiteral("odd number of hex digits");
        return false;
    }
    const AsciiReading r = read_ascii(line, false);
    if (r.bad_pair >= 0) {
        *error = QStringLiteral("not a hex digit");
        return false;
    }
    // Address, function code and LRC are the least; the LRC is cut off before the ADU is handed
    // out.
    if (r.pairs.size() < 3) {
        *error = QStringLiteral("short frame");
        return false;
    }
    if (!r.lrc_ok) {
        *error = QStringLiteral("bad LRC");
        return false;
    }
    *adu = r.pairs.chopped(1);
    return true;
}

QByteArray tcp_encode(const QByteArray &adu, bool header)
{
    return header ? tcp_frame(adu, 0) : rtu_encode(adu);
}

int rtu_request_length(const QByteArray &buf)
{
    if (buf.size() < 2)
        return 0;
    switch (static_cast<uint8_t>(buf[1])) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 8:
        return 8;
    case 7: case 11: case 12: case 17:
        return 4;
    case 15: case 16:
        // The byte count is at index 6; 7 bytes up to it and 2 of CRC make 9. Two registers (count
        // 4) give 13.
        return buf.size() < 7 ? 0 : 9 + static_cast<uint8_t>(buf[6]);
    default:
        return 0;
    }
}

int rtu_reply_length(const QByteArray &buf)
{
    if (buf.size() < 2)
        return -1;
    const auto fc = static_cast<uint8_t>(buf[1]);
    // Exception replies have a fixed form: address, function, exception code and two CRC bytes.
    if (fc & 0x80)
        return 5;
    switch (fc) {
    case 1: case 2: case 3: case 4:
        return buf.size() < 3 ? -1 : 5 + static_cast<uint8_t>(buf[2]);
    case 5: case 6: case 15: case 16:
        return 8;
    default:
        // 0 means the length cannot be told from this function code, whereas -1 means more bytes
        // are needed first.
        return 0;
    }
}

bool rtu_reply_whole(const QByteArray &frame)
{
    const int expected = rtu_reply_length(frame);
    return expected > 0 && frame.size() == expected && rtu_check(frame);
}

namespace {

// The length, CRC included, of the reply the request asks for; 0 when its
// function code does not tell it.
int rtu_asked_reply_length(const QByteArray &request)
{
    if (request.size() < 2)
        return 0;
    const int quantity = request.size() < 6 ? 0 : static_cast<uint8_t>(request[4]) << 8 | static_cast<uint8_t>(request[5]);
    switch (static_cast<uint8_t>(request[1])) {
    case 1: case 2:
        return 5 + (quantity + 7) / 8;
    case 3: case 4:
        return 5 + 2 * quantity;
    case 5: case 6: case 15: case 16:
        return 8;
    default:
        return 0;
    }
}

} // namespace

bool rtu_reply_may_go_on(const QByteArray &request, const QByteArray &so_far)
{
    const int asked = rtu_asked_reply_length(request);
    // A non-zero asked implies that the request has at least 2 bytes, so indexing it here is
    // within range.
    if (asked == 0 || so_far.isEmpty() || so_far[0] != request[0])
        return false;
    if (so_far.size() < 2)
        return true;
    const auto fc = static_cast<uint8_t>(request[1]);
    if (static_cast<uint8_t>(so_far[1]) == (fc | 0x80))
        return so_far.size() < 5; // an exception reply
    if (so_far[1] != request[1])
        return false;
    if (fc <= 4) {
        // Taking off address, function, byte count and CRC leaves the data size: for 10 registers
        // asked is 25 and the count must be 20.
        if (so_far.size() >= 3 && static_cast<uint8_t>(so_far[2]) != asked - 5)
            return false;
    } else {
        // Compares the echoed bytes 2 to 5 as far as they have arrived; the CRC after them is not
        // looked at.
        for (qsizetype i = 2; i < std::min<qsizetype>(so_far.size(), 6); ++i)
            if (i >= request.size() || so_far[i] != request[i])
                return false;
    }
    return so_far.size() < asked;
}

int rtu_gap_us(int baud)
{
    constexpr int fixed_above_19200_us = 1750;
    if (baud <= 0)
        baud = 9600;
    if (baud > 19200)
        return fixed_above_19200_us;
    // 3.5 characters of 11 bits each, rounded up: at 9600 baud 38.5 bits last 4010.4 µs, giving
    // 4011.
    return static_cast<int>(std::ceil(3.5 * 11.0 * 1e6 / baud));
}

int rtu_gap_ms(int baud)
{
    // Rounds up so that the wait is never shorter than the gap: 4011 µs becomes 5 ms, 1750 µs
    // becomes 2 ms.
    return (rtu_gap_us(baud) + 999) / 1000;
}

QString exception_name(int code)
{
    static const char *names[] = {nullptr,
                                  "illegal function",
                                  "illegal data address",
                                  "illegal data value",
                                  "slave device failure",
                                  "acknowledge",
                                  "slave device busy",
                                  nullptr,
                                  "memory parity error",
                                  nullptr,
                                  "gateway path unavailable",
                                  "gateway target device failed to respond"};
    // The range test must precede the indexing; gaps in the table are null and share the fallback
    // text with codes outside it.
    const char *name = code >= 0 && code < static_cast<int>(std::size(names)) ? names[code] : nullptr;
    return name ? QString::fromLatin1(name) : QStringLiteral("unknown exception");
}

QString visible_char(char c)
{
    const auto u = static_cast<uint8_t>(c);
    if (c == '\r')
        return QStringLiteral("<CR>");
    if (c == '\n')
        return QStringLiteral("<LF>");
    if (u < 0x20 || u == 0x7F)
        return QStringLiteral("<%1>").arg(u, 2, 16, QLatin1Char('0')).toUpper();
    return QString(QChar(u));
}

QString frame_text(const QByteArray &raw, bool ascii)
{
    if (ascii) {
        // Latin-1 maps each byte to one character, so bytes from 80h up are kept rather than
        // merged or replaced as in UTF-8 decoding.
        QString s = QString::fromLatin1(raw);
        s.replace(QLatin1Char('\r'), QLatin1String("<CR>"));
        s.replace(QLatin1Char('\n'), QLatin1String("<LF>"));
        return s;
    }
    return QString::fromLatin1(raw.toHex(' ').toUpper());
}

} // namespace relvo
