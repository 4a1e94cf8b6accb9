// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The menus of the main window and the windows they open. The application
// installs one table of menus and menu items (install_windows in app/app.h):
// each item names its action, caption, menu, window, model and, for a page
// shared by several models, the set-up that the menu item applies to it.
// The main window builds its menus from it and opens windows through it.

#include <QList>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace relvo {

using WindowFactory = std::function<QWidget *()>;

// What a menu item does to a page shared by several models before showing
// it: it gives the page its model's variant, a struct of the page's own
// (Page::Variant, applied by Page::set_variant). apply is false when the
// window is not the page the variant is for.
struct ModelSetup {
    std::function<bool(QWidget *)> apply;
};

struct MenuItem {
    QString action;  // mnu_ name
    QString caption; // text of the menu item
    QString menu;    // the menu that holds it; empty: on the menu bar
    QString window;  // objectName of the window it opens
    QString model;   // the module model of a page ("539p"); empty for other windows
    std::optional<ModelSetup> setup;
    WindowFactory make;
};

struct Menu {
    QString name;    // mnu_ name
    QString caption;
    QString parent;  // empty: on the menu bar
};

// The menu the main window fills with Tile, Cascade and its open windows;
// the table places it.
inline const QString window_menu = QStringLiteral("mnu_window");

// The program's menus (a submenu after its parent) and its menu items in
// menu order; both empty until installed.
void install_menus(QList<Menu> menus, QList<MenuItem> items);
const QList<Menu> &menus();
const QList<MenuItem> &menu_items();
const MenuItem *menu_item(const QString &action);

// The factory of a window: one registered here (tests put stand-ins here),
// else the one of the first menu item that opens it.
void register_window(const QString &name, WindowFactory factory);
WindowFactory window_factory(const QString &name);

} // namespace relvo
