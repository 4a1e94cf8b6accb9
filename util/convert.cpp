// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/convert.h"

#include <QLocale>

#include <bit>
#include <cmath>

namespace relvo {

namespace {
// Converts between register bytes, hexadecimal, typed numbers, Windows-1252 codes and display
// text. Byte values out of range throw RuntimeError, whereas text without a leading number gives
// an empty optional, or 0 from val. One scanner, number_length, serves both leading_number and
// is_number, so they agree on what a number looks like. It reads a "." as the decimal sign, while
// the display functions write the default locale's separator.
int checked_word(int hi, int lo)
{
    if (hi < 0 || hi > 255 || lo < 0 || lo > 255)
        throw RuntimeError("Overflow: register bytes must be 0..255");
    return hi * 256 + lo;
}

int hex_digit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    throw RuntimeError("Invalid hexadecimal digit \"" + QString(c).toStdString() + "\"");
}

// Length of the leading number of text from position start; 0 if none.
qsizetype number_length(const QString &text, qsizetype start)
{
    qsizetype i = start;
    const qsizetype n = text.size();
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    // Counts digits on both sides of the point, so "5." and ".5" are numbers while "." and "-" are
    // not.
    qsizetype digits = 0;
    // isDigit also accepts digits of other scripts; the limit of 128 keeps the scan to 0..9.
    while (i < n && text[i].isDigit() && text[i].unicode() < 128) { ++i; ++digits; }
    if (i < n && text[i] == u'.') {
        ++i;
        while (i < n && text[i].isDigit() && text[i].unicode() < 128) { ++i; ++digits; }
    }
    if (digits == 0)
        return 0;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        // The exponent counts only when it has digits: "2e+3" gives length 4, but "2e" gives 1 and
        // leaves the "e" outside the number.
        qsizetype j = i + 1;
        if (j < n && (text[j] == u'+' || text[j] == u'-'))
            ++j;
        qsizetype exp_digits = 0;
        while (j < n && text[j].isDigit() && text[j].unicode() < 128) { ++j; ++exp_digits; }
        if (exp_digits > 0)
            i = j;
    }
    return i - start;
}
} // namespace

int16_t to_int16(int hi, int lo)
{
    const int v = checked_word(hi, lo);
    // Two's complement: bytes 255 and 254 make 65534, which becomes -2.
    return static_cast<int16_t>(v < 32768 ? v : v - 65536);
}

int32_t to_uint16(int hi, int lo)
{
    return checked_word(hi, lo);
}

float to_float32(int b1, int b2, int b3, int b4)
{
    // Bytes 63, 128, 0, 0 make the bits 3F800000h, which is 1.0.
    const uint32_t bits = (static_cast<uint32_t>(checked_word(b1, b2)) << 16)
        | static_cast<uint32_t>(checked_word(b3, b4));
    return std::bit_cast<float>(bits);
}

uint8_t hex_to_byte(const QString &s)
{
    if (s.size() < 2)
        throw RuntimeError("Invalid hexadecimal byte \"" + s.toStdString() + "\"");
    return static_cast<uint8_t>(hex_digit(s[0]) * 16 + hex_digit(s[1]));
}

QString byte_to_hex(int v)
{
    if (v < 0 || v > 255)
        throw RuntimeError("Overflow: " + std::to_string(v) + " is not a byte");
    return QStringLiteral("%1").arg(v, 2, 16, QChar(u'0')).toUpper();
}

void str_to_buff(const QByteArray &s, CheckedBuffer<int16_t> &buffer)
{
    if (s.size() > buffer.size())
        throw RuntimeError("Subscript out of range: reply of " + std::to_string(s.size())
                           + " bytes does not fit the " + std::to_string(buffer.size()) + "-byte buffer");
    // The cast to unsigned keeps a byte such as FFh at 255; a signed char would be stored as -1.
    for (int i = 0; i < s.size(); ++i)
        buffer[i] = static_cast<uint8_t>(s[i]);
}

std::optional<double> leading_number(const QString &text)
{
    qsizetype start = 0;
    while (start < text.size() && text[start].isSpace())
        ++start;
    const qsizetype len = number_length(text, start);
    if (len == 0)
        return std::nullopt;
    bool ok = false;
    const double v = text.mid(start, len).toDouble(&ok);
    // "1e999" has the form of a number but overflows a double, so it yields nothing rather than
    // infinity.
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

double val(const QString &text)
{
    return leading_number(text).value_or(0.0);
}

bool is_number(const QString &text)
{
    // number_length skips no blanks, so they are trimmed first. It must then reach the end: "12
    // 34" stops after 2 of 5 characters and is refused.
    const QString t = text.trimmed();
    return !t.isEmpty() && number_length(t, 0) == t.size();
}

namespace {
// Characters of Windows-1252 codes 80h to 9Fh (0 where the code is unused).
constexpr char16_t cp1252_high[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};
} // namespace

std::optional<uint8_t> ansi_code(QChar c)
{
    const char16_t u = c.unicode();
    // In these two ranges the Windows-1252 code equals the Unicode value; only 80h to 9Fh need the
    // table.
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return static_cast<uint8_t>(u);
    // The index gives the code: the euro sign U+20AC is found at 0 and becomes 80h.
    for (int i = 0; i < 32; ++i)
        if (cp1252_high[i] != 0 && cp1252_high[i] == u)
            return static_cast<uint8_t>(0x80 + i);
    return std::nullopt;
}

QChar from_ansi(uint8_t code)
{
    // An unused code such as 81h falls through to U+0081, so every code gives a character.
    if (code >= 0x80 && code < 0xA0 && cp1252_high[code - 0x80] != 0)
        return QChar(cp1252_high[code - 0x80]);
    return QChar(static_cast<char16_t>(code));
}

QString decimal_text(double value)
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    // Format 'f' avoids an exponent, and the shortest precision writes only the digits needed to
    // read the same double back.
    return locale.toString(value, 'f', QLocale::FloatingPointShortest);
}

QString fixed_text(double value, int decimals)
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', decimals);
}

QString grouped_text(qint64 value)
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(value);
}

QString quoted(const QString &typed)
{
    constexpr int shown = 40;
    return typed.size() <= shown ? typed : typed.left(shown) + QStringLiteral("...");
}

QString csv_field(const QString &text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    QString doubled = text;
    // Inner quotes are doubled before the outer ones are added: a"b becomes "a""b".
    doubled.replace(u'"', QStringLiteral("\"\""));
    return u'"' + doubled + u'"';
}

} // namespace relvo
