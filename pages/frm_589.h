// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The page of the digital I/O module 589 (8 inputs, 8 outputs): inputs,
// outputs switched from their LEDs, the output alarm, the watchdog LEDs and
// the power-up and safe output patterns.

#include "pages/digital_io.h"

namespace relvo {

class frm_589 : public DigitalPage {
    Q_OBJECT
public:
    explicit frm_589(QWidget *parent = nullptr, Link &link = relvo::link());

protected:
    void show_page(const RegisterView &r) override;
};

} // namespace relvo
