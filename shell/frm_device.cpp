// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/frm_device.h"

#include "widgets/controls.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace relvo {

namespace {

// The order has to match the header labels and the list of texts that refresh() gives each item.
// The last name is no column but their count, 5.
enum Column { col_device, col_description, col_manufacturer, col_serial, col_by_id, columns };

} // namespace

// Keeps a reference to the devices, which therefore have to outlive the dialog. All controls are
// built and connected first; refresh() then fills them.
frm_device::frm_device(int number, core::SerialDevices &devices, QWidget *parent)
    : QDialog(parent), number_(number), devices_(devices)
{
    setObjectName(QStringLiteral("frm_device"));
    setWindowTitle(QStringLiteral("Device for COM %1").arg(number));

    lbl_port = make_label(this, QStringLiteral("lbl_port"), QString());
    lbl_port->setWordWrap(true);
    lbl_empty = make_label(this, QStringLiteral("lbl_empty"),
                           QStringLiteral("No serial device is plugged in. Plug the adapter in, then Refresh."));
    lst_devices = new QTreeWidget(this);
    lst_devices->setObjectName(QStringLiteral("lst_devices"));
    lst_devices->setColumnCount(columns);
    lst_devices->setHeaderLabels({QStringLiteral("Device"), QStringLiteral("Description"), QStringLiteral("Manufacturer"),
                                  QStringLiteral("Serial number"), QStringLiteral("Stable path")});
    lst_devices->setRootIsDecorated(false);
    lst_devices->setAllColumnsShowFocus(true);
    lst_devices->setTextElideMode(Qt::ElideMiddle); // a by-id link ends in the serial number
    lst_devices->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    lst_devices->header()->setStretchLastSection(true);

    cmd_assign = make_button(this, QStringLiteral("cmd_assign"), QStringLiteral("Assign"),
                             QStringLiteral("COM %1 opens the chosen device from now on, wherever it is plugged in").arg(number));
    // Serial devices count from 0 and COM ports from 1, so COM 3 goes back to /dev/ttyS2.
    cmd_forget = make_button(this, QStringLiteral("cmd_forget"), QStringLiteral("Forget"),
                             QStringLiteral("COM %1 goes back to /dev/ttyS%2").arg(number).arg(number - 1));
    cmd_refresh = make_button(this, QStringLiteral("cmd_refresh"), QStringLiteral("Refresh"),
                              QStringLiteral("List the devices plugged in now"));
    cmd_cancel = make_button(this, QStringLiteral("cmd_cancel"), QStringLiteral("Cancel"));
    cmd_assign->setDefault(true);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(cmd_refresh);
    buttons->addStretch(1);
    buttons->addWidget(cmd_forget);
    buttons->addWidget(cmd_assign);
    buttons->addWidget(cmd_cancel);
    auto *top = new QVBoxLayout(this);
    top->addWidget(lbl_port);
    top->addWidget(lst_devices, 1);
    top->addWidget(lbl_empty);
    top->addLayout(buttons);
    resize(880, 280);

    connect(cmd_assign, &QPushButton::clicked, this, &frm_device::cmd_assign_Click);
    connect(cmd_forget, &QPushButton::clicked, this, &frm_device::cmd_forget_Click);
    connect(cmd_refresh, &QPushButton::clicked, this, &frm_device::refresh);
    connect(cmd_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(lst_devices, &QTreeWidget::itemSelectionChanged, this, &frm_device::choice_changed);
    connect(lst_devices, &QTreeWidget::itemDoubleClicked, this, &frm_device::cmd_assign_Click);
    refresh();
}

// Reads the devices anew and keeps the user's choice by device path, since the items themselves
// are replaced. present_ and the rows are filled together in the same order, which
// cmd_assign_Click() relies on.
void frm_device::refresh()
{
    const QTreeWidgetItem *chosen = lst_devices->currentItem();
    // The path is copied because clear() below deletes the item that chosen points to.
    const QString keep = chosen ? chosen->text(col_device) : QString();
    present_ = devices_.devices();
    // The port is looked up in the list just read, so the text above and the rows below describe
    // the same moment.
    const core::ComPort port = devices_.com_port(number_, present_);

    QString text;
    switch (port.source) {
    case core::ComPort::Source::Environment:
        text = QStringLiteral("COM %1 is %2, set by RELVO_COM%1: it stays so while the variable is set, "
                              "whatever is assigned here.").arg(number_).arg(port.device);
        break;
    case core::ComPort::Source::Assigned:
        // Passing both texts in one arg() call fills them together, so a percent sign inside the
        // first is not taken for a place marker.
        text = port.missing ? QStringLiteral("COM %1 is %2.").arg(number_).arg(port.not_plugged_in())
                            : QStringLiteral("COM %1 is assigned %2 (now %3).").arg(number_).arg(port.assigned, port.device);
        break;
    case core::ComPort::Source::Default:
        text = QStringLiteral("COM %1 is %2; no device is assigned to it.").arg(number_).arg(port.device);
        break;
    }
    lbl_port->setText(text + QStringLiteral(" Choose the device for COM %1:").arg(number_));

    lst_devices->clear();
    QTreeWidgetItem *current = nullptr;
    for (const core::SerialDevice &d : present_) {
        auto *item = new QTreeWidgetItem(lst_devices, {d.device, d.description, d.manufacturer, d.serial_number, d.by_id});
        // An earlier choice wins; without one, the device the port now opens is preselected. If
        // the earlier choice has been unplugged, no row is preselected.
        if (d.device == keep || (keep.isEmpty() && port.present && d.device == port.present->device))
            current = item;
    }
    if (current)
        lst_devices->setCurrentItem(current);
    lbl_empty->setVisible(present_.isEmpty());
    // Forget depends on the stored assignment alone, so it also works while the adapter is absent
    // or the environment variable decides.
    cmd_forget->setEnabled(!port.assigned.isEmpty());
    choice_changed();
}

void frm_device::choice_changed()
{
    // A tree can keep a current item after its selection is cleared, so both are required.
    cmd_assign->setEnabled(lst_devices->currentItem() != nullptr && !lst_devices->selectedItems().isEmpty());
}

// A double click comes here too, without passing through the button's enabled state, so the item
// is checked again.
void frm_device::cmd_assign_Click()
{
    const QTreeWidgetItem *item = lst_devices->currentItem();
    if (!item)
        return;
    // The row serves as index into present_, which holds only while the tree stays unsorted.
    const int row = lst_devices->indexOfTopLevelItem(const_cast<QTreeWidgetItem *>(item));
    if (row < 0 || row >= present_.size())
        return;
    // Stored before accept(), because the finished signal makes the communication window read the
    // port again.
    devices_.assign(number_, present_[row]);
    accept();
}

// The same order as for assigning: the window behind has to find the assignment already gone when
// the dialog ends.
void frm_device::cmd_forget_Click()
{
    devices_.forget(number_);
    accept();
}

} // namespace relvo
