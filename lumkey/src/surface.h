// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once
// The LED's surface: the child widget that fills the control, shows one
// picture and keeps the control's own enabled flag, cursor code and cursor
// picture. Mouse events fall through to the control.

#include "pictures.h"

#include <QPixmap>
#include <QWidget>

namespace lumkit::detail {

class Surface : public QWidget {
public:
    explicit Surface(QWidget *control);

    void showPicture(Picture which);
    Picture shown() const { return shown_; }

    // The surface's own flag: false only when it was disabled itself, never
    // because an ancestor is disabled.
    bool flagEnabled() const { return isEnabledTo(parentWidget()); }

    short pointer() const { return pointer_; }
    void setPointer(short code);
    QPixmap icon() const { return icon_; }
    void setIcon(const QPixmap &icon);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyCursor();

    Picture shown_ = Picture::Unlit;
    short pointer_ = 0;
    QPixmap icon_;
};

} // namespace lumkit::detail
