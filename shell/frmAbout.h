// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

namespace relvo {

// The program's About window: who makes it and what it is.
class frmAbout : public QWidget {
    Q_OBJECT
public:
    explicit frmAbout(QWidget *parent = nullptr);
};

} // namespace relvo
