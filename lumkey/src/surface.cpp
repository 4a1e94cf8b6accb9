// SPDX-License-Identifier: LGPL-3.0-or-later
#include "surface.h"

#include <QCursor>
#include <QPaintEngine>
#include <QPainter>

namespace lumkit::detail {

Surface::Surface(QWidget *control) : QWidget(control)
{
    setObjectName(QStringLiteral("surface"));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void Surface::showPicture(Picture which)
{
    if (which == shown_)
        return;
    shown_ = which;
    update();
}

void Surface::setPointer(short code)
{
    pointer_ = code;
    applyCursor();
}

void Surface::setIcon(const QPixmap &icon)
{
    icon_ = icon;
    applyCursor();
}

void Surface::applyCursor()
{
    if (pointer_ == Qt::BitmapCursor && !icon_.isNull())
        setCursor(QCursor(icon_));
    else if (pointer_ > 0 && pointer_ <= Qt::LastCursor)
        setCursor(static_cast<Qt::CursorShape>(pointer_));
    else
        unsetCursor();
}

void Surface::paintEvent(QPaintEvent *)
{
    // Scale by a whole number of device pixels (nearest neighbour), centred.
    // The picture's outer two rows and columns are background, so at a
    // fractional ratio the crop or the border only touches background.
    // The ratio is the one of the device painted on (the screen's, or an
    // image's when the control is rendered into one).
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const QPaintDevice *device = p.paintEngine() ? p.paintEngine()->paintDevice() : nullptr;
    const qreal dpr = device ? device->devicePixelRatioF() : devicePixelRatioF();
    const int factor = qMax(1, qRound(dpr));
    const QImage &source = picture(shown_);
    QImage image = factor == 1 ? source
                               : source.scaled(source.size() * factor, Qt::IgnoreAspectRatio,
                                               Qt::FastTransformation);
    image.setDevicePixelRatio(dpr);
    const int deviceWidth = qRound(width() * dpr);
    const int deviceHeight = qRound(height() * dpr);
    if (image.width() < deviceWidth || image.height() < deviceHeight)
        p.fillRect(rect(), QColor::fromRgb(source.pixel(0, 0)));
    const QPointF at((deviceWidth - image.width()) / 2 / dpr, (deviceHeight - image.height()) / 2 / dpr);
    p.drawImage(at, image);
}

} // namespace lumkit::detail
