// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/window_host.h"

#include <QWidget>

namespace relvo {

// Walks up the parents, starting with w itself, to find the host; the other functions pass their
// work to it or fall back to plain widget calls.
WindowHost *window_host(QWidget *w)
{
    for (QWidget *p = w; p; p = p->parentWidget())
        if (auto *host = dynamic_cast<WindowHost *>(p))
            return host;
    return nullptr;
}

void show_beside(QWidget *beside, QWidget *window)
{
    if (WindowHost *host = window_host(beside)) {
        host->show_child(window);
        return;
    }
    // No host looks after this window, so it has to delete itself when closed.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
}

void bring_to_front(QWidget *window)
{
    if (WindowHost *host = window_host(window)) {
        host->to_front(window);
        return;
    }
    window->show();
    window->raise();
}

QWidget *open_page_beside(QWidget *beside, const QString &model)
{
    WindowHost *host = window_host(beside);
    return host ? host->open_page(model) : nullptr;
}

} // namespace relvo
