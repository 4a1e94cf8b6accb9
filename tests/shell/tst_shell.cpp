// SPDX-License-Identifier: GPL-3.0-or-later
// The main window and the communication window as a user drives them.

#include "link/link.h"
#include "link/windows_form.h"
#include "shell/frm_MDI.h"
#include "shell/frm_comunica.h"
#include "app/app.h"
#include "widgets/controls.h"
#include "shell/windows.h"
#include "support/message_capture.h"
#include "support/widgets.h"
#include "support/pty_pair.h"

#include <lumkey/lumkey.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>
#include <qpa/qwindowsysteminterface.h>

using namespace relvo;
using namespace relvo::test;

namespace {

// Picks an entry as a user would. setCurrentIndex() alone does not emit activated(), the signal
// that the window's click rules hang on, so it is emitted by hand. A text that is not in the box
// fails the test, but QVERIFY2 returns only from this helper: the calling test runs on to its end.
void choose(QComboBox *box, const QString &text)
{
    const int i = box->findText(text);
    QVERIFY2(i >= 0, qPrintable(text));
    box->setCurrentIndex(i);
    emit box->activated(i);
}
} // namespace

// Qt Test runs the slots in the order they are declared, with init() before and cleanup() after
// each one. Every test thus gets a main window of its own, while link(), windows_form(), the
// settings and the environment variables outlive it and carry over to the next test unless
// something resets them.
class TstShell : public QObject {
    Q_OBJECT
    frm_MDI *mdi = nullptr;
    // Fetched from mdi and never deleted here. It is stale after cleanup() until init() fetches it
    // again.
    frm_comunica *com = nullptr;

private slots:
    void initTestCase()
    {
        // Settings of this test's own, starting empty.
        QCoreApplication::setOrganizationName("relvo-test");
        // A default-constructed QSettings finds its store by the organisation name, so the name
        // has to be set first. The clearing happens once for the whole run, not per test: what one
        // test saves is there for the next.
        QSettings().clear();
        install_windows();
    }
    void init()
    {
        // The link outlives the window, and open_tcp leaves mode 2 behind. The reset comes before
        // the window is built so that each one starts from the same mode.
        link().com_mode = 0;
        mdi = new frm_MDI;
        mdi->show();
        com = mdi->comunica();
    }
    void cleanup()
    {
        // Qt Test calls cleanup() after a failed test too, so a test that broke off with the flag
        // at 0 does not leave the next one in a polling state, in which the main window refuses to
        // close.
        link().stop_flag = 1;
        delete mdi;
        // Makes a second cleanup() harmless, since deleting null does nothing.
        mdi = nullptr;
    }

    // Declared first, so in a full run the link values seen here come from the start-up itself and
    // not from an earlier test. The one exception is com_mode, which init() sets.
    void start_up()
    {
        QCOMPARE(mdi->windowTitle(), QString("MODBUS 770"));
        QCOMPARE(windows_form().wait_reply, true);
        QCOMPARE(link().timeout_com, 1);
        QCOMPARE(link().stop_flag, 1);
        QCOMPARE(mdi->status_panel(1), QString("COM1"));
        QCOMPARE(mdi->status_panel(2), QString("Closed"));
        QCOMPARE(mdi->status_panel(3), QString("RTU"));
        QCOMPARE(child<QLabel>(mdi, "StatusBar1_Panel1")->toolTip(), QString("Communication Port"));
        QVERIFY(com->isVisible());
        QCOMPARE(com->windowTitle(), QString("Communication"));
        QCOMPARE(child<QComboBox>(com, "cmb_porta")->count(), 13);
        QCOMPARE(child<QComboBox>(com, "cmb_porta")->currentText(), QString("COM 1"));
        QCOMPARE(child<QComboBox>(com, "cmb_baud")->currentText(), QString("9600"));
        QCOMPARE(child<QLineEdit>(com, "txt_crc1")->text(), QString("Text1"));
        QVERIFY(child<QCheckBox>(com, "TrasmettiTestata")->isChecked());
        QCOMPARE(child<Lumkey>(com, "Led_com")->Value(), false);
    }

    void menus_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::newRow("program") << "mnu_program" << "Program";
        QTest::newRow("analog in") << "mnu_analog_in" << "Analog Input";
        // The object name is only the key for the lookup and need not match the caption: mnu_525p
        // reads "ORVA 527".
        QTest::newRow("527") << "mnu_525p" << "ORVA 527";
        QTest::newRow("539p") << "mnu_539p" << "ORVA 539 P";
        QTest::newRow("digital") << "mnu_digital" << "Digital I/O";
        QTest::newRow("589") << "mnu_589" << "ORVA 589";
        QTest::newRow("analog out") << "mnu_analog_out" << "Analog Output";
        QTest::newRow("559") << "mnu_559" << "ORVA 559";
        QTest::newRow("tools") << "mnu_tools" << "Tools";
        QTest::newRow("terminal") << "mnu_dialoga" << "Terminal";
        QTest::newRow("search") << "mnu_search" << "Search";
        QTest::newRow("help") << "mnu_help" << "?";
    }
    void menus()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        auto *a = mdi->findChild<QAction *>(name);
        QVERIFY(a);
        QCOMPARE(a->text(), caption);
    }

    // The Window menu stands before "?": Tile, Cascade, the communication
    // window (back from minimised), then each open window by its title.
    void window_menu()
    {
        const QList<QAction *> bar = mdi->menuBar()->actions();
        // Position of a menu in the bar by object name, or -1 if it is not there.
        const auto at = [&](const char *name) {
            for (qsizetype i = 0; i < bar.size(); ++i)
                if (bar[i]->objectName() == QLatin1String(name))
                    return i;
            return qsizetype(-1);
        };
        // Needed before the comparison below: for a missing menu -1 + 1 gives 0, which would pass
        // if "?" stood first in the bar.
        QVERIFY(at("mnu_window") >= 0);
        QCOMPARE(at("mnu_window") + 1, at("mnu_help"));
        QCOMPARE(child<QAction>(mdi, "mnu_tile")->text(), QString("Tile"));
        QCOMPARE(child<QAction>(mdi, "mnu_cascade")->text(), QString("Cascade"));

        // The window sits in an MDI frame, and it is the frame that is minimised or activated.
        // Closing the communication window only minimises it, so com stays valid for the rest of
        // the test.
        auto *com_frame = qobject_cast<QMdiSubWindow *>(com->parentWidget());
        com->close();
        QTRY_VERIFY(com_frame->isMinimized());
        child<QAction>(mdi, "mnu_window_comunica")->trigger();
        QVERIFY(!com_frame->isMinimized());
        QCOMPARE(mdi->mdi()->activeSubWindow(), com_frame);
        // A second way to lose sight of it: the inner widget is hidden while its frame stays. The
        // menu item has to bring back the widget as well as the frame.
        com->hide();
        child<QAction>(mdi, "mnu_window_comunica")->trigger();
        QVERIFY(com->isVisible());

        mdi->menu_click("mnu_help");
        QWidget *about = mdi->window("frmAbout");
        // The entry of an open window is named "mnu_window_" plus the window's name, and a check
        // mark shows which window is active.
        QAction *listed = mdi->findChild<QAction *>("mnu_window_frmAbout");
        QVERIFY(listed);
        QCOMPARE(listed->text(), about->windowTitle());
        QVERIFY(listed->isChecked());
        child<QAction>(mdi, "mnu_window_comunica")->trigger();
        // Looked up anew instead of through listed, so the test does not depend on that action
        // object outliving the switch to the other window.
        mdi->findChild<QAction *>("mnu_window_frmAbout")->trigger();
        QCOMPARE(mdi->mdi()->activeSubWindow()->widget(), about);

        // Tiled, no two windows overlap; cascaded, each starts lower and
        // further right than the one before.
        child<QAction>(mdi, "mnu_tile")->trigger();
        const QList<QMdiSubWindow *> subs = mdi->mdi()->subWindowList();
        QCOMPARE(subs.size(), 2);
        QVERIFY(!subs[0]->geometry().intersects(subs[1]->geometry()));
        child<QAction>(mdi, "mnu_cascade")->trigger();
        // Stacking order lists the lowest window first, so stacked[1] lies on top of stacked[0]
        // and must be the one shifted right and down. The default order, by creation, would not
        // tell which of the two lies on top.
        const QList<QMdiSubWindow *> stacked = mdi->mdi()->subWindowList(QMdiArea::StackingOrder);
        QVERIFY(stacked[1]->pos().x() > stacked[0]->pos().x() && stacked[1]->pos().y() > stacked[0]->pos().y());

        // Closes the frame, not just the page in it. The entry may go only once the event loop has
        // run, hence the retrying check.
        about->parentWidget()->close();
        QTRY_VERIFY(!mdi->findChild<QAction *>("mnu_window_frmAbout"));
    }

    void about_window_opens_once()
    {
        mdi->findChild<QAction *>("mnu_help")->trigger();
        QWidget *about = mdi->window("frmAbout");
        QVERIFY(about);
        QCOMPARE(about->windowTitle(), QString("ORVA770 - Modbus"));
        QCOMPARE(child<QLabel>(about, "lblTitle")->text(), QString("VELMORA srl"));
        QCOMPARE(child<QLabel>(about, "lblVersion")->text(), QString("ORVA770 - Modbus"));
        const int windows = static_cast<int>(mdi->mdi()->subWindowList().size());
        mdi->findChild<QAction *>("mnu_help")->trigger();
        QCOMPARE(mdi->mdi()->subWindowList().size(), windows);
        // The equal count shows that no window was added; the equal pointer shows that the first
        // one was not replaced by a new one.
        QCOMPARE(mdi->window("frmAbout"), about);
    }

    void menu_items_without_a_window_do_nothing()
    {
        // A maker that returns null stands for an item with no window to show. The click must get
        // past it without adding an empty frame.
        register_window("frm_551", [] { return nullptr; });
        const int windows = static_cast<int>(mdi->mdi()->subWindowList().size());
        mdi->findChild<QAction *>("mnu_551")->trigger();
        QCOMPARE(mdi->mdi()->subWindowList().size(), windows);
        // The registration does not belong to mdi and would outlast this test, so an empty maker
        // takes the place of the null one.
        register_window("frm_551", {});
    }

    // Every item of the menu table makes the window it names (a window is
    // named as its class), and its set-up is for that window.
    void every_item_makes_its_window()
    {
        for (const MenuItem &item : menu_items()) {
            // make() hands over a window without an owner; the unique_ptr destroys it at the end
            // of each pass, after its set-up was tried.
            std::unique_ptr<QWidget> w(item.make());
            QCOMPARE(w->objectName(), item.window);
            // The set-up is optional. apply() returns false for a window it is not meant for, so
            // this catches a table row whose maker and set-up do not belong together.
            if (item.setup)
                QVERIFY2(item.setup->apply(w.get()), qPrintable(item.action));
        }
        // A set-up given to another window changes nothing of it.
        QWidget other;
        other.setWindowTitle("other");
        QVERIFY(!menu_item("mnu_531")->setup->apply(&other));
        QCOMPARE(other.windowTitle(), QString("other"));
    }

    // A window chosen again comes to the front as it was left.
    void chosen_again_keeps_its_state()
    {
        mdi->menu_click("mnu_help");
        auto *frame = qobject_cast<QMdiSubWindow *>(mdi->window("frmAbout")->parentWidget());
        frame->showMaximized();
        mdi->menu_click("mnu_539");
        mdi->menu_click("mnu_help");
        QVERIFY(frame->isMaximized());
        QCOMPARE(mdi->mdi()->activeSubWindow(), frame);
        // Back to normal first, so that the minimised case does not start from a maximised frame.
        // Minimised is the one state that is not kept: choosing the item must make the window
        // visible again.
        frame->showNormal();
        frame->showMinimized();
        mdi->menu_click("mnu_help");
        QVERIFY(!frame->isMinimized());
        QVERIFY(frame->isVisible());
    }

    void tcp_timeout_is_at_most_a_minute()
    {
        auto *timeout = child<QLineEdit>(com, "txt_timeout");
        // setText() is enough to trigger the rule; neither Enter nor Open is needed. 600 is cut to
        // 60.0 and the message says so, then 5 is taken as it is and clears the message.
        timeout->setText("600");
        QCOMPARE(child<QLineEdit>(com, "txt_mess")->text(), QString("The TCP timeout is at most 60 s: 60 s is used"));
        QCOMPARE(link().tcp_timeout_seconds(), 60.0);
        timeout->setText("5");
        QCOMPARE(child<QLineEdit>(com, "txt_mess")->text(), QString());
        QCOMPARE(link().tcp_timeout_seconds(), 5.0);
    }

    // A shared page is reconfigured in place for each model.
    void shared_page_set_up_per_model()
    {
        // Both items lead to the one window frm_539, so the second set-up must also undo the
        // first: cmb_TipoMis goes from disabled to enabled and Frame1 from hidden to shown. With
        // indices from 0, eight inputs reach Led_7, while four end at index 3 and index 4 is
        // hidden.
        mdi->menu_click("mnu_537");
        QWidget *page = mdi->window("frm_539");
        QVERIFY(page);
        QCOMPARE(page->windowTitle(), QString("ORVA 537 - 8 Analog Inputs"));
        QCOMPARE(child<QLabel>(page, "Label2")->text(), QString("ORVA 537"));
        QVERIFY(child<QWidget>(page, "Led_7")->isVisible());
        QVERIFY(!child<QWidget>(page, "cmb_TipoMis")->isEnabled());
        QVERIFY(!child<QWidget>(page, "Frame1")->isVisible());

        mdi->menu_click("mnu_533");
        QCOMPARE(mdi->window("frm_539"), page);
        QCOMPARE(page->windowTitle(), QString("ORVA 533 - 4 Tc/mV Inputs"));
        QVERIFY(child<QWidget>(page, "txt_Input_int_3")->isVisible());
        QVERIFY(!child<QWidget>(page, "txt_Input_sync_4")->isVisible());
        QVERIFY(child<QWidget>(page, "cmb_TipoMis")->isEnabled());
        QVERIFY(child<QWidget>(page, "Frame1")->isVisible());
    }

    void frame_swap_keeps_what_was_typed()
    {
        auto *porta = child<QComboBox>(com, "cmb_porta");
        // Each value is entered while its own frame is shown and read back after that frame was
        // hidden at least once: the baud rate across the switch to TCP/IP and back, the port
        // number after the return to COM 2.
        child<QComboBox>(com, "cmb_baud")->setCurrentText("19200");
        choose(porta, "TCP/IP");
        QVERIFY(!child<QGroupBox>(com, "frm_optCOM")->isVisible());
        QVERIFY(child<QGroupBox>(com, "frm_optTCP")->isVisible());
        child<QLineEdit>(com, "txt_port")->setText("1502");
        choose(porta, "COM 2");
        QVERIFY(child<QGroupBox>(com, "frm_optCOM")->isVisible());
        QVERIFY(!child<QGroupBox>(com, "frm_optTCP")->isVisible());
        QCOMPARE(child<QComboBox>(com, "cmb_baud")->currentText(), QString("19200"));
        QCOMPARE(child<QLineEdit>(com, "txt_port")->text(), QString("1502"));
    }

    // "Fast replies" starts off, and a click on it is remembered for the
    // next start; the command line's switch ticks it for one run only.
    void fast_replies_box_is_remembered()
    {
        auto *box = child<QCheckBox>(com, "chk_fast_replies");
        QCOMPARE(box->text(), QString("Fast replies"));
        QVERIFY(!box->toolTip().isEmpty());
        QVERIFY(!box->isChecked());
        QVERIFY(!link().fast_replies);
        // A real click, because only a click is saved. It aims 4 pixels from the left edge, where
        // the tick box is: a check box reacts on its box and label only, and the middle of a wide
        // one can lie beyond them.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
        QVERIFY(link().fast_replies);

        // Plays a restart within the test. The old window and its box are gone afterwards, so box
        // must be fetched again before it is used.
        cleanup();
        init();
        box = child<QCheckBox>(com, "chk_fast_replies");
        QVERIFY(box->isChecked());
        QVERIFY(link().fast_replies);
        // Saves "off" again. The last part below and the later tests rely on that stored value.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
        QVERIFY(!link().fast_replies);

        QVERIFY(parse_command_line({"relvo", "--fast-replies"}).fast_replies);
        QVERIFY(!parse_command_line({"relvo"}).fast_replies);
        // Ticks the box without saving. After the next restart the stored "off" wins, and the new
        // window also resets the link's flag, which still holds true from here.
        com->set_fast_replies(true);
        QVERIFY(link().fast_replies);
        cleanup();
        init();
        QVERIFY(!child<QCheckBox>(com, "chk_fast_replies")->isChecked());
        QVERIFY(!link().fast_replies);
    }

    void mode_rules()
    {
        auto *bit = child<QComboBox>(com, "cmb_bit");
        auto *parity = child<QComboBox>(com, "cmb_parity");
        QVERIFY(bit->isEnabled() && parity->isEnabled()); // enabled though RTU is shown
        // Set to 7 beforehand so that both rules show: ASCII leaves the 7 alone, RTU puts it back
        // to 8 and locks both boxes.
        bit->setCurrentText("7");
        choose(child<QComboBox>(com, "cmb_mode"), "ASCII");
        QCOMPARE(parity->currentText(), QString("s"));
        QCOMPARE(bit->currentText(), QString("7"));
        QVERIFY(bit->isEnabled() && parity->isEnabled());
        choose(child<QComboBox>(com, "cmb_mode"), "RTU");
        QCOMPARE(bit->currentText(), QString("8"));
        QCOMPARE(parity->currentText(), QString("n"));
        QVERIFY(!bit->isEnabled() && !parity->isEnabled());
    }

    void open_serial_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("baud");
        QTest::addColumn<QString>("bits");
        QTest::addColumn<QString>("parity");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<int>("com_mode");
        QTest::addColumn<QString>("panel3");
        QTest::newRow("COM 3 ASCII") << "COM 3" << "ASCII" << "9600" << "7" << "e" << "9600,e,7,1" << 0 << "ASCII";
        // The settings read baud, parity, data bits, stop bits. Even parity is chosen here but "n"
        // is expected. The data bits are 8 already, so it is the parity that shows the forcing.
        QTest::newRow("COM 12 RTU forces n,8") << "COM 12" << "RTU" << "19200" << "8" << "e" << "19200,n,8,1" << 1
                                               << "RTU";
    }
    void open_serial()
    {
        QFETCH(QString, port);
        QFETCH(QString, mode);
        QFETCH(QString, baud);
        QFETCH(QString, bits);
        QFETCH(QString, parity);
        QFETCH(QString, settings);
        QFETCH(int, com_mode);
        QFETCH(QString, panel3);
        PtyPair pty;
        QVERIFY2(pty.start(), qPrintable(pty.error()));
        // Skips "COM ": "COM 12" gives 12. The variable RELVO_COM12 then points that port at the
        // pseudo-terminal, and it must be set before Open looks for the device.
        const int number = port.mid(4).toInt();
        qputenv(qPrintable(QString("RELVO_COM%1").arg(number)), pty.a().toLocal8Bit());

        choose(child<QComboBox>(com, "cmb_porta"), port);
        child<QComboBox>(com, "cmb_mode")->setCurrentText(mode); // chosen without its click rule
        child<QComboBox>(com, "cmb_baud")->setCurrentText(baud);
        child<QComboBox>(com, "cmb_bit")->setCurrentText(bits);
        child<QComboBox>(com, "cmb_parity")->setCurrentText(parity);
        // In the RTU row the parity box still reads "e" at this moment, so the "n" in the port's
        // settings can only come from Open itself.
        QTest::mouseClick(child<QPushButton>(com, "cmd_apri"), Qt::LeftButton);

        QCOMPARE(link().com_mode, com_mode);
        QVERIFY(com->MSComm1().is_open());
        QCOMPARE(com->MSComm1().port_number(), number);
        QCOMPARE(com->MSComm1().settings(), settings);
        QCOMPARE(com->MSComm1().port().portName(), pty.a());
        QVERIFY(!child<QGroupBox>(com, "frm_optCOM")->isEnabled());
        QCOMPARE(child<Lumkey>(com, "led_Connessione")->Value(), true);
        QCOMPARE(mdi->status_panel(1), QString("COM%1").arg(number));
        QCOMPARE(mdi->status_panel(2), QString("Open"));
        QCOMPARE(mdi->status_panel(3), panel3);

        // A second Open is refused, with the reason shown; the port that is
        // open stays the one the status bar names and Close closes.
        choose(child<QComboBox>(com, "cmb_porta"), "COM 7");
        // Port and mode both differ from the open ones, so anything the refused Open took over
        // would show. In the first row COM 3 and ASCII must stay, though the boxes now say COM 7
        // and RTU.
        child<QComboBox>(com, "cmb_mode")->setCurrentText(mode == "RTU" ? "ASCII" : "RTU");
        QTest::mouseClick(child<QPushButton>(com, "cmd_apri"), Qt::LeftButton);
        QVERIFY(!child<QLineEdit>(com, "txt_mess")->text().isEmpty());
        QVERIFY(com->MSComm1().is_open());
        QCOMPARE(com->MSComm1().port_number(), number);
        QCOMPARE(link().com_mode, com_mode);
        QCOMPARE(mdi->status_panel(1), QString("COM%1").arg(number));
        QCOMPARE(mdi->status_panel(3), panel3);

        QTest::mouseClick(child<QPushButton>(com, "cmd_chiudi"), Qt::LeftButton);
        QVERIFY(!com->MSComm1().is_open());
        QCOMPARE(mdi->status_panel(2), QString("Close"));
        // Still the mode the port was opened with, although the mode box has been changed since.
        QCOMPARE(mdi->status_panel(3), panel3);
        QVERIFY(child<QGroupBox>(com, "frm_optCOM")->isEnabled());
        QCOMPARE(child<Lumkey>(com, "led_Connessione")->Value(), false);
    }

    void open_failure_is_shown_in_the_message_field()
    {
        MessageCapture boxes;
        qputenv("RELVO_COM5", "/nonexistent/relvo-tty");
        choose(child<QComboBox>(com, "cmb_porta"), "COM 5");
        QTest::mouseClick(child<QPushButton>(com, "cmd_apri"), Qt::LeftButton);
        QVERIFY(!com->MSComm1().is_open());
        QVERIFY(child<QLineEdit>(com, "txt_mess")->text().contains("/nonexistent/relvo-tty"));
        // "Closed" is the text from the start; a refresh with the port shut writes "Close", as
        // after cmd_chiudi. The old word therefore proves that a failed Open leaves the panel
        // alone.
        QCOMPARE(mdi->status_panel(2), QString("Closed")); // not refreshed
        QCOMPARE(child<Lumkey>(com, "led_Connessione")->Value(), false);
        QVERIFY(boxes.messages.isEmpty());
    }

    void open_tcp()
    {
        QTcpServer server;
        // Port 0 lets the system choose a free port, which is read back below for the port box.
        QVERIFY(server.listen(QHostAddress("127.0.0.1"), 0));
        choose(child<QComboBox>(com, "cmb_porta"), "TCP/IP");
        child<QLineEdit>(com, "txt_IP")->setText("127.0.0.1");
        child<QLineEdit>(com, "txt_port")->setText(QString::number(server.serverPort()));
        QTest::mouseClick(child<QPushButton>(com, "cmd_apri"), Qt::LeftButton);
        QCOMPARE(link().com_mode, 2);
        QCOMPARE(mdi->status_panel(2), QString("Close"));
        QCOMPARE(mdi->status_panel(3), QString("RTU"));
        // Client and server share this thread, so the connection can only come up while events are
        // processed. The retrying checks do that.
        QTRY_VERIFY(com->Winsock1().is_connected());
        QTRY_COMPARE(child<Lumkey>(com, "led_Connessione")->Value(), true);
        QVERIFY(!child<QGroupBox>(com, "frm_optTCP")->isEnabled());

        // The server goes away: the reason is shown and the LED goes out.
        QTRY_VERIFY(server.hasPendingConnections());
        delete server.nextPendingConnection();
        QTRY_COMPARE(child<Lumkey>(com, "led_Connessione")->Value(), false);
        QVERIFY(!child<QLineEdit>(com, "txt_mess")->text().isEmpty());

        QTest::mouseClick(child<QPushButton>(com, "cmd_chiudi"), Qt::LeftButton);
        QVERIFY(child<QGroupBox>(com, "frm_optTCP")->isEnabled());
    }

    void tcp_connection_refused_is_shown()
    {
        QTcpServer server; // take a port, then free it: nobody listens there
        QVERIFY(server.listen(QHostAddress("127.0.0.1"), 0));
        const quint16 port = server.serverPort();
        server.close();
        choose(child<QComboBox>(com, "cmb_porta"), "TCP/IP");
        child<QLineEdit>(com, "txt_IP")->setText("127.0.0.1");
        child<QLineEdit>(com, "txt_port")->setText(QString::number(port));
        QTest::mouseClick(child<QPushButton>(com, "cmd_apri"), Qt::LeftButton);
        // The refusal comes from the network after the click, so it is waited for.
        QTRY_VERIFY(!child<QLineEdit>(com, "txt_mess")->text().isEmpty());
        QCOMPARE(child<Lumkey>(com, "led_Connessione")->Value(), false);
    }

    void bad_tcp_port_box_is_refused()
    {
        choose(child<QComboBox>(com, "cmb_porta"), "TCP/IP");
        child<QLineEdit>(com, "txt_port")->setText("abc");
        QTest::mouseClick(child<QPushButton>(com, "cmd_apri"), Qt::LeftButton);
        // The box is checked within the click, so the message is there at once, and it quotes the
        // text that was typed.
        QVERIFY(child<QLineEdit>(com, "txt_mess")->text().contains("abc"));
        QVERIFY(!com->Winsock1().is_connected());
    }

    void no_close_while_polling()
    {
        PtyPair pty;
        QVERIFY2(pty.start(), qPrintable(pty.error()));
        qputenv("RELVO_COM1", pty.a().toLocal8Bit());
        QTest::mouseClick(child<QPushButton>(com, "cmd_apri"), Qt::LeftButton);
        QVERIFY(com->MSComm1().is_open());

        // The flag alone stands for a running loop; no page is open. While it is 0, both the Close
        // button and closing the main window must be refused.
        link().stop_flag = 0; // a page polls
        QTest::mouseClick(child<QPushButton>(com, "cmd_chiudi"), Qt::LeftButton);
        QVERIFY(com->MSComm1().is_open());
        QVERIFY(!mdi->close());
        QVERIFY(mdi->isVisible());

        link().stop_flag = 1; // Stop
        // Closing the main window also closes the port. It does not destroy the window: com is
        // still read below, and cleanup() deletes mdi.
        QVERIFY(mdi->close());
        QVERIFY(!com->MSComm1().is_open());
    }

    // Input that arrives while an exchange waits is held back, then delivered.
    void user_input_waits_for_the_transaction()
    {
        PtyPair pty;
        QVERIFY2(pty.start(), qPrintable(pty.error()));
        qputenv("RELVO_COM1", pty.a().toLocal8Bit());
        QTest::mouseClick(child<QPushButton>(com, "cmd_apri"), Qt::LeftButton);
        QVERIFY(com->MSComm1().is_open());

        auto *button = child<QPushButton>(com, "cmd_chiudi");
        // The click below is given to the native window by position, so that window must be on
        // screen first.
        QVERIFY(QTest::qWaitForWindowExposed(mdi));
        bool clicked_during_wait = false;
        int clicks = 0;
        connect(button, &QPushButton::clicked, this, [&] {
            ++clicks;
            clicked_during_wait = link().in_transaction();
        });
        QWindow *window = mdi->windowHandle();
        const QPointF at = button->mapTo(mdi, button->rect().center());
        // Fires inside do_transaction(), whose wait of about a second keeps processing timers. The
        // events go in where the platform delivers its own input, queued, so the wait can hold
        // them back. QTest::mouseClick() would send them straight to the widget and bypass that.
        QTimer::singleShot(100, this, [&] {
            const QPointF global = mdi->mapToGlobal(at);
            QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
                window, at, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress);
            // The first button argument is what is still held down, the second what changed:
            // nothing is held after the release.
            QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
                window, at, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease);
        });
        MessageCapture boxes;
        link().com_mode = Link::mode_rtu;
        windows_form().buff_tx[0] = 1;
        windows_form().buff_tx[1] = 4;
        // Must match the two bytes filled in above. Their content does not matter, as the other
        // end of the pseudo-terminal stays silent.
        windows_form().n_tx = 2;
        windows_form().do_transaction(); // nobody answers: a one-second wait
        QCOMPARE(child<QLineEdit>(com, "txt_mess")->text(), QString("Timeout"));
        // Read before the event loop runs again, so a click let through during the wait would be
        // counted here. The next check runs the loop, and the held click arrives exactly then.
        QCOMPARE(clicks, 0);
        QTRY_COMPARE(clicks, 1);
        QVERIFY(!clicked_during_wait);
    }
};

// The class with Q_OBJECT lives in a .cpp file, so the moc output has to be included after it;
// without that the test would not link.
QTEST_MAIN(TstShell)
#include "tst_shell.moc"
