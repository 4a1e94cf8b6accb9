// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/windows.h"

#include <QHash>

namespace relvo {

namespace {

// A function-local static is built on first use, so the list exists even for a caller that runs
// during static initialisation.
QList<Menu> &menu_list()
{
    static QList<Menu> list;
    return list;
}

QList<MenuItem> &items()
{
    static QList<MenuItem> list;
    return list;
}

QHash<QString, WindowFactory> &overrides()
{
    static QHash<QString, WindowFactory> f;
    return f;
}

} // namespace

// Replaces both tables whole, so pointers got earlier from menu_item() no longer hold; registered
// factories stay.
void install_menus(QList<Menu> menus, QList<MenuItem> list)
{
    menu_list() = std::move(menus);
    items() = std::move(list);
}

const QList<Menu> &menus()
{
    return menu_list();
}

const QList<MenuItem> &menu_items()
{
    return items();
}

// The first match wins; the pointer is into the installed table, and null means no such action.
const MenuItem *menu_item(const QString &action)
{
    for (const MenuItem &item : items())
        if (item.action == action)
            return &item;
    return nullptr;
}

void register_window(const QString &name, WindowFactory factory)
{
    if (factory)
        overrides().insert(name, std::move(factory));
    else
        overrides().remove(name);
}

WindowFactory window_factory(const QString &name)
{
    // An unregistered name gives an empty function, which tests false and falls through to the
    // menu items.
    if (const auto f = overrides().value(name))
        return f;
    for (const MenuItem &item : items())
        if (item.window == name && item.make)
            return item.make;
    return {};
}

} // namespace relvo
