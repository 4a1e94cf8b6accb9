// SPDX-License-Identifier: GPL-3.0-or-later
// The page of the 589: the frame contract against relvo-sim, its LEDs
// decoded from a module without a wire, the output alarm, the patterns.

#include "pages/frm_589.h"
#include "support/fake_slave.h"
#include "support/page_contract.h"
#include "support/widgets.h"

#include <lumkey/lumkey.h>

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace relvo;
using namespace relvo::test;

// Tests the 589 page, which has no latches or Sync and adds an output alarm. contract() supplies
// the inherited suite with the frames and registers to expect. Layout, decoding and pattern writes
// are checked on a page built over a fake module, while the clicks go to the simulator through the
// shared bus. There a write is followed by a Read, so the LEDs end up showing the module's answer
// and not just the click.
class TstFrm589 : public PageContractSuite {
    Q_OBJECT
    PageContract contract() const override
    {
        PageContract c;
        c.menu = "mnu_589";
        c.model = "589";
        c.read = {"AA 04 00 00 00 0D "};
        c.wdt_register = 40013;
        c.mode_before_parity = false;
        c.read_after_write = false;
        c.led = 18; // output 2, coil 19
        c.led_coil = 18;
        c.start_disables = {"Frame7"};
        c.stop_enables = {"Frame7", "Frame8"};
        return c;
    }

private slots:
    void layout_and_tooltips()
    {
        FakeSlave module;
        frm_589 page(nullptr, module.link);
        QCOMPARE(page.windowTitle(), QString("ORVA 589"));
        // Labels and group titles are compared by object name with the same helper as decoded
        // values, and the differences are reported together.
        const QStringList wrong = mismatches(&page, "Label2=ORVA589; Frame7=Programmazione; Frame8=Digital I/O; "
                                                    "Frame1=Input; Frame5=Output; Frame9=WatchDog; lbl_alarm=Output Alarm");
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
        for (const char *absent : {"cmd_sync", "cmd_clear_latch", "Led_8", "Led_15", "Led_24"})
            QVERIFY2(!page.findChild<QWidget *>(absent), absent);
        // The module's own labels, carried by LED index.
        const QList<std::pair<int, QString>> tips = {{0, "40009.8 (coil 1) - Input [0]"},
                                                     {4, "40009.12 (coil 5) - Input [0] Latch L"},
                                                     {7, "40009.15 (coil 8) - Input [3] Latch L"},
                                                     {23, "40010.15 (coil 24) - Output [7]"},
                                                     {35, "40010.15 (coil 24) - Output [7]"},
                                                     {33, "40011.9 (coil 34) - Evento WatchDog"}};
        // A tooltip counts coils from 1 while the LED index counts from 0: Led[4] is bit 12 of
        // 40009 and coil 5.
        for (const auto &[led, tip] : tips)
            QCOMPARE(page.Led[led]->toolTip(), tip);
        QCOMPARE(page.cmd_invia[6]->toolTip(), QString("Scrivi PowerUp+Safe"));
    }

    void decoding_data()
    {
        QTest::addColumn<QString>("registers");
        QTest::addColumn<QString>("shown");
        // The low byte is filled with ones to show that it does not reach the LEDs. The high byte
        // 0x81 has bits 0 and 7 set, so Led_0 and Led_7 alone are lit among the inputs.
        QTest::newRow("inputs 0 and 7") << "40009=0x81FF" << "Led_0=1; Led_1=0; Led_6=0; Led_7=1";
        QTest::newRow("outputs 0 and 1") << "40010=0x03FF" << "Led_16=1; Led_17=1; Led_18=0; Led_23=0";
        // The three watchdog bits are 8 to 10, and the alarm is bit 11. This row and the next set
        // one group without the other, so a shifted bit would show up in both.
        QTest::newRow("watchdog bits") << "40011=0x07FF" << "Led_32=1; Led_33=1; Led_34=1; Led_35=0";
        QTest::newRow("output alarm") << "40011=0x0800" << "Led_32=0; Led_34=0; Led_35=1";
        QTest::newRow("patterns") << "40012=0x0FF0" << "txt_powerup=0F; txt_safe=F0";
        // Unlike the 587 page, this one does not take a final A as text: 0x31, 0x2E, 0x30, 0x41
        // appear as the decimal codes 49, 46, 48, 65.
        QTest::newRow("version ends in A") << "40002=0x312E; 40003=0x3041" << "txt_vers=49464865";
        // The timer is taken from the low byte: 0x28 is 40, and the 0x01 above it must not turn
        // this into 296.
        QTest::newRow("timer") << "40013=0x0128" << "txt_wdt=40";
    }
    void decoding()
    {
        QFETCH(QString, registers);
        QFETCH(QString, shown);
        FakeSlave module;
        module.registers = register_map(registers);
        frm_589 page(nullptr, module.link);
        page.cmd_leggi_Click();
        QCOMPARE(module.requests, QStringList{"01 04 00 00 00 0D"});
        const QStringList wrong = mismatches(&page, shown);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
    }

    void patterns()
    {
        MessageCapture boxes;
        FakeSlave module;
        frm_589 page(nullptr, module.link);
        page.txt_powerup->setText("0F");
        page.txt_safe->setText("F0");
        page.cmd_invia[6]->click();
        // Both patterns share register 40012: 0F is sent as the high byte and F0 as the low one.
        QCOMPARE(module.requests, QStringList{"01 06 00 0B 0F F0"});
        page.txt_safe->setText("F");
        page.cmd_invia[6]->click();
        QCOMPARE(boxes.texts(), QStringList{"PowerUp and Safe must each be two hexadecimal digits (00 to FF)"});
        // One digit is refused before anything is sent, so the count stays at one.
        QCOMPARE(module.requests.size(), 1);
    }

    // Against the simulator: the alarm coil and an input coil are written
    // and read back; the alarm LED shows what the module holds, an input
    // what the module reports.
    void alarm_and_input_clicks()
    {
        auto *p = page<frm_589>(101);
        p->cmd_leggi_Click();
        // The input's state is not fixed by this test, so it is kept to work out which value the
        // click has to write.
        const bool input = p->Led[3]->Value();
        bus.clear();
        QTest::mouseClick(p->Led[35], Qt::LeftButton);
        QTest::mouseClick(p->Led[3], Qt::LeftButton);
        // Each click gives two frames, the coil write and the Read after it.
        QCOMPARE(bus.frames.size(), 4);
        // 0x65 is module address 101, and 0x23 is coil 35, the same number as the LED.
        QCOMPARE(crc_free(bus.frames[0]), QString("65 05 00 23 FF 00 "));
        QCOMPARE(crc_free(bus.frames[1]), QString("65 04 00 00 00 0D "));
        // A click writes the opposite of what the LED showed: 00 if the input was on, FF if it was
        // off.
        QCOMPARE(crc_free(bus.frames[2]), QString("65 05 00 03 %1 00 ").arg(input ? "00" : "FF"));
        QCOMPARE(crc_free(bus.frames[3]), QString("65 04 00 00 00 0D "));
        QCOMPARE(p->Led[35]->Value(), true);
        QCOMPARE(p->Led[3]->Value(), input); // the module's own input ignores the write
        QTest::mouseClick(p->Led[35], Qt::LeftButton);
        // value(4) gives an empty frame if the second alarm click sent nothing, so the comparison
        // fails cleanly instead of indexing past the end.
        QCOMPARE(crc_free(bus.frames.value(4)), QString("65 05 00 23 00 00 "));
        QCOMPARE(p->Led[35]->Value(), false);
        QCOMPARE(bus.txt_mess(), QString());
    }
};

QTEST_MAIN(TstFrm589)
#include "tst_frm_589.moc"
