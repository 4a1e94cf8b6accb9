// SPDX-License-Identifier: GPL-3.0-or-later
// The page of the 521: the frame contract against relvo-sim, its registers
// decoded from a module without a wire, its writes and refusals, and the
// threshold alarm of a simulated module.

#include "pages/frm_521.h"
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
constexpr int writable = 21;   // takes the page's writes
constexpr int open_input = 22; // thermocouple open: reads 32767
constexpr int preset = 23;     // a negative 25 mV reading, thresholds at their limits
constexpr int alarming = 24;     // Tc K at 22.0 (220): thresholds 300 and 150, hysteresis 5

// Chooses a list entry as the user does: the list reports it as activated.
void choose(QComboBox *list, const QString &text)
{
    list->setCurrentText(text);
    QVERIFY(list->currentText() == text);
    emit list->activated(list->currentIndex());
}

} // namespace

class TstFrm521 : public PageContractSuite {
    Q_OBJECT
    PageContract contract() const override
    {
        PageContract c;
        c.menu = "mnu_521";
        c.model = "521";
        c.read = {"AA 04 00 00 00 14 "};
        c.wdt_register = 40014;
        c.mode_before_parity = false;
        c.sync_value = 10;
        // Any address of the register's byte is written, 0 included.
        c.address_refusal = "Address must be included between 0 and 255";
        c.refused_addresses = {"-1", "256", "abc"};
        c.led = 8; // digital output 0, coil 9
        c.led_coil = 8;
        c.start_disables = {"Frame7"};
        c.stop_enables = {"Frame7", "Frame8"};
        return c;
    }
    QStringList page_modules() const override
    {
        return {"--module", QStringLiteral("521@%1").arg(writable),
                "--module", QStringLiteral("521@%1").arg(open_input),
                "--open", QStringLiteral("%1:0").arg(open_input),
                "--module", QStringLiteral("521@%1").arg(preset),
                "--set", QStringLiteral("%1:40018=1").arg(preset),
                "--set", QStringLiteral("%1:40011=-1234").arg(preset),
                "--set", QStringLiteral("%1:40013=0xFFFE").arg(preset),
                "--set", QStringLiteral("%1:40015=32767").arg(preset),
                "--set", QStringLiteral("%1:40016=-32768").arg(preset),
                "--set", QStringLiteral("%1:40020=255").arg(preset),
                "--module", QStringLiteral("521@%1").arg(alarming)};
    }

private slots:
    void decoding_data()
    {
        QTest::addColumn<QString>("registers");
        QTest::addColumn<QString>("shown");
        QTest::newRow("float 25") << "40009=0x0000; 40010=0x41C8" << "txt_Input_float=25.0000";
        QTest::newRow("float of a negative reading, low half in 40009")
            << "40009=0x8000; 40010=0xC2C8" << "txt_Input_float=-100.2500";
        QTest::newRow("25 mV, 3 decimals") << "40018=1; 40011=12345; 40012=-12345"
                                           << "cmb_TipoMis=25 mV; txt_Input_int=12.345; txt_Input_sync=-12.345";
        QTest::newRow("100 mV, 2 decimals") << "40018=2; 40011=-250" << "cmb_TipoMis=100 mV; txt_Input_int=-2.5";
        QTest::newRow("10 V, 3 decimals") << "40018=5; 40011=9999" << "cmb_TipoMis=10 V; txt_Input_int=9.999";
        QTest::newRow("Pt100, 1 decimal") << "40018=23; 40011=1234" << "cmb_TipoMis=Pt100; txt_Input_int=123.4";
        QTest::newRow("Ni1000, type in the low byte") << "40018=0x011A; 40011=-32768"
                                                      << "cmb_TipoMis=Ni1000; txt_Input_int=-3276.8";
        QTest::newRow("unknown code 9 shows 25 mV, 1 decimal") << "40018=9; 40011=250"
                                                               << "cmb_TipoMis=25 mV; txt_Input_int=25";
        QTest::newRow("cold junction") << "40013=253" << "txt_CJC=25.3";
        QTest::newRow("cold junction below zero") << "40013=0xFFFE" << "txt_CJC=-0.2";
        QTest::newRow("thresholds and offset at the limits, raw")
            << "40018=1; 40015=0x7FFF; 40016=0x8000; 40017=0xFFFF"
            << "txt_Soglia_alta=32767; txt_soglia_bassa=-32768; txt_Offset_cjc=-1";
        QTest::newRow("hysteresis: the low byte") << "40020=0x12FF" << "txt_Isteresi=255";
        QTest::newRow("1040h: Moment and the high alarm only")
            << "40019=0x1040"
            << "cmb_allarme=Moment; Led_14=1; Led_0=0; Led_1=0; Led_2=0; Led_3=0; Led_5=0; Led_6=0; Led_7=0; "
               "Led_8=0; Led_9=0; Led_10=0; Led_11=0; Led_12=0; Led_13=0; Led_15=0";
        QTest::newRow("A55Ah: each coil on its LED, Latch")
            << "40019=0xA55A"
            << "cmb_allarme=Latch; Led_0=1; Led_1=0; Led_2=1; Led_3=0; Led_5=1; Led_6=0; Led_7=1; "
               "Led_8=0; Led_9=1; Led_10=0; Led_11=1; Led_12=1; Led_13=0; Led_14=1; Led_15=0";
        QTest::newRow("5AA5h: the other half, Moment")
            << "40019=0x5AA5"
            << "cmb_allarme=Moment; Led_0=0; Led_1=1; Led_2=0; Led_3=1; Led_5=0; Led_6=1; Led_7=0; "
               "Led_8=1; Led_9=0; Led_10=1; Led_11=0; Led_12=0; Led_13=1; Led_14=0; Led_15=1";
        QTest::newRow("version 1.0A as numbers") << "40002=0x312E; 40003=0x3041" << "txt_vers=49464865";
        QTest::newRow("baud code 7 on a six-rate page, watchdog timer 40014")
            << "40006=0x7F; 40014=0x0133" << "cmb_baud=38400; txt_wdt=51";
    }
    void decoding()
    {
        QFETCH(QString, registers);
        QFETCH(QString, shown);
        check_decoding<frm_521>(registers, shown, {"01 04 00 00 00 14"});
    }

    // Any address the byte holds goes out unchanged, 0 and 250 included.
    void address_written_unchanged_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("request");
        QTest::newRow("0") << "0" << "01 06 00 06 00 00";
        QTest::newRow("250") << "250" << "01 06 00 06 00 FA";
        QTest::newRow("255.4") << "255.4" << "01 06 00 06 00 FF";
    }
    void address_written_unchanged()
    {
        QFETCH(QString, text);
        QFETCH(QString, request);
        MessageCapture boxes;
        FakeSlave module;
        frm_521 page(nullptr, module.link);
        page.txt_add->setText(text);
        page.cmd_invia[2]->click();
        QVERIFY2(boxes.messages.isEmpty(), qPrintable(boxes.texts().join(", ")));
        QCOMPARE(module.requests, (QStringList{request, "01 04 00 00 00 14"}));
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("message");
        const QString high = "The high threshold must be a whole number from -32768 to 32767";
        QTest::newRow("high threshold abc") << "txt_Soglia_alta" << "abc" << 6 << high;
        QTest::newRow("high threshold 32768") << "txt_Soglia_alta" << "32768" << 6 << high;
        QTest::newRow("low threshold -32769") << "txt_soglia_bassa" << "-32769" << 7
                                              << "The low threshold must be a whole number from -32768 to 32767";
        QTest::newRow("offset 40000") << "txt_Offset_cjc" << "40000" << 8
                                      << "The CJC offset must be a whole number from -32768 to 32767";
        QTest::newRow("empty high threshold") << "txt_Soglia_alta" << "" << 6
                                              << "The high threshold holds no value: Read the module first or enter one";
        QTest::newRow("empty offset") << "txt_Offset_cjc" << " " << 8
                                      << "The CJC offset holds no value: Read the module first or enter one";
        QTest::newRow("empty address") << "txt_add" << "" << 2
                                       << "The module address holds no value: Read the module first or enter one";
        QTest::newRow("no type before a Read") << "" << "" << 5
                                               << "The input type holds no value: Read the module first or enter one";
    }
    void refusals()
    {
        QFETCH(QString, control);
        QFETCH(QString, text);
        QFETCH(int, button);
        QFETCH(QString, message);
        MessageCapture boxes;
        FakeSlave module;
        frm_521 page(nullptr, module.link);
        if (!control.isEmpty())
            child<QLineEdit>(&page, control)->setText(text);
        page.cmd_invia[button]->click();
        QCOMPARE(boxes.texts(), QStringList{message});
        QVERIFY(module.requests.isEmpty());
        if (!control.isEmpty())
            QCOMPARE(child<QLineEdit>(&page, control)->text(), text); // kept as typed
    }

    // A Read of the simulated module: the float the module computes from a
    // negative reading, thresholds at their limits; Sync copies the reading.
    void read_and_sync()
    {
        auto *p = page<frm_521>(preset);
        QCOMPARE(p->windowTitle(), QString("ORVA 521"));
        QCOMPARE(p->Label2->text(), QString("ORVA521"));
        QVERIFY(!p->cmd_prova->isVisible() && !p->cmd_prova->isEnabled());
        p->cmd_leggi_Click();
        QCOMPARE(bus.txt_mess(), QString());
        QStringList wrong = mismatches(p, "cmb_TipoMis=25 mV; txt_Input_float=-1.2340; txt_Input_int=-1.234; "
                                          "txt_CJC=-0.2; txt_Soglia_alta=32767; txt_soglia_bassa=-32768; "
                                          "txt_Offset_cjc=0; txt_Isteresi=255; cmb_allarme=Moment; "
                                          "txt_vers=1.7H; txt_nome=M521; cmb_baud=9600; txt_wdt=20");
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
        p->cmd_sync->click();
        p->cmd_leggi_Click();
        QCOMPARE(p->txt_Input_sync->text(), QString("-1.234"));
    }

    // Each write's frame, then the Read that shows what the module now holds.
    void writes_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("shown");
        QTest::newRow("type Pt100") << "cmb_TipoMis" << "Pt100" << 5 << "15 06 00 11 00 17 " << "cmb_TipoMis=Pt100";
        QTest::newRow("high threshold -1") << "txt_Soglia_alta" << "-1" << 6 << "15 06 00 0E FF FF "
                                           << "txt_Soglia_alta=-1";
        QTest::newRow("high threshold 32767") << "txt_Soglia_alta" << "32767" << 6 << "15 06 00 0E 7F FF "
                                              << "txt_Soglia_alta=32767";
        QTest::newRow("low threshold -32768") << "txt_soglia_bassa" << "-32768" << 7 << "15 06 00 0F 80 00 "
                                              << "txt_soglia_bassa=-32768";
        QTest::newRow("offset -150") << "txt_Offset_cjc" << "-150" << 8 << "15 06 00 10 FF 6A "
                                     << "txt_Offset_cjc=-150";
        QTest::newRow("offset 150") << "txt_Offset_cjc" << "150" << 8 << "15 06 00 10 00 96 "
                                    << "txt_Offset_cjc=150";
    }
    void writes()
    {
        QFETCH(QString, control);
        QFETCH(QString, text);
        QFETCH(int, button);
        QFETCH(QString, frame);
        QFETCH(QString, shown);
        MessageCapture boxes;
        auto *p = page<frm_521>(writable);
        p->cmd_leggi_Click();
        bus.clear();
        if (auto *list = p->findChild<QComboBox *>(control))
            list->setCurrentText(text);
        else
            child<QLineEdit>(p, control)->setText(text);
        p->cmd_invia[button]->click();
        QCOMPARE(bus.frames.size(), 2);
        QCOMPARE(crc_free(bus.frames[0]), frame);
        QCOMPARE(crc_free(bus.frames[1]), QString("15 04 00 00 00 14 "));
        QVERIFY2(boxes.messages.isEmpty(), qPrintable(boxes.texts().join(", ")));
        const QStringList wrong = mismatches(p, shown);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
    }

    // The H and L flags follow the reading across a threshold: in Moment
    // mode they go out when it is back inside, in Latch mode they stay
    // until Clear Latch (function 15, coils 15 and 16 to 0).
    void alarm_follows_a_threshold_crossing_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("button"); // cmd_invia of the threshold
        QTest::addColumn<QString>("crossed");
        QTest::addColumn<QString>("inside");
        QTest::addColumn<int>("flag"); // Led of the alarm flag
        QTest::newRow("Moment, high") << "Moment" << 6 << "200" << "300" << 14;
        QTest::newRow("Moment, low") << "Moment" << 7 << "250" << "150" << 15;
        QTest::newRow("Latch, high") << "Latch" << 6 << "200" << "300" << 14;
        QTest::newRow("Latch, low") << "Latch" << 7 << "250" << "150" << 15;
    }
    void alarm_follows_a_threshold_crossing()
    {
        QFETCH(QString, mode);
        QFETCH(int, button);
        QFETCH(QString, crossed);
        QFETCH(QString, inside);
        QFETCH(int, flag);
        MessageCapture boxes;
        auto *p = page<frm_521>(alarming);
        p->cmd_leggi_Click();
        QCOMPARE(p->txt_Input_int->text(), QString("22"));
        if (!p->Led[5]->Value()) { // the alarm enable, coil 6
            QTest::mouseClick(p->Led[5], Qt::LeftButton);
            QVERIFY(p->Led[5]->Value());
        }
        bus.clear();
        choose(p->cmb_allarme, mode);
        QCOMPARE(crc_free(bus.frames.value(0)), QString("18 05 00 04 %1 00 ").arg(mode == "Moment" ? "FF" : "00"));
        QCOMPARE(crc_free(bus.frames.value(1)), QString("18 04 00 00 00 14 "));
        QCOMPARE(p->cmb_allarme->currentText(), mode);

        QLineEdit *threshold = button == 6 ? p->txt_Soglia_alta : p->txt_soglia_bassa;
        threshold->setText(crossed);
        p->cmd_invia[button]->click();
        QVERIFY(p->Led[flag]->Value());
        QVERIFY(!p->Led[29 - flag]->Value()); // the other flag
        threshold->setText(inside);
        p->cmd_invia[button]->click();
        QCOMPARE(p->Led[flag]->Value(), mode == "Latch");

        bus.clear();
        p->cmd_clear_latch->click();
        QCOMPARE(crc_free(bus.frames.value(0)), QString("18 0F 00 0E 00 02 01 00 "));
        QCOMPARE(crc_free(bus.frames.value(1)), QString("18 04 00 00 00 14 "));
        QVERIFY(!p->Led[flag]->Value());
        QVERIFY2(boxes.messages.isEmpty(), qPrintable(boxes.texts().join(", ")));
    }

    void open_input_lights_its_led()
    {
        auto *p = page<frm_521>(writable);
        p->cmd_leggi_Click();
        QVERIFY(!p->Led[11]->Value());
        p->Indirizzo->setText(QString::number(open_input));
        p->cmd_leggi_Click();
        QVERIFY(p->Led[11]->Value());
        QCOMPARE(p->txt_Input_int->text(), QString("3276.7"));
    }
};

QTEST_MAIN(TstFrm521)
#include "tst_frm_521.moc"
