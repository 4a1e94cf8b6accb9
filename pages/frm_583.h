#pragma once
// The page of the digital I/O modules 583 (4 inputs, 8 NPN outputs) and 581
// (4 inputs, 4 relay outputs): inputs with their latches and sync bits,
// outputs switched from their LEDs, power-up and safe output patterns.

#include "pages/module_page.h"

namespace relvo {

class frm_583 : public ModulePage {
    Q_OBJECT
public:
    explicit frm_583(QWidget *parent = nullptr, Link &link = relvo::link());

    QGroupBox *Frame8 = nullptr; // Digital I/O
    QLineEdit *txt_powerup = nullptr;
    QLineEdit *txt_safe = nullptr;
    QPushButton *cmd_clear_latch = nullptr;

    void cmd_clear_latch_Click();

protected:
    void show_page(const RegisterView &r) override;
    void write_page(int index) override;
    QList<QWidget *> start_disables() const override;
    QList<QWidget *> stop_enables() const override;
};

} // namespace relvo
