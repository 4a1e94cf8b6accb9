#include "shell/windows.h"

#include <QHash>

namespace relvo {

namespace {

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

const QList<Menu> &menus()
{
    static const QList<Menu> list = {
        {"mnu_program", "Program", ""},
        {"mnu_analog_in", "Analog Input", "mnu_program"},
        {"mnu_digital", "Digital I/O", "mnu_program"},
        {"mnu_analog_out", "Analog Output", "mnu_program"},
        {"mnu_tools", "Tools", ""},
    };
    return list;
}

void install_menu_items(QList<MenuItem> list)
{
    items() = std::move(list);
}

const QList<MenuItem> &menu_items()
{
    return items();
}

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
    if (const auto f = overrides().value(name))
        return f;
    for (const MenuItem &item : items())
        if (item.window == name && item.make)
            return item.make;
    return {};
}

} // namespace relvo
