// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Device… dialog of the communication window: the serial devices
// present (device, description, manufacturer, serial number and the stable
// /dev/serial/by-id path), one of which the user assigns to a "COM n". The
// assignment is remembered by the stable path (core/serial_devices.h).

#include "core/serial_devices.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace relvo {

class frm_device : public QDialog {
    Q_OBJECT
public:
    frm_device(int number, core::SerialDevices &devices, QWidget *parent = nullptr);

    // Lists the devices present again, keeping the one chosen when it is still there.
    void refresh();

private:
    void cmd_assign_Click();
    void cmd_forget_Click();
    void choice_changed();

    int number_;
    core::SerialDevices &devices_;
    QList<core::SerialDevice> present_;
    QLabel *lbl_port;
    QLabel *lbl_empty;
    QTreeWidget *lst_devices;
    QPushButton *cmd_assign;
    QPushButton *cmd_forget;
    QPushButton *cmd_refresh;
    QPushButton *cmd_cancel;
};

} // namespace relvo
