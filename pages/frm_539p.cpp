// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/frm_539p.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace relvo {

// The registers of the module are named in channel_input_page.cpp.
const ChannelTypes &channel_types_539p()
{
    static const ChannelTypes types = {
        list_types(QStringLiteral("539p"), QStringLiteral("ch0.type")),
        [](int code) { return QStringLiteral("Code %1").arg(code); },
        unnamed_decimals(QStringLiteral("539p"), QStringLiteral("ch0.type")),
    };
    return types;
}

frm_539p::frm_539p(QWidget *parent, Link &link)
    : ChannelInputPage(QStringLiteral("539p"), page_traits(QStringLiteral("frm_539p"), QStringLiteral("ORVA 539p")), channel_types_539p(),
                       QStringLiteral("ORVA539p"), link, parent)
{
    // The offset field and button 8 already exist in the base class; only the label is new. All
    // three share row 1 of the cold-junction grid. The field holds hundredths of a degree, so 150
    // means 1.50 °C.
    QGridLayout *cj = cold_junction_layout();
    cj->addWidget(add_label(Frame1, QStringLiteral("lbl_Offset_cjc"), QStringLiteral("Offset CJC (x0.01°C)")), 1, 0);
    cj->addWidget(txt_Offset_cjc, 1, 1);
    cj->addWidget(cmd_invia[8], 1, 2);
}

} // namespace relvo
