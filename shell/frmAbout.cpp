// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/frmAbout.h"

#include <QLabel>
#include <QVBoxLayout>

namespace relvo {

frmAbout::frmAbout(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("ORVA770 - Modbus"));
    auto *lblTitle = new QLabel(QStringLiteral("VELMORA srl"), this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    QFont big = lblTitle->font();
    // Scaled from the label's own font, so the title keeps its proportion to the default text: 10
    // points become 16.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    lblTitle->setFont(big);
    auto *lblVersion = new QLabel(QStringLiteral("ORVA770 - Modbus"), this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    // Passing this installs the layout on the window; the labels are its children too, so Qt
    // deletes them all with it.
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblTitle, 0, Qt::AlignHCenter);
    layout->addWidget(lblVersion, 0, Qt::AlignHCenter);
    layout->setContentsMargins(40, 24, 40, 24);
}

} // namespace relvo
