// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The LED pictures as the tests expect them, built from the pixel map
// independently of the library's own drawing.

#include <QImage>
#include <QString>

namespace lumkey_test {

inline const char *const kMap[16] = {
    "................", "................", "......ssss......", "....sskkkkss....",
    "...skkcccckks...", "...skchhcccks...", "..skchcccccccs..", "..skchccccccch..",
    "..skccccccccch..", "..skccccccccch..", "...hcccccccch...", "...hcccccccch...",
    "....hhcccchh....", "......hhhh......", "................", "................",
};

inline constexpr QRgb kGrey = 0xffbdbdbd;   // 189, 189, 189
inline constexpr QRgb kShadow = 0xff848484; // 132, 132, 132
inline constexpr QRgb kBlack = 0xff000000;
inline constexpr QRgb kWhite = 0xffffffff;

// The expected picture with the given body colour; disabled applies the
// greyed picture's three own pixels.
inline QImage expectedPicture(QRgb body, bool disabled = false)
{
    QImage img(16, 16, QImage::Format_ARGB32);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            QRgb c = kGrey;
            switch (kMap[y][x]) {
            case 's': c = kShadow; break;
            case 'k': c = kBlack; break;
            case 'h': c = kWhite; break;
            case 'c': c = body; break;
            default: break;
            }
            img.setPixel(x, y, c);
        }
    }
    if (disabled) {
        img.setPixel(5, 5, kGrey);
        img.setPixel(12, 6, kBlack);
        img.setPixel(13, 6, kWhite);
    }
    return img;
}

inline QImage unlitPicture() { return expectedPicture(kGrey); }
inline QImage disabledPicture() { return expectedPicture(kShadow, true); }
inline QImage litPicture(QRgb body) { return expectedPicture(body); }

// Where two pictures differ first, for failure messages ("" when equal).
inline QString firstDifference(const QImage &actual, const QImage &expected)
{
    if (actual.size() != expected.size())
        return QStringLiteral("size %1x%2, expected %3x%4")
            .arg(actual.width()).arg(actual.height()).arg(expected.width()).arg(expected.height());
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            if (actual.pixel(x, y) != expected.pixel(x, y))
                return QStringLiteral("pixel (%1,%2) is #%3, expected #%4")
                    .arg(x).arg(y)
                    .arg(actual.pixel(x, y) & 0xffffff, 6, 16, QLatin1Char('0'))
                    .arg(expected.pixel(x, y) & 0xffffff, 6, 16, QLatin1Char('0'));
        }
    }
    return {};
}

} // namespace lumkey_test
