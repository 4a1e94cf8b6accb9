// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The page of the 525: four resistive and resistance-thermometer inputs of
// one type, with the channel mask and the open-input LEDs.

#include "pages/analog_input.h"

namespace relvo {

struct ResistiveType {
    QString text;      // in the list, and what a write maps to the code
    int code;
    QString read_text; // what a Read of the code shows
};
// The types of the input type list, in list order.
const QList<ResistiveType> &input_types_525();

class frm_525 : public ChannelPage {
    Q_OBJECT
public:
    explicit frm_525(QWidget *parent = nullptr, Link &link = relvo::link());

    QComboBox *cmb_TipoMis = nullptr;

protected:
    void show_page(const RegisterView &r) override;
    QList<QWidget *> start_disables() const override;
};

} // namespace relvo
