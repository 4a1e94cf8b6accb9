#include "shell/windows.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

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

QStringList apply_setup(QWidget *window, const ModelSetup &setup)
{
    QStringList missing;
    const auto each = [&](const QStringList &names, auto &&action) {
        for (const QString &name : names) {
            if (auto *w = window->findChild<QWidget *>(name))
                action(w);
            else
                missing << name;
        }
    };
    window->setWindowTitle(setup.caption);
    for (const auto &[name, text] : setup.texts) {
        auto *w = window->findChild<QWidget *>(name);
        if (auto *l = qobject_cast<QLabel *>(w))
            l->setText(text);
        else if (auto *b = qobject_cast<QAbstractButton *>(w))
            b->setText(text);
        else if (auto *g = qobject_cast<QGroupBox *>(w))
            g->setTitle(text);
        else if (auto *e = qobject_cast<QLineEdit *>(w))
            e->setText(text);
        else
            missing << name;
    }
    each(setup.shown, [](QWidget *w) { w->setVisible(true); });
    each(setup.hidden, [](QWidget *w) { w->setVisible(false); });
    each(setup.enabled, [](QWidget *w) { w->setEnabled(true); });
    each(setup.disabled, [](QWidget *w) { w->setEnabled(false); });
    return missing;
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
