// SPDX-License-Identifier: GPL-3.0-or-later
// The stability and counter test window against relvo-sim: the rows and
// their tolerance, Stop and Clear, failed exchanges, the counter log, Pulse
// Out counted by a 587 whose input is wired to the pulsed coil, the halves
// kept apart, and the boxes it refuses.

#include "link/link.h"
#include "shell/frm_MDI.h"
#include "shell/frm_comunica.h"
#include "widgets/loop_guard.h"
#include "support/bus_fixture.h"
#include "support/fake_slave.h"
#include "support/message_capture.h"
#include "support/stability_bus.h"
#include "support/widgets.h"
#include "tools/controllo.h"
#include "tools/frm_dialoga.h"
#include "tools_support.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

using namespace relvo;
using namespace relvo::test;

namespace {

// The request of a stability row to module 1, without its CRC.
QString row_request(int reg)
{
    // The register becomes two upper-case hex digits: 14 gives "01 04 00 0E 00 08 ", a request for
    // 8 registers from number 14. Number 14 is the simulator's 40015.
    return QString("01 04 00 %1 00 08 ").arg(reg, 2, 16, QChar('0')).toUpper();
}

QStringList items(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

} // namespace

// Each test fills boxes, presses a button and then compares the frames on the bus with what the
// window shows. A click on Command1 runs the whole stability loop and returns only when it has
// ended, so whatever is to stop or disturb the loop must be set up with on_request before the
// click. The counter half works from Timer1 instead, and tests either let it tick or call
// Timer1_Timer() themselves.
class TstControllo : public QObject {
    Q_OBJECT
    BusFixture bus;
    // Becomes null when the window is destroyed, which is what cleanup() waits for.
    QPointer<controllo> window;

    // The action gets the running number of the request, counted from 1 and not restarted at each
    // pass. The test:: prefix is needed because this member hides the free function of the same
    // name.
    void on_request(const std::function<void(int)> &action) { test::on_request(window, action); }
    // The counter half reading the 587, with a timer that does not tick
    // during the test: readings are made by calling the tick.
    void counter_started_by_hand()
    {
        // 600000 ms is ten minutes. Starting also puts the heading line in List1, so the first
        // reading is item 1.
        set_texts(window, "Indirizzo=87; Text1=600000");
        window->Command4->click();
        QVERIFY(window->Timer1->isActive());
    }
    QColor text2_colour() const { return window->Text2->palette().color(QPalette::Base); }

private slots:
    // One simulator serves all the tests, so the state of its modules, such as the 587's counter,
    // carries over from one test to the next.
    void initTestCase() { QVERIFY2(bus.start(stability_bus_args), qPrintable(bus.error())); }
    void init()
    {
        // The window has no menu item used here: Command4 of the terminal opens it, and it is then
        // found by its object name. Clearing the bus last makes frame 0 the first request of the
        // test itself.
        auto *terminal = bus.open<frm_dialoga>("mnu_dialoga");
        QVERIFY(terminal);
        terminal->Command4->click();
        window = bus.mdi()->findChild<controllo *>("controllo");
        QVERIFY(window);
        bus.clear();
    }
    void cleanup()
    {
        link().stop_flag = 1;
        if (window) {
            // The timer is stopped before closing so that no tick starts a reading while the
            // window is on its way out.
            window->Timer1->stop();
            close_window(window); // the next test finds the initial contents
        }
        // Waits in the event loop until the window is really gone; otherwise the findChild() of
        // the next init() could return the old one with its changed boxes.
        QTRY_VERIFY(!window);
    }

    void opens_with_its_initial_contents()
    {
        QCOMPARE(window->windowTitle(), QString("Form1"));
        // The differences are gathered in a list, so one failure names every control that is
        // wrong. "Text1" in cont and freq is the text they hold until a reading replaces it.
        const QStringList wrong = mismatches(
            window, "Label1=Address; Indirizzo=1; Frame2=Controllo Stabilità; lbl_registro=Registro; "
                    "lbl_riferimento=Riferimento; lbl_tolleranza=Tolleranza; lbl_valore=Valore; lbl_errori=Errori; "
                    "txt_reg_0=14; txt_reg_1=15; txt_reg_7=21; txt_rif_0=2500; txt_rif_1=7690; txt_rif_7=7690; "
                    "txt_toll_0=5; txt_toll_7=5; txt_val_0=; txt_val_7=; Command1=Start; Command2=Stop; "
                    "Command3=Clear; txt_ciclo=; Frame1=Ingresso Contatore; lbl_canale=CH.; txt_canale=0; "
                    "lbl_timer=Timer; Text1=5000; lbl_cont=Count; cont=Text1; lbl_freq=Freq; freq=Text1; "
                    "Text2=100; Text3=0; Command4=Start; Command5=Stop; Command6=Pulse Out");
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
        for (int i = 0; i < controllo::rows; ++i) {
            QVERIFY(window->Frame2->isAncestorOf(window->lst_err[i]));
            QCOMPARE(window->lst_err[i]->count(), 0);
        }
        QVERIFY(window->Frame2->isAncestorOf(window->txt_ciclo));
        for (QWidget *w : {static_cast<QWidget *>(window->List1), static_cast<QWidget *>(window->Text2),
                           static_cast<QWidget *>(window->Command6)})
            QVERIFY(window->Frame1->isAncestorOf(w));
        QCOMPARE(window->List1->count(), 0);
        QCOMPARE(window->Timer1->objectName(), QString("Timer1"));
        QCOMPARE(window->Timer1->interval(), 5000);
        QVERIFY(!window->Timer1->isActive());
    }

    // Row 0 (reference 2500, tolerance 5) reads the register of each case.
    void tolerance_data()
    {
        // The limits belong to the tolerance: 2495 and 2505 are exactly 5 away from 2500 and are
        // not listed, while 2494 and 2506 are 6 away and are. The last case must be read as
        // signed, since the same 16 bits unsigned would show 63036.
        QTest::addColumn<QString>("reg");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("listed");
        QTest::newRow("2494") << "14" << "2494" << true;
        QTest::newRow("2495") << "15" << "2495" << false;
        QTest::newRow("2500") << "16" << "2500" << false;
        QTest::newRow("2505") << "17" << "2505" << false;
        QTest::newRow("2506") << "18" << "2506" << true;
        QTest::newRow("-2500, a signed register") << "19" << "-2500" << true;
    }
    void tolerance()
    {
        QFETCH(QString, reg);
        QFETCH(QString, value);
        QFETCH(bool, listed);
        MessageCapture shown;
        window->txt_reg[0]->setText(reg);
        // Stop arrives with the first request, yet the pass under way is finished, so the click
        // below returns after exactly one pass.
        on_request([this](int n) {
            if (n == 1)
                window->Command2_Click(); // one pass
        });
        window->Command1->click();
        QCOMPARE(crc_free(bus.frames.value(0)), row_request(reg.toInt()));
        QCOMPARE(window->txt_val[0]->text(), value);
        QCOMPARE(items(window->lst_err[0]), listed ? QStringList{value} : QStringList{});
        QCOMPARE(shown.texts(), QStringList{});
    }

    void stop_during_a_pass_finishes_its_rows_and_clear_keeps_the_values()
    {
        MessageCapture shown;
        // Rows after the first open with reference 7690, which would put every reading of this bus
        // out of tolerance. With 2500 everywhere, rows 0 to 5 meet the values on both sides of the
        // limits.
        for (int i = 0; i < controllo::rows; ++i)
            window->txt_rif[i]->setText("2500");
        on_request([this](int n) {
            // The number runs on over both passes, so the remainder picks the third request of
            // each one. The slot is called directly to make Stop land at that very request.
            if (n % controllo::rows == 3)
                window->Command2_Click(); // Stop lands inside the pass
        });
        for (int pass = 0; pass < 2; ++pass)
            window->Command1->click();
        // Two full passes show that the rows after the Stop were still read, and that a second
        // Start works after a Stop.
        QCOMPARE(bus.frames.size(), 2 * controllo::rows);
        for (int i = 0; i < controllo::rows; ++i)
            QCOMPARE(crc_free(bus.frames[i]), row_request(14 + i));
        const QStringList values = {"2494", "2495", "2500", "2505", "2506", "-2500"};
        for (int i = 0; i < values.size(); ++i)
            QCOMPARE(window->txt_val[i]->text(), values[i]);
        // Every reading out of tolerance, in order, pass after pass.
        QCOMPARE(items(window->lst_err[0]), (QStringList{"2494", "2494"}));
        QCOMPARE(items(window->lst_err[1]), QStringList{});
        QCOMPARE(items(window->lst_err[4]), (QStringList{"2506", "2506"}));
        QCOMPARE(items(window->lst_err[5]), (QStringList{"-2500", "-2500"}));
        // The cycle time varies from run to run, so only its form is checked: digits with any
        // decimal or grouping sign a locale may use.
        QVERIFY(QRegularExpression("^\\d[\\d.,' ]*$").match(window->txt_ciclo->text()).hasMatch());
        QCOMPARE(window->Text1->text(), QString("5000")); // the counter's interval is left alone
        QCOMPARE(shown.texts(), QStringList{});

        // Clear empties the error lists only; the last value read stays in its box.
        window->Command3->click();
        for (int i = 0; i < controllo::rows; ++i)
            QCOMPARE(window->lst_err[i]->count(), 0);
        QCOMPARE(window->txt_val[0]->text(), QString("2494"));
    }

    void failed_exchanges_show_nothing_and_end_the_test()
    {
        MessageCapture shown;
        set_texts(window, "Indirizzo=8");
        // A marker text, so that a failed reading that emptied the box would be noticed as well as
        // one that wrote to it.
        for (int i = 0; i < controllo::rows; ++i)
            window->txt_val[i]->setText("old");
        // Nothing presses Stop here. Module 8 answers with exceptions, and it is the failure
        // itself that sets stop_flag and lets this click return.
        window->Command1->click();
        QCOMPARE(bus.frames.size(), controllo::rows); // the pass under way was finished
        QCOMPARE(link().stop_flag, 1);
        QVERIFY(!shown.texts().isEmpty());
        for (int i = 0; i < controllo::rows; ++i) {
            QCOMPARE(window->txt_val[i]->text(), QString("old"));
            QCOMPARE(window->lst_err[i]->count(), 0);
        }
    }

    void stability_refusals_data()
    {
        // Messages count rows from 1 while box names count from 0, so txt_reg_3 is row 4. The
        // tolerance reaches 65535 because that is the distance between the two ends of the
        // reference range, -32768 and 32767. An empty box has a wording of its own.
        QTest::addColumn<QString>("boxes");
        QTest::addColumn<QString>("message");
        QTest::newRow("address") << "Indirizzo=x" << "Address must be a whole number from 0 to 255, not \"x\"";
        QTest::newRow("register above 255")
            << "txt_reg_3=256" << "Registro of row 4 must be a whole number from 0 to 255, not \"256\"";
        QTest::newRow("reference not a number")
            << "txt_rif_0=abc" << "Riferimento of row 1 must be a number from -32768 to 32767, not \"abc\"";
        QTest::newRow("negative tolerance")
            << "txt_toll_7=-1" << "Tolleranza of row 8 must be a number from 0 to 65535, not \"-1\"";
        QTest::newRow("empty tolerance")
            << "txt_toll_2=" << "Tolleranza of row 3 must be a number from 0 to 65535: the box is empty";
    }
    void stability_refusals()
    {
        QFETCH(QString, boxes);
        QFETCH(QString, message);
        MessageCapture shown;
        set_texts(window, boxes);
        window->Command1->click();
        QCOMPARE(shown.texts(), QStringList{message});
        // No frame at all, even when the bad box is in row 8: all rows are checked before the
        // first one is sent.
        QCOMPARE(bus.frames, QStringList{});
        QCOMPARE(link().stop_flag, 1);
        QCOMPARE(window->txt_val[0]->text(), QString());
    }

    void a_box_spoiled_while_the_test_runs_ends_it()
    {
        MessageCapture shown;
        // Row 6 is spoiled at the second request, before its own turn, but the pass still sends
        // every row. The boxes are thus read at the start of a pass, and the "x" is refused when
        // the next pass begins.
        on_request([this](int n) {
            if (n == 2)
                window->txt_reg[5]->setText("x");
        });
        window->Command1->click();
        QCOMPARE(bus.frames.size(), controllo::rows);
        QCOMPARE(shown.texts(), QStringList{"Registro of row 6 must be a whole number from 0 to 255, not \"x\""});
        QCOMPARE(link().stop_flag, 1);
    }

    void counter_timer_logs_count_rate_and_time()
    {
        MessageCapture shown;
        set_texts(window, "Indirizzo=87; Text1=150");
        window->Command4->click();
        QCOMPARE(window->Timer1->interval(), 150);
        // Waits for the heading and three readings; the macro runs the event loop meanwhile, which
        // is what lets Timer1 tick.
        QTRY_VERIFY(window->List1->count() >= 4);
        window->Command5->click();
        QVERIFY(!window->Timer1->isActive());
        const QStringList log = items(window->List1);
        QCOMPARE(log[0], QString("cont  freq  tempo"));
        QCOMPARE(log[1], QString("0")); // the first reading has no interval: no rate
        // Count, rate and seconds are parted by two blanks. The time has three decimals, with a
        // point or a comma depending on the locale.
        for (const QString &line : log.mid(2))
            QVERIFY2(QRegularExpression("^0  0  \\d+[.,]\\d{3}$").match(line).hasMatch(), qPrintable(line));
        QCOMPARE(window->cont->text(), QString("0"));
        QCOMPARE(window->freq->text(), QString("0"));
        // 57 is 87 in hex and 0E is register 14; one register is asked for, where a stability row
        // asks for 8.
        for (const QString &f : std::as_const(bus.frames))
            QCOMPARE(crc_free(f), QString("57 04 00 0E 00 01 "));
        QCOMPARE(shown.texts(), QStringList{});
    }

    void pulse_out_is_counted_and_its_replies_are_dropped()
    {
        MessageCapture shown;
        counter_started_by_hand();
        window->Timer1_Timer(); // empties the counter
        // The heading and the first reading. That reading also starts the interval from which the
        // next rate is worked out.
        QCOMPARE(window->List1->count(), 2);
        QCOMPARE(window->freq->text(), QString());
        bus.clear();

        QColor during;
        bool button_during = true;
        // Fires from the event loop while Command6->click() below is still at work, so it sees the
        // window in the middle of the pulses. The count of 2 checked afterwards proves that its
        // tick logged nothing.
        QTimer::singleShot(0, window, [&] {
            during = text2_colour();
            button_during = window->Command6->isEnabled();
            window->Timer1_Timer(); // a tick while the port is being pulsed skips its turn
        });
        set_texts(window, "Text2=5");
        window->Command6->click(); // returns after the last pulse
        QCOMPARE(during, QColor(255, 0, 0));
        QVERIFY(!button_during);
        QCOMPARE(window->Text3->text(), QString("5"));
        QCOMPARE(text2_colour(), QColor(0, 255, 0));
        QVERIFY(window->Command6->isEnabled());
        QCOMPARE(bus.frames, QStringList{}); // straight to the port, not through the link
        QCOMPARE(window->List1->count(), 2);

        // The five pulses reach input 0 of the 587 over the simulated wire, so this reading must
        // find 5. Reading resets the counter, which is why the next one finds 0.
        window->Timer1_Timer();
        QCOMPARE(shown.texts(), QStringList{}); // no reply of a pulse ended up in the reading
        QCOMPARE(window->List1->count(), 3);
        const QStringList line = window->List1->item(2)->text().split("  ");
        QCOMPARE(line.size(), 3);
        QCOMPARE(line[0], QString("5"));
        QCOMPARE(window->cont->text(), QString("5"));
        // The rate depends on how long the pulses took, so it is compared with the freq box and
        // not with a fixed number.
        QCOMPARE(line[1], window->freq->text());
        window->Timer1_Timer();
        QCOMPARE(window->List1->count(), 4);
        QVERIFY(window->List1->item(3)->text().startsWith("0  0  "));
    }

    void a_tick_that_finds_the_link_busy_skips_its_turn()
    {
        // Both halves share the address box. It goes back to 1 so that the rows match
        // row_request(), and the timer keeps running from the start made with 87.
        counter_started_by_hand();
        set_texts(window, "Indirizzo=1"); // a reading would be 01 04 00 0E 00 01
        // The tick comes in the middle of the first exchange. A reading let through would add a
        // frame ending in 00 01 among the rows, which end in 00 08, and a line in List1. Stop at
        // the second request keeps the test to one pass.
        on_request([this](int n) {
            if (n == 1)
                window->Timer1_Timer();
            if (n == 2)
                window->Command2_Click();
        });
        window->Command1->click();
        QCOMPARE(bus.frames.size(), controllo::rows);
        for (int i = 0; i < controllo::rows; ++i)
            QCOMPARE(crc_free(bus.frames[i]), row_request(14 + i));
        QCOMPARE(items(window->List1), QStringList{"cont  freq  tempo"});
    }

    void a_failed_reading_logs_nothing_and_the_timer_goes_on()
    {
        MessageCapture shown;
        counter_started_by_hand();
        set_texts(window, "Indirizzo=8");
        window->Timer1_Timer();
        // One frame only: a failed reading is not repeated within the same tick.
        QCOMPARE(bus.frames.size(), 1);
        QVERIFY(!shown.texts().isEmpty());
        QCOMPARE(items(window->List1), QStringList{"cont  freq  tempo"});
        QCOMPARE(window->cont->text(), QString("Text1"));
        // A failed exchange leaves the timer running, whereas a box that cannot be read stops it.
        QVERIFY(window->Timer1->isActive());
        // The next good reading is still the first: no rate.
        set_texts(window, "Indirizzo=87");
        window->Timer1_Timer();
        QCOMPARE(window->List1->count(), 2);
        QVERIFY(QRegularExpression("^\\d+$").match(window->List1->item(1)->text()).hasMatch());
        QCOMPARE(window->freq->text(), QString());
    }

    void counter_channel_picks_the_register()
    {
        counter_started_by_hand();
        set_texts(window, "txt_canale=3");
        window->Timer1_Timer();
        // The channel is added to register 14: channel 3 reads 17, which is 11 in hex.
        QCOMPARE(crc_free(bus.frames.value(0)), QString("57 04 00 11 00 01 "));
    }

    void counter_refusals_data()
    {
        // The button column says which action must refuse: Command4 starts the timer, Command6
        // sends the pulses. Channel 241 is the last one allowed because 14 + 241 = 255, and
        // 86400000 ms is 24 hours.
        QTest::addColumn<QString>("boxes");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("message");
        QTest::newRow("interval 0") << "Text1=0" << "Command4"
                                    << "Timer must be a whole number from 1 to 86400000, not \"0\"";
        QTest::newRow("interval not whole") << "Text1=2.5" << "Command4"
                                            << "Timer must be a whole number from 1 to 86400000, not \"2.5\"";
        QTest::newRow("channel beyond the last byte register")
            << "txt_canale=242" << "Command4" << "CH. must be a whole number from 0 to 241, not \"242\"";
        QTest::newRow("empty address") << "Indirizzo=" << "Command4"
                                       << "Address must be a whole number from 0 to 255: the box is empty";
        QTest::newRow("negative pulses") << "Text2=-1" << "Command6"
                                         << "The number of pulses must be a whole number from 0 to 65535, not \"-1\"";
    }
    void counter_refusals()
    {
        QFETCH(QString, boxes);
        QFETCH(QString, button);
        QFETCH(QString, message);
        MessageCapture shown;
        const QColor colour = text2_colour();
        set_texts(window, boxes);
        child<QPushButton>(window, button)->click();
        QCOMPARE(shown.texts(), QStringList{message});
        QVERIFY(!window->Timer1->isActive());
        // Not even the heading is there, so the boxes are checked before the log is started.
        QCOMPARE(window->List1->count(), 0);
        QCOMPARE(text2_colour(), colour);
        QCOMPARE(window->Text3->text(), QString("0"));
    }

    void a_box_spoiled_while_the_timer_runs_stops_it()
    {
        MessageCapture shown;
        counter_started_by_hand();
        set_texts(window, "txt_canale=abc");
        // The channel box is read again at every tick, so a bad value shows up only now, after a
        // good start. The tick stops the timer and sends nothing.
        window->Timer1_Timer();
        QCOMPARE(shown.texts(), QStringList{"CH. must be a whole number from 0 to 241, not \"abc\""});
        QVERIFY(!window->Timer1->isActive());
        QCOMPARE(bus.frames, QStringList{});
    }

    void pulse_out_needs_the_link_on_a_serial_port_data()
    {
        QTest::addColumn<bool>("closed");
        QTest::newRow("link closed") << true;
        QTest::newRow("link on TCP/IP") << false;
    }
    void pulse_out_needs_the_link_on_a_serial_port()
    {
        QFETCH(bool, closed);
        MessageCapture shown;
        const QColor colour = text2_colour();
        frm_comunica *com = bus.mdi()->comunica();
        // In the second case the port itself stays open and only the mode changes, so the refusal
        // must come from the mode.
        if (closed)
            child<QPushButton>(com, "cmd_chiudi")->click();
        else
            link().com_mode = Link::mode_tcp;
        window->Command6->click();
        // The link is put back before any check, because a failing check leaves the test at once
        // and the later tests share this bus.
        link().com_mode = Link::mode_rtu;
        if (closed)
            child<QPushButton>(com, "cmd_apri")->click();
        QVERIFY(com->MSComm1().is_open());
        QCOMPARE(shown.texts(), QStringList{"Pulse Out needs the link open on a serial port: "
                                            "open a COM port in the Communication window first"});
        QCOMPARE(text2_colour(), colour);
        QCOMPARE(window->Text3->text(), QString("0"));
    }

    void pulse_out_of_nothing_turns_green_at_once()
    {
        MessageCapture shown;
        counter_started_by_hand();
        // This first reading empties the counter and opens the interval, so the reading after the
        // pulses has a rate and a time to show.
        window->Timer1_Timer();
        set_texts(window, "Text2=0");
        window->Command6->click();
        // Green marks the end of the pulses, and with none to send it must still be reached, with
        // the number sent left at 0.
        QCOMPARE(text2_colour(), QColor(0, 255, 0));
        QCOMPARE(window->Text3->text(), QString("0"));
        window->Timer1_Timer();
        QCOMPARE(window->List1->count(), 3);
        QVERIFY(window->List1->item(2)->text().startsWith("0  0  "));
        QCOMPARE(shown.texts(), QStringList{});
    }
};

// Supplies main() with the application object that widgets need. The class is declared in this
// .cpp, so its moc output has to be included here as well.
QTEST_MAIN(TstControllo)
#include "tst_controllo.moc"
