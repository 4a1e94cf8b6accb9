// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The page of the analog output modules 557 (4 outputs), 553 (2) and 559 (8):
// eight channel rows, of which the menu shows the model's, each with its
// output type, output value, power-up/safe value, slew rate and the zero and
// span calibration writes.

#include "pages/module_page.h"

#include <functional>

class QFrame;

namespace relvo {

class frm_557 : public ModulePage {
    Q_OBJECT
public:
    explicit frm_557(QWidget *parent = nullptr, Link &link = relvo::link());

    static constexpr int channels = 8;

    // What the page shows of one model of the family.
    struct Variant {
        QString caption;   // of the window
        QString tag;       // Label2_11
        int outputs;       // channel rows shown; the others are still read
        bool enables_types; // the output type lists enabled (else left as they are)
    };
    void set_variant(const Variant &v);

    QGroupBox *Frame2 = nullptr; // the channel table
    QFrame *Frame1[channels] = {};
    QLabel *lbl_ch[channels] = {};
    QComboBox *cmb_out[channels] = {};
    QPushButton *cmd_invia_prog[channels] = {};
    QLineEdit *txt_out[channels] = {};
    QPushButton *cmd_invia_out[channels] = {};
    QLineEdit *txt_pup[channels] = {};
    QPushButton *cmd_invia_pup[channels] = {};
    QComboBox *cmb_slr[channels] = {};
    QPushButton *cmd_invia_slr[channels] = {};
    QLineEdit *txt_zero[channels] = {};
    QPushButton *cmd_invia_zero[channels] = {};
    QLineEdit *txt_span[channels] = {};
    QPushButton *cmd_invia_span[channels] = {};

    void cmd_invia_prog_Click(int i);
    void cmd_invia_out_Click(int i);
    void cmd_invia_pup_Click(int i);
    void cmd_invia_slr_Click(int i);
    void cmd_invia_zero_Click(int i);
    void cmd_invia_span_Click(int i);

protected:
    void show_page(const RegisterView &r) override;
    void after_write(int index) override;
    QList<QWidget *> start_disables() const override { return {}; }
    QList<QWidget *> stop_enables() const override;

private:
    QFrame *channel_row(int i);
    // Runs a write of a channel row: refusals and an address that cannot be
    // sent are shown in a plain box, and nothing goes out.
    void channel_action(const std::function<void(LoopGuard::Hold &)> &action);
    // Writes the value typed into box to the register numbered number.
    void write_value(int number, const QLineEdit *box, const QString &what);
    void calibrate(int i, const QLineEdit *value, int command);
};

} // namespace relvo
