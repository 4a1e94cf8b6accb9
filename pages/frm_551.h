// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The page of the single analog output module 551: output type and slew rate,
// output, power-up and watchdog safe values, the read-back value and the
// module temperature, and a slider that drives the output continuously.

#include "pages/module_page.h"

class QSlider;

namespace relvo {

class frm_551 : public ModulePage {
    Q_OBJECT
public:
    explicit frm_551(QWidget *parent = nullptr, Link &link = relvo::link());

    QGroupBox *Frame5 = nullptr; // output type and slew rate
    QGroupBox *Frame3 = nullptr; // power-up and safe values
    QGroupBox *Frame1 = nullptr; // output, slider, read-back, temperature
    QComboBox *cmb_TipoMis = nullptr;
    QComboBox *cmb_slewrate = nullptr;
    QLabel *lbl_slew = nullptr;
    QLineEdit *txt_powerup = nullptr;
    QLineEdit *txt_safe = nullptr;
    QLineEdit *txt_out = nullptr;
    QSlider *Slider1 = nullptr;
    QPushButton *Command1 = nullptr;
    QLineEdit *txt_Input_int = nullptr;
    QLineEdit *txt_CJC = nullptr;

    // A choice of output type: the slew list, its unit and the slider range follow it.
    void cmb_TipoMis_Click();
    // Drives the output from the slider until Stop.
    void Command1_Click();

protected:
    void show_page(const RegisterView &r) override;
    std::optional<QString> address_refusal(double typed) const override;
    QList<QWidget *> start_disables() const override;

private:
    void build_out_group();
    void build_set_group();
    void build_output_group();
    void add_own_writes();
    void slider_pass();
};

} // namespace relvo
