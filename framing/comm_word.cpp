// SPDX-License-Identifier: GPL-3.0-or-later
#include "framing/comm_word.h"

#include <algorithm>

namespace relvo {

// Turns line rates and parities into texts and communication word codes, with -1 for a rate or
// letter that has no code.
QStringList rate_texts(std::span<const int> rates)
{
    QStringList out;
    for (int r : rates)
        out << QString::number(r);
    return out;
}

QString rate_list(std::span<const int> rates)
{
    return rate_texts(rates).join(QStringLiteral(", "));
}

int baud_code_of(int rate)
{
    const auto *it = std::find(comm_baud_rates.begin(), comm_baud_rates.end(), rate);
    // The position in the table is the code: 9600 gives 3, while 14400 is not in it and gives -1.
    return it == comm_baud_rates.end() ? -1 : static_cast<int>(it - comm_baud_rates.begin());
}

QString parity_letter(int code, bool rtu)
{
    static const char *letters[] = {"m", "e", "o"};
    if (code >= 0 && code < 3)
        return QString::fromLatin1(letters[code]);
    return rtu ? QStringLiteral("n") : QStringLiteral("s");
}

int parity_code_of(QStringView letter)
{
    if (letter == u"m")
        return 0;
    if (letter == u"e")
        return 1;
    if (letter == u"o")
        return 2;
    // Both letters share code 3, so turning it back into a letter needs the protocol.
    if (letter == u"s" || letter == u"n")
        return 3;
    return -1;
}

} // namespace relvo
