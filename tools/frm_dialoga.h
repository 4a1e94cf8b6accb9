// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The terminal: one Modbus request composed byte by byte in 40 boxes, sent
// once or over and over with the time of each exchange, and the Sync, Zero
// and Span commands to one module. Replies are shown by the communication
// window; "Control" opens the stability and counter test window.

#include "link/link.h"
#include "widgets/loop_guard.h"

#include <QByteArray>
#include <QMap>
#include <QWidget>

class QGroupBox;
class QGridLayout;
class QHBoxLayout;
class QLineEdit;
class QPushButton;

namespace relvo {

class frm_dialoga : public QWidget {
    Q_OBJECT
public:
    explicit frm_dialoga(QWidget *parent = nullptr, Link &link = relvo::link());
    ~frm_dialoga() override;

    static constexpr int box_count = 40;
    // Box 39: the module of Sync, Zero and Span.
    static constexpr int command_box = 39;
    // The most data bytes a request carries: the whole DATA grid.
    static constexpr int max_data = 32;

    // The request the boxes hold now; Refused (naming the box and its
    // range) when a box cannot be sent.
    QByteArray request() const;

    // The controls' actions.
    void cmd_Invia_Click();
    void cmd_start_Click();
    void cmd_stop_Click();
    // Sync (10), Zero (20), Span (30) to register 40001 of the module in box 39.
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    // Shows the stability and counter test window, creating it first.
    void Command4_Click();

    QGroupBox *Frame1;
    QMap<int, QLineEdit *> txt_comando;
    QPushButton *cmd_Invia;
    QPushButton *cmd_start;
    QPushButton *cmd_stop;
    QLineEdit *Text1;
    QPushButton *Command1;
    QPushButton *Command2;
    QPushButton *Command3;
    QPushButton *Command4;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // The window's groups, each built with its controls; box() makes the
    // command box i.
    QLineEdit *box(int i, const QString &text);
    QGridLayout *build_header();
    QGridLayout *build_data();
    QHBoxLayout *build_commands();
    // Sends the request of the boxes. False when nothing went out: a box
    // that cannot be sent (its refusal is shown) or a link still busy.
    bool send();
    void timed_send();
    void command(int value);

    Link &link_;
    LoopGuard guard_;
};

} // namespace relvo
