// SPDX-License-Identifier: GPL-3.0-or-later
// The page of the 531, 533, 537 and 539: the frame contract against relvo-sim,
// its own registers decoded from a module without a wire, its variants.

#include "pages/frm_539.h"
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

// Checks a page class that serves more than one model: what it shows for given registers, what it
// sends, what it refuses, and how it changes with the menu entry that opens it. Writes, refusals
// and failed reads build the page directly on a FakeSlave, which holds registers, records requests
// and can be handed a ready-made reply. The variants slot instead uses the simulated bus, as the
// modules listed for the base class do. One type code in 40011 sets the scale for all channels, so
// there is a single type box.
class TstFrm539 : public PageContractSuite {
    Q_OBJECT
    PageContract contract() const override
    {
        PageContract c;
        c.menu = "mnu_539";
        c.model = "539";
        // One request is enough: registers 40001 to 40030 cover everything the decoding rows name.
        c.read = {"AA 04 00 00 00 1E "};
        c.wdt_register = 40009;
        c.version_A_is_text = true;
        c.sync_value = 10;
        c.led = 8; // watchdog enable, coil 9
        c.led_coil = 8;
        c.start_disables = c.stop_enables = {"Frame7", "Frame9", "Frame1", "Frame2"};
        return c;
    }
    QStringList page_modules() const override { return {"--module", "531@31", "--module", "539@39"}; }

private slots:
    void decoding_data()
    {
        QTest::addColumn<QString>("registers");
        QTest::addColumn<QString>("shown");
        // Code 6 gives three decimals: 12345 shows 12.345, and -250 shows -0.25 without the
        // trailing zero.
        QTest::newRow("20 mA, 3 decimals") << "40011=6; 40015=12345; 40023=-250"
                                           << "cmb_TipoMis=20 mA; txt_Input_int_0=12.345; txt_Input_sync_0=-0.25";
        QTest::newRow("Tc K, 1 decimal") << "40011=15; 40015=12345" << "cmb_TipoMis=Tc K; txt_Input_int_0=1234.5";
        // Code 1 gives two decimals. 40022 and 40030 hold channel 7, the last of Input_int and of
        // Input_sync, so a slip by one register shows up here.
        QTest::newRow("50 mV negative") << "40011=1; 40015=-250; 40022=2345; 40030=2340"
                                        << "txt_Input_int_0=-2.5; txt_Input_int_7=23.45; txt_Input_sync_7=23.4";
        // Text and scale part ways for an unknown code: the text falls back to 50 mV, but 250
        // shows 25 with one decimal, not the 2.5 that code 1 would give.
        QTest::newRow("unknown code 9 shows 50 mV, 1 decimal") << "40011=9; 40015=250"
                                                               << "cmb_TipoMis=50 mV; txt_Input_int_0=25";
        // The temperature is in tenths, but the offset is a signed whole number: 0xFF6A is -150,
        // not -15.
        QTest::newRow("cold junction") << "40014=253; 40013=0xFF6A" << "txt_CJC=25.3; txt_Offset_cjc=-150";
        QTest::newRow("cold junction below zero") << "40014=0xFFFE" << "txt_CJC=-0.2";
        // The leading zero is kept. The mask write refuses a single digit, so a bare F could not
        // be sent back.
        QTest::newRow("mask") << "40012=0x0F" << "txt_Abil=0F";
        QTest::newRow("open input, watchdog enable, power-up")
            << "40010=0x0105" << "Led_0=1; Led_1=0; Led_7=0; Led_8=1; Led_9=0; Led_10=1";
        // The version is taken high byte first (0x312E is "1."), the name low byte first (0x4241
        // is "AB").
        QTest::newRow("version 1.0A, name ABCD")
            << "40002=0x312E; 40003=0x3041; 40004=0x4241; 40005=0x4443" << "txt_vers=1.0A; txt_nome=ABCD";
        // Six rates take codes 0 to 5, so 7 lies beyond them; the page shows 38400 rather than an
        // empty box.
        QTest::newRow("baud code 7 on a six-rate page") << "40006=0x7F" << "cmb_baud=38400; cmb_mode=RTU";
    }
    void decoding()
    {
        QFETCH(QString, registers);
        QFETCH(QString, shown);
        check_decoding<frm_539>(registers, shown, {"01 04 00 00 00 1E"});
    }

    void writes_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("text");
        // An index into cmd_invia: 5 sends the type, 6 the mask and 8 the cold junction offset.
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("request");
        QTest::newRow("offset -150") << "txt_Offset_cjc" << "-150" << 8 << "01 06 00 0C FF 6A";
        QTest::newRow("offset 150") << "txt_Offset_cjc" << "150" << 8 << "01 06 00 0C 00 96";
        QTest::newRow("mask 3C") << "txt_Abil" << "3C" << 6 << "01 06 00 0B 00 3C";
        // Longer text is cut rather than refused, and lower case is accepted; only too short a
        // mask is turned away.
        QTest::newRow("mask 3c5: its first two digits") << "txt_Abil" << "3c5" << 6 << "01 06 00 0B 00 3C";
        // Tc K is code 15, or 0F. With one type for all channels, a single-register write to
        // 0x000A (40011) is enough.
        QTest::newRow("type Tc K") << "cmb_TipoMis" << "Tc K" << 5 << "01 06 00 0A 00 0F";
    }
    void writes()
    {
        QFETCH(QString, control);
        QFETCH(QString, text);
        QFETCH(int, button);
        QFETCH(QString, request);
        FakeSlave module;
        frm_539 page(nullptr, module.link);
        // findChild gives null when the name belongs to another kind of widget, so one column can
        // name either the type box or a text field.
        if (auto *box = page.findChild<QComboBox *>(control))
            box->setCurrentText(text);
        else
            child<QLineEdit>(&page, control)->setText(text);
        page.cmd_invia[button]->click();
        QCOMPARE(module.requests.value(0), request);
        QCOMPARE(module.requests.value(1), QString("01 04 00 00 00 1E")); // then a Read
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("message");
        const QString mask = "The channel mask must be two hexadecimal digits (00 to FF)";
        QTest::newRow("mask G1") << "txt_Abil" << "G1" << 6 << mask;
        QTest::newRow("mask of one digit") << "txt_Abil" << "3" << 6 << mask;
        QTest::newRow("offset 40000") << "txt_Offset_cjc" << "40000" << 8
                                      << "The CJC offset must be a whole number from -32768 to 32767";
        // No text field has this name, so refusals() sets nothing, and the box is still unselected
        // because the page was never Read.
        QTest::newRow("no type chosen") << "cmb_TipoMis" << "" << 5 << "Choose an input type first";
    }
    void refusals()
    {
        QFETCH(QString, control);
        QFETCH(QString, text);
        QFETCH(int, button);
        QFETCH(QString, message);
        MessageCapture boxes;
        FakeSlave module;
        frm_539 page(nullptr, module.link);
        if (auto *e = page.findChild<QLineEdit *>(control))
            e->setText(text);
        page.cmd_invia[button]->click();
        QCOMPARE(boxes.texts(), QStringList{message});
        // Neither the write nor the Read that follows an accepted write may go out.
        QVERIFY(module.requests.isEmpty());
    }

    // A reply that is not the answer leaves the page as it was.
    void failed_read_changes_nothing_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("box");
        // 84 is function 04 with its top bit set, the mark of a Modbus exception.
        QTest::newRow("exception 02") << QByteArray("\x01\x84\x02", 3) << "Risposta Errata (funzione)";
        // The length is passed because the bytes contain a zero, where a plain literal would end.
        // Byte count 02 is one register; thirty need 60 bytes.
        QTest::newRow("one register for thirty") << QByteArray("\x01\x04\x02\x00\x01", 5)
                                                 << "Risposta Errata (funzione)";
        // The body is as short as in the row above, yet the message names the address, so that
        // check comes first.
        QTest::newRow("another module") << QByteArray("\x55\x04\x02\x00\x01", 5) << "Risposta Errata (indirizzo)";
    }
    void failed_read_changes_nothing()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, box);
        const QString shown = "cmb_TipoMis=Tc K; txt_Input_int_0=1234.5; txt_CJC=25.3; txt_nome=ABCD; Led_0=1";
        FakeSlave module;
        module.registers = register_map("40011=15; 40015=12345; 40014=253; 40004=0x4241; 40005=0x4443; 40010=0x0100");
        frm_539 page(nullptr, module.link);
        page.cmd_leggi_Click();
        // Proves the values are on the page beforehand; otherwise finding them unchanged later
        // would mean nothing.
        QVERIFY(mismatches(&page, shown).isEmpty());
        MessageCapture boxes;
        module.registers.clear();
        module.next_reply = reply;
        page.cmd_leggi_Click();
        QCOMPARE(boxes.texts(), QStringList{box});
        const QStringList wrong = mismatches(&page, shown);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
    }

    // 531 hides what it does not have, but still decodes it; 539 shows it again.
    void variants_hide_but_decode()
    {
        auto *p = page<frm_539>(31);
        // The menu entry switches the existing page to a variant. The same p is examined
        // throughout, so whatever mnu_531 hides, mnu_539 has to show again.
        bus.open("mnu_531");
        p->cmd_leggi_Click();
        QCOMPARE(p->windowTitle(), QString("ORVA 531 - 4 Analog Inputs"));
        QCOMPARE(p->Label2->text(), QString("ORVA 531"));
        QVERIFY(!p->txt_Input_int[7]->isVisible());
        QVERIFY(!child<QLabel>(p, "Label14_5")->isVisible());
        QVERIFY(!child<QLabel>(p, "lbl_ch_5")->isVisible());
        QVERIFY(!p->Frame1->isVisible());
        QVERIFY(!p->cmb_TipoMis->isEnabled());
        QVERIFY(!p->txt_Input_int[7]->text().isEmpty());
        QVERIFY(p->txt_Input_int[3]->isVisible());
        // No Read comes between, so opening the entry must by itself restore what is visible and
        // enabled.
        bus.open("mnu_539");
        QVERIFY(p->txt_Input_int[7]->isVisible() && p->Frame1->isVisible() && p->cmb_TipoMis->isEnabled());
    }
};

QTEST_MAIN(TstFrm539)
#include "tst_frm_539.moc"
