// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The page of the digital I/O modules 583 (4 inputs, 8 NPN outputs) and 581
// (4 inputs, 4 relay outputs): inputs with their latches and sync bits,
// outputs switched from their LEDs, power-up and safe output patterns.

#include "pages/digital_io.h"

namespace relvo {

class frm_583 : public DigitalPage {
    Q_OBJECT
public:
    explicit frm_583(QWidget *parent = nullptr, Link &link = relvo::link());

    // What the page shows of one model of the family.
    struct Variant {
        QString caption; // of the window
        QString tag;     // Label2
        int outputs;     // 4 or 8: outputs 4 to 7 are shown only with 8, and still read
    };
    void set_variant(const Variant &v);

    QPushButton *cmd_clear_latch = nullptr;

    void cmd_clear_latch_Click();

protected:
    void show_page(const RegisterView &r) override;
};

} // namespace relvo
