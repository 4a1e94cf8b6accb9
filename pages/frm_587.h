// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The page of the counter input module 587 (8 or 12 digital inputs, eight
// pulse counters): inputs with their rising- and falling-edge latches and
// sync bits, the watchdog and counter options, and, while counting is on,
// the counters. The whole block the page reads and writes sits at a
// register offset typed into the page.

#include "pages/digital_io.h"

class QCheckBox;

namespace relvo {

class frm_587 : public DigitalPage {
    Q_OBJECT
public:
    explicit frm_587(QWidget *parent = nullptr, Link &link = relvo::link());

    QLineEdit *offset = nullptr;
    QCheckBox *chk_counter = nullptr;
    QGroupBox *Frame13 = nullptr; // WatchDog
    QGroupBox *frm_counter = nullptr;
    QPushButton *cmd_clear_latch = nullptr;
    QPushButton *cmd_Clear_Count = nullptr;
    QList<QLineEdit *> txt_cont;

    void chk_counter_Click();
    void cmd_clear_latch_Click();
    void cmd_Clear_Count_Click();

    // The register offset R in the offset box; Refused when it is not a
    // whole number that keeps the block inside the register space.
    int register_offset() const;

protected:
    int block_base() const override { return 40001 + register_offset(); }
    int read_count() const override;
    void show_page(const RegisterView &r) override;
    LedCoil coil_for_led(int index) const override;

private:
    void add_offset(QWidget *bar);
    QList<QGroupBox *> build_input_frames();
    void build_counter_group();
};

} // namespace relvo
