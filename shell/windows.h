#pragma once
// Which menu item opens which child window, and how the menu items of the
// shared pages set their window up for one model. Windows are plugged in by
// name; a menu item whose window is not registered does nothing.

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

class QWidget;

namespace relvo {

// What a menu item does to a shared page before showing it. Controls are
// named by objectName; "Led_4" is element 4 of the Led array.
struct ModelSetup {
    QString caption;
    QList<std::pair<QString, QString>> texts; // control -> text
    QStringList shown;
    QStringList hidden;
    QStringList enabled;
    QStringList disabled;
};

struct MenuEntry {
    QString action; // mnu_ name
    QString window; // frm_ name
    std::optional<ModelSetup> setup;
};

// Every menu item that opens a window, in menu order.
const QList<MenuEntry> &menu_entries();

// Applies a set-up to a window.
void apply_setup(QWidget *window, const ModelSetup &setup);

// "Led" 4..7 -> {"Led_4", ..., "Led_7"}
QStringList indexed(const QString &name, int first, int last);

using WindowFactory = std::function<QWidget *()>;
// Makes a window known by its name; the page, search and tool folders call
// this from their register functions.
void register_window(const QString &name, WindowFactory factory);
WindowFactory window_factory(const QString &name);

// Registration functions of the folders that hold windows.
void register_pages();

} // namespace relvo
