// SPDX-License-Identifier: GPL-3.0-or-later
// The page of the 553, 557 and 559: the frame contract against relvo-sim, its
// channel rows decoded from a module without a wire, the per-channel writes,
// the refusals and the three variants.

#include "pages/frm_557.h"
#include "shell/windows.h"
#include "support/fake_slave.h"
#include "support/page_contract.h"
#include "support/widgets.h"

#include <lumkey/lumkey.h>

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace relvo;
using namespace relvo::test;

namespace {

// Modules of the contract: 101 answers, 106 never does.
constexpr int plain = 101, silent = 106;
// The page's own: a 553 with a value in a channel it does not have, a 557, a 559.
constexpr int m553 = 53, m557 = 57, m559 = 59;

// Sets a list or a box of a window to text.
void type_into(QWidget *w, const QString &control, const QString &text)
{
    // Looks for a list first and treats any other name as a text box, so one data column can serve
    // both kinds of control. On a list that is not editable, setCurrentText selects a matching
    // item and leaves the selection alone if there is none.
    if (auto *c = w->findChild<QComboBox *>(control))
        c->setCurrentText(text);
    else
        child<QLineEdit>(w, control)->setText(text);
}

} // namespace

// Decoding, single writes and refusals run against a FakeSlave whose registers are preset and
// whose requests are recorded. Tests of lasting effects, polling and the three variants use
// simulated modules on bus, added by page_modules(), because there a write has to change what a
// later Read shows.
class TstFrm557 : public PageContractSuite {
    Q_OBJECT
    PageContract contract() const override
    {
        PageContract c;
        c.menu = "mnu_557";
        c.model = "557";
        // 0x1F = 31 registers, 40001 to 40031. The eight outputs lie in 40015 to 40022 and the
        // eight power-up values in 40023 to 40030, so one Read covers each channel whichever
        // variant is shown.
        c.read = {"AA 04 00 00 00 1F "};
        c.wdt_register = 40009;
        c.led = 8; // watchdog enable, coil 9
        c.led_coil = 8;
        c.start_disables = {}; // only cmd_leggi: the rows stay usable while polling
        c.stop_enables = {"Frame7", "Frame9", "Frame2"};
        return c;
    }
    QStringList page_modules() const override
    {
        // Register 40022 is the output of channel 7, a row the 553 hides; variants() uses it to
        // show that hidden rows are filled too. The 559 gets a different value per channel,
        // 40015=100 up to 40022=800, so that a calibration reaching the wrong channel would be
        // noticed.
        QStringList args = {"--module", QString("553@%1").arg(m553), "--set", QString("%1:40022=1234").arg(m553),
                            "--module", QString("557@%1").arg(m557), "--module", QString("559@%1").arg(m559)};
        // Outputs of the 559 at 0.100, 0.200, ... 0.800.
        for (int c = 0; c < 8; ++c)
            args << "--set" << QString("%1:%2=%3").arg(m559).arg(40015 + c).arg(100 * (c + 1));
        return args;
    }

private slots:
    void design_time_contents()
    {
        FakeSlave module;
        frm_557 page(nullptr, module.link);
        const QStringList wrong = mismatches(
            &page, "Label2_11=ORVA557; Label1=Address; Label2_2=CH; Label2_1=Type; Label2_0=Output; "
                   "Label5_0=PowerUp / Safe; Label7_0=SlewRate; Label9_0=Zero; Label14_0=Span; lbl_ch_0=0; "
                   "lbl_ch_7=7; cmb_out_3=mA; cmb_slr_5=immed.; txt_out_0=00.000; txt_pup_7=00.000; txt_zero_2=0; "
                   "txt_span_6=0; cmd_invia_zero_4=-->; Frame7=Program; Frame9=WatchDog");
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
        QStringList slew;
        for (int k = 0; k < page.cmb_slr[0]->count(); ++k)
            slew << page.cmb_slr[0]->itemText(k);
        // The items run from fast to slow while the codes run the other way. For codes 0 to 12 the
        // item is 12 minus the code: code 0 is the last item, 0.069, code 11 is 141.312 and code
        // 12 is "immed.". An item's index must not be sent as its code.
        QCOMPARE(slew, (QStringList{"immed.", "141.312", "70.656", "35.328", "17.664", "8.832", "4.416", "2.208",
                                    "1.104", "0.552", "0.276", "0.138", "0.069"}));
        QCOMPARE(page.cmb_out[7]->count(), 2);
        QCOMPARE(page.cmb_out[7]->itemText(1), QString("V"));
        for (const char *name : {"cmd_invia_prog_0", "cmd_invia_out_1", "cmd_invia_pup_2", "cmd_invia_slr_3",
                                 "cmd_invia_zero_4", "cmd_invia_span_7"})
            QCOMPARE(child<QPushButton>(&page, name)->toolTip(), QString("Write Input Type"));
        QCOMPARE(page.Led[10]->toolTip(), QString("40019.5 (coil 14) - PowerUp Event"));
        QCOMPARE(page.txt_wdt->toolTip(), QString("40014[L] - Host WatchDog Timer (0..255)"));
        // Two rates more than on the page of the 551, which is why baud code 7 has an item here.
        QCOMPARE(page.cmb_baud->count(), 8);
    }

    void decoding_data()
    {
        QTest::addColumn<QString>("registers");
        QTest::addColumn<QString>("shown");
        // Each register packs four channels, four bits each, lowest bits first. 0x3A0C gives
        // channel 0 code 12, channel 1 code 0, channel 2 code 10 and channel 3 code 3. Channels 4
        // to 7 are in 40013 in the same way.
        QTest::newRow("slew codes 12, 0, 10, 3")
            << "40012=0x3A0C" << "cmb_slr_0=immed.; cmb_slr_1=0.069; cmb_slr_2=70.656; cmb_slr_3=0.552";
        QTest::newRow("slew codes 0 to 7")
            << "40012=0x3210; 40013=0x7654"
            << "cmb_slr_0=0.069; cmb_slr_1=0.138; cmb_slr_2=0.276; cmb_slr_3=0.552; cmb_slr_4=1.104; "
               "cmb_slr_5=2.208; cmb_slr_6=4.416; cmb_slr_7=8.832";
        // Codes 13 to 15 have no item of their own and are shown as "immed.", like 12. Unlike on
        // the page of the 551, a high code does not stop the Read.
        QTest::newRow("slew codes 8 to 15")
            << "40012=0xBA98; 40013=0xFEDC"
            << "cmb_slr_0=17.664; cmb_slr_1=35.328; cmb_slr_2=70.656; cmb_slr_3=141.312; cmb_slr_4=immed.; "
               "cmb_slr_5=immed.; cmb_slr_6=immed.; cmb_slr_7=immed.";
        // One bit per channel, set for V and clear for mA. 0x05 sets bits 0 and 2, so channels 0
        // and 2 are V.
        QTest::newRow("types 0x05") << "40014=0x0005"
                                    << "cmb_out_0=V; cmb_out_1=mA; cmb_out_2=V; cmb_out_3=mA; cmb_out_7=mA";
        // The high byte is filled with ones to show that it has no influence; bit 7 alone makes
        // channel 7 V.
        QTest::newRow("types from the low byte only") << "40014=0xFF80" << "cmb_out_0=mA; cmb_out_6=mA; cmb_out_7=V";
        // Signed thousandths, here with three decimals kept: 10000 is 10.000, and 0xFC18 is -1000
        // and gives -1.000.
        QTest::newRow("output values")
            << "40015=10000; 40016=0xFC18; 40022=0x7FFF"
            << "txt_out_0=10.000; txt_out_1=-1.000; txt_out_2=0.000; txt_out_7=32.767";
        QTest::newRow("power-up values") << "40023=0x8000; 40024=20000; 40030=0xFFFF"
                                         << "txt_pup_0=-32.768; txt_pup_1=20.000; txt_pup_7=-0.001";
        // The three LEDs follow bits 0 to 2 of 40010, so 5 lights the first and the third. The 551
        // has them in the high byte of 40017 instead.
        QTest::newRow("watchdog LEDs") << "40010=0x0005" << "Led_8=1; Led_9=0; Led_10=1";
        QTest::newRow("watchdog LEDs from bits 0 to 2 only") << "40010=0xFFF8" << "Led_8=0; Led_9=0; Led_10=0";
        QTest::newRow("baud code 7 on an eight-rate page") << "40006=0x7F" << "cmb_baud=115200; cmb_mode=RTU";
    }
    void decoding()
    {
        QFETCH(QString, registers);
        QFETCH(QString, shown);
        FakeSlave module;
        module.registers = register_map(registers);
        frm_557 page(nullptr, module.link);
        page.cmd_leggi_Click();
        QCOMPARE(module.requests, QStringList{"01 04 00 00 00 1F"});
        const QStringList wrong = mismatches(&page, shown);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
    }

    // Three patterns of request occur. An output or power-up value is one write. A type or slew
    // rate shares its register with other channels, so it is read first and then written back with
    // one field changed. Zero and span write a value and then a command.
    void channel_writes_data()
    {
        QTest::addColumn<QString>("registers");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("requests");
        // Channel 1 is register 40016, sent as 00 0F, and 10 is 10000, or 27 10.
        QTest::newRow("output 10 on channel 1") << "" << "txt_out_1" << "10" << "cmd_invia_out_1"
                                                << QStringList{"01 06 00 0F 27 10"};
        QTest::newRow("output 65.535") << "" << "txt_out_0" << "65.535" << "cmd_invia_out_0"
                                       << QStringList{"01 06 00 0E FF FF"};
        // The page takes the number at the start and ignores the rest: 1.5 becomes 1500, or 05 DC.
        // The page of the 551 refuses an entry such as "2.5V".
        QTest::newRow("output: the leading number") << "" << "txt_out_0" << " 1.5 V" << "cmd_invia_out_0"
                                                     << QStringList{"01 06 00 0E 05 DC"};
        QTest::newRow("power-up 4 on channel 7") << "" << "txt_pup_7" << "4" << "cmd_invia_pup_7"
                                                 << QStringList{"01 06 00 1D 0F A0"};
        // The module holds 0x05, and clearing bit 2 leaves 0x01. The page has not been read in
        // this test, so channel 0 stays V only because the write builds on the register just
        // fetched and not on the lists shown.
        QTest::newRow("mA on channel 2 of 0x05")
            << "40014=0x0005" << "cmb_out_2" << "mA" << "cmd_invia_prog_2"
            << QStringList{"01 04 00 0D 00 01", "01 06 00 0D 00 01"};
        // Setting bit 7 in the low byte 0x05 gives 0x85. The 0xAB above it is not carried over.
        QTest::newRow("V on channel 7, high byte written as 0")
            << "40014=0xAB05" << "cmb_out_7" << "V" << "cmd_invia_prog_7"
            << QStringList{"01 04 00 0D 00 01", "01 06 00 0D 00 85"};
        // Both slew registers are read, but only the one with the channel is written. Channel 5 is
        // the second group of four bits in 40013, and 141.312 is code 11, so 0x1234 becomes
        // 0x12B4.
        QTest::newRow("slew 141.312 on channel 5 of 0x1234")
            << "40013=0x1234" << "cmb_slr_5" << "141.312" << "cmd_invia_slr_5"
            << QStringList{"01 04 00 0B 00 02", "01 06 00 0C 12 B4"};
        // Although codes 12 to 15 are all shown as "immed.", the code written for it is 12.
        QTest::newRow("slew immed. on channel 0") << "40012=0x0000" << "cmb_slr_0" << "immed." << "cmd_invia_slr_0"
                                                  << QStringList{"01 04 00 0B 00 02", "01 06 00 0B 00 0C"};
        // Code 0 has to clear the old bits of the channel first. Merely combining it with 0xFFFF
        // would change nothing; the expected result is 0x0FFF.
        QTest::newRow("slew 0.069 on channel 3") << "40012=0xFFFF" << "cmb_slr_3" << "0.069" << "cmd_invia_slr_3"
                                                 << QStringList{"01 04 00 0B 00 02", "01 06 00 0B 0F FF"};
        QTest::newRow("slew 70.656 on channel 6") << "40013=0x0F0F" << "cmb_slr_6" << "70.656" << "cmd_invia_slr_6"
                                                  << QStringList{"01 04 00 0B 00 02", "01 06 00 0C 0A 0F"};
        // The value goes to 40011 in thousandths and the command to 40001. The order matters
        // because the command applies the value written before it. The channel is part of the
        // command number.
        QTest::newRow("zero 4 on channel 3") << "" << "txt_zero_3" << "4" << "cmd_invia_zero_3"
                                             << QStringList{"01 06 00 0A 0F A0", "01 06 00 00 00 18"};
        QTest::newRow("span on channel 0") << "" << "txt_span_0" << "0" << "cmd_invia_span_0"
                                           << QStringList{"01 06 00 0A 00 00", "01 06 00 00 00 1F"};
        // The span command is 0x1F plus the channel: 0x1F for channel 0 in the row above and 0x26
        // for channel 7 here.
        QTest::newRow("span 20 on channel 7") << "" << "txt_span_7" << "20" << "cmd_invia_span_7"
                                              << QStringList{"01 06 00 0A 4E 20", "01 06 00 00 00 26"};
    }
    // No Read follows a write of a channel row.
    void channel_writes()
    {
        QFETCH(QString, registers);
        QFETCH(QString, control);
        QFETCH(QString, text);
        QFETCH(QString, button);
        QFETCH(QStringList, requests);
        MessageCapture boxes;
        FakeSlave module;
        module.registers = register_map(registers);
        frm_557 page(nullptr, module.link);
        type_into(&page, control, text);
        child<QPushButton>(&page, button)->click();
        // The whole list is compared, so an extra Read after the write would fail here as well.
        QCOMPARE(module.requests, requests);
        QVERIFY2(boxes.messages.isEmpty(), qPrintable(boxes.texts().join(", ")));
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("message");
        const QString range = "cannot be written: it must be a number from 0.000 to 65.535";
        QTest::newRow("output -1") << "txt_out_0" << "-1" << "cmd_invia_out_0" << "The output value \"-1\" " + range;
        QTest::newRow("output 65.536") << "txt_out_2" << "65.536" << "cmd_invia_out_2"
                                       << "The output value \"65.536\" " + range;
        QTest::newRow("output abc") << "txt_out_0" << "abc" << "cmd_invia_out_0" << "The output value \"abc\" " + range;
        QTest::newRow("output empty") << "txt_out_0" << "" << "cmd_invia_out_0"
                                      << "The output value holds no value: Read the module first or enter one";
        QTest::newRow("power-up 70") << "txt_pup_5" << "70" << "cmd_invia_pup_5"
                                     << "The power-up / safe value \"70\" " + range;
        // The value is checked before the first of the two frames, so neither goes out. A command
        // sent alone would calibrate the channel with whatever value 40011 held.
        QTest::newRow("zero -0.5: no command either") << "txt_zero_1" << "-0.5" << "cmd_invia_zero_1"
                                                      << "The calibration value \"-0.5\" " + range;
        // The message quotes at most part of a long entry: of these 50 characters the first 40
        // appear, followed by three dots.
        QTest::newRow("span of a long text, quoted in part")
            << "txt_span_0" << QString(50, 'x') << "cmd_invia_span_0"
            << "The calibration value \"" + QString(40, 'x') + "...\" " + range;
        // The slew button starts with a read, and a module address that cannot be sent has to stop
        // it before that read.
        QTest::newRow("address box abc") << "Indirizzo" << "abc" << "cmd_invia_slr_0"
                                         << "The module address \"abc\" is not a whole number from 0 to 255";
    }
    void refusals()
    {
        QFETCH(QString, control);
        QFETCH(QString, text);
        QFETCH(QString, button);
        QFETCH(QString, message);
        MessageCapture boxes;
        FakeSlave module;
        frm_557 page(nullptr, module.link);
        child<QLineEdit>(&page, control)->setText(text);
        child<QPushButton>(&page, button)->click();
        QCOMPARE(boxes.texts(), QStringList{message});
        QCOMPARE(boxes.messages[0].icon, MsgIcon::None);
        QCOMPARE(boxes.messages[0].title, QString("ORVA770 Modbus"));
        QVERIFY(module.requests.isEmpty());
        // A refusal leaves the entry as typed.
        QCOMPARE(child<QLineEdit>(&page, control)->text(), text);
    }

    // Values are shown with the locale's separator and read back with it.
    void values_in_the_locale_format()
    {
        // Set before the page is built. The slew list is compared in German format as well, so
        // here its texts follow the locale, unlike the fixed ones of the 551.
        LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
        FakeSlave module;
        module.registers = register_map("40016=0xFC18; 40012=0x000B");
        frm_557 page(nullptr, module.link);
        page.cmd_leggi_Click();
        QCOMPARE(page.txt_out[1]->text(), QString("-1,000"));
        QCOMPARE(page.cmb_slr[0]->currentText(), QString("141,312"));
        page.txt_out[1]->setText("1,5");
        page.cmd_invia_out[1]->click();
        // A point is still taken as the decimal sign when the locale uses a comma: 2.25 is sent as
        // 2250, or 08 CA. The page of the 551 refuses such an entry.
        page.txt_out[2]->setText("2.25");
        page.cmd_invia_out[2]->click();
        // The first request is the Read and is skipped. No Read follows either write, so the two
        // stand next to each other.
        QCOMPARE(module.requests.mid(1), (QStringList{"01 06 00 0F 05 DC", "01 06 00 10 08 CA"}));
    }

    // A read-modify-write whose read got no reply writes nothing; a
    // calibration whose value was not written sends no command.
    void nothing_written_after_a_failed_read()
    {
        // Module 106, 0x6A on the wire, gives no reply. Each of the three calls has to stop after
        // its first frame, so three frames in all are expected: two reads without their write and
        // one value without its command.
        auto *p = page<frm_557>(silent);
        p->cmd_invia_slr_Click(4);
        p->cmd_invia_prog_Click(1);
        p->cmd_invia_zero_Click(2);
        QCOMPARE(bus.frames.size(), 3);
        QCOMPARE(crc_free(bus.frames[0]), QString("6A 04 00 0B 00 02 "));
        QCOMPARE(crc_free(bus.frames[1]), QString("6A 04 00 0D 00 01 "));
        QCOMPARE(crc_free(bus.frames[2]), QString("6A 06 00 0A 00 00 "));
        QCOMPARE(bus.txt_mess(), QString("Timeout"));
    }

    // Written values are what the module then holds; each write touches
    // only its channel.
    void writes_to_the_module()
    {
        auto *p = page<frm_557>(m557);
        p->cmd_leggi_Click();
        // Makes sure of the starting state. The expected slew write below depends on the channels
        // of 40012 holding code 12.
        QCOMPARE(p->cmb_slr[0]->currentText(), QString("immed."));
        // Drops the frames sent so far, so that the comparison below sees the writes alone.
        bus.clear();
        p->txt_out[1]->setText("10");
        p->cmd_invia_out[1]->click();
        p->txt_pup[2]->setText("4");
        p->cmd_invia_pup[2]->click();
        p->cmb_slr[1]->setCurrentText("0.069");
        p->cmd_invia_slr[1]->click();
        p->cmb_out[3]->setCurrentText("V");
        p->cmd_invia_prog[3]->click();
        // 0x39 is module 57. In 40012 the four codes 12 make 0xCCCC, and code 0 for channel 1
        // turns that into 0xCC0C. V on channel 3 sets bit 3, giving 0x08.
        QCOMPARE(crc_free_frames(bus.frames), (QStringList{"39 06 00 0F 27 10 ", "39 06 00 18 0F A0 ", "39 04 00 0B 00 02 ",
                                    "39 06 00 0B CC 0C ", "39 04 00 0D 00 01 ", "39 06 00 0D 00 08 "}));
        QCOMPARE(bus.txt_mess(), QString());
        p->cmd_leggi_Click();
        // The neighbours of each changed channel are listed along with it, since a slip in the
        // shared slew or type register would show up there.
        const QStringList wrong =
            mismatches(p, "txt_out_0=0.000; txt_out_1=10.000; txt_pup_1=0.000; txt_pup_2=4.000; cmb_slr_0=immed.; "
                          "cmb_slr_1=0.069; cmb_slr_2=immed.; cmb_out_2=mA; cmb_out_3=V; cmb_out_4=mA");
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
    }

    // The channel rows stay usable while the page polls: a write clicked
    // between two passes goes out between two Reads.
    void channel_write_while_polling()
    {
        auto *p = page<frm_557>(m557);
        // The output of channel 2 is 40017, sent as 00 10, and 5 is 5000, or 13 88.
        const QString write = "39 06 00 10 13 88 ";
        bool clicked = false;
        // Text1 shows the time of each Read as its pass ends.
        connect(p->Text1, &QLineEdit::textChanged, this, [&](const QString &text) {
            // The clear() below changes the text and so calls this handler again from within
            // itself. Returning on an empty text keeps that call from counting as a pass.
            if (text.isEmpty())
                return;
            p->Text1->clear(); // the next pass shows its time again, even the same one
            // The first pass clicks the write and the second clicks Stop, which gives the expected
            // sequence of Read, write, Read.
            if (!clicked) {
                clicked = true;
                p->txt_out[2]->setText("5");
                QTest::mouseClick(p->cmd_invia_out[2], Qt::LeftButton);
            } else {
                QTest::mouseClick(p->cmd_stop, Qt::LeftButton);
            }
        });
        QTimer give_up; // should the write never go out
        connect(&give_up, &QTimer::timeout, p->cmd_stop, &QPushButton::click);
        // Without this limit a pass that never reports its time would leave cmd_start_Click
        // running for good, and the test would hang instead of failing.
        give_up.start(30000);
        p->cmd_start_Click();
        // The handler captures local variables by reference and must not run once they are gone.
        // It would also react to later changes of Text1.
        disconnect(p->Text1, nullptr, this, nullptr);
        QCOMPARE(crc_free_frames(bus.frames),
                 (QStringList{"39 04 00 00 00 1F ", write, "39 04 00 00 00 1F "}));
        // The box held "5" as typed. The three decimals show that the second Read filled it again
        // with the value written.
        QCOMPARE(p->txt_out[2]->text(), QString("5.000"));
    }

    // A zero or span command takes its channel, and only it, to the value
    // written before it.
    void calibration_moves_its_channel_only()
    {
        auto *p = page<frm_557>(m559);
        bus.open("mnu_559");
        // Evaluated when called, so it returns what the boxes show after the Read below.
        const auto outputs = [p] {
            QStringList out;
            for (int i = 0; i < frm_557::channels; ++i)
                out << p->txt_out[i]->text();
            return out;
        };
        p->txt_zero[3]->setText("4");
        p->cmd_invia_zero[3]->click();
        p->txt_span[6]->setText("12.5");
        p->cmd_invia_span[6]->click();
        // 0x3B is module 59. For zero, 4 is sent as 0F A0 and followed by command 0x18 for channel
        // 3. For span, 12.5 is 12500, or 30 D4, followed by 0x25, which is 0x1F + 6.
        QCOMPARE(crc_free_frames(bus.frames), (QStringList{"3B 06 00 0A 0F A0 ", "3B 06 00 00 00 18 ",
                                                           "3B 06 00 0A 30 D4 ", "3B 06 00 00 00 25 "}));
        QCOMPARE(bus.txt_mess(), QString());
        p->cmd_leggi_Click();
        // Channels 3 and 6 held 0.400 and 0.700 from page_modules(). The other six still show
        // their starting values.
        QCOMPARE(outputs(), (QStringList{"0.100", "0.200", "0.300", "4.000", "0.500", "0.600", "12.500", "0.800"}));
    }

    // 553 shows two rows, 557 four, 559 eight; hidden rows are read too.
    void variants_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<int>("address");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("rows");
        QTest::newRow("553") << "mnu_553" << m553 << "ORVA 553 - 2 Analog Outputs" << 2;
        QTest::newRow("557") << "mnu_557" << m557 << "ORVA 557 - 4 Analog Outputs" << 4;
        QTest::newRow("559") << "mnu_559" << m559 << "ORVA 559 - 8 Analog Outputs" << 8;
    }
    void variants()
    {
        QFETCH(QString, menu);
        QFETCH(int, address);
        QFETCH(QString, caption);
        QFETCH(int, rows);
        auto *p = page<frm_557>(address);
        // The three menu entries share one page. Opening another entry changes the page that p
        // already points to, so p stays valid and takes on the caption and rows of that model.
        bus.open(menu);
        p->cmd_leggi_Click();
        QCOMPARE(bus.txt_mess(), QString());
        QCOMPARE(p->windowTitle(), caption);
        QCOMPARE(p->Label2->objectName(), QString("Label2_11"));
        // mid(4) drops "mnu_" and leaves the model number, so the label for mnu_553 must read
        // "ORVA 553". The name read from the module is checked against the same number after an
        // "M".
        QCOMPARE(p->Label2->text(), "ORVA " + menu.mid(4));
        QCOMPARE(p->txt_nome->text(), "M" + menu.mid(4));
        for (int i = 0; i < frm_557::channels; ++i) {
            QCOMPARE(p->Frame1[i]->isVisible(), i < rows);
            QCOMPARE(p->txt_out[i]->isVisible(), i < rows);
        }
        // Row 7 is hidden on the 553, yet its box holds the 1234 preset in 40022. Hiding rows does
        // not shorten the Read or the decoding.
        if (address == m553)
            QCOMPARE(p->txt_out[7]->text(), QString("1.234"));
    }

    // 553 and 557 enable the type lists; 559 leaves them as they are.
    void type_lists_by_model()
    {
        auto *p = page<frm_557>(m559);
        bus.open("mnu_559");
        // Disabled by hand to have a state that the 559 entry could wrongly undo. Opening it again
        // must leave the list disabled, whereas the 553 entry enables the lists, including that of
        // the hidden channel 7.
        p->cmb_out[0]->setEnabled(false);
        bus.open("mnu_559");
        QVERIFY(!p->cmb_out[0]->isEnabled());
        bus.open("mnu_553");
        QVERIFY(p->cmb_out[0]->isEnabled() && p->cmb_out[7]->isEnabled());
    }
};

QTEST_MAIN(TstFrm557)
#include "tst_frm_557.moc"
