// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The page of the 521: one universal input shown as a floating-point value,
// a scaled integer and a synchronised integer, the cold junction, the
// threshold alarm, one digital input and two digital outputs with their
// power-up and watchdog-safe states.

#include "pages/analog_input.h"

namespace relvo {

// The types of the input type list, in list order.
const QList<InputType> &input_types_521();

class frm_521 : public ModulePage {
    Q_OBJECT
public:
    explicit frm_521(QWidget *parent = nullptr, Link &link = relvo::link());

    QGroupBox *Frame2 = nullptr; // Analog Input
    QGroupBox *Frame8 = nullptr; // Thresholds
    QGroupBox *Frame3 = nullptr; // Digital I/O
    QLineEdit *txt_Input_float = nullptr;
    QLineEdit *txt_Input_int = nullptr;
    QLineEdit *txt_Input_sync = nullptr;
    QLineEdit *txt_CJC = nullptr;
    QLineEdit *txt_Offset_cjc = nullptr;
    QLineEdit *txt_Soglia_alta = nullptr;
    QLineEdit *txt_soglia_bassa = nullptr;
    QLineEdit *txt_Isteresi = nullptr;
    QComboBox *cmb_allarme = nullptr;
    QComboBox *cmb_TipoMis = nullptr;
    QPushButton *cmd_clear_latch = nullptr;

    void cmb_allarme_Click();
    void cmd_clear_latch_Click();

protected:
    void show_page(const RegisterView &r) override;
    std::optional<QString> address_refusal(double typed) const override;
    QList<QWidget *> start_disables() const override;
    QList<QWidget *> stop_enables() const override;

private:
    void build_input_group();
    void build_threshold_group();
    void build_io_group();
};

} // namespace relvo
