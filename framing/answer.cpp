// SPDX-License-Identifier: GPL-3.0-or-later
#include "framing/answer.h"

#include "framing/framing.h"

#include <cstdint>

namespace relvo {

namespace {

// Judges a reply against its request by comparing bytes at fixed positions. The request's function
// code picks the test: read replies are measured against the quantity asked for, write replies
// against the request bytes they must echo. The first test that fails supplies the text, so later
// ones can rely on the earlier ones.
int byte_at(const QByteArray &b, int i)
{
    return i < b.size() ? static_cast<uint8_t>(b[i]) : 0;
}

} // namespace

QString reply_shape_error(const QByteArray &request, const QByteArray &reply)
{
    const auto len = static_cast<int>(reply.size());
    const int fc = byte_at(request, 1);
    switch (fc) {
    case 1: case 2: case 3: case 4: {
        const int quantity = byte_at(request, 4) * 256 + byte_at(request, 5);
        // Bits travel eight to a byte, rounded up: 10 coils make (10 + 7) / 8 = 2 bytes, while 10
        // registers make 20.
        const int asked = fc <= 2 ? (quantity + 7) / 8 : 2 * quantity;
        if (len < 3)
            return QStringLiteral("a reply of %1 bytes has no byte count").arg(len);
        const int count = byte_at(reply, 2);
        if (count != asked)
            return QStringLiteral("byte count %1 where %2 were asked for").arg(count).arg(asked);
        // The 3 stands for slave address, function code and the byte count itself.
        if (len != 3 + count)
            return QStringLiteral("%1 data bytes where the byte count says %2").arg(len - 3).arg(count);
        return {};
    }
    case 5: case 6: case 15: case 16:
        if (len != 6)
            return QStringLiteral("a reply of %1 bytes where 6 were expected").arg(len);
        for (int i = 2; i < 6; ++i)
            if (byte_at(reply, i) != byte_at(request, i))
                return QStringLiteral("the reply does not repeat the request's address and %1")
                    .arg(fc <= 6 ? QStringLiteral("value") : QStringLiteral("quantity"));
        return {};
    default:
        return {}; // a function the link does not know: as it came
    }
}

QString exception_text(int code)
{
    return QStringLiteral("Exception %1: %2").arg(QString::number(code, 16).rightJustified(2, u'0').toUpper(),
                                                 exception_name(code));
}

} // namespace relvo
