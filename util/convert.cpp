#include "util/convert.h"

#include <bit>
#include <cmath>

namespace relvo {

namespace {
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
    qsizetype digits = 0;
    while (i < n && text[i].isDigit() && text[i].unicode() < 128) { ++i; ++digits; }
    if (i < n && text[i] == u'.') {
        ++i;
        while (i < n && text[i].isDigit() && text[i].unicode() < 128) { ++i; ++digits; }
    }
    if (digits == 0)
        return 0;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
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
    return static_cast<int16_t>(v < 32768 ? v : v - 65536);
}

int32_t to_uint16(int hi, int lo)
{
    return checked_word(hi, lo);
}

float to_float32(int b1, int b2, int b3, int b4)
{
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
    for (int i = 0; i < s.size(); ++i)
        buffer[i] = static_cast<uint8_t>(s[i]);
}

double val(const QString &text)
{
    qsizetype start = 0;
    while (start < text.size() && text[start].isSpace())
        ++start;
    const qsizetype len = number_length(text, start);
    if (len == 0)
        return 0.0;
    bool ok = false;
    const double v = text.mid(start, len).toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

bool is_number(const QString &text)
{
    const QString t = text.trimmed();
    return !t.isEmpty() && number_length(t, 0) == t.size();
}

} // namespace relvo
