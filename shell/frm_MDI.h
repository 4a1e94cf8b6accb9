// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window: the menus that open one child window per model, the
// status bar of the serial link, and the rule that the program does not end
// while a polling loop runs. It hosts every child window, those that other
// windows open included (WindowHost).

#include "widgets/window_host.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

class QAction;
class QLabel;
class QMenu;
class QMdiArea;
class QMdiSubWindow;

namespace relvo {

class frm_comunica;
struct ModelSetup;

class frm_MDI : public QMainWindow, public WindowHost {
    Q_OBJECT
public:
    explicit frm_MDI(QWidget *parent = nullptr);
    ~frm_MDI() override;

    // The one main window of the process (null before it exists).
    static frm_MDI *instance();

    frm_comunica *comunica() const { return comunica_; }
    QMdiArea *mdi() const { return mdi_; }

    // Loads the named child window (creating it if it is not open), applies
    // a model's set-up to it first if one is given, and shows it; null when
    // no such window is registered.
    QWidget *load_window(const QString &name, const ModelSetup *setup = nullptr);
    // The open child window of that name, or null.
    QWidget *window(const QString &name) const;

    // WindowHost: the child windows that other windows open.
    void show_child(QWidget *w) override;
    void to_front(QWidget *w) override;
    QWidget *open_page(const QString &model) override;

    // Runs a menu item as a click would.
    void menu_click(const QString &action);

    // Panels 1 to 3 of StatusBar1.
    QString status_panel(int panel) const;

public slots:
    void update_status_bar();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void build_menus();
    // Tile, Cascade, the communication window, then every open window.
    void build_window_menu(QMenu *menu);
    void list_open_windows();
    void set_up(QWidget *w, const ModelSetup &setup);
    QMdiSubWindow *add_child(QWidget *w);

    QMdiArea *mdi_;
    QMenu *window_menu_ = nullptr;
    QAction *open_windows_ = nullptr; // the open windows follow it
    frm_comunica *comunica_ = nullptr;
    QLabel *panels_[3];
    QHash<QString, QPointer<QWidget>> open_;
    // Repaints of the window come at most every frame_ms: a poll changes
    // fields on every exchange, many times as often as a screen shows them.
    static constexpr int frame_ms = 40;
    QElapsedTimer since_frame_;
    QTimer next_frame_;
};

} // namespace relvo
