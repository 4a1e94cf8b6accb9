// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Byte and value conversions shared by the link and the module pages.

#include "util/buffer.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace relvo {

// Signed value of a 16-bit register given as two byte values, high first.
int16_t to_int16(int hi, int lo);
// Unsigned value of a 16-bit register, 0..65535.
int32_t to_uint16(int hi, int lo);
// IEEE 754 single-precision value of four bytes, b1 the most significant.
float to_float32(int b1, int b2, int b3, int b4);

// Two upper-case hexadecimal digits to a byte. Anything else ("0a", "G1",
// a text shorter than two characters) is a RuntimeError.
uint8_t hex_to_byte(const QString &s);
// A byte value as two upper-case hexadecimal digits ("0A", "FF").
QString byte_to_hex(int v);

// Copies the byte values of s into buffer from index 0. A text longer than
// the buffer is a RuntimeError and leaves the buffer untouched.
void str_to_buff(const QByteArray &s, CheckedBuffer<int16_t> &buffer);

// The leading number of a text as the user typed it: blanks, an optional
// sign, digits, an optional "." and fraction, an optional exponent. 0 when
// the text does not start with a number ("abc", "").
double val(const QString &text);
// True when the whole text (blanks around it allowed) is one number.
bool is_number(const QString &text);
// The leading number of a text, or nothing when it does not start with one.
std::optional<double> leading_number(const QString &text);

// A value as plain decimal text with the locale's decimal separator, in its
// shortest form (23.45, 23.4, -0.25).
QString decimal_text(double value);
// A value with a fixed number of decimals and the locale's separator
// ("#0.0000" is decimals 4).
QString fixed_text(double value, int decimals);
// A whole number grouped by thousands with the locale's separator ("##0,###").
QString grouped_text(qint64 value);

// Single-byte (Windows-1252) code of a character, or nothing when it has none.
std::optional<uint8_t> ansi_code(QChar c);
// The character of a Windows-1252 code.
QChar from_ansi(uint8_t code);

// At most the first 40 characters of a typed text, for a refusal message.
QString quoted(const QString &typed);

// A CSV field, quoted when it holds a separator, a quote or a line break.
QString csv_field(const QString &text);

} // namespace relvo
