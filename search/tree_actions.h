// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the search window's tree offers on the modules a serial scan found:
// on a module's node (and its Addr, Baud, Vers lines) "Open page", its
// model's page with the address filled in (a double click does the same),
// and "Back up…", its configuration saved to a file; on the serial root
// "Back up all…", one file per module into a folder. The file is relvo-cli's
// snapshot file (core/module_config.h).
//
// The model is the one the module's factory name names; for a name of the
// user's own the user picks it. A backup reopens the serial port at the
// baud rate and mode the module was found at, exchanges with failures as
// values (a module that does not answer is a line of the result, not a box
// of its own), and ends with the communication window's Close, as a search
// does. It holds the search window's guard: a search cannot start meanwhile
// and a close waits for it; Stop (the window's or the program's) or a close
// ends it before its next exchange. Gateway nodes are not touched here.

#include "core/bus_scan.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QLabel;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace relvo {

class Link;
class LoopGuard;
class ScanResults;

namespace catalogue {
struct Model;
}

// The file of a module's backup in a folder of many (core::backup_file_name
// of the address it was found at).
QString backup_file_name(const core::FoundModule &m, const catalogue::Model &model);

class TreeActions : public QObject {
    Q_OBJECT
public:
    // window: the search window, whose guard a backup holds; status: the
    // label that tells how a backup goes; results: what the search lists,
    // which the tree's items index.
    TreeActions(QWidget *window, QTreeWidget *tree, QLabel *status, LoopGuard &guard, Link &link,
                const ScanResults &results);
    ~TreeActions() override;

    // The context menu of a node: a module's actions, or the serial root's;
    // null for any other node.
    std::unique_ptr<QMenu> menu_for(QTreeWidgetItem *item);

    // The module of entry index of the results.
    void open_page(int index);
    void back_up(int index);
    void back_up_all();
    // Ends a backup under way before its next exchange.
    void stop() { stop_requested_ = true; }
    bool running() const { return running_; }

    // What asks the user (tests replace them): the model of a module whose
    // name is its own (null: cancelled), the file of one backup and the
    // folder of all (empty: cancelled).
    std::function<const catalogue::Model *(const core::FoundModule &)> choose_model;
    std::function<QString(const QString &suggested)> choose_file;
    std::function<QString()> choose_folder;

private:
    class Line;
    // The model of a module: by its factory name, else as the user picks it.
    const catalogue::Model *model_of(const core::FoundModule &m);
    // False, with a message, while another window's loop runs: a backup
    // reopens the serial port under it.
    bool line_free() const;
    void context_menu(const QPoint &at);
    const catalogue::Model *ask_model(const core::FoundModule &m);
    QString ask_file(const QString &suggested);
    QString ask_folder();

    QWidget *window_;
    QTreeWidget *tree_;
    QLabel *status_;
    LoopGuard &guard_;
    Link &link_;
    const ScanResults &results_;
    bool stop_requested_ = false;
    bool running_ = false;
    QString last_folder_;
};

} // namespace relvo
