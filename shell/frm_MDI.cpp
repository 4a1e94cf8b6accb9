#include "shell/frm_MDI.h"

#include "link/link.h"
#include "shell/frmAbout.h"
#include "shell/frm_comunica.h"
#include "shell/windows.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStatusBar>

namespace relvo {

namespace {
frm_MDI *the_main_window = nullptr;

struct MenuItem {
    const char *name;
    const char *caption;
};
} // namespace

frm_MDI::frm_MDI(QWidget *parent) : QMainWindow(parent)
{
    the_main_window = this;
    setObjectName(QStringLiteral("frm_MDI"));
    setWindowTitle(QStringLiteral("MODBUS 770"));
    mdi_ = new QMdiArea(this);
    mdi_->setObjectName(QStringLiteral("mdi"));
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
    link().wait_reply = true;
    link().timeout_com = 1;
    link().stop_flag = 1;
    comunica_ = new frm_comunica;
    connect(comunica_, &frm_comunica::status_changed, this, &frm_MDI::update_status_bar);
    open_.insert(QStringLiteral("frm_comunica"), comunica_);
    add_child(comunica_)->show();

    register_window(QStringLiteral("frmAbout"), [] { return new frmAbout; });
    resize(1100, 760);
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
    const auto add_items = [this](QMenu *menu, std::initializer_list<MenuItem> items) {
        for (const auto &item : items) {
            QAction *a = menu->addAction(QString::fromLatin1(item.caption));
            a->setObjectName(QString::fromLatin1(item.name));
            const QString name = a->objectName();
            connect(a, &QAction::triggered, this, [this, name] { menu_click(name); });
        }
    };
    const auto add_menu = [](QWidget *parent_menu, const char *name, const char *caption) {
        auto *m = new QMenu(QString::fromLatin1(caption), parent_menu);
        m->setObjectName(QString::fromLatin1(name));
        m->menuAction()->setObjectName(QString::fromLatin1(name));
        return m;
    };

    QMenu *program = add_menu(menuBar(), "mnu_program", "Program");
    QMenu *analog_in = add_menu(program, "mnu_analog_in", "Analog Input");
    add_items(analog_in, {{"mnu_521", "ORVA 521"}, {"mnu_525", "ORVA 525"}, {"mnu_531", "ORVA 531"},
                          {"mnu_533", "ORVA 533"}, {"mnu_537", "ORVA 537"}, {"mnu_539", "ORVA 539"},
                          {"mnu_539p", "ORVA 539 P"}, {"mnu_525p", "ORVA 527"}});
    QMenu *digital = add_menu(program, "mnu_digital", "Digital I/O");
    add_items(digital, {{"mnu_581", "ORVA 581"}, {"mnu_583", "ORVA 583"}, {"mnu_587", "ORVA 587"},
                        {"mnu_589", "ORVA 589"}});
    QMenu *analog_out = add_menu(program, "mnu_analog_out", "Analog Output");
    add_items(analog_out, {{"mnu_551", "ORVA 551"}, {"mnu_553", "ORVA 553"}, {"mnu_557", "ORVA 557"},
                           {"mnu_559", "ORVA 559"}});
    program->addMenu(analog_in);
    program->addMenu(digital);
    program->addMenu(analog_out);
    menuBar()->addMenu(program);

    QMenu *tools = add_menu(menuBar(), "mnu_tools", "Tools");
    add_items(tools, {{"mnu_dialoga", "Terminal"}, {"mnu_search", "Search"}});
    menuBar()->addMenu(tools);

    QAction *help = menuBar()->addAction(QStringLiteral("?"));
    help->setObjectName(QStringLiteral("mnu_help"));
    connect(help, &QAction::triggered, this, [this] { menu_click(QStringLiteral("mnu_help")); });
}

QMdiSubWindow *frm_MDI::add_child(QWidget *w)
{
    w->setAttribute(Qt::WA_DeleteOnClose);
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

QWidget *frm_MDI::load_window(const QString &name, const ModelSetup *setup)
{
    if (QWidget *w = window(name)) {
        if (setup)
            apply_setup(w, *setup);
        if (QWidget *frame = w->parentWidget()) {
            frame->showNormal();
            mdi_->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(frame));
        }
        return w;
    }
    const WindowFactory make = window_factory(name);
    if (!make)
        return nullptr;
    QWidget *w = make();
    open_.insert(name, w);
    if (setup)
        apply_setup(w, *setup);
    QMdiSubWindow *sub = add_child(w);
    sub->show();
    mdi_->setActiveSubWindow(sub);
    return w;
}

void frm_MDI::menu_click(const QString &action)
{
    // A shared page is set up for its model before it is shown.
    for (const MenuEntry &entry : menu_entries())
        if (entry.action == action) {
            load_window(entry.window, entry.setup ? &*entry.setup : nullptr);
            return;
        }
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
