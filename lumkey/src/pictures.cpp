// SPDX-License-Identifier: LGPL-3.0-or-later
#include "pictures.h"

#include <array>

namespace lumkit::detail {
namespace {

// '.' background, 's' shadow, 'k' black rim, 'h' white highlight, 'c' body.
constexpr std::array<const char *, kPictureSide> kMap = {
    "................", //
    "................", //
    "......ssss......", //
    "....sskkkkss....", //
    "...skkcccckks...", //
    "...skchhcccks...", //
    "..skchcccccccs..", //
    "..skchccccccch..", //
    "..skccccccccch..", //
    "..skccccccccch..", //
    "...hcccccccch...", //
    "...hcccccccch...", //
    "....hhcccchh....", //
    "......hhhh......", //
    "................", //
    "................", //
};

constexpr QRgb kBackground = qRgb(189, 189, 189);
constexpr QRgb kShadow = qRgb(132, 132, 132);
constexpr QRgb kBlack = qRgb(0, 0, 0);
constexpr QRgb kWhite = qRgb(255, 255, 255);

QImage draw(QRgb body)
{
    QImage img(kPictureSide, kPictureSide, QImage::Format_ARGB32);
    for (int y = 0; y < kPictureSide; ++y) {
        for (int x = 0; x < kPictureSide; ++x) {
            QRgb rgb = kBackground;
            switch (kMap[y][x]) {
            case 's': rgb = kShadow; break;
            case 'k': rgb = kBlack; break;
            case 'h': rgb = kWhite; break;
            case 'c': rgb = body; break;
            default: break;
            }
            img.setPixel(x, y, rgb);
        }
    }
    return img;
}

QImage drawDisabled()
{
    // The greyed LED: dark body, and the highlight moved off the body's
    // upper left onto its right edge.
    QImage img = draw(kShadow);
    img.setPixel(5, 5, kBackground);
    img.setPixel(12, 6, kBlack);
    img.setPixel(13, 6, kWhite);
    return img;
}

} // namespace

const QImage &picture(Picture which)
{
    static const std::array<QImage, 8> pictures = {
        draw(kBackground),           // Unlit
        drawDisabled(),              // Disabled
        draw(qRgb(255, 0, 0)),       // Red
        draw(qRgb(0, 255, 0)),       // Green
        draw(qRgb(0, 0, 255)),       // Blue
        draw(qRgb(255, 255, 0)),     // Yellow
        draw(qRgb(255, 0, 255)),     // Magenta
        draw(qRgb(0, 255, 255)),     // Cyan
    };
    return pictures[static_cast<size_t>(which)];
}

} // namespace lumkit::detail
