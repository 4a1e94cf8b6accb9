// SPDX-License-Identifier: GPL-3.0-or-later
// The page of the 527: the frame contract against relvo-sim (two reads a
// pass), channel types, readings and offsets decoded from a module without a
// wire; type writes, copy to all, offsets, "K3" and calibration against the
// simulator.

#include "channel_pages.h"
#include "pages/frm_527.h"
#include "support/page_contract.h"
#include "support/widgets.h"

#include <QGroupBox>
#include <QLabel>

using namespace relvo;
using namespace relvo::test;

namespace {

// Drives the 527 page both on simulated bus modules and on a fake slave whose registers the test
// sets itself. The base class gets a contract and a module list; the slots here add the cases
// peculiar to this page. The usual path is Read, change a control, clear the recorded frames,
// click, then compare frames and controls. These constants are bus addresses and must agree with
// page_modules(), where silent has no module. Type writes and calibration have modules apart from
// defaults, because what they write stays in the registers.
constexpr int defaults = 27, edge_words = 28, copied = 29, unnamed = 30, calibrated = 31,
              silent = 106;

} // namespace

class TstFrm527 : public PageContractSuite {
    Q_OBJECT
    PageContract contract() const override
    {
        PageContract c;
        c.menu = "mnu_525p";
        c.model = "527";
        // Thirty registers from 0 (40001 to 40030), then eight from 30 (40031 to 40038). The
        // second request is the one that brings the channel offsets.
        c.read = {"AA 04 00 00 00 1E ", "AA 04 00 1E 00 08 "};
        c.wdt_register = 40009;
        c.version_A_is_text = false;
        c.sync_value = 10;
        c.led = 8; // watchdog enable, coil 9
        c.led_coil = 8;
        c.start_disables = c.stop_enables = {"Frame7", "Frame9", "Frame1", "Frame2"};
        return c;
    }
    // 0x0E21 packs the types of channels 0 to 3 one hex digit each, channel 0 lowest: 1, 2, E, 0.
    // 0x00A5 does the same for channels 4 to 7. Address 30 sets only 40011, giving channel 0 the
    // textless code 3; its channels 4 to 7 keep their defaults, and type_write_data() counts on
    // that.
    QStringList page_modules() const override
    {
        // The simulator's 527: channels 0-3 Pt100, 4 500 Ohm, 5 2K Ohm, 6 NTC 1K, 7 NTC 10K.
        return {"--module", "527@27", "--module", "527@28", "--set",  "28:40011=0x0E21",
                "--set",    "28:40012=0x00A5", "--module", "527@29", "--module", "527@30",
                "--set",    "30:40011=0x0003", "--module", "527@31"};
    }

    QString frame(int address, const QString &rest) const
    {
        // Base 16 gives lower-case digits, hence toUpper(). The closing space belongs to the
        // format being compared: frame(27, "06 00 20 FF FB") gives "1B 06 00 20 FF FB ".
        return QStringLiteral("%1 %2 ").arg(address, 2, 16, QChar(u'0')).arg(rest).toUpper();
    }

private slots:
    void decoding_data()
    {
        QTest::addColumn<QString>("registers");
        QTest::addColumn<QString>("shown");
        // The rows stand in code order from 0 to 15, so moving one changes the code it tests. The
        // second value is how raw 12345 looks under that type: whole for Disabled, two decimals
        // for the NTC types, one for the rest.
        each_code_rows({{"Disabled", "12345"},
                        {"500 Ohm", "1234.5"},
                        {"2K Ohm", "1234.5"},
                        {"xxx", "1234.5"},
                        {"xxx", "1234.5"},
                        {"Pt100", "1234.5"},
                        {"Ni100", "1234.5"},
                        {"Pt1000", "1234.5"},
                        {"Ni1000", "1234.5"},
                        {"xxx", "1234.5"},
                        {"NTC 1K", "123.45"},
                        {"xxx", "1234.5"},
                        {"xxx", "1234.5"},
                        {"NTC 3988", "123.45"},
                        {"NTC 10K", "123.45"},
                        {"xxx", "1234.5"}});
        QTest::newRow("types 0E21h 00A5h")
            << "40011=0x0E21; 40012=0x00A5"
            << "cmb_TipoMis_0=500 Ohm; cmb_TipoMis_1=2K Ohm; cmb_TipoMis_2=NTC 10K; cmb_TipoMis_3=Disabled; "
               "cmb_TipoMis_4=Pt100; cmb_TipoMis_5=NTC 1K; cmb_TipoMis_6=Disabled; cmb_TipoMis_7=Disabled";
        // Input_int starts at 40015 and Input_sync at 40023, one signed register per channel. Raw
        // 2534 reads 253.4 on channel 0 (code 5) but 25.34 on channel 4 (code A); channel 1 has
        // code 0, so -250 stays whole.
        QTest::newRow("NTC 1K and Pt100 from 2534, negatives")
            << "40011=0x0005; 40012=0x000A; 40015=2534; 40016=-250; 40019=2534; 40027=-1; 40023=-2534"
            << "txt_Input_int_0=253.4; txt_Input_int_1=-250; txt_Input_int_4=25.34; txt_Input_sync_4=-0.01; "
               "txt_Input_sync_0=-253.4";
        // The offset of channel c is in 40031 + c, signed and unscaled: 0xFFF6 in 40033 is -10 for
        // channel 2. The other two values are the ends of the signed 16-bit range.
        QTest::newRow("offsets") << "40033=0xFFF6; 40031=32767; 40038=-32768"
                                 << "txt_Offset_2=-10; txt_Offset_0=32767; txt_Offset_7=-32768; txt_Offset_1=0";
        QTest::newRow("K3 and the temperature") << "40013=0xFFFE; 40014=253" << "txt_Offset_cjc=-2; txt_CJC=25.3";
        // The high byte 0x81 has bits 0 and 7 set, for Led_0 and Led_7; the low byte 0x05 has bits
        // 0 and 2 set, for Led_8 and Led_10.
        QTest::newRow("open inputs 0 and 7, watchdog enable, power-up")
            << "40010=0x8105" << "Led_0=1; Led_1=0; Led_7=1; Led_8=1; Led_9=0; Led_10=1";
        // The version bytes appear as decimal numbers run together: 0x31, 0x2E, 0x30 and 0x41 are
        // 49, 46, 48 and 65.
        QTest::newRow("version as text only for H") << "40002=0x312E; 40003=0x3041" << "txt_vers=49464865";
        QTest::newRow("baud code 7 on an eight-rate page") << "40006=0x7F" << "cmb_baud=115200";
    }
    void decoding() { check_decoding<frm_527>({"01 04 00 00 00 1E", "01 04 00 1E 00 08"}); }

    void type_lists_filled_at_load()
    {
        FakeSlave module;
        frm_527 page(nullptr, module.link);
        // List order is not code order, so an index cannot serve as a type code: Disabled is code
        // 0 but stands last.
        const QStringList texts = {"500 Ohm", "2K Ohm",  "Pot 500", "Pot 2K",  "Pt100",    "Ni100",
                                   "Pt1000",  "Ni1000",  "NTC 1K",  "NTC 10K", "NTC 3988", "Disabled"};
        for (int c = 0; c < 8; ++c) {
            QStringList items;
            for (int i = 0; i < page.cmb_TipoMis[c]->count(); ++i)
                items << page.cmb_TipoMis[c]->itemText(i);
            QCOMPARE(items, texts);
            // Nothing is selected before a Read, so an untouched page does not pass off a default
            // as the module's type.
            QCOMPARE(page.cmb_TipoMis[c]->currentIndex(), -1);
        }
    }

    void read_from_the_simulator()
    {
        auto *p = page<frm_527>(defaults);
        // Checked here and again after the Read, because filling the hidden fields must not bring
        // them into view.
        QVERIFY(!p->Frame1->isVisible());
        for (QWidget *w : {static_cast<QWidget *>(p->txt_Offset_cjc), static_cast<QWidget *>(p->Label18),
                           static_cast<QWidget *>(p->cmd_invia[8])})
            QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
        p->cmd_leggi_Click();
        QCOMPARE(bus.txt_mess(), QString());
        QCOMPARE(crc_free(bus.frames), read_frames(defaults));
        const QStringList wrong = mismatches(
            p, "cmb_TipoMis_0=Pt100; cmb_TipoMis_3=Pt100; cmb_TipoMis_4=500 Ohm; cmb_TipoMis_5=2K Ohm; "
               "cmb_TipoMis_6=NTC 1K; cmb_TipoMis_7=NTC 10K; txt_Offset_0=0; txt_Offset_7=0; txt_nome=M527");
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
        QCOMPARE(p->windowTitle(), QString("ORVA 527"));
        QCOMPARE(p->Label2->text(), QString("ORVA527"));
        QVERIFY(!p->Frame1->isVisible() && !p->txt_Offset_cjc->isVisible());
    }

    void type_write_data()
    {
        type_write_columns();
        // Nothing is changed between Read and write, so both words must go back exactly as
        // page_modules() set them.
        QTest::newRow("0E21h 00A5h as read") << edge_words << "" << "0E 21 00 A5"
                                             << "cmb_TipoMis_2=NTC 10K; cmb_TipoMis_5=NTC 1K";
        // Ni1000 is code 8 and lands in the second digit of 0x0003, giving 00 83. NTC 3988 is code
        // D and replaces the default E of channel 7, giving DA 21. Channel 0 shows xxx but must
        // still send its 3.
        QTest::newRow("xxx goes back unchanged") << unnamed << "cmb_TipoMis_1=Ni1000; cmb_TipoMis_7=NTC 3988"
                                                 << "00 83 DA 21"
                                                 << "cmb_TipoMis_0=xxx; cmb_TipoMis_1=Ni1000; "
                                                    "cmb_TipoMis_7=NTC 3988";
    }
    void type_write()
    {
        QFETCH(int, address);
        check_type_write(page<frm_527>(address), bus, address, read_frames(address));
    }

    // "=" gives every channel channel 0's type and sends nothing; the write does.
    void copy_to_all()
    {
        auto *p = page<frm_527>(copied);
        p->cmd_leggi_Click();
        p->cmb_TipoMis[0]->setCurrentText("Pt1000");
        // Drops the frames of the Read above, which would otherwise fail the check that the copy
        // sends nothing.
        bus.clear();
        QTest::mouseClick(p->cmd_ingressi, Qt::LeftButton);
        QVERIFY(bus.frames.isEmpty());
        for (int c = 0; c < 8; ++c)
            QCOMPARE(p->cmb_TipoMis[c]->currentText(), QString("Pt1000"));
        // Pt1000 is code 7, so all eight digits are 7. With nothing sent, value(0) gives an empty
        // string, which fails the comparison instead of reading past the list.
        p->cmd_invia[5]->click();
        QCOMPARE(crc_free(bus.frames.value(0)), types_frame(copied, "77 77 77 77"));
        // This change stays on the page. The Read has to replace it with Pt1000, which proves that
        // the write reached the module.
        p->cmb_TipoMis[0]->setCurrentText("Disabled");
        p->cmd_leggi_Click(); // what the module holds
        for (int c = 0; c < 8; ++c)
            QCOMPARE(p->cmb_TipoMis[c]->currentText(), QString("Pt1000"));
    }

    // Channel 0 on a code without a text ("xxx") gives every channel that code.
    void copy_of_a_code_without_text()
    {
        FakeSlave module;
        // Channel 0 holds code 3 and channel 4 code 9, and both show as xxx. Only the request at
        // the end can prove that channel 4 took the 3 and did not go back to its own 9.
        module.registers = register_map("40011=0x5553; 40012=0x0009");
        frm_527 page(nullptr, module.link);
        page.cmd_leggi_Click();
        page.cmb_TipoMis[4]->setCurrentText("Pt100");
        page.cmd_ingressi->click();
        for (int c = 0; c < 8; ++c)
            QCOMPARE(page.cmb_TipoMis[c]->currentText(), QString("xxx"));
        module.requests.clear();
        page.cmd_invia[5]->click();
        // Function 10 writes two registers from 0x000A (40011), four bytes with two channels in
        // each.
        QCOMPARE(module.requests.value(0), QString("01 10 00 0A 00 02 04 33 33 33 33"));
    }

    void pot_types_are_not_written_data()
    {
        QTest::addColumn<int>("channel");
        QTest::addColumn<QString>("type");
        QTest::newRow("Pot 500 on channel 2") << 2 << "Pot 500";
        QTest::newRow("Pot 2K on channel 7") << 7 << "Pot 2K";
    }
    void pot_types_are_not_written()
    {
        QFETCH(int, channel);
        QFETCH(QString, type);
        MessageCapture boxes;
        auto *p = page<frm_527>(defaults);
        p->cmd_leggi_Click();
        p->cmb_TipoMis[channel]->setCurrentText(type);
        bus.clear();
        p->cmd_invia[5]->click();
        // Both Pot types are in the list but have no code. The write covers all eight channels in
        // one frame, so a single such choice holds back the whole frame.
        QCOMPARE(boxes.texts(), QStringList{QString("Channel %1: \"%2\" has no type code the module knows; choose "
                                                    "another input type")
                                                .arg(channel)
                                                .arg(type)});
        QVERIFY(bus.frames.isEmpty());
        QCOMPARE(p->cmb_TipoMis[channel]->currentText(), type);
    }

    // An offset is written alone, with no Read after; the next Read shows it.
    void offset_write_and_read_back()
    {
        MessageCapture boxes;
        auto *p = page<frm_527>(defaults);
        p->cmd_leggi_Click();
        p->txt_Offset[2]->setText("-5");
        bus.clear();
        QTest::mouseClick(p->cmd_offset[2], Qt::LeftButton);
        // Register 0x0020 is 32, that is 40033, the offset of channel 2, and -5 is FFFB. The whole
        // list is compared, so a Read sent after the write would fail here.
        QCOMPARE(crc_free(bus.frames), QStringList{frame(defaults, "06 00 20 FF FB")});
        // Emptied so that the -5 checked below can only come from the module, not from the text
        // typed above.
        p->txt_Offset[2]->setText("");
        p->cmd_leggi_Click();
        QCOMPARE(p->txt_Offset[2]->text(), QString("-5"));
        QCOMPARE(p->txt_Offset[3]->text(), QString("0"));
        QVERIFY2(boxes.messages.isEmpty(), qPrintable(boxes.texts().join(", ")));
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        // Shared by the first value past each end of the range and by a text that is no number. An
        // empty field has its own message, since it can simply mean that no Read was made.
        const QString offset = "The offset of channel 2 must be a whole number from -32768 to 32767";
        QTest::newRow("offset 32768") << "txt_Offset_2" << "32768" << offset;
        QTest::newRow("offset -32769") << "txt_Offset_2" << "-32769" << offset;
        QTest::newRow("offset abc") << "txt_Offset_2" << "abc" << offset;
        QTest::newRow("offset empty") << "txt_Offset_2" << ""
                                      << "The offset of channel 2 holds no value: Read the module first or enter one";
        QTest::newRow("K3 70000") << "txt_Offset_cjc" << "70000"
                                  << "K3 must be a whole number from -32768 to 32767";
    }
    void refusals()
    {
        QFETCH(QString, control);
        QFETCH(QString, text);
        QFETCH(QString, message);
        MessageCapture boxes;
        auto *p = page<frm_527>(defaults);
        // The K3 button is enabled only while Check1 is set, and in Qt click() does nothing on a
        // disabled button, so the K3 row would get no message.
        p->Check1->setChecked(true);
        child<QLineEdit>(p, control)->setText(text);
        bus.clear();
        if (control == "txt_Offset_cjc")
            p->cmd_invia[8]->click();
        else
            p->cmd_offset[2]->click();
        // Cleared before the comparisons, since a failing QCOMPARE leaves the function at once and
        // would leave the box checked.
        p->Check1->setChecked(false);
        QCOMPARE(boxes.texts(), QStringList{message});
        QVERIFY(bus.frames.isEmpty());
        QCOMPARE(child<QLineEdit>(p, control)->text(), text);
    }

    // The hidden "K3": enabled with calibration, written, then its command
    // (which corrects the temperature by it), then a Read.
    void k3_and_its_command()
    {
        MessageCapture boxes;
        auto *p = page<frm_527>(defaults);
        p->cmd_leggi_Click();
        QVERIFY(!p->cmd_invia[8]->isEnabled());
        p->Check1->setChecked(true);
        QVERIFY(p->cmd_invia[8]->isEnabled());
        QVERIFY(!p->cmd_invia[8]->isVisible() && !p->txt_Offset_cjc->isVisible());
        // Kept so that only the change is tested, whatever temperature the simulator reports.
        const double temperature = p->txt_CJC->text().toDouble();
        p->txt_Offset_cjc->setText("-2");
        bus.clear();
        p->cmd_invia[8]->click();
        // First -2 as FFFE into 0x000C (40013), then command 0x27 into register 0. The order
        // matters, because the command works with the K3 the module already holds.
        const QStringList k3_and_command = {frame(defaults, "06 00 0C FF FE"), frame(defaults, "06 00 00 00 27")};
        QCOMPARE(crc_free(bus.frames), k3_and_command + read_frames(defaults));
        QCOMPARE(p->txt_Offset_cjc->text(), QString("-2"));
        // K3 counts in tenths, so -2 lowers the reading by 0.2. QCOMPARE allows doubles a small
        // tolerance, which the subtraction needs.
        QCOMPARE(p->txt_CJC->text().toDouble(), temperature - 0.2); // the module took K3
        QVERIFY2(boxes.messages.isEmpty(), qPrintable(boxes.texts().join(", ")));

        // A K3 that did not reach the module is not applied by its command.
        p->Indirizzo->setText(QString::number(silent));
        bus.clear();
        p->cmd_invia[8]->click();
        // After the unanswered write the command 00 27 is left out, but the Read still goes out.
        // Sent anyway, the command would apply whatever K3 the module held before.
        QCOMPARE(crc_free(bus.frames), QStringList{frame(silent, "06 00 0C FF FE")} + read_frames(silent));
        p->Check1->setChecked(false);
        QVERIFY(!p->cmd_invia[8]->isEnabled());
    }

    // No other slot here uses module 31, so the changed span cannot disturb their readings. NTC
    // 10K has two decimals, and 100.00 is shown without its trailing zeros.
    void calibration()
    {
        // Span on channel 7, NTC 10K: 10000 counts show 100.
        check_calibration(page<frm_527>(calibrated), bus, calibrated, 7, "100");
    }
};

QTEST_MAIN(TstFrm527)
#include "tst_frm_527.moc"
