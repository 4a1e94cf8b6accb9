// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/message_box.h"

#include "link/message.h"

#include <QApplication>
#include <QMessageBox>

namespace relvo {

// Installs the handler that shows each message as a modal box over the active window and waits for
// the answer.
void install_message_boxes()
{
    set_message_handler([](const QString &text, MsgButtons buttons, MsgIcon icon, const QString &title) {
        QMessageBox box(icon == MsgIcon::Critical ? QMessageBox::Critical : QMessageBox::NoIcon, title, text,
                        buttons == MsgButtons::OkCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok,
                        QApplication::activeWindow());
        box.setDefaultButton(QMessageBox::Ok);
        // Escape counts as Cancel when there is one, giving false; with Ok alone it gives true.
        return box.exec() == QMessageBox::Ok;
    });
}

} // namespace relvo
