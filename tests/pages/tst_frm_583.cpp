// SPDX-License-Identifier: GPL-3.0-or-later
// The page of the 581 and 583: the frame contract against relvo-sim, its LED
// rows decoded from a module without a wire, Clear Latch, the 581 variant.

#include "pages/frm_583.h"
#include "support/fake_slave.h"
#include "support/page_contract.h"
#include "support/widgets.h"

#include <lumkey/lumkey.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace relvo;
using namespace relvo::test;

// Tests the page shared by the 581 and 583. contract() and page_modules() feed the inherited
// suite, while the slots here add what is particular to this page. Decoding, pattern writes and
// Clear Latch run against a fake module, so requests can be compared byte for byte. The variant
// test uses the shared bus and the 581 preset at address 81.
class TstFrm583 : public PageContractSuite {
    Q_OBJECT
    PageContract contract() const override
    {
        PageContract c;
        c.menu = "mnu_583";
        c.model = "583";
        c.read = {"AA 04 00 00 00 0D "};
        c.wdt_register = 40013;
        c.mode_before_parity = false;
        c.read_after_write = false;
        c.sync_value = 0;
        c.led = 18; // output 2, coil 19
        c.led_coil = 18;
        c.start_disables = {"Frame7"};
        c.stop_enables = {"Frame7", "Frame8"};
        return c;
    }
    QStringList page_modules() const override
    {
        // 0xF000 sets bits 12 to 15 of 40010, shown as Led[20] to Led[23]. The four outputs the
        // 581 hides are therefore on, and variant_581 can tell a decoded LED from one never
        // touched.
        return {"--module", "581@81", "--set", "81:40010=0xF000"};
    }

private slots:
    void decoding_data()
    {
        QTest::addColumn<QString>("registers");
        QTest::addColumn<QString>("shown");
        // The high byte feeds Led_0 to Led_7 and the low byte Led_8 to Led_15, lowest bit first:
        // 0x0F lights 0 to 3, and 0x21 (bits 0 and 5) lights 8 and 13.
        QTest::newRow("inputs, latch H 0, sync 1")
            << "40009=0x0F21"
            << "Led_0=1; Led_1=1; Led_2=1; Led_3=1; Led_4=0; Led_7=0; Led_8=1; Led_9=0; Led_12=0; Led_13=1; Led_15=0";
        QTest::newRow("outputs 0 2 5 7") << "40010=0xA500"
                                         << "Led_16=1; Led_17=0; Led_18=1; Led_20=0; Led_21=1; Led_22=0; Led_23=1";
        QTest::newRow("watchdog enable, event, power-up") << "40011=0x0700" << "Led_32=1; Led_33=1; Led_34=1";
        QTest::newRow("patterns") << "40012=0x0A05" << "txt_powerup=0A; txt_safe=05";
        QTest::newRow("version as text only for H") << "40002=0x312E; 40003=0x3048" << "txt_vers=1.0H";
        QTest::newRow("baud code 7 on an eight-rate page") << "40006=0x7F" << "cmb_baud=115200";
    }
    void decoding()
    {
        QFETCH(QString, registers);
        QFETCH(QString, shown);
        check_decoding<frm_583>(registers, shown, {"01 04 00 00 00 0D"});
    }

    void patterns_and_clear_latch()
    {
        MessageCapture boxes;
        FakeSlave module;
        frm_583 page(nullptr, module.link);
        page.txt_powerup->setText("FF");
        page.txt_safe->setText("00");
        page.cmd_invia[6]->click();
        page.cmd_clear_latch->click();
        // PowerUp is the high byte and Safe the low byte of 40012, which goes out as zero-based
        // 0x0B. Clear Latch writes eight zero coils, from coil 4 to coil 11, in one frame.
        QCOMPARE(module.requests, (QStringList{"01 06 00 0B FF 00", "01 0F 00 04 00 08 01 00"}));
        page.txt_powerup->setText("0G");
        page.cmd_invia[6]->click();
        QCOMPARE(boxes.texts(), QStringList{"PowerUp and Safe must each be two hexadecimal digits (00 to FF)"});
        // Still two: the refused pattern sent nothing.
        QCOMPARE(module.requests.size(), 2);
    }

    // The 581 hides outputs 4 to 7 with their digits and still decodes them.
    void variant_581()
    {
        auto *d = page<frm_583>(81);
        // The second menu entry changes the variant of the window already open, so d stays valid.
        bus.open("mnu_581");
        d->cmd_leggi_Click();
        QCOMPARE(d->windowTitle(), QString("ORVA 581 - 4 Digital Inputs / 4 Relay Outputs"));
        for (int k = 0; k < 4; ++k) {
            // Digit labels and LEDs are numbered crosswise: Label3_16 to Label3_19 go with Led[20]
            // to Led[23], and Label3_20 to Label3_23 with Led[16] to Led[19].
            const auto *digit = child<QLabel>(d, QString("Label3_%1").arg(16 + k));
            QCOMPARE(digit->text(), QString::number(4 + k));
            QVERIFY(!digit->isVisible());
            QVERIFY(!d->Led[20 + k]->isVisible());
            QCOMPARE(d->Led[20 + k]->Value(), true);
            QVERIFY(d->Led[16 + k]->isVisible());
            QCOMPARE(child<QLabel>(d, QString("Label3_%1").arg(20 + k))->text(), QString::number(k));
            QVERIFY(child<QLabel>(d, QString("Label3_%1").arg(20 + k))->isVisible());
        }
        // Going back to the 583 must show again what the 581 hid.
        bus.open("mnu_583");
        QVERIFY(d->Led[23]->isVisible() && child<QLabel>(d, "Label3_19")->isVisible());
    }
};

QTEST_MAIN(TstFrm583)
#include "tst_frm_583.moc"
