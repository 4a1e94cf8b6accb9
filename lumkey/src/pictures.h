// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once
// The eight 16 x 16 pictures of the LED, drawn from one pixel map.

#include <QImage>

namespace lumkit::detail {

enum class Picture { Unlit, Disabled, Red, Green, Blue, Yellow, Magenta, Cyan };

constexpr int kPictureSide = 16;

// The picture as a 16 x 16 ARGB32 image (built once, then shared).
const QImage &picture(Picture which);

} // namespace lumkit::detail
