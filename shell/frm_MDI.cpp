// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/frm_MDI.h"

#include "link/link.h"
#include "link/windows_form.h"
#include "shell/frm_comunica.h"
#include "shell/windows.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>

namespace relvo {

namespace {
frm_MDI *the_main_window = nullptr;
} // namespace

frm_MDI::frm_MDI(QWidget *parent) : QMainWindow(parent)
{
    the_main_window = this;
    setObjectName(QStringLiteral("frm_MDI"));
    setWindowTitle(QStringLiteral("MODBUS 770"));
    mdi_ = new QMdiArea(this);
    mdi_->setObjectName(QStringLiteral("mdi"));
    // A child window larger than the area is scrolled to, not cut off.
    mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(mdi_);
    build_menus();

    auto *bar = new QStatusBar(this);
    bar->setObjectName(QStringLiteral("StatusBar1"));
    setStatusBar(bar);
    const char *initial[] = {"COM1", "Closed", "RTU"};
    for (int i = 0; i < 3; ++i) {
        panels_[i] = new QLabel(QString::fromLatin1(initial[i]), bar);
        panels_[i]->setObjectName(QStringLiteral("StatusBar1_Panel%1").arg(i + 1));
        panels_[i]->setMinimumWidth(80);
        bar->addPermanentWidget(panels_[i]);
    }
    panels_[0]->setToolTip(QStringLiteral("Communication Port"));

    // Start-up defaults of the link, then the communication window.
    windows_form().wait_reply = true;
    link().timeout_com = 1;
    link().stop_flag = 1;
    comunica_ = new frm_comunica;
    connect(comunica_, &frm_comunica::status_changed, this, &frm_MDI::update_status_bar);
    open_.insert(QStringLiteral("frm_comunica"), comunica_);
    add_child(comunica_)->show();

    // At most the screen's room: a laptop's screen is smaller than this.
    QSize size(1100, 760);
    if (const QScreen *shown_on = screen())
        size = size.boundedTo(shown_on->availableGeometry().size());
    resize(size);

    next_frame_.setSingleShot(true);
    connect(&next_frame_, &QTimer::timeout, this, [this] {
        QEvent paint(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(this, &paint);
    });
}

bool frm_MDI::event(QEvent *event)
{
    // Qt asks for a repaint of the whole window's changed parts with an
    // UpdateRequest; one that comes too soon after the last waits for the
    // next frame, and everything changed meanwhile is painted then.
    if (event->type() == QEvent::UpdateRequest) {
        if (since_frame_.isValid() && since_frame_.elapsed() < frame_ms) {
            if (!next_frame_.isActive())
                next_frame_.start(static_cast<int>(frame_ms - since_frame_.elapsed()));
            return true;
        }
        since_frame_.start();
    }
    return QMainWindow::event(event);
}

frm_MDI::~frm_MDI()
{
    // Child windows go first, while the link they use still has its view.
    mdi_->closeAllSubWindows();
    for (QMdiSubWindow *w : mdi_->subWindowList())
        delete w;
    if (the_main_window == this)
        the_main_window = nullptr;
}

frm_MDI *frm_MDI::instance()
{
    return the_main_window;
}

void frm_MDI::build_menus()
{
    // Menus first (a submenu after its parent), then each item in its menu.
    QHash<QString, QMenu *> by_name;
    for (const Menu &m : menus()) {
        QMenu *parent = by_name.value(m.parent);
        auto *menu = new QMenu(m.caption, parent ? static_cast<QWidget *>(parent) : menuBar());
        menu->setObjectName(m.name);
        menu->menuAction()->setObjectName(m.name);
        by_name.insert(m.name, menu);
        if (parent)
            parent->addMenu(menu);
        else
            menuBar()->addMenu(menu);
    }
    for (const MenuItem &item : menu_items()) {
        QMenu *menu = by_name.value(item.menu);
        QAction *a = menu ? menu->addAction(item.caption) : menuBar()->addAction(item.caption);
        a->setObjectName(item.action);
        const QString name = item.action;
        connect(a, &QAction::triggered, this, [this, name] { menu_click(name); });
    }
    if (QMenu *windows = by_name.value(window_menu))
        build_window_menu(windows);
}

void frm_MDI::build_window_menu(QMenu *menu)
{
    const auto add = [this, menu](const char *name, const QString &caption, auto slot) {
        QAction *a = menu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, slot);
    };
    add("mnu_tile", QStringLiteral("Tile"), [this] { mdi_->tileSubWindows(); });
    add("mnu_cascade", QStringLiteral("Cascade"), [this] { mdi_->cascadeSubWindows(); });
    add("mnu_window_comunica", QStringLiteral("Communication"), [this] { to_front(comunica_); });
    open_windows_ = menu->addSeparator();
    window_menu_ = menu;
    // The open windows, as they are when the menu opens or a window comes
    // to the front (a script finds them without opening the menu).
    connect(menu, &QMenu::aboutToShow, this, &frm_MDI::list_open_windows);
    connect(mdi_, &QMdiArea::subWindowActivated, this, &frm_MDI::list_open_windows);
}

void frm_MDI::list_open_windows()
{
    if (!window_menu_)
        return;
    const QList<QAction *> all = window_menu_->actions();
    // An action of the list may be the one being triggered: it goes later.
    for (qsizetype i = all.indexOf(open_windows_) + 1; i < all.size(); ++i) {
        window_menu_->removeAction(all[i]);
        all[i]->setParent(nullptr);
        all[i]->deleteLater();
    }
    QMdiSubWindow *active = mdi_->activeSubWindow();
    for (QMdiSubWindow *sub : mdi_->subWindowList()) {
        QWidget *w = sub->widget();
        if (!w || w == comunica_)
            continue;
        QAction *a = window_menu_->addAction(w->windowTitle());
        a->setObjectName(QStringLiteral("mnu_window_") + w->objectName());
        a->setCheckable(true);
        a->setChecked(sub == active);
        connect(a, &QAction::triggered, this, [this, window = QPointer<QWidget>(w)] {
            if (window)
                to_front(window);
        });
    }
    open_windows_->setVisible(window_menu_->actions().last() != open_windows_);
}

QMdiSubWindow *frm_MDI::add_child(QWidget *w)
{
    w->setAttribute(Qt::WA_DeleteOnClose);
    // A child window paints its own background: a field that changes is
    // repainted on it alone, without the frame and title bar beneath.
    w->setAutoFillBackground(true);
    QMdiSubWindow *sub = mdi_->addSubWindow(w);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setObjectName(w->objectName() + QStringLiteral("_frame"));
    sub->setWindowIcon(QIcon());
    sub->adjustSize();
    return sub;
}

QWidget *frm_MDI::window(const QString &name) const
{
    return open_.value(name).data();
}

void frm_MDI::show_child(QWidget *w)
{
    QMdiSubWindow *sub = add_child(w);
    sub->show();
    mdi_->setActiveSubWindow(sub);
}

void frm_MDI::to_front(QWidget *w)
{
    auto *frame = qobject_cast<QMdiSubWindow *>(w->parentWidget());
    if (!frame)
        return;
    // To the front as it was: a minimised window comes back to the size it
    // had, a maximised one stays maximised.
    if (frame->isMinimized())
        frame->setWindowState(frame->windowState() & ~Qt::WindowMinimized);
    w->show();
    frame->show();
    mdi_->setActiveSubWindow(frame);
}

QWidget *frm_MDI::load_window(const QString &name, const ModelSetup *setup)
{
    if (QWidget *w = window(name)) {
        if (setup)
            set_up(w, *setup);
        to_front(w);
        return w;
    }
    const WindowFactory make = window_factory(name);
    if (!make)
        return nullptr;
    QWidget *w = make();
    if (!w)
        return nullptr;
    open_.insert(name, w);
    if (setup)
        set_up(w, *setup);
    show_child(w);
    return w;
}

void frm_MDI::menu_click(const QString &action)
{
    // A shared page is set up for its model before it is shown.
    if (const MenuItem *item = menu_item(action))
        load_window(item->window, item->setup ? &*item->setup : nullptr);
}

QWidget *frm_MDI::open_page(const QString &model)
{
    for (const MenuItem &item : menu_items())
        if (!model.isEmpty() && item.model.compare(model, Qt::CaseInsensitive) == 0)
            return load_window(item.window, item.setup ? &*item.setup : nullptr);
    return nullptr;
}

void frm_MDI::set_up(QWidget *w, const ModelSetup &setup)
{
    if (!setup.apply(w))
        qWarning("a model set-up is for another window than %s", qPrintable(w->objectName()));
}

QString frm_MDI::status_panel(int panel) const
{
    return panels_[panel - 1]->text();
}

void frm_MDI::update_status_bar()
{
    SerialTransport &port = comunica_->MSComm1();
    panels_[0]->setText(QStringLiteral("COM%1").arg(port.port_number()));
    panels_[1]->setText(port.is_open() ? QStringLiteral("Open") : QStringLiteral("Close"));
    panels_[2]->setText(link().com_mode != Link::mode_ascii ? QStringLiteral("RTU") : QStringLiteral("ASCII"));
}

void frm_MDI::closeEvent(QCloseEvent *event)
{
    if (link().stop_flag != 1) {
        event->ignore(); // a polling loop runs: Stop first
        return;
    }
    comunica_->cmd_chiudi_Click();
    event->accept();
}

} // namespace relvo
