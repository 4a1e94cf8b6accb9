// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal against relvo-sim: the requests its boxes compose, the boxes
// it refuses, Start with its timing and heartbeat, the command buttons and
// the stability window that Control opens.

#include "link/link.h"
#include "shell/frm_MDI.h"
#include "shell/frm_comunica.h"
#include "widgets/loop_guard.h"
#include "widgets/window_host.h"
#include "support/bus_fixture.h"
#include "support/fake_slave.h"
#include "support/message_capture.h"
#include "support/widgets.h"
#include "tools/controllo.h"
#include "tools/frm_dialoga.h"
#include "tools_support.h"

#include <lumkey/lumkey.h>

#include <QGroupBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

using namespace relvo;
using namespace relvo::test;

// Drives the terminal window through its boxes and buttons and compares the frames that reach the
// simulator with expected bytes. One simulator and main window serve the whole run, while init and
// cleanup give each test, and each row of test data, a freshly opened terminal. Tests fill boxes
// by name, click, then look at bus.frames, the captured messages, Text1, the Led_com lamp and the
// link's stop_flag. The lamp and the flag outlive the terminal, so tests record or set them before
// relying on them. Start blocks inside click() until its repetition ends, so anything done during
// it is hooked to a request through on_request.
class TstFrmDialoga : public QObject {
    Q_OBJECT
    BusFixture bus;
    // Turns null by itself when the window is deleted, which is what cleanup and the closing test
    // wait for.
    QPointer<frm_dialoga> terminal;

    // The lamp belongs to the main window's comunica, not to the terminal, so its state carries
    // over from one test to the next.
    Lumkey *led_com() const { return child<Lumkey>(bus.mdi()->comunica(), "Led_com"); }
    // The action receives the running number of the request, which lets a test act at a chosen
    // pass of a repetition.
    void on_request(const std::function<void(int)> &action) { test::on_request(terminal, action); }

private slots:
    void initTestCase()
    {
        // 1: a 557 (writable outputs at 40015...), 9: a module that never answers.
        QVERIFY2(bus.start({"--module", "557@1", "--module", "531@9", "--fault", "9:silent"}), qPrintable(bus.error()));
    }
    void init()
    {
        // Opened through the menu entry, so the terminal gets the main window as its host, as it
        // would for a user.
        terminal = bus.open<frm_dialoga>("mnu_dialoga");
        QVERIFY(terminal);
        // Cleared after opening, so that the tests can count their own frames from zero.
        bus.clear();
    }
    void cleanup()
    {
        // One is the value the tests expect when no repetition runs; setting it here gives the
        // next test that state even if this one failed halfway.
        link().stop_flag = 1;
        // close_during_start_stops_then_closes may already have closed the window, leaving the
        // pointer null.
        if (terminal)
            close_window(terminal); // the next test finds the initial boxes
        // Deletion needs the event loop, which QTRY_VERIFY keeps turning while it waits.
        QTRY_VERIFY(!terminal);
    }

    void opens_with_its_initial_boxes()
    {
        QCOMPARE(terminal->windowTitle(), QString("Terminal"));
        QCOMPARE(terminal->objectName(), QString("frm_dialoga"));
        // Each entry is a control name and its expected text; nothing after the equals sign means
        // an empty text, as for CNT in box 6. Boxes 7 to 38 are the 32 data bytes, and box 39 is
        // the separate address for Sync, Zero and Span.
        const QStringList wrong = mismatches(
            terminal, "txt_comando_0=1; txt_comando_1=4; txt_comando_2=0; txt_comando_3=1; txt_comando_4=0; "
                      "txt_comando_5=1; txt_comando_6=; txt_comando_7=0; txt_comando_22=0; txt_comando_23=0; "
                      "txt_comando_38=0; txt_comando_39=1; lbl_comando_0=ADD; lbl_comando_1=FUN; "
                      "lbl_comando_2=ST H; lbl_comando_3=ST L; lbl_comando_4=N° H; lbl_comando_5=N° L; "
                      "lbl_comando_6=CNT; lbl_comando_39=ADD; lbl_data_0=DATA; lbl_data_1=DATA; lbl_row_1=1; "
                      "lbl_row_9=9; lbl_row_16=16; cmd_Invia=Send; cmd_start=Start; cmd_stop=Stop; Text1=; "
                      "Command1=Sync; Command2=Zero; Command3=Span; Command4=Control; Frame1=");
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
        // Every control lies in the one frame without caption.
        for (int i = 0; i < frm_dialoga::box_count; ++i)
            QVERIFY(terminal->Frame1->isAncestorOf(child<QLineEdit>(terminal, QString("txt_comando_%1").arg(i))));
        for (const char *name : {"cmd_Invia", "cmd_start", "cmd_stop", "Command1", "Command4"})
            QVERIFY(terminal->Frame1->isAncestorOf(child<QPushButton>(terminal, name)));
        QVERIFY(terminal->Frame1->isAncestorOf(terminal->Text1));
    }

    void send_data()
    {
        // The boxes column changes only the named boxes and leaves the others at their initial
        // contents. The request column is in hex, without the checksum and with a space after each
        // byte.
        QTest::addColumn<QString>("boxes");
        QTest::addColumn<QString>("request");
        // Boxes 0 to 5 go out in order, one byte each: 1, 4, 0, 1, 0, 1. CNT is empty here and is
        // not refused, because function 4 does not use it.
        QTest::newRow("initial boxes") << "" << "01 04 00 01 00 01 ";
        QTest::newRow("FUN 3 sends six bytes whatever CNT and DATA hold")
            << "txt_comando_1=3; txt_comando_6=4; txt_comando_7=9; txt_comando_8=9" << "01 03 00 01 00 01 ";
        // After the six leading bytes come CNT and then that many data boxes: 04, then 0, 100, 1,
        // 244 as 00 64 01 F4, which are the two registers 100 and 500.
        QTest::newRow("FUN 16 with CNT 4")
            << "txt_comando_1=16; txt_comando_3=14; txt_comando_5=2; txt_comando_6=4; txt_comando_7=0; "
               "txt_comando_8=100; txt_comando_9=1; txt_comando_10=244"
            << "01 10 00 0E 00 02 04 00 64 01 F4 ";
        // The number is read as 16 and sent as 10 hex, but the count and data are left out: the
        // longer form depends on the exact text of the box, not on its value.
        QTest::newRow("FUN \" 16\" is not function 16") << "txt_comando_1= 16; txt_comando_6=4" << "01 10 00 01 00 01 ";
        QTest::newRow("FUN \"016\" is not function 16") << "txt_comando_1=016; txt_comando_6=4" << "01 10 00 01 00 01 ";
        // The low eight bits of a negative number are sent: -256 gives 00 and -1 gives FF.
        QTest::newRow("N° H -256 and N° L -1") << "txt_comando_4=-256; txt_comando_5=-1" << "01 04 00 01 00 FF ";
        // The count byte is still sent when it is zero, with no data after it.
        QTest::newRow("CNT 0 with FUN 15") << "txt_comando_1=15; txt_comando_6=0" << "01 0F 00 01 00 01 00 ";
        // Marks the first and last box of each half of the grid: box 7 is 1, box 22 is 2, box 23
        // is 3 and box 38 is 4. With 14 zeros between 7 and 22 and 14 more between 23 and 38, that
        // makes 32 bytes, so a grid read in another order would show.
        QTest::newRow("CNT 32 takes the whole grid in index order")
            << "txt_comando_1=15; txt_comando_5=255; txt_comando_6=32; txt_comando_7=1; txt_comando_22=2; "
               "txt_comando_23=3; txt_comando_38=4"
            << "01 0F 00 01 00 FF 20 01 " + QString("00 ").repeated(14) + "02 03 " + QString("00 ").repeated(14)
                   + "04 ";
    }
    void send()
    {
        QFETCH(QString, boxes);
        QFETCH(QString, request);
        MessageCapture replies; // the module may refuse what the terminal lets through
        set_texts(terminal, boxes);
        terminal->cmd_Invia->click();
        // One click must give exactly one request, whatever the module answers.
        QCOMPARE(bus.frames.size(), 1);
        QCOMPARE(crc_free(bus.frames[0]), request);
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("boxes");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("message");
        // Shared middle of the messages for byte boxes; a row puts the box's name before it and
        // the rejected text, or the note that the box is empty, after it.
        const QString byte = "must be a whole number from 0 to 255";
        QTest::newRow("ADD above 255") << "txt_comando_0=256" << "cmd_Invia" << "ADD " + byte + ", not \"256\"";
        QTest::newRow("FUN not a number") << "txt_comando_1=abc" << "cmd_Invia" << "FUN " + byte + ", not \"abc\"";
        QTest::newRow("ST H not whole") << "txt_comando_2=1.5" << "cmd_Invia" << "ST H " + byte + ", not \"1.5\"";
        QTest::newRow("ST L empty") << "txt_comando_3=" << "cmd_Invia" << "ST L " + byte + ": the box is empty";
        // The two N° boxes accept values down to -256, unlike the other bytes, so -257 is the
        // first value refused.
        QTest::newRow("N° L below -256") << "txt_comando_5=-257" << "cmd_Invia"
                                         << "N° L must be a whole number from -256 to 255, not \"-257\"";
        QTest::newRow("N° H above 255") << "txt_comando_4=256" << "cmd_Invia"
                                        << "N° H must be a whole number from -256 to 255, not \"256\"";
        // FUN has to be 16 or 15 here, since CNT is not checked for the short requests.
        QTest::newRow("CNT above 32") << "txt_comando_1=16; txt_comando_6=33" << "cmd_Invia"
                                      << "CNT must be a whole number from 0 to 32, not \"33\"";
        QTest::newRow("CNT empty with FUN 15") << "txt_comando_1=15" << "cmd_Invia"
                                               << "CNT must be a whole number from 0 to 32: the box is empty";
        QTest::newRow("a data byte above 255") << "txt_comando_1=16; txt_comando_6=2; txt_comando_8=300" << "cmd_Invia"
                                               << "DATA 1, second byte " + byte + ", not \"300\"";
        // Data boxes are named by row and byte: box 23 is 16 places after box 7, and with two
        // bytes to a row that is the first byte of row 9. CNT must be 17 for the check to reach
        // it, as boxes 7 to 23 are 17 boxes.
        QTest::newRow("a data byte of row 9") << "txt_comando_1=15; txt_comando_6=17; txt_comando_23=x"
                                              << "cmd_Invia" << "DATA 9, first byte " + byte + ", not \"x\"";
        // Start applies the same checks as Send before its first pass.
        QTest::newRow("Start") << "txt_comando_0=-1" << "cmd_start" << "ADD " + byte + ", not \"-1\"";
        QTest::newRow("Sync to an address that is no byte")
            << "txt_comando_39=x" << "Command1" << "ADD of Sync, Zero and Span " + byte + ", not \"x\"";
        QTest::newRow("Span to an empty address")
            << "txt_comando_39=" << "Command3" << "ADD of Sync, Zero and Span " + byte + ": the box is empty";
    }
    void refusals()
    {
        QFETCH(QString, boxes);
        QFETCH(QString, button);
        QFETCH(QString, message);
        MessageCapture shown;
        set_texts(terminal, boxes);
        // Recorded rather than assumed, because earlier tests may have left the lamp on or off.
        const bool led = led_com()->Value();
        child<QPushButton>(terminal, button)->click();
        // One message and no more: the check names a single box.
        QCOMPARE(shown.texts(), QStringList{message});
        QCOMPARE(bus.frames, QStringList{});
        // A refused Start must not leave the link marked as repeating; the time in Text1 and the
        // lamp stay untouched as well.
        QCOMPARE(link().stop_flag, 1);
        QCOMPARE(terminal->Text1->text(), QString());
        QCOMPARE(led_com()->Value(), led);
    }

    void commands_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("request");
        // The three buttons write to register address 0 with function 6 and differ in the value
        // alone: 0A, 14 and 1E hex are 10, 20 and 30.
        QTest::newRow("Sync") << "Command1" << "01 06 00 00 00 0A ";
        QTest::newRow("Zero") << "Command2" << "01 06 00 00 00 14 ";
        QTest::newRow("Span") << "Command3" << "01 06 00 00 00 1E ";
    }
    void commands()
    {
        QFETCH(QString, button);
        QFETCH(QString, request);
        MessageCapture shown;
        // Box 0 holds the address of the silent module, so a command that used it would show both
        // in the frame and in a message or timeout.
        set_texts(terminal, "txt_comando_0=9; txt_comando_39=1"); // box 39 is the module, not box 0
        child<QPushButton>(terminal, button)->click();
        QCOMPARE(bus.frames.size(), 1);
        QCOMPARE(crc_free(bus.frames[0]), request);
        QCOMPARE(shown.texts(), QStringList{});
    }

    void start_against_a_silent_module_ends_after_one_exchange()
    {
        MessageCapture shown;
        set_texts(terminal, "txt_comando_0=9");
        // A known starting state, so that a single inversion must leave the lamp on.
        led_com()->setValue(false);
        terminal->cmd_start->click(); // returns when the repetition is over
        QCOMPARE(bus.frames.size(), 1);
        QCOMPARE(crc_free(bus.frames[0]), QString("09 04 00 01 00 01 "));
        QCOMPARE(bus.txt_mess(), QString("Timeout"));
        QCOMPARE(shown.texts(), QStringList{});
        QCOMPARE(link().stop_flag, 1);
        QVERIFY(led_com()->Value()); // left off by the link, inverted once
        // Text1 must hold a number grouped in thousands with any single non-digit as separator,
        // whatever the locale: 987 and 1,234 match, 1234 does not.
        QVERIFY2(QRegularExpression("^\\d{1,3}([^\\d]\\d{3})*$").match(terminal->Text1->text()).hasMatch(),
                 qPrintable(terminal->Text1->text()));
    }

    void start_repeats_until_stop_and_a_second_start_runs_inside_it()
    {
        MessageCapture shown;
        QSignalSpy starts(terminal->cmd_start, &QPushButton::clicked);
        // The outer click() does not return until the repetition ends, so the second Start and the
        // Stop have to come from inside it. The one Stop must end both runs, or the test would
        // never get past that click.
        on_request([this](int n) {
            // Clicks are taken between the passes, as a user's would be.
            if (n == 2)
                user_click(terminal->cmd_start);
            if (n == 5)
                user_click(terminal->cmd_stop);
        });
        terminal->cmd_start->click();
        QCOMPARE(starts.count(), 2);
        // At least five, not exactly: the Stop is requested at the fifth request, and further
        // passes may go out before the click is taken.
        QVERIFY2(bus.frames.size() >= 5, qPrintable(bus.frames.join(" | ")));
        for (const QString &f : std::as_const(bus.frames))
            QCOMPARE(crc_free(f), QString("01 04 00 01 00 01 "));
        QCOMPARE(shown.texts(), QStringList{});
        QCOMPARE(link().stop_flag, 1);
        QVERIFY(!terminal->Text1->text().isEmpty());
    }

    void close_during_start_stops_then_closes()
    {
        on_request([this](int n) {
            // The zero timer puts the close off until the event loop runs again, so that it does
            // not happen inside the request itself.
            if (n == 2)
                QTimer::singleShot(0, terminal, [this] { close_window(terminal); });
        });
        terminal->cmd_start->click();
        QCOMPARE(bus.frames.size(), 2); // the pass under way was finished
        QCOMPARE(link().stop_flag, 1);
        QTRY_VERIFY(!terminal);
    }

    void control_shows_one_stability_window()
    {
        terminal->Command4->click();
        // Searches anew at each call, so that the tests see windows added or deleted since.
        const auto windows = [this] { return bus.mdi()->findChildren<controllo *>("controllo"); };
        QCOMPARE(windows().size(), 1);
        QPointer<controllo> first = windows().first();
        QCOMPARE(first->windowTitle(), QString("Form1"));
        QVERIFY(first->isVisible());
        // A widget shown in the MDI area has its subwindow as parent; that frame is what gets
        // minimised below.
        auto *frame = qobject_cast<QMdiSubWindow *>(first->parentWidget());
        QVERIFY(frame);
        QVERIFY(bus.mdi()->mdi()->subWindowList().contains(frame));
        QCOMPARE(window_host(first), static_cast<WindowHost *>(bus.mdi()));

        // A mark that tells the same window from a new one, whose Text2 would hold 100.
        first->Text2->setText("7");
        frame->showMinimized();
        terminal->Command4->click();
        QCOMPARE(windows().size(), 1);
        QCOMPARE(windows().first(), first.data());
        QVERIFY(!frame->isMinimized());
        QCOMPARE(first->Text2->text(), QString("7"));

        // Closed, it comes back with its initial contents.
        close_window(first);
        QTRY_VERIFY(!first);
        terminal->Command4->click();
        QCOMPARE(windows().size(), 1);
        QCOMPARE(windows().first()->Text2->text(), QString("100"));
        // The window hangs on the main window, not on the terminal, so cleanup would leave it open
        // for later tests.
        close_window(windows().first());
    }

    // A terminal with no main window above it shows the stability window on its own.
    void a_terminal_alone_shows_the_stability_window_on_its_own()
    {
        // Built directly instead of through the menu, so it has no host; it lives beside the
        // terminal that init opened.
        frm_dialoga alone;
        QVERIFY(!window_host(&alone));
        alone.Command4->click();
        QPointer<controllo> stability;
        // Without a host the window is no child of the main window and has to be looked for among
        // the application's top-level widgets.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *c = qobject_cast<controllo *>(w))
                stability = c;
        QVERIFY(stability);
        QVERIFY(stability->isVisible());
        QVERIFY(!window_host(stability));
        stability->close();
        QTRY_VERIFY(!stability); // deleted when closed
    }
};

QTEST_MAIN(TstFrmDialoga)
#include "tst_frm_dialoga.moc"
