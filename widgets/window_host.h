// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How a window opens a window of its own (the terminal its stability
// window): through the main window, which holds every child window. The
// main window implements WindowHost; a window finds it among its parents,
// so nothing below the shell includes a shell header. A window that stands
// alone, with no host above it, shows the new one on its own.

class QString;
class QWidget;

namespace relvo {

class WindowHost {
public:
    virtual ~WindowHost() = default;
    // Adds window as a child window, shows it and makes it the active one.
    // It is deleted when closed.
    virtual void show_child(QWidget *window) = 0;
    // Brings an open child window to the front as it was: a minimised one
    // comes back to the size it had, a maximised one stays maximised.
    virtual void to_front(QWidget *window) = 0;
    // Opens the page of a module model ("539p") as its menu item does (a
    // page of several models shows that model) and returns it; null when
    // no menu item opens a page of that model.
    virtual QWidget *open_page(const QString &model) = 0;
};

// The host that holds w (the main window), or null when w stands alone.
WindowHost *window_host(QWidget *w);

// Shows window as a child window of the host that holds beside, or on its
// own when beside stands alone; either way it is deleted when closed.
void show_beside(QWidget *beside, QWidget *window);
// Brings an open window to the front, through its host if it has one.
void bring_to_front(QWidget *window);
// The page of a model, opened through the host that holds beside; null when
// beside stands alone or no page shows that model.
QWidget *open_page_beside(QWidget *beside, const QString &model);

} // namespace relvo
