// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Driving the test tools as a user does: boxes filled by name, and clicks
// that the window system queues like a real one.

#include "shell/frm_MDI.h"
#include "shell/frm_comunica.h"

#include <QLineEdit>
#include <QMdiSubWindow>
#include <QWidget>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

namespace relvo::test {

// Fills the boxes of "txt_comando_1=16; txt_comando_6=4" (the text after
// "=" is taken as it stands, blanks included).
inline void set_texts(QWidget *window, const QString &boxes)
{
    for (const QString &item : boxes.split(u';', Qt::SkipEmptyParts)) {
        const QString name = item.section(u'=', 0, 0).trimmed();
        auto *box = window->findChild<QLineEdit *>(name);
        if (!box)
            qFatal("no box %s", qPrintable(name));
        box->setText(item.section(u'=', 1));
    }
}

// A left click queued by the window system: it reaches the button only where
// user input is let through (between the passes of a loop), never inside
// the wait of an exchange.
inline void user_click(QWidget *button)
{
    // The window that holds the button goes on top of the others first.
    for (QWidget *w = button; w; w = w->parentWidget())
        if (qobject_cast<QMdiSubWindow *>(w))
            w->raise();
    QWidget *top = button->window();
    QWindow *window = top->windowHandle();
    const QPointF at = button->mapTo(top, QPointF(button->rect().center()));
    const QPointF global = top->mapToGlobal(at);
    using Delivery = QWindowSystemInterface::AsynchronousDelivery;
    QWindowSystemInterface::handleMouseEvent<Delivery>(window, at, global, Qt::LeftButton, Qt::LeftButton,
                                                       QEvent::MouseButtonPress);
    QWindowSystemInterface::handleMouseEvent<Delivery>(window, at, global, Qt::NoButton, Qt::LeftButton,
                                                       QEvent::MouseButtonRelease);
}

} // namespace relvo::test
