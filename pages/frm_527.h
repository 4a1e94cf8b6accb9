// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The page of the 527, eight resistance, resistance-thermometer and NTC
// inputs with one input type per channel: per-channel Zero and Span, the
// channel offsets read back and written, a button that gives every channel
// channel 0's type, and the hidden "K3" value with its command.

#include "pages/channel_input_page.h"

namespace relvo {

// The types of the channel lists, in list order.
const ChannelTypes &channel_types_527();

class frm_527 : public ChannelInputPage {
    Q_OBJECT
public:
    explicit frm_527(QWidget *parent = nullptr, Link &link = relvo::link());

    QPushButton *cmd_ingressi = nullptr; // "="
    QLabel *Label18 = nullptr;           // "K3"

    void cmd_ingressi_Click();
    void cmd_offset_Click(int channel);

protected:
    QString offset_item() const override { return QStringLiteral("k3"); }
    void read_block() override;
    void write_page(int index) override;
};

} // namespace relvo
