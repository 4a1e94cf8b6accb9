// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The stability and counter test window. Its stability half reads eight
// registers of one module over and over and lists every reading that strays
// from its reference by more than its tolerance; its counter half reads a
// counter register at a fixed interval and logs the count and the rate, and
// Pulse Out switches a coil of slave 2 on and off to feed a counter input.
// The window is a view over the cores StabilityTest, CounterLog and PulseOut
// (core/): it reads the boxes, runs them and shows what they tell.

#include "core/counter_log.h"
#include "core/pulse_out.h"
#include "core/stability.h"
#include "link/link.h"
#include "widgets/loop_guard.h"

#include <QList>
#include <QMap>
#include <QWidget>

class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;

namespace relvo {

class controllo : public QWidget {
    Q_OBJECT
public:
    explicit controllo(QWidget *parent = nullptr, Link &link = relvo::link());
    ~controllo() override;

    static constexpr int rows = 8;

    // Stability half: Start, Stop, Clear.
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    // Counter half: Start, Stop, Pulse Out; one tick of Timer1.
    void Command4_Click();
    void Command5_Click();
    void Command6_Click();
    void Timer1_Timer();

    bool pulsing() const;

    QLineEdit *Indirizzo;
    QGroupBox *Frame2;
    QMap<int, QLineEdit *> txt_reg;
    QMap<int, QLineEdit *> txt_rif;
    QMap<int, QLineEdit *> txt_toll;
    QMap<int, QLineEdit *> txt_val;
    QMap<int, QListWidget *> lst_err;
    QPushButton *Command1;
    QPushButton *Command2;
    QPushButton *Command3;
    QLineEdit *txt_ciclo; // the time of the last stability pass
    QGroupBox *Frame1;
    QLineEdit *txt_canale;
    QLineEdit *Text1;
    QLineEdit *cont;
    QLineEdit *freq;
    QListWidget *List1;
    QLineEdit *Text2;
    QLineEdit *Text3;
    QPushButton *Command4;
    QPushButton *Command5;
    QPushButton *Command6;
    QTimer *Timer1;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QGroupBox *build_stability();
    QGroupBox *build_counter();
    void connect_controls();
    // The boxes as they can be sent; Refused naming a box that cannot.
    uint8_t address() const;
    QList<core::StabilityRow> checks() const;
    int counter_register() const;

    void stability_pass();

    Link &link_;
    LoopGuard guard_;
    core::StabilityTest *stability_;
    core::CounterLog *counter_;
    core::PulseOut *pulse_;
};

} // namespace relvo
