// SPDX-License-Identifier: GPL-3.0-or-later
// Opens the main window with the simulator on the serial line, opens every
// page variant of the menu table from its menu item, reads its module and
// saves a picture of the page (and one of the whole main window) into the
// folder given. Windows that are not pages are pictured as they open; the
// module configuration window after a Read, beside a file, after a clone.
//
// usage: relvo_screenshots OUTDIR

#include "catalogue/catalogue.h"
#include "link/link.h"
#include "link/windows_form.h"
#include "link/message.h"
#include "framing/request.h"
#include "pages/module_page.h"
#include "search/frm_search.h"
#include "app/app.h"
#include "core/serial_devices.h"
#include "shell/frm_MDI.h"
#include "shell/frm_comunica.h"
#include "shell/windows.h"
#include "support/peer_process.h"
#include "catalogue/snapshot.h"
#include "tools/bus_trend.h"
#include "tools/controllo.h"
#include "tools/frm_bus.h"
#include "tools/frm_config.h"
#include "tools/frm_dialoga.h"
#include "tools/frm_loopcheck.h"
#include "tools/frm_site.h"
#include "core/module_config.h"
#include "core/site.h"
#include "tools/frm_traffic.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QTest>
#include <QTimer>

using namespace relvo;

namespace {

void save(QWidget *w, const QString &path)
{
    QTest::qWait(150);
    if (!w->grab().save(path))
        qFatal("cannot write %s", qPrintable(path));
    qInfo("%s", qPrintable(path));
}

// The search window after a run over the first modules and both gateways.
void search_bus(frm_search *w, int modules)
{
    w->cmb_porta->setCurrentIndex(0);
    emit w->cmb_porta->activated(0);
    for (QCheckBox *c : {w->Chk_canale[0], w->Chk_canale[1], w->chk_modo[0], w->chk_baud[3],
                         w->chk_disp_ethernet[0], w->chk_disp_ethernet[1]})
        c->setChecked(true);
    w->txt_indir[1]->setText(QString::number(modules));
    w->txt_timeout_ethernet->setText(QStringLiteral("0.5"));
    w->cmd_Search_Click();
}

// The loop check window of the 539: an input taken as found, another
// chosen with its live reading.
void picture_loopcheck(frm_site *site, int address, const QDir &out)
{
    static QTemporaryDir dir;
    site->choose_save_file = [](const QString &) { return dir.filePath(QStringLiteral("plant.json")); };
    site->cmd_save_Click();
    site->choose(0, address);
    site->cmd_loopcheck_Click();
    auto *w = site->findChild<frm_loopcheck *>();
    if (!w)
        qFatal("no window frm_loopcheck");
    // The 539 reads 0 on every channel once commissioned to Tc J.
    for (const auto &[row, value] : {std::pair{1, "0"}, std::pair{2, "0"}}) {
        w->tbl_loopcheck->item(row, frm_loopcheck::Value)->setText(QString::fromLatin1(value));
        w->tbl_loopcheck->item(row, frm_loopcheck::Tolerance)->setText(QStringLiteral("0.5"));
    }
    w->tbl_loopcheck->setCurrentCell(1, 0);
    w->txt_note->setText(QStringLiteral("calibrator at 0 °C"));
    w->cmd_take_Click();
    w->tbl_loopcheck->setCurrentCell(2, 0);
    w->txt_note->clear();
    save(w, out.filePath(QStringLiteral("frm_loopcheck.png")));
}

// The Site window: a line of five modules checked, the 539 planned with
// another type and mask and the 539 at 42 silent; then commissioned.
void picture_site(frm_MDI &main_window, const QDir &out, const QMap<QString, int> &address)
{
    main_window.menu_click(QStringLiteral("mnu_site"));
    auto *site = qobject_cast<frm_site *>(main_window.window(QStringLiteral("frm_site")));
    if (!site)
        qFatal("no window frm_site");
    auto *frame = qobject_cast<QMdiSubWindow *>(site->parentWidget());
    frame->resize(1180, 640);
    frame->move(0, 0);
    core::ModuleConfig config([](const Request &r) { return link().try_exchange(r); });
    core::Site plan;
    plan.name = QStringLiteral("Boiler house");
    core::SiteLine line;
    line.name = QStringLiteral("line1");
    line.link.port = QStringLiteral("COM1");
    const QList<std::tuple<QString, int, QString>> modules = {
        {QStringLiteral("539"), address.value(QStringLiteral("539")), QStringLiteral("TT-101")},
        {QStringLiteral("531"), address.value(QStringLiteral("531")), QStringLiteral("PT-102")},
        {QStringLiteral("583"), address.value(QStringLiteral("583")), QStringLiteral("XV-103")},
        {QStringLiteral("557"), address.value(QStringLiteral("557")), QStringLiteral("FV-104")},
        {QStringLiteral("539"), 42, QStringLiteral("TT-105")}};
    for (const auto &[model, at, tag] : modules) {
        core::SiteModule m;
        m.address = at;
        m.model = catalogue::find_model(model);
        m.tag = tag;
        const auto read = config.backup(*m.model, at == 42 ? address.value(QStringLiteral("539")) : at);
        if (!read)
            qFatal("no backup of %d: %s", at, qPrintable(read.error()));
        catalogue::Settings settings = read->settings;
        for (const QString &n : core::line_setting_names())
            settings.remove(n);
        m.settings = settings;
        line.modules << m;
    }
    line.modules[0].settings->insert(QStringLiteral("type"), QStringLiteral("Tc J"));
    line.modules[0].settings->insert(QStringLiteral("mask"), QStringLiteral("3C"));
    plan.lines << line;
    site->set_site(plan);
    site->cmd_check_Click();
    site->choose(0, line.modules[0].address);
    save(frame, out.filePath(QStringLiteral("frm_site.png")));
    site->cmd_commission_Click();
    site->choose(0, line.modules[0].address);
    save(frame, out.filePath(QStringLiteral("frm_site-commission.png")));
    picture_loopcheck(site, line.modules[0].address, out);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        qFatal("usage: relvo_screenshots OUTDIR");
    const QDir out(QString::fromLocal8Bit(argv[1]));
    install_windows();

    // One module of each model the menu opens a page for, at addresses 1, 2, ...
    QMap<QString, int> address;
    QStringList args = {QStringLiteral("--static")};
    for (const MenuItem &item : menu_items())
        if (!item.model.isEmpty() && window_factory(item.window) && !address.contains(item.model)) {
            address.insert(item.model, static_cast<int>(address.size()) + 1);
            args << QStringLiteral("--module") << QStringLiteral("%1@%2").arg(item.model).arg(address[item.model]);
        }
    // Three more 539s for the configuration window's clone; 42 is silent.
    for (int a : {40, 41, 42, 43})
        args << QStringLiteral("--module") << QStringLiteral("539@%1").arg(a);
    args << QStringLiteral("--fault") << QStringLiteral("42:silent");
    // Two gateways for the search window, answering on loopback.
    args << QStringLiteral("--gateway") << QStringLiteral("950,mac=02-00-AB-12-34-56,addr=1")
         << QStringLiteral("--gateway") << QStringLiteral("595") << QStringLiteral("--discovery")
         << QStringLiteral("127.0.0.1:0") << QStringLiteral("--setup") << QStringLiteral("0");
    QTemporaryDir tmp;
    // Settings of the pictures' own, not the user's (a remembered "COM n", say).
    qputenv("XDG_CONFIG_HOME", tmp.filePath(QStringLiteral("config")).toLocal8Bit());
    const QString tty = tmp.filePath(QStringLiteral("ttyRELVO"));
    test::PeerProcess sim;
    if (!sim.start(QStringLiteral(RELVO_SIM_PATH), QStringList{QStringLiteral("--pty"), tty} + args,
                   QStringLiteral("ready")))
        qFatal("relvo-sim did not start: %s", qPrintable(sim.output()));
    qputenv("RELVO_COM1", tty.toLocal8Bit());
    const QString discovery =
        QRegularExpression(QStringLiteral("discovery ([0-9.]+:\\d+)")).match(sim.output()).captured(1);
    qputenv("RELVO_DISCOVERY", discovery.toLatin1());

    // The main window as it opens on the screen (1366x768 in scripts/screenshots).
    frm_MDI main_window;
    main_window.show();
    QTest::qWait(200);
    main_window.comunica()->findChild<QPushButton *>(QStringLiteral("cmd_apri"))->click();
    // Two USB adapters and a UART plugged in (a list of the pictures' own:
    // the machine that takes them may have none). The communication window
    // is pictured as its user sees it with the adapter assigned to "COM 1";
    // the link stays on the simulator's pty, which RELVO_COM1 names again after.
    const QList<core::SerialDevice> adapters{
        {"/dev/ttyS0", {}, {}, {}, {}},
        {"/dev/ttyUSB0", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A601X2KQ-if00-port0", "FT232R USB UART", "FTDI",
         "A601X2KQ"},
        {"/dev/ttyUSB1", "/dev/serial/by-id/usb-1a86_USB2.0-Ser_-if00-port0", "USB2.0-Ser!", "1a86", {}}};
    core::serial_devices().set_list([adapters] { return adapters; });
    core::serial_devices().assign(1, adapters[1]);
    qunsetenv("RELVO_COM1");
    main_window.comunica()->show_device();
    save(&main_window, out.filePath(QStringLiteral("main-window.png")));
    core::serial_devices().forget(1);
    qputenv("RELVO_COM1", tty.toLocal8Bit());
    main_window.comunica()->show_device();

    for (const MenuItem &item : menu_items()) {
        // The configuration window is pictured at work, and the bus overview
        // after polling, below.
        if (item.window == u"frmAbout" || item.window == u"frm_config" || item.window == u"frm_bus" || item.window == u"frm_site"
            || !window_factory(item.window))
            continue;
        main_window.menu_click(item.action);
        QWidget *w = main_window.window(item.window);
        if (!w)
            qFatal("no window %s", qPrintable(item.window));
        QString file = QStringLiteral("%1.png").arg(item.window);
        if (auto *page = qobject_cast<ModulePage *>(w)) {
            page->Indirizzo->setText(QString::number(address.value(item.model)));
            page->cmd_leggi_Click();
            file = QStringLiteral("page-%1.png").arg(item.model);
        }
        auto *search = qobject_cast<frm_search *>(w);
        if (search) {
            search_bus(search, 3);
            // The run closed the link: open it again for the windows after.
            main_window.comunica()->findChild<QPushButton *>(QStringLiteral("cmd_apri"))->click();
        }
        if (auto *frame = qobject_cast<QMdiSubWindow *>(w->parentWidget())) {
            frame->adjustSize();
            frame->move(0, 0);
            if (search) {
                search->cmd_options_Click(1);
                save(frame, out.filePath(QStringLiteral("frm_search-ethernet.png")));
                search->cmd_options_Click(0);
            }
            save(frame, out.filePath(file));
        }
    }

    // The stability window opens from the terminal's Control button; it is
    // pictured after one stability pass over the 539.
    if (auto *terminal = qobject_cast<frm_dialoga *>(main_window.window(QStringLiteral("frm_dialoga")))) {
        terminal->Command4_Click();
        auto *stability = main_window.findChild<controllo *>(QStringLiteral("controllo"));
        stability->Indirizzo->setText(QString::number(address.value(QStringLiteral("539"))));
        QTimer::singleShot(0, stability, [stability] { stability->Command2_Click(); });
        stability->Command1_Click();
        if (auto *frame = qobject_cast<QMdiSubWindow *>(stability->parentWidget())) {
            frame->adjustSize();
            frame->move(0, 0);
            save(frame, out.filePath(QStringLiteral("controllo.png")));
        }
    }
    // The traffic window is pictured after a few exchanges: reads, a
    // broadcast, a write, an exception and a timeout.
    if (auto *traffic = qobject_cast<frm_traffic *>(main_window.window(QStringLiteral("frm_traffic")))) {
        const MessageHandler shown = set_message_handler([](const QString &, MsgButtons, MsgIcon, const QString &) {
            return true;
        });
        const auto at = [&address](const char *model) { return static_cast<uint8_t>(address.value(model)); };
        for (int i = 0; i < 2; ++i)
            for (const char *model : {"531", "583"})
                windows_form().exchange(Request::read_input(at(model), 0, 13));
        windows_form().exchange(Request::write_register(broadcast_address, reg_address(40001), 10).broadcast());
        windows_form().exchange(Request::write_register(at("583"), reg_address(40008), 0));
        windows_form().exchange(Request::write_coil(at("583"), 16, true));
        windows_form().exchange(Request::read_input(at("531"), 200, 2));
        windows_form().exchange(Request::read_input(99, 0, 13));
        windows_form().exchange(Request::read_input(at("531"), 0, 30));
        set_message_handler(shown);
        traffic->refresh();
        // As it opens: its rows, statistics, listening and diagnosis in view.
        if (auto *frame = qobject_cast<QMdiSubWindow *>(traffic->parentWidget())) {
            frame->move(0, 0);
            QCoreApplication::processEvents();
            traffic->lst_traffico->scrollToBottom();
            save(frame, out.filePath(QStringLiteral("frm_traffic.png")));
        }
    }
    // The configuration window: a 539 read, a file beside it with three
    // settings changed, and a clone of the file to four modules, one silent.
    main_window.menu_click(QStringLiteral("mnu_config"));
    if (auto *config = qobject_cast<frm_config *>(main_window.window(QStringLiteral("frm_config")))) {
        auto *frame = qobject_cast<QMdiSubWindow *>(config->parentWidget());
        const auto picture = [&](const char *name) {
            frame->move(0, 0);
            config->tbl_settings->scrollToTop();
            save(frame, out.filePath(QString::fromLatin1(name)));
        };
        config->txt_address->setText(QString::number(address.value(QStringLiteral("539"))));
        config->cmd_read_Click();
        picture("frm_config.png");

        catalogue::Snapshot changed = *config->module();
        changed.settings[QStringLiteral("type")] = QStringLiteral("Tc J");
        changed.settings[QStringLiteral("delay")] = 5;
        changed.settings[QStringLiteral("wdt_timer")] = 40;
        const QString path = tmp.filePath(QStringLiteral("line-a.json"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(catalogue::to_json(changed)) < 0)
            qFatal("cannot write %s", qPrintable(path));
        file.close();
        config->choose_open_file = [path] { return path; };
        config->cmd_open_Click();
        picture("frm_config-compare.png");

        config->txt_clone->setText(QStringLiteral("40-43"));
        config->cmd_clone_Click();
        picture("frm_config-clone.png");
    }

    picture_site(main_window, out, address);

    // The Device… dialog of "COM 3", with the adapters above plugged in.
    QComboBox *port = main_window.comunica()->findChild<QComboBox *>(QStringLiteral("cmb_porta"));
    port->setCurrentText(QStringLiteral("COM 3"));
    emit port->activated(port->currentIndex());
    main_window.comunica()->findChild<QPushButton *>(QStringLiteral("cmd_device"))->click();
    if (auto *dialog = main_window.comunica()->findChild<QDialog *>(QStringLiteral("frm_device"))) {
        dialog->findChild<QTreeWidget *>(QStringLiteral("lst_devices"))->setCurrentItem(
            dialog->findChild<QTreeWidget *>(QStringLiteral("lst_devices"))->topLevelItem(1));
        save(dialog, out.filePath(QStringLiteral("frm_device.png")));
        dialog->reject();
    }

    // The bus overview over every module of the bus and one that does not
    // answer (address 60), after a few passes.
    main_window.menu_click(QStringLiteral("mnu_bus"));
    auto *bus = qobject_cast<frm_bus *>(main_window.window(QStringLiteral("frm_bus")));
    if (!bus)
        qFatal("no window frm_bus");
    // As it opens, a little wider for the values of every model.
    auto *bus_frame = qobject_cast<QMdiSubWindow *>(bus->parentWidget());
    bus_frame->resize(1340, bus_frame->height());
    bus_frame->move(0, 0);
    const auto poll = [bus](int ms) {
        QTimer::singleShot(ms, bus, [bus] { bus->cmd_stop_Click(); });
        bus->cmd_start_Click();
    };
    QList<core::BusModule> modules;
    for (auto it = address.begin(); it != address.end(); ++it)
        modules << core::BusModule{it.value(), catalogue::find_model(it.key()), 0};
    std::sort(modules.begin(), modules.end(), [](const auto &a, const auto &b) { return a.address < b.address; });
    modules.insert(1, {60, catalogue::find_model(QStringLiteral("557")), 0});
    bus->overview().set_modules(modules);
    bus->txt_ciclo->setText(QStringLiteral("500"));
    poll(4500);
    // The trend folded away: the rows take the window.
    bus->findChild<QSplitter *>(QStringLiteral("splitter"))->setSizes({660, 0});
    QCoreApplication::processEvents();
    save(bus_frame, out.filePath(QStringLiteral("frm_bus.png")));

    // The trend: a bus whose readings move, a minute of it.
    main_window.comunica()->cmd_chiudi_Click();
    test::PeerProcess moving;
    const QString moving_tty = tmp.filePath(QStringLiteral("ttyMOVING"));
    if (!moving.start(QStringLiteral(RELVO_SIM_PATH),
                      {QStringLiteral("--pty"), moving_tty, QStringLiteral("--module"), QStringLiteral("539@39"),
                       QStringLiteral("--module"), QStringLiteral("531@31"), QStringLiteral("--module"),
                       QStringLiteral("583@83")},
                      QStringLiteral("ready")))
        qFatal("relvo-sim did not start: %s", qPrintable(moving.output()));
    qputenv("RELVO_COM1", moving_tty.toLocal8Bit());
    QComboBox *com = main_window.comunica()->findChild<QComboBox *>(QStringLiteral("cmb_porta"));
    com->setCurrentText(QStringLiteral("COM 1"));
    emit com->activated(com->currentIndex());
    main_window.comunica()->findChild<QPushButton *>(QStringLiteral("cmd_apri"))->click();
    bus->overview().set_modules({{39, catalogue::find_model(QStringLiteral("539")), 0},
                                 {31, catalogue::find_model(QStringLiteral("531")), 0},
                                 {83, catalogue::find_model(QStringLiteral("583")), 0}});
    bus->txt_ciclo->setText(QStringLiteral("250"));
    poll(1000);
    // Values of two units: an axis each.
    for (const char *key : {"39 ch0.input", "39 ch1.input", "39 ch2.input", "39 cjc", "31 ch0.input"})
        bus->trend()->choose(QString::fromLatin1(key), true);
    bus->trend()->txt_minuti->setText(QStringLiteral("1"));
    poll(60000);
    bus->trend()->refresh();
    bus->findChild<QSplitter *>(QStringLiteral("splitter"))->setSizes({230, 430});
    QCoreApplication::processEvents();
    save(bus_frame, out.filePath(QStringLiteral("frm_bus-trend.png")));
    return 0;
}
