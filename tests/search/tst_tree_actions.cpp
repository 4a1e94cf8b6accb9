// SPDX-License-Identifier: GPL-3.0-or-later
// What the search window's tree offers on the modules it found, against
// relvo-sim on a pty as COM 1: each module's page at its address with the
// communication window set to where it answered (a Read then reaches it),
// the backup of one module and of every module into a folder, Stop and a
// close during a backup, and the gateways left to their own actions.

#include "catalogue/catalogue.h"
#include "catalogue/snapshot.h"
#include "search/frm_search.h"
#include "search/tree_actions.h"
#include "shell/frm_MDI.h"
#include "shell/frm_comunica.h"
#include "support/bus_fixture.h"
#include "support/file_places.h"
#include "support/message_capture.h"
#include "support/widgets.h"
#include "widgets/loop_guard.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QUrl>
#include <QtTest>

using namespace relvo;
using namespace relvo::test;

namespace {

void tick(QCheckBox *box, bool on)
{
    if (box->isChecked() != on)
        box->click();
}

// A serial search as a user sets it up (no Ethernet unless asked).
void search(frm_search *w, const QStringList &bauds, const QString &modes, int from, int to, bool ethernet = false)
{
    w->cmb_porta->setCurrentIndex(0);
    emit w->cmb_porta->activated(0);
    tick(w->Chk_canale[0], true);
    tick(w->Chk_canale[1], ethernet);
    tick(w->chk_disp_ethernet[0], ethernet);
    tick(w->chk_modo[0], modes.contains("RTU"));
    tick(w->chk_modo[1], modes.contains("ASCII"));
    for (QCheckBox *b : w->chk_baud)
        tick(b, bauds.contains(b->text()));
    w->txt_indir[0]->setText(QString::number(from));
    w->txt_indir[1]->setText(QString::number(to));
    w->txt_timeout_ethernet->setText("0.3");
    QTest::mouseClick(w->cmd_Search, Qt::LeftButton);
}

// The node whose line reads text ("M531", "Addr: 8"), the first in the tree.
QTreeWidgetItem *node_with(const frm_search *w, const QString &text)
{
    const QList<QTreeWidgetItem *> items = w->Elenco->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return items.isEmpty() ? nullptr : items.first();
}

// A real double click on a node's row.
void double_click(frm_search *w, QTreeWidgetItem *item)
{
    w->Elenco->scrollToItem(item);
    const QPoint at = w->Elenco->visualItemRect(item).center();
    QTest::mouseClick(w->Elenco->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(w->Elenco->viewport(), Qt::LeftButton, {}, at);
}

// The names of a node's context menu ("mnu_open_page mnu_back_up"), or "none".
QString menu_names(frm_search *w, QTreeWidgetItem *item)
{
    const std::unique_ptr<QMenu> menu = w->tree_actions()->menu_for(item);
    if (!menu)
        return "none";
    QStringList names;
    for (QAction *a : menu->actions())
        names << a->objectName() + (a->isEnabled() ? "" : "(off)");
    return names.join(' ');
}

// Runs an action of a node's context menu as a click on it would.
void trigger(frm_search *w, QTreeWidgetItem *item, const QString &action)
{
    const std::unique_ptr<QMenu> menu = w->tree_actions()->menu_for(item);
    QVERIFY(menu);
    QAction *a = menu->findChild<QAction *>(action);
    QVERIFY2(a && a->isEnabled(), qPrintable(action));
    a->trigger();
}

struct Snap {
    QString model;
    int address = 0;
    QString name;
};

// The snapshot file's model, address and module name; the model "bad" when it is no snapshot.
Snap read_snapshot(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {"missing", 0, {}};
    const auto s = catalogue::parse_snapshot(f.readAll());
    if (!s)
        return {"bad: " + s.error(), 0, {}};
    return {s->model->name, s->address, s->name};
}

} // namespace

class TstTreeActions : public QObject {
    Q_OBJECT
    BusFixture bus;
    frm_search *w = nullptr;
    QByteArray discovery;

    frm_comunica *com() const { return bus.mdi()->comunica(); }
    QString com_line() const
    {
        return QStringList{child<QComboBox>(com(), "cmb_porta")->currentText(),
                           child<QComboBox>(com(), "cmb_baud")->currentText(),
                           child<QComboBox>(com(), "cmb_mode")->currentText(),
                           child<QComboBox>(com(), "cmb_parity")->currentText(),
                           child<QComboBox>(com(), "cmb_bit")->currentText()}
            .join(',');
    }
    // Every model asked of the user, by address; the model answered.
    QList<int> asked;
    QString answer = "525";

private slots:
    void initTestCase()
    {
        // A 525 named "BOIL" by its user: no factory name says which model it is.
        QVERIFY2(bus.start({"--module", "531@1", "--module", "539@3", "--module", "525@5", "--set",
                            "5:40004=0x4F42", "--set", "5:40005=0x4C49", "--module", "551@1:19200", "--module",
                            "557@8:9600:ascii", "--gateway", "950,addr=7", "--discovery", "127.0.0.1:0"}),
                 qPrintable(bus.error()));
        const QRegularExpression discovery_at("discovery [0-9.]+:(\\d+)");
        discovery = "127.0.0.1:" + discovery_at.match(bus.sim_output()).captured(1).toLatin1();
        QVERIFY(discovery.size() > 10);
    }

    // A fresh search window, the link open at 9600 RTU, no page open.
    void init()
    {
        const QStringList windows = {"frm_search", "frm_539", "frm_551", "frm_557", "frm_525"};
        for (const QString &name : windows)
            if (QWidget *open = bus.mdi()->window(name))
                close_window(open);
        for (const QString &name : windows)
            QTRY_VERIFY2(!bus.mdi()->window(name), qPrintable(name));
        w = bus.open<frm_search>("mnu_search");
        QVERIFY(w);
        if (com()->MSComm1().is_open())
            child<QPushButton>(com(), "cmd_chiudi")->click();
        child<QComboBox>(com(), "cmb_baud")->setCurrentText("9600");
        child<QComboBox>(com(), "cmb_mode")->setCurrentText("RTU");
        child<QPushButton>(com(), "cmd_apri")->click();
        QVERIFY(com()->MSComm1().is_open());
        qputenv("RELVO_DISCOVERY", discovery);
        asked.clear();
        answer = "525";
        w->tree_actions()->choose_model = [this](const core::FoundModule &m) {
            asked << m.probed;
            return catalogue::find_model(answer);
        };
        w->tree_actions()->choose_file = [](const QString &) { return QString(); };
        w->tree_actions()->choose_folder = [] { return QString(); };
    }

    // Double click or "Open page" on any line of a module: its model's page
    // with the address filled in, the communication window at the line the
    // module answered on (the link was closed by the search), and a Read of
    // the page reaches the module.
    void open_page_data()
    {
        QTest::addColumn<QString>("baud");
        QTest::addColumn<QString>("modes");
        QTest::addColumn<int>("address");
        QTest::addColumn<QString>("line");  // the node's line acted on
        QTest::addColumn<bool>("by_menu");  // else a double click
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("com_after"); // the communication window's lists after
        QTest::addColumn<QList<int>>("asked");

        QTest::newRow("531: the 539's page as the 531")
            << "9600" << "RTU" << 1 << "M531" << false << "frm_539" << "ORVA 531 - 4 Analog Inputs"
            << "COM 1,9600,RTU,n,8" << QList<int>{};
        QTest::newRow("551 at 19200, from its Vers line")
            << "19200" << "RTU" << 1 << "Vers: 1.4H" << true << "frm_551" << "" << "COM 1,19200,RTU,n,8"
            << QList<int>{};
        QTest::newRow("557 in ASCII") << "9600" << "ASCII" << 8 << "M557" << true << "frm_557"
                                      << "ORVA 557 - 4 Analog Outputs" << "COM 1,9600,ASCII,n,8" << QList<int>{};
        QTest::newRow("a name of its own: the model the user picks")
            << "9600" << "RTU" << 5 << "BOIL" << false << "frm_525" << "" << "COM 1,9600,RTU,n,8" << QList<int>{5};
    }
    void open_page()
    {
        QFETCH(QString, baud);
        QFETCH(QString, modes);
        QFETCH(int, address);
        QFETCH(QString, line);
        QFETCH(bool, by_menu);
        QFETCH(QString, page);
        QFETCH(QString, title);
        QFETCH(QString, com_after);
        QFETCH(QList<int>, asked);
        MessageCapture boxes;
        search(w, {baud}, modes, address, address);
        QTreeWidgetItem *item = node_with(w, line);
        QVERIFY2(item, qPrintable(line));
        QVERIFY(!com()->MSComm1().is_open());
        if (by_menu) {
            trigger(w, item, "mnu_open_page");
        } else {
            double_click(w, item);
        }
        QWidget *opened = bus.mdi()->window(page);
        QVERIFY2(opened, qPrintable(page));
        if (!title.isEmpty())
            QCOMPARE(opened->windowTitle(), title);
        QCOMPARE(child<QLineEdit>(opened, "Indirizzo")->text(), QString::number(address));
        QCOMPARE(com_line(), com_after);
        QCOMPARE(this->asked, asked);

        bus.clear();
        child<QPushButton>(com(), "cmd_apri")->click();
        QVERIFY(com()->MSComm1().is_open());
        child<QPushButton>(opened, "cmd_leggi")->click();
        QCOMPARE(boxes.texts(), QStringList{});
        QVERIFY(!bus.frames.isEmpty());
        const QString to = QString("%1").arg(address, 2, 16, QChar('0')).toUpper();
        QVERIFY2(bus.frames.first().startsWith(modes == "ASCII" ? ":" + to : to + " "),
                 qPrintable(bus.frames.first()));
        QVERIFY(link().last_exchange().ok());
    }

    // A link the user opened stays as it is: the page opens, the lists do not move.
    void open_link_stays()
    {
        search(w, {"19200"}, "RTU", 1, 1);
        child<QComboBox>(com(), "cmb_baud")->setCurrentText("9600");
        child<QPushButton>(com(), "cmd_apri")->click();
        QVERIFY(com()->MSComm1().is_open());
        trigger(w, node_with(w, "M551"), "mnu_open_page");
        QVERIFY(bus.mdi()->window("frm_551"));
        QCOMPARE(com_line(), QString("COM 1,9600,RTU,n,8"));
        QCOMPARE(com()->MSComm1().settings(), QString("9600,n,8,1"));
    }

    // Modules offer their actions, the serial root its Back up all; gateways
    // and the Ethernet root nothing of them, and a gateway's double click is
    // still its own while a module's never is.
    void menus_and_gateways()
    {
        MessageCapture boxes;
        search(w, {"9600"}, "RTU", 1, 1, true);
        QCOMPARE(menu_names(w, w->node("com")), QString("mnu_back_up_all"));
        QCOMPARE(menu_names(w, node_with(w, "M531")), QString("mnu_open_page mnu_back_up"));
        QCOMPARE(menu_names(w, node_with(w, "Addr: 1")), QString("mnu_open_page mnu_back_up"));
        QCOMPARE(w->record(2).kind, QString("ORVA950"));
        QCOMPARE(menu_names(w, w->node("rete")), QString("none"));
        QCOMPARE(menu_names(w, w->node("nodo2")), QString("none"));
        QCOMPARE(menu_names(w, w->node("addr2")), QString("none"));

        QList<QUrl> urls;
        const auto previous = frm_search::set_url_opener([&](const QUrl &u) { urls << u; });
        for (const char *key : {"nodo1", "nodo2"})
            double_click(w, w->node(key));
        frm_search::set_url_opener(previous);
        QVERIFY(bus.mdi()->window("frm_539"));
        QCOMPARE(urls.size(), 1);
        QCOMPARE(boxes.texts(), QStringList{});

        // No modules: the serial root's Back up all is there but off.
        search(w, {"9600"}, "RTU", 9, 9);
        QCOMPARE(menu_names(w, w->node("com")), QString("mnu_back_up_all(off)"));
    }

    // One module into the file the user names; a file that cannot be
    // written is said in one box, before the module is read.
    void back_up_one_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("reason");
        QTest::newRow("saved") << "boiler.json" << "";
        QTest::newRow("a folder that is not there") << "none/boiler.json" << "No such file or directory";
        QTest::newRow("a FIFO") << "fifo" << "not a regular file";
    }
    void back_up_one()
    {
        QFETCH(QString, target);
        QFETCH(QString, reason);
        const bool writable = reason.isEmpty();
        QTemporaryDir dir;
        QVERIFY(make_fifo(dir.filePath("fifo")));
        MessageCapture boxes;
        search(w, {"9600"}, "ASCII", 8, 8);
        QStringList suggested;
        const QString path = dir.filePath(target);
        w->tree_actions()->choose_file = [&](const QString &s) {
            suggested << s;
            return path;
        };
        bus.clear();
        trigger(w, node_with(w, "M557"), "mnu_back_up");
        QCOMPARE(suggested, QStringList{"008-557.json"});
        QCOMPARE(bus.frames.isEmpty(), !writable);
        if (writable)
            QVERIFY2(bus.frames.first().startsWith(":08"), qPrintable(bus.frames.first())); // in ASCII, as found
        QVERIFY(!com()->MSComm1().is_open()); // the search's Close at the end
        if (writable) {
            QCOMPARE(boxes.texts(), QStringList{});
            QCOMPARE(w->lbl_search->text(), QString("Saved to boiler.json"));
            const Snap s = read_snapshot(path);
            QCOMPARE(s.model, QString("557"));
            QCOMPARE(s.address, 8);
        } else {
            QCOMPARE(boxes.texts().size(), 1);
            QVERIFY2(boxes.texts().first().startsWith("Back up failed: address 8: ")
                         && boxes.texts().first().contains("could not be written") && boxes.texts().first().contains(reason),
                     qPrintable(boxes.texts().first()));
            QVERIFY(is_fifo(dir.filePath("fifo"))); // the FIFO stays a FIFO
            QCOMPARE(w->lbl_search->text(), QString("Back up failed"));
        }
    }

    // Every module found into one folder, each at the line it answered on,
    // one file per module named by address and model; one that does not
    // answer (or whose model the user does not give) is a line of one box
    // at the end, and the others are saved.
    void back_up_all_data()
    {
        QTest::addColumn<QString>("answer"); // the model picked for "BOIL"
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("not_saved");
        QTest::addColumn<QString>("status");
        QTest::newRow("every module")
            << "525" << QStringList{"001-531.json", "001-551.json", "003-539.json", "005-525.json"}
            << QStringList{"address 9: Timeout"} << "Back up complete: 4 of 5 modules saved in ";
        QTest::newRow("the model of a name of its own not given")
            << "" << QStringList{"001-531.json", "001-551.json", "003-539.json"}
            << QStringList{"address 5: no model chosen for \"BOIL\"", "address 9: Timeout"}
            << "Back up complete: 3 of 5 modules saved in ";
    }
    void back_up_all()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, files);
        QFETCH(QStringList, not_saved);
        QFETCH(QString, status);
        QTemporaryDir dir;
        MessageCapture boxes;
        search(w, {"9600", "19200"}, "RTU", 1, 5);
        QCOMPARE(w->device_no(), 4);
        // A module that was found and went silent since.
        core::FoundModule gone = *w->results().module(0);
        gone.probed = 9;
        w->results().add(9, gone);
        this->answer = answer;
        w->tree_actions()->choose_folder = [&] { return dir.path(); };
        trigger(w, w->node("com"), "mnu_back_up_all");

        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), files);
        const QHash<QString, Snap> expected = {{"001-531.json", {"531", 1, "M531"}},
                                               {"001-551.json", {"551", 1, "M551"}},
                                               {"003-539.json", {"539", 3, "M539"}},
                                               {"005-525.json", {"525", 5, "BOIL"}}};
        for (const QString &f : files) {
            const Snap s = read_snapshot(dir.filePath(f));
            QVERIFY2(s.model == expected[f].model && s.address == expected[f].address && s.name == expected[f].name,
                     qPrintable(f + ": " + s.model + " " + QString::number(s.address) + " " + s.name));
        }
        QCOMPARE(asked, QList<int>{5}); // asked before anything was sent
        QCOMPARE(boxes.texts().size(), 1);
        QVERIFY2(boxes.texts().first().startsWith("Not backed up:\n"), qPrintable(boxes.texts().first()));
        QStringList lines = boxes.texts().first().split('\n').mid(1);
        for (QString &l : lines)
            l = l.section(" (", 0, 0); // the link's detail aside
        QCOMPARE(lines, not_saved);
        QCOMPARE(w->lbl_search->text(), status + QDir::toNativeSeparators(dir.path()));
        QVERIFY(!com()->MSComm1().is_open());
    }

    // Stop during Back up all: nothing is sent after the exchange under way
    // (the first module's only read, whose file is saved) and the rest is
    // left out; a close during it waits for that exchange, then the window
    // goes and the link is closed.
    void stop_or_close_during_back_up_all_data()
    {
        QTest::addColumn<bool>("close");
        QTest::newRow("Stop") << false;
        QTest::newRow("close") << true;
    }
    void stop_or_close_during_back_up_all()
    {
        QFETCH(bool, close);
        QTemporaryDir dir;
        MessageCapture boxes;
        search(w, {"9600"}, "RTU", 1, 3);
        w->tree_actions()->choose_folder = [&] { return dir.path(); };
        int sent = 0;
        QPointer<frm_search> window(w);
        QObject hearing;
        on_request(&hearing, [&](int) {
            if (++sent == 1) {
                if (close)
                    close_window(w);
                else
                    w->cmd_stop->click();
            }
        });
        trigger(w, w->node("com"), "mnu_back_up_all");
        QCOMPARE(sent, 1);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"001-531.json"});
        QCOMPARE(boxes.texts(), QStringList{});
        QVERIFY(!com()->MSComm1().is_open());
        if (close) {
            QTRY_VERIFY(!window);
            w = nullptr;
        } else {
            QCOMPARE(w->lbl_search->text(),
                     "Back up stopped: 1 of 2 modules saved in " + QDir::toNativeSeparators(dir.path()));
            QVERIFY(!w->tree_actions()->running());
        }
        QCOMPARE(link().stop_flag, int16_t(1));
    }

    // While another window's loop runs the serial port is not taken from it.
    void refused_while_a_loop_runs()
    {
        MessageCapture boxes;
        search(w, {"9600"}, "RTU", 1, 1);
        bool chose = false;
        w->tree_actions()->choose_folder = [&] {
            chose = true;
            return QDir::tempPath();
        };
        bus.clear();
        link().stop_flag = 0;
        trigger(w, w->node("com"), "mnu_back_up_all");
        link().stop_flag = 1;
        QCOMPARE(boxes.texts(),
                 QStringList{"A loop is running: Stop it first, a back up opens the serial port at the module's baud rate"});
        QVERIFY(!chose);
        QCOMPARE(bus.frames, QStringList{});
    }
};

QTEST_MAIN(TstTreeActions)
#include "tst_tree_actions.moc"
