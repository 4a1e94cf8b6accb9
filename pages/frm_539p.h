// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The page of the 539p, eight thermocouple/mV inputs with one input type per
// channel, per-channel Zero and Span and the cold junction. Its offset column
// is inert: the module's offsets are neither read nor written here.

#include "pages/channel_input_page.h"

namespace relvo {

// The types of the channel lists, in list order.
const ChannelTypes &channel_types_539p();

class frm_539p : public ChannelInputPage {
    Q_OBJECT
public:
    explicit frm_539p(QWidget *parent = nullptr, Link &link = relvo::link());
};

} // namespace relvo
