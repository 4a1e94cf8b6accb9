// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The page of the multi-channel analog input modules 531, 533, 537 and 539:
// one input type for all channels, the channel mask, up to eight readings
// with their synchronised copies and open-input LEDs, the cold junction.

#include "pages/analog_input.h"

namespace relvo {

// The types of the input type list, in list order.
const QList<InputType> &input_types_539();

class frm_539 : public ChannelPage {
    Q_OBJECT
public:
    explicit frm_539(QWidget *parent = nullptr, Link &link = relvo::link());

    // What the page shows of one model of the family.
    struct Variant {
        QString caption;  // of the window
        QString tag;      // Label2
        int channels;     // rows shown: 4 or 8; the others are still read
        bool tc_inputs;   // the input type list enabled and the cold junction shown
    };
    void set_variant(const Variant &v);

    QGroupBox *Frame1 = nullptr; // cold junction
    QLineEdit *txt_CJC = nullptr;
    QLineEdit *txt_Offset_cjc = nullptr;
    QComboBox *cmb_TipoMis = nullptr;

protected:
    void show_page(const RegisterView &r) override;
    QList<QWidget *> start_disables() const override;
};

} // namespace relvo
