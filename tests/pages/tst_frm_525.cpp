// SPDX-License-Identifier: GPL-3.0-or-later
// The page of the 525: the frame contract against relvo-sim, its registers
// decoded from a module without a wire, the type list with the texts a Read
// adds to it, its writes and refusals, and a simulated open input.

#include "pages/frm_525.h"
#include "support/fake_slave.h"
#include "support/page_contract.h"
#include "support/widgets.h"

#include <lumkey/lumkey.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace relvo;
using namespace relvo::test;

namespace {

// The simulated modules of the page's own tests.
constexpr int writable = 25;   // Pt100 on all four channels, mask 0F
constexpr int open_inputs = 26; // channels 0 and 2 open

const QString read_request = "01 04 00 00 00 1E";

} // namespace

class TstFrm525 : public PageContractSuite {
    Q_OBJECT
    PageContract contract() const override
    {
        PageContract c;
        c.menu = "mnu_525";
        c.model = "525";
        c.read = {"AA 04 00 00 00 1E "};
        c.wdt_register = 40009;
        c.sync_value = 10;
        c.led = 8; // watchdog enable, coil 9
        c.led_coil = 8;
        c.start_disables = c.stop_enables = {"Frame7", "Frame9", "Frame2"};
        return c;
    }
    QStringList page_modules() const override
    {
        return {"--module", QStringLiteral("525@%1").arg(writable),
                "--module", QStringLiteral("525@%1").arg(open_inputs),
                "--open", QStringLiteral("%1:0").arg(open_inputs),
                "--open", QStringLiteral("%1:2").arg(open_inputs)};
    }

private slots:
    // Every type with its one decimal; codes 27 and 28 with their read texts.
    void decoding_data()
    {
        QTest::addColumn<QString>("registers");
        QTest::addColumn<QString>("shown");
        QTest::newRow("Pt100, 1000 shows 100") << "40011=23; 40015=1000" << "cmb_TipoMis=Pt100; txt_Input_int_0=100";
        QTest::newRow("0..2 KOhm") << "40011=7; 40016=12345" << "cmb_TipoMis=0..2 KOhm; txt_Input_int_1=1234.5";
        QTest::newRow("0..500 Ohm") << "40011=8; 40017=-15" << "cmb_TipoMis=0..500 Ohm; txt_Input_int_2=-1.5";
        QTest::newRow("Ni100") << "40011=24; 40018=32767" << "cmb_TipoMis=Ni100; txt_Input_int_3=3276.7";
        QTest::newRow("Pt1000") << "40011=25; 40023=-32768" << "cmb_TipoMis=Pt1000; txt_Input_sync_0=-3276.8";
        QTest::newRow("Ni1000") << "40011=26; 40026=5" << "cmb_TipoMis=Ni1000; txt_Input_sync_3=0.5";
        QTest::newRow("code 27") << "40011=27; 40015=2500" << "cmb_TipoMis=0..500 Ohm Pot.; txt_Input_int_0=250";
        QTest::newRow("code 28") << "40011=0x011C; 40015=1" << "cmb_TipoMis=0..2 KOhm Pot.; txt_Input_int_0=0.1";
        QTest::newRow("code 3 shows ERR, still divided by 10") << "40011=3; 40015=1234"
                                                               << "cmb_TipoMis=ERR; txt_Input_int_0=123.4";
        QTest::newRow("0F00h: open inputs 0 to 3") << "40010=0x0F00"
                                                   << "Led_0=1; Led_1=1; Led_2=1; Led_3=1; Led_4=0; Led_8=0";
        QTest::newRow("F007h: open bits 4 to 7 decoded, hidden; watchdog bits")
            << "40010=0xF007"
            << "Led_0=0; Led_3=0; Led_4=1; Led_7=1; Led_8=1; Led_9=1; Led_10=1; "
               "Led_3.visible=1; Led_4.visible=0; Led_5.visible=0; Led_6.visible=0; Led_7.visible=0";
        QTest::newRow("mask") << "40012=0x010F" << "txt_Abil=0F";
        QTest::newRow("version 1.0A as numbers") << "40002=0x312E; 40003=0x3041" << "txt_vers=49464865";
        QTest::newRow("baud code 7 on an eight-rate page, parity after the protocol")
            << "40006=0x3F; 40009=0x0133" << "cmb_baud=115200; cmb_mode=ASCII; cmb_parity=s; txt_wdt=51";
    }
    void decoding()
    {
        QFETCH(QString, registers);
        QFETCH(QString, shown);
        check_decoding<frm_525>(registers, shown, {read_request});
    }

    // Four channels and no cold junction.
    void four_channels_no_cold_junction()
    {
        FakeSlave module;
        frm_525 page(nullptr, module.link);
        QCOMPARE(page.windowTitle(), QString("ORVA525"));
        QCOMPARE(page.Label2->text(), QString("ORVA525"));
        QVERIFY(page.findChild<QLineEdit *>("txt_Input_int_3") && page.findChild<QLineEdit *>("txt_Input_sync_3"));
        QVERIFY(!page.findChild<QLineEdit *>("txt_Input_int_4") && !page.findChild<QLineEdit *>("txt_Input_sync_4"));
        QVERIFY(!page.findChild<QWidget *>("Frame1") && !page.findChild<QWidget *>("txt_CJC"));
        QVERIFY(!page.findChild<QWidget *>("txt_Offset_cjc") && !page.cmd_invia.contains(8));
        QCOMPARE(shown(&page, "lbl_Abil"), QString("Ab.Ch"));
        QVERIFY(page.cmd_prova->isHidden() && !page.cmd_prova->isEnabled());
    }

    // Each list text writes its code.
    void type_writes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("request");
        QTest::newRow("0..2 KOhm") << "0..2 KOhm" << "01 06 00 0A 00 07";
        QTest::newRow("0..500 Ohm") << "0..500 Ohm" << "01 06 00 0A 00 08";
        QTest::newRow("Pt100") << "Pt100" << "01 06 00 0A 00 17";
        QTest::newRow("Ni100") << "Ni100" << "01 06 00 0A 00 18";
        QTest::newRow("Pt1000") << "Pt1000" << "01 06 00 0A 00 19";
        QTest::newRow("Ni1000") << "Ni1000" << "01 06 00 0A 00 1A";
        QTest::newRow("500 Ohm Pot.") << "500 Ohm Pot." << "01 06 00 0A 00 1B";
        QTest::newRow("2 KOhm Pot.") << "2 KOhm Pot." << "01 06 00 0A 00 1C";
    }
    void type_writes()
    {
        QFETCH(QString, text);
        QFETCH(QString, request);
        FakeSlave module;
        frm_525 page(nullptr, module.link);
        page.cmb_TipoMis->setCurrentText(text);
        page.cmd_invia[5]->click();
        QCOMPARE(module.requests, (QStringList{request, read_request}));
    }

    // A read text of code 27 or 28 is an entry of the list that writes its
    // code again, until the user chooses another type; a later Read that
    // shows a list text takes the entry away.
    void read_text_of_a_code_writes_the_code()
    {
        FakeSlave module;
        frm_525 page(nullptr, module.link);
        module.registers[40011] = 28;
        page.cmd_leggi_Click();
        QCOMPARE(page.cmb_TipoMis->currentText(), QString("0..2 KOhm Pot."));
        QCOMPARE(page.cmb_TipoMis->count(), 9);
        module.requests.clear();
        page.cmd_invia[5]->click();
        QCOMPARE(module.requests.value(0), QString("01 06 00 0A 00 1C"));
        QCOMPARE(page.cmb_TipoMis->currentText(), QString("0..2 KOhm Pot.")); // read back

        module.requests.clear();
        page.cmb_TipoMis->setCurrentText("Pt1000");
        page.cmd_invia[5]->click();
        QCOMPARE(module.requests.value(0), QString("01 06 00 0A 00 19"));
        QCOMPARE(page.cmb_TipoMis->currentText(), QString("Pt1000"));
        QCOMPARE(page.cmb_TipoMis->count(), 8);
    }

    void mask_write()
    {
        FakeSlave module;
        frm_525 page(nullptr, module.link);
        page.txt_Abil->setText("3c5");
        page.cmd_invia[6]->click();
        QCOMPARE(module.requests, (QStringList{"01 06 00 0B 00 3C", read_request}));
        QCOMPARE(page.txt_Abil->text(), QString("3C"));
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("type_code"); // read before the write; empty: no Read
        QTest::addColumn<QString>("mask");
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("message");
        const QString mask = "The channel mask must be two hexadecimal digits (00 to FF)";
        QTest::newRow("mask G1") << "" << "G1" << 6 << mask;
        QTest::newRow("mask of one digit") << "" << "3" << 6 << mask;
        QTest::newRow("no mask") << "" << "" << 6 << "The channel mask holds no value: Read the module first or enter one";
        QTest::newRow("no type before a Read") << "" << "" << 5
                                               << "The input type holds no value: Read the module first or enter one";
        QTest::newRow("ERR") << "3" << "" << 5 << "\"ERR\" is not an input type: choose one from the list";
    }
    void refusals()
    {
        QFETCH(QString, type_code);
        QFETCH(QString, mask);
        QFETCH(int, button);
        QFETCH(QString, message);
        MessageCapture boxes;
        FakeSlave module;
        frm_525 page(nullptr, module.link);
        if (!type_code.isEmpty()) {
            module.registers[40011] = type_code.toInt();
            page.cmd_leggi_Click();
            module.requests.clear();
        }
        page.txt_Abil->setText(mask);
        page.cmd_invia[button]->click();
        QCOMPARE(boxes.texts(), QStringList{message});
        QVERIFY(module.requests.isEmpty());
        QCOMPARE(page.txt_Abil->text(), mask); // kept as typed
    }

    // A Read of the simulated module; then a potentiometer type and a mask
    // of two channels written to it and read back.
    void read_and_write_the_module()
    {
        MessageCapture boxes;
        auto *p = page<frm_525>(writable);
        p->cmd_leggi_Click();
        QStringList wrong = mismatches(p, "cmb_TipoMis=Pt100; txt_Abil=0F; txt_Input_int_0=22; Led_0=0; "
                                          "txt_vers=1.2H; txt_nome=M525; cmb_baud=9600; txt_wdt=20");
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
        QVERIFY(p->Led[3]->isVisible() && !p->Led[4]->isVisible() && !p->Led[7]->isVisible());

        bus.clear();
        p->cmb_TipoMis->setCurrentText("500 Ohm Pot.");
        p->cmd_invia[5]->click();
        QCOMPARE(crc_free(bus.frames.value(0)), QString("19 06 00 0A 00 1B "));
        QCOMPARE(crc_free(bus.frames.value(1)), QString("19 04 00 00 00 1E "));
        QCOMPARE(p->cmb_TipoMis->currentText(), QString("0..500 Ohm Pot."));
        QCOMPARE(p->txt_Input_int[0]->text(), QString("250"));

        bus.clear();
        p->txt_Abil->setText("03");
        p->cmd_invia[6]->click();
        QCOMPARE(crc_free(bus.frames.value(0)), QString("19 06 00 0B 00 03 "));
        QCOMPARE(crc_free(bus.frames.value(1)), QString("19 04 00 00 00 1E "));
        wrong = mismatches(p, "txt_Abil=03; txt_Input_int_0=250; txt_Input_int_2=0; txt_Input_int_3=0");
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
        QVERIFY2(boxes.messages.isEmpty(), qPrintable(boxes.texts().join(", ")));
    }

    void open_inputs_light_their_leds()
    {
        auto *p = page<frm_525>(open_inputs);
        p->cmd_leggi_Click();
        const QStringList wrong = mismatches(p, "Led_0=1; Led_1=0; Led_2=1; Led_3=0; txt_Input_int_0=3276.7; "
                                                "txt_Input_int_2=3276.7");
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
    }
};

QTEST_MAIN(TstFrm525)
#include "tst_frm_525.moc"
