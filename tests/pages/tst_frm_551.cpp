// SPDX-License-Identifier: GPL-3.0-or-later
// The page of the 551: the frame contract against relvo-sim, its registers
// decoded from a module without a wire, the output type and slew-rate lists,
// the value writes and their refusals, and the slider loop.

#include "pages/frm_551.h"
#include "support/fake_slave.h"
#include "support/page_contract.h"
#include "support/widgets.h"

#include <lumkey/lumkey.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QtTest>

using namespace relvo;
using namespace relvo::test;

namespace {

// Modules of the contract: 101 answers, 106 never does.
constexpr int plain = 101, silent = 106;

// The index in this list is the slew code the page reads and writes, from 0 to 12, so the order of
// the items matters as much as their texts. The commas are part of the item text and do not follow
// the locale.
const QStringList voltage_rates = {"Immed.", "0,0625", "0,125", "0,250", "0,500", "1,000", "2,000",
                                   "4,000",  "8,000",  "16,00", "32,00", "64,00", "128,0"};
// From code 1 on, each rate is twice the voltage rate of the same code: code 4 is 0,500 V/s but
// 1,000 mA/s. A code therefore has no meaning until the output type is known.
const QStringList current_rates = {"Immed.", "0,125", "0,250", "0,500", "1,000", "2,000", "4,000",
                                   "8,000",  "16,00", "32,00", "64,00", "128,0", "256,0"};

QStringList items(const QComboBox *c)
{
    QStringList out;
    for (int k = 0; k < c->count(); ++k)
        out << c->itemText(k);
    return out;
}

// Acts as a user picking an item. In Qt, setCurrentIndex does not emit activated, which is
// reserved for user choices, so the helper emits it by hand; without it a handler tied to that
// signal would not run.
void choose_type(frm_551 &page, int item)
{
    page.cmb_TipoMis->setCurrentIndex(item);
    emit page.cmb_TipoMis->activated(item);
}

} // namespace

// The tests use two setups. Decoding, writes and refusals build the page directly on the link of a
// FakeSlave, preset its registers and compare the requests it records. The slider loop tests take
// the page through page<frm_551>() and look at the frames on bus, because they need a loop that
// runs while a timer interferes with it.
class TstFrm551 : public PageContractSuite {
    Q_OBJECT
    PageContract contract() const override
    {
        PageContract c;
        c.menu = "mnu_551";
        c.model = "551";
        // Function 04 from register 0 for 0x11 = 17 registers, which is 40001 to 40017. That
        // reaches the watchdog bits in 40017, the highest register the decoding rows use.
        c.read = {"AA 04 00 00 00 11 "};
        c.wdt_register = 40009;
        c.mode_before_parity = false;
        // The address is written without the 1 to 247 test; what does not
        // fit its byte is refused.
        c.address_refusal = "Address must be a number from 0 to 255";
        // One value just below the byte, one just above it and one that is no number. The values 0
        // and 248 are accepted and appear among the rows of writes_data.
        c.refused_addresses = {"-1", "256", "abc"};
        c.led = 8; // watchdog enable, coil 9
        c.led_coil = 8;
        c.start_disables = c.stop_enables = {"Frame7", "Frame3", "Frame1"};
        return c;
    }

private slots:
    // Checks the page before any Read or choice. The output type has no selection at this point,
    // and the "no type chosen" refusal depends on that. The slew list is also the initial one,
    // starting with "Imm.Ch."; choosing a type replaces it with a list starting with "Immed.".
    void design_time_contents()
    {
        FakeSlave module;
        frm_551 page(nullptr, module.link);
        const QStringList wrong =
            mismatches(&page, "Label1=Indirizzo; Label2=ORVA551; Frame5=Out; Frame3=Set; Frame1=Analog Output; "
                              "Command1=Start; lbl_slew=V/s; cmb_TipoMis=; cmb_slewrate=; cmd_prova.visible=0; "
                              "cmd_prova.enabled=0; Frame7=Program");
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
        QCOMPARE(items(page.cmb_TipoMis), (QStringList{"0..10 V", "0..20 mA"}));
        QCOMPARE(items(page.cmb_slewrate), (QStringList{"Imm.Ch.", "0,625", "0,125", "0,250", "0,500", "1,000", "2,000",
                                                        "4,000", "8,000", "16,00", "32,00", "64,00", "128,0"}));
        QCOMPARE(page.cmb_baud->count(), 6);
        QCOMPARE(page.cmb_TipoMis->toolTip(), QString("40018[L] - Input Type"));
        QCOMPARE(page.cmb_slewrate->toolTip(), QString("40018[L] - Input Type"));
        QCOMPARE(page.cmd_invia[5]->toolTip(), QString("Write Input Type"));
        QCOMPARE(page.txt_powerup->toolTip(), QString("40011 - Analog Input (Integer)"));
        QCOMPARE(page.cmd_invia[7]->toolTip(), QString("Write CJC Offset Value"));
        QCOMPARE(page.Led[9]->toolTip(), QString("40019.4 (coil 13) - WatchDog Event"));
        QCOMPARE(page.Slider1->minimum(), 0);
    }

    // The type chosen sets the slew list, its unit and the slider range.
    void output_type_choice()
    {
        FakeSlave module;
        frm_551 page(nullptr, module.link);
        // The current type goes first because its unit and rates differ from those the page starts
        // with, so a handler that did nothing would be noticed.
        choose_type(page, 1);
        QCOMPARE(items(page.cmb_slewrate), current_rates);
        QCOMPARE(page.cmb_slewrate->currentIndex(), 0);
        QCOMPARE(page.lbl_slew->text(), QString("mA/s"));
        QCOMPARE(page.Slider1->maximum(), 20);
        // Moves the selection off item 0, so that the index 0 expected after the next type change
        // proves a reset and not a leftover.
        page.cmb_slewrate->setCurrentIndex(4);
        choose_type(page, 0);
        QCOMPARE(items(page.cmb_slewrate), voltage_rates);
        QCOMPARE(page.cmb_slewrate->currentIndex(), 0);
        QCOMPARE(page.lbl_slew->text(), QString("V/s"));
        QCOMPARE(page.Slider1->maximum(), 10);
        // Choosing a type changes the page alone. Nothing is sent until cmd_invia[5] is clicked.
        QVERIFY(module.requests.isEmpty());
    }

    // Each row gives the registers to preset, the controls expected after a Read and the slider's
    // upper limit. Rows that do not set 40016 expect the voltage limit of 10.
    void decoding_data()
    {
        QTest::addColumn<QString>("registers");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("slider_maximum");
        // Covers the 13 codes that have an item, under both types. Register 40016 carries the slew
        // code in its high byte and the type in its low byte: code 12 with type 1 is 12 << 8 | 1 =
        // 0x0C01, shown as 256,0 mA/s.
        for (int code = 0; code <= 12; ++code) {
            QTest::addRow("voltage, slew code %d", code)
                << QString("40016=%1").arg(code << 8) << "cmb_TipoMis=0..10 V; lbl_slew=V/s; cmb_slewrate=" + voltage_rates[code]
                << 10;
            QTest::addRow("current, slew code %d", code)
                << QString("40016=%1").arg(code << 8 | 1)
                << "cmb_TipoMis=0..20 mA; lbl_slew=mA/s; cmb_slewrate=" + current_rates[code] << 20;
        }
        // Low byte 2 matches neither type, so the type stays unselected and the initial slew list
        // is kept. High byte 3 still selects from that list, giving its fourth item, 0,250.
        QTest::newRow("type 2 leaves type and list") << "40016=0x0302" << "cmb_TipoMis=; cmb_slewrate=0,250; lbl_slew=V/s"
                                                     << 10;
        // Values are signed 16-bit thousandths, shown without trailing zeros: 0xFC18 is -1000 and
        // gives -1, 0xFFFF is -1 and gives -0.001, 0x8000 is -32768 and gives -32.768.
        QTest::newRow("values") << "40010=2500; 40011=0xFC18; 40012=0xFFFF; 40014=0x8000"
                                << "txt_out=2.5; txt_powerup=-1; txt_safe=-0.001; txt_Input_int=-32.768" << 10;
        // Writing and reading are not symmetric at the top of the range. A write accepts up to
        // 65.535 and sends 0xFFFF, but a Read takes the same bits as signed and shows -0.001. The
        // largest value that reads back as it was written is 32.767.
        QTest::newRow("65.535 is shown signed") << "40010=65535; 40014=32767" << "txt_out=-0.001; txt_Input_int=32.767"
                                                << 10;
        // The temperature is in signed tenths, not thousandths: 0x00FA is 250 and gives 25, and
        // 0xFFFB in the next row is -5 and gives -0.5.
        QTest::newRow("temperature 25") << "40013=0x00FA" << "txt_CJC=25" << 10;
        QTest::newRow("temperature below zero") << "40013=0xFFFB" << "txt_CJC=-0.5" << 10;
        // LEDs 8, 9 and 10 follow bits 8, 9 and 10 of 40017. The high byte 0x05 sets the first and
        // the third. The next row fills every other bit of the word and expects all three LEDs
        // off.
        QTest::newRow("watchdog LEDs") << "40017=0x0500" << "Led_8=1; Led_9=0; Led_10=1" << 10;
        QTest::newRow("watchdog LEDs from the high byte only") << "40017=0xF8FF" << "Led_8=0; Led_9=0; Led_10=0" << 10;
        // The two texts use opposite byte orders. The version takes the high byte first, so 0x312E
        // is "1.", while the name takes the low byte first, so 0x4241 is "AB".
        QTest::newRow("version 1.0H, name ABCD") << "40002=0x312E; 40003=0x3048; 40004=0x4241; 40005=0x4443"
                                                 << "txt_vers=1.0H; txt_nome=ABCD" << 10;
        // Code 7 has no item of its own in a list of six, yet the Read shows 38400 and carries on.
        // A slew code without an item, by contrast, stops the Read.
        QTest::newRow("baud code 7 on a six-rate page") << "40006=0x7F" << "cmb_baud=38400; cmb_mode=RTU" << 10;
    }
    void decoding()
    {
        QFETCH(QString, registers);
        QFETCH(QString, shown);
        QFETCH(int, slider_maximum);
        // Collects the message boxes of the page, so the test can demand that there were none. A
        // decoding error shown in a box would otherwise not appear in the comparison of the
        // controls.
        MessageCapture boxes;
        FakeSlave module;
        module.registers = register_map(registers);
        frm_551 page(nullptr, module.link);
        page.cmd_leggi_Click();
        // One request has to fetch everything shown; a second one would make this comparison fail.
        QCOMPARE(module.requests, QStringList{"01 04 00 00 00 11"});
        const QStringList wrong = mismatches(&page, shown);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
        QCOMPARE(page.Slider1->maximum(), slider_maximum);
        QVERIFY2(boxes.messages.isEmpty(), qPrintable(boxes.texts().join(", ")));
    }

    // A slew code without an item ends the Read in its trap; what follows
    // it is not shown.
    void slew_code_without_an_item()
    {
        MessageCapture boxes;
        FakeSlave module;
        // High byte 0x0D is code 13, one past the last item. The value in 40010 is there to show
        // whether decoding went on after the error.
        module.registers = register_map("40016=0x0D00; 40010=1000");
        frm_551 page(nullptr, module.link);
        page.cmd_leggi_Click();
        QCOMPARE(boxes.texts(), QStringList{"The slew-rate code 13 has no item in the list"});
        QCOMPARE(boxes.messages[0].icon, MsgIcon::Critical);
        QCOMPARE(boxes.messages[0].title, QString("RELVO"));
        // The empty output box, next to the type that was set, fixes the order of decoding: type
        // first, then slew code, then the values. Moving the values ahead of the slew code would
        // break this check.
        QCOMPARE(page.txt_out->text(), QString());
        QCOMPARE(page.cmb_TipoMis->currentText(), QString("0..10 V"));
        // The Read button has to come back after the error too, or the page could not be read
        // again.
        QVERIFY(page.cmd_leggi->isEnabled());
    }

    // The button column is an index into cmd_invia. Requests use function 06 and a register
    // address of the number minus 40001, so 40010 goes out as 00 09. Analog values are sent in
    // thousandths: 2.5 becomes 2500, or 09 C4.
    void writes_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("request");
        QTest::newRow("output 2.5") << "txt_out=2.5" << 8 << "01 06 00 09 09 C4";
        QTest::newRow("power-up 65.535") << "txt_powerup=65.535" << 6 << "01 06 00 0A FF FF";
        // The blanks around the 0 do reach the box, because the test trims the control's name but
        // not its text. The page has to accept them.
        QTest::newRow("safe 0") << "txt_safe= 0 " << 7 << "01 06 00 0B 00 00";
        // Type and rate share one register, so a single button writes both. Item 1 with type 0
        // gives 0x0100; item 12 with type 1 in the next row gives 0x0C01.
        QTest::newRow("0..10 V, 0,0625") << "type=0; rate=0,0625" << 5 << "01 06 00 0F 01 00";
        QTest::newRow("0..20 mA, 256,0") << "type=1; rate=256,0" << 5 << "01 06 00 0F 0C 01";
        QTest::newRow("address 0, no range test") << "txt_add=0" << 2 << "01 06 00 06 00 00";
        QTest::newRow("address 248, no range test") << "txt_add=248" << 2 << "01 06 00 06 00 F8";
        QTest::newRow("delay 255") << "txt_delay=255" << 3 << "01 06 00 07 00 FF";
        QTest::newRow("timer to 40009") << "txt_wdt=7" << 4 << "01 06 00 08 00 07";
    }
    // Every write that goes out is followed by a Read.
    void writes()
    {
        QFETCH(QString, setting);
        QFETCH(int, button);
        QFETCH(QString, request);
        MessageCapture boxes;
        FakeSlave module;
        frm_551 page(nullptr, module.link);
        // Settings are applied from left to right, and a type has to come before its rate:
        // choosing the type refills the rate list and returns it to item 0, which would discard a
        // rate set earlier.
        for (const QString &item : setting.split(';')) {
            const QString name = item.section('=', 0, 0).trimmed();
            const QString text = item.section('=', 1);
            if (name == "type")
                choose_type(page, text.toInt());
            else if (name == "rate")
                page.cmb_slewrate->setCurrentText(text);
            else
                child<QLineEdit>(&page, name)->setText(text);
        }
        page.cmd_invia[button]->click();
        // The Read that follows still goes to module 01, even in the rows that have just written
        // another address to the module.
        QCOMPARE(module.requests, (QStringList{request, "01 04 00 00 00 11"}));
        QVERIFY2(boxes.messages.isEmpty(), qPrintable(boxes.texts().join(", ")));
    }

    // An empty control means that no box is touched and the button is clicked on a fresh page. The
    // limits in the messages are themselves written in the locale's format, here with a point.
    void refusals_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("message");
        const QString range = "cannot be written: it must be a number from 0.000 to 65.535";
        QTest::newRow("output -1") << "txt_out" << "-1" << 8 << "The output value \"-1\" " + range;
        QTest::newRow("output 65.536") << "txt_out" << "65.536" << 8 << "The output value \"65.536\" " + range;
        QTest::newRow("output abc") << "txt_out" << "abc" << 8 << "The output value \"abc\" " + range;
        QTest::newRow("output 2,5: not this locale's format") << "txt_out" << "2,5" << 8
                                                               << "The output value \"2,5\" " + range;
        QTest::newRow("output 2.5V: not a number") << "txt_out" << "2.5V" << 8 << "The output value \"2.5V\" " + range;
        // An empty box has its own message, which suggests a Read, in place of the one about the
        // range. The unselected output type below is reported in the same words.
        QTest::newRow("output empty") << "txt_out" << "" << 8
                                      << "The output value holds no value: Read the module first or enter one";
        QTest::newRow("power-up 100") << "txt_powerup" << "100" << 6 << "The power-up value \"100\" " + range;
        QTest::newRow("safe -0.1") << "txt_safe" << "-0.1" << 7 << "The watchdog safe value \"-0.1\" " + range;
        QTest::newRow("no type chosen") << "" << "" << 5
                                        << "The output type holds no value: Read the module first or enter one";
        QTest::newRow("delay 300") << "txt_delay" << "300" << 3 << "Delay must be <= 255";
        QTest::newRow("timer -1") << "txt_wdt" << "-1" << 4 << "Timer must be a number from 0 to 255";
    }
    void refusals()
    {
        QFETCH(QString, control);
        QFETCH(QString, text);
        QFETCH(int, button);
        QFETCH(QString, message);
        MessageCapture boxes;
        FakeSlave module;
        frm_551 page(nullptr, module.link);
        if (!control.isEmpty())
            child<QLineEdit>(&page, control)->setText(text);
        page.cmd_invia[button]->click();
        QCOMPARE(boxes.texts(), QStringList{message});
        // A refused entry comes without an icon and under this title, unlike the slew code error
        // of a Read, which is Critical and titled "RELVO".
        QCOMPARE(boxes.messages[0].icon, MsgIcon::None);
        QCOMPARE(boxes.messages[0].title, QString("ORVA770 Modbus"));
        // The check has to come before any sending: neither the write nor the Read that normally
        // follows it may go out. The text typed stays in its box.
        QVERIFY(module.requests.isEmpty());
        if (!control.isEmpty())
            QCOMPARE(child<QLineEdit>(&page, control)->text(), text);
    }

    // The values are typed and shown in the locale's format.
    void values_in_the_locale_format()
    {
        // Set before the page is built, so that both the shown values and the parsing of entries
        // run under German rules, where the comma is the decimal sign and the point groups
        // thousands.
        LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
        MessageCapture boxes;
        FakeSlave module;
        module.registers = register_map("40010=2500; 40013=0x00FB");
        frm_551 page(nullptr, module.link);
        page.cmd_leggi_Click();
        QCOMPARE(page.txt_out->text(), QString("2,5"));
        QCOMPARE(page.txt_CJC->text(), QString("25,1"));
        page.txt_out->setText("1,25");
        page.cmd_invia[8]->click();
        // Request 0 is the Read from above and request 1 the write: 1,25 is 1250, or 04 E2.
        QCOMPARE(module.requests.value(1), QString("01 06 00 09 04 E2"));
        // With a point this is no decimal number in German format. It has to be refused rather
        // than sent as 1.25, and the message states its limits with commas.
        page.txt_out->setText("1.250");
        page.cmd_invia[8]->click();
        QCOMPARE(boxes.texts(),
                 QStringList{"The output value \"1.250\" cannot be written: it must be a number from 0,000 to 65,535"});
        // The first Read, the accepted write and its Read. The refused entry adds none.
        QCOMPARE(module.requests.size(), 3);
    }

    // The slider loop writes the slider's position and reads the temperature
    // and the read-back value each pass, until Stop.
    void slider_loop_follows_the_slider_until_stop()
    {
        auto *p = page<frm_551>(plain);
        // 0x65 is module 101. Slider steps are whole units sent in thousandths: 3 is 3000, or 0B
        // B8, and 7 is 7000, or 1B 58.
        const QString three = "65 06 00 09 0B B8 ", seven = "65 06 00 09 1B 58 ";
        p->Slider1->setValue(3);
        // Findings are gathered here and checked after the loop, since a QVERIFY inside the lambda
        // would return from the lambda and not from the test.
        QStringList wrong;
        QTimer tick;
        connect(&tick, &QTimer::timeout, this, [&] {
            const QStringList sent = crc_free_frames(bus.frames);
            // The test on the slider's value makes this step run once, after the first write of 3
            // has been seen. Only then does the slider move, so the loop has to pick up the new
            // position while running.
            if (sent.contains(three) && p->Slider1->value() == 3) {
                if (p->Frame7->isEnabled() || p->cmd_leggi->isEnabled())
                    wrong << "Frame7 or cmd_leggi enabled";
                if (!p->Frame1->isEnabled() || !p->Slider1->isEnabled())
                    wrong << "the slider disabled";
                p->Slider1->setValue(7);
            }
            // Waiting for a second write of 7 guarantees one complete pass, write and read, at the
            // new position before Stop is clicked.
            if (sent.count(seven) >= 2)
                QTest::mouseClick(p->cmd_stop, Qt::LeftButton);
        });
        tick.start(20);
        // Returns when the loop has ended. The timer must already be running by then, because
        // nothing after this line could stop the loop.
        p->Command1->click();
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(", ")));
        const QStringList sent = crc_free_frames(bus.frames);
        QCOMPARE(sent.value(0), three);
        // Frames at even positions are writes and those at odd positions are reads. The read asks
        // for two registers from 00 0C, which are 40013, the temperature, and 40014, the value
        // read back.
        for (int k = 0; k < sent.size(); ++k) // a write, then a read
            QVERIFY2(k % 2 ? sent[k] == "65 04 00 0C 00 02 " : sent[k] == three || sent[k] == seven, qPrintable(sent[k]));
        // Once the new position has been sent, the old one must not appear again.
        QVERIFY(sent.indexOf(seven) > sent.lastIndexOf(three));
        QVERIFY(sent.count(seven) >= 2);
        QCOMPARE(link().stop_flag, 1);
        QVERIFY(p->Frame7->isEnabled() && p->cmd_leggi->isEnabled());
        QCOMPARE(p->txt_Input_int->text(), QString("7")); // the module follows its output
        QVERIFY(!p->txt_CJC->text().isEmpty());
        QCOMPARE(bus.txt_mess(), QString());
    }

    // However the slider loop ends, it ends cleanly: by a close of the
    // window, a module that does not answer, an address that cannot be sent.
    void slider_loop_ends_data()
    {
        // The first column selects what interrupts the loop and is typed as the address in the
        // last row. An empty message means that no box may appear.
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("message");
        QTest::newRow("close") << "close" << "";
        QTest::newRow("no reply") << "silent" << "";
        QTest::newRow("address abc") << "abc" << "The module address \"abc\" is not a whole number from 0 to 255";
    }
    void slider_loop_ends()
    {
        QFETCH(QString, end);
        QFETCH(QString, message);
        MessageCapture boxes;
        // A QPointer becomes null when its object is deleted, so after the loop the test can tell
        // whether page and window still exist without touching freed memory.
        QPointer<frm_551> p = page<frm_551>(plain);
        QPointer<QWidget> frame = p->parentWidget();
        bool ended = false;
        QTimer tick;
        connect(&tick, &QTimer::timeout, this, [&] {
            // Waits for two frames, so the interruption hits a loop that is really running, and
            // acts once although the timer keeps firing.
            if (ended || bus.frames.size() < 2)
                return;
            ended = true;
            if (end == "close")
                frame->close();
            else
                p->Indirizzo->setText(end == "silent" ? QString::number(silent) : end);
        });
        tick.start(20);
        p->Command1_Click();
        QCOMPARE(link().stop_flag, 1);
        QVERIFY(p); // not freed under the running loop
        if (end == "close") {
            // The window may go once the loop has returned, and the macro runs the event loop
            // until it does. The checks below need the page's controls, so this case ends here.
            QTRY_VERIFY(!frame);
            return;
        }
        QCOMPARE(boxes.texts(), message.isEmpty() ? QStringList() : QStringList{message});
        // A module that does not answer is reported as text in the main window and not in a box,
        // so the expected list of boxes is empty for this row.
        if (end == "silent")
            QCOMPARE(bus.txt_mess(), QString("Timeout"));
        QVERIFY(p->Frame7->isEnabled() && p->cmd_leggi->isEnabled() && p->Frame1->isEnabled());
    }
};

QTEST_MAIN(TstFrm551)
#include "tst_frm_551.moc"
