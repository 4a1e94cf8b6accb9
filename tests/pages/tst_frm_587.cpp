// SPDX-License-Identifier: GPL-3.0-or-later
// The page of the 587: the frame contract against relvo-sim, the block read
// at an offset and decoded from a module without a wire, the counter
// option, the LED coils, Clear Latch, counter reset and the offset refusals.

#include "pages/frm_587.h"
#include "support/fake_slave.h"
#include "support/page_contract.h"
#include "support/widgets.h"

#include <lumkey/lumkey.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace relvo;
using namespace relvo::test;

namespace {

// Modules on the bus whose latches, counters and options are preset, with
// their block at offset 0 and at offset 4.
constexpr int preset = 87;
// The page reads this module four registers higher: counter 0, preset as 40015, comes back in
// 40019.
constexpr int preset_at_4 = 88;
// The 589 whose output is wired to an input of preset_at_4; counts_the_edge_of_a_wired_output
// switches it on.
constexpr int driver = 89;

} // namespace

// Tests the 587 page, whose register block can start at an offset typed by the user. contract()
// and page_modules() serve the inherited suite and the simulator; the Fake struct gives the other
// tests a page on a fake module, where the exact request can be compared. The data tables pin down
// which addresses move with the offset and how long the Read is. The simulator tests then confirm
// that the writes reach the module. They share one bus and its modules, so each one sets the
// offset and prepares the state it depends on.
class TstFrm587 : public PageContractSuite {
    Q_OBJECT
    PageContract contract() const override
    {
        PageContract c;
        c.menu = "mnu_587";
        c.model = "587";
        // 0x0E is 14 registers, the block without its counters; with counting on the page asks for
        // eight more, 22 or 0x16.
        c.read = {"AA 04 00 00 00 0E "};
        c.wdt_register = 40009;
        c.mode_before_parity = false;
        c.read_after_write = false;
        c.version_A_is_text = true;
        c.sync_value = 0;
        c.led = 64; // watchdog enable, coil 1, read back
        c.led_coil = 0;
        c.start_disables = {"Frame7"};
        c.stop_enables = {"Frame7", "Frame8"};
        return c;
    }
    QStringList page_modules() const override
    {
        QStringList args;
        for (int a : {preset, preset_at_4}) {
            args << "--module" << QString("587@%1%2").arg(a).arg(a == preset ? "" : ":offset=4");
            // Named as at offset 0 whatever the module's offset.
            for (const char *v : {"40010=0x00FF", "40012=0xFF0F", "40013=0x000F", "40015=500", "40022=65535"})
                args << "--set" << QString("%1:%2").arg(a).arg(v);
        }
        // Output 0 of a 589 drives input 2 of the module at offset 4.
        return args << "--module" << QString("589@%1").arg(driver) << "--wire"
                    << QString("%1:17=%2:2").arg(driver).arg(preset_at_4);
    }

    // A 587 page on a module without a wire, its offset and counter option set.
    struct Fake {
        // Declared before page because page is built on module.link; members are constructed in
        // this order and destroyed in reverse, so the link outlives the page.
        FakeSlave module;
        frm_587 page{nullptr, module.link};
        Fake(const QString &offset, bool counting, const QString &registers = {})
        {
            // register_map turns text such as "40011=0x8001" into the fake's registers; an empty
            // string, the default, names none.
            module.registers = register_map(registers);
            page.offset->setText(offset);
            page.chk_counter->setChecked(counting);
        }
    };

private slots:
    void opens_with_counting_off()
    {
        Fake f("0", false);
        QCOMPARE(f.page.windowTitle(), QString("ORVA 587 - 8/12 Digital Inputs"));
        QCOMPARE(f.page.offset->text(), QString("0"));
        QCOMPARE(child<QLabel>(&f.page, "Label2")->text(), QString("offset"));
        QVERIFY(!f.page.frm_counter->isEnabled());
        QVERIFY(f.page.Frame13->title() == "WatchDog" && f.page.Frame7->title() == "Programmazione");
        // Read before the click, since the same field turns white once counting is on and the two
        // colours are compared afterwards.
        const QColor grey = f.page.txt_cont[0]->palette().color(QPalette::Base);
        f.page.chk_counter->click();
        QVERIFY(f.page.frm_counter->isEnabled());
        QCOMPARE(f.page.txt_cont[0]->palette().color(QPalette::Base), QColor(Qt::white));
        QVERIFY(grey != QColor(Qt::white));
        // The inputs the module does not have are hidden, still decoded.
        for (int i : {12, 15, 28, 31, 44, 47, 60, 63})
            QVERIFY(!f.page.Led[i]->isVisibleTo(&f.page));
    }

    void decoding_data()
    {
        QTest::addColumn<QString>("offset");
        QTest::addColumn<bool>("counting");
        QTest::addColumn<QString>("registers");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("shown");
        // LED i of the first eight is bit 8 + i and LED i of the next eight is bit i - 8. In
        // 0x8001, bit 15 therefore gives Led_7 and bit 0 gives Led_8. The latch and sync registers
        // use the same layout, 16 LEDs further on each time.
        QTest::newRow("inputs 7 and 8") << "0" << false << "40011=0x8001" << "01 04 00 00 00 0E"
                                        << "Led_7=1; Led_8=1; Led_0=0; Led_6=0; Led_9=0; Led_15=0";
        QTest::newRow("12 inputs") << "0" << false << "40011=0xFF0F" << "01 04 00 00 00 0E"
                                   << "Led_0=1; Led_7=1; Led_8=1; Led_11=1; Led_12=0; Led_15=0";
        QTest::newRow("sync 0, 8, 9") << "0" << false << "40014=0x0103" << "01 04 00 00 00 0E"
                                      << "Led_48=1; Led_49=0; Led_55=0; Led_56=1; Led_57=1; Led_58=0";
        QString rising, falling;
        // Bit k of either byte belongs to input k or k + 8, so both expected strings are built in
        // pairs. 0xAAAA has its odd bits set in both bytes, which makes the falling value k % 2
        // for both LEDs of a pair.
        for (int k = 0; k < 8; ++k) {
            rising += QString("Led_%1=1; Led_%2=1; ").arg(16 + k).arg(24 + k);
            falling += QString("Led_%1=%3; Led_%2=%3; ").arg(32 + k).arg(40 + k).arg(k % 2);
        }
        // Drops the last "; " so the lists end like the handwritten ones.
        rising.chop(2);
        falling.chop(2);
        QTest::newRow("every rising latch") << "0" << false << "40012=0xFFFF" << "01 04 00 00 00 0E" << rising;
        QTest::newRow("falling latches of the odd inputs") << "0" << false << "40013=0xAAAA" << "01 04 00 00 00 0E" << falling;
        // 40010 holds two groups: bits 8 to 15 are Led_64 to Led_71 and bits 0 to 7 are Led_72 to
        // Led_79. 0x07 lights 64 to 66, and 0x01 lights 72.
        QTest::newRow("watchdog bits, counter 0 enabled")
            << "0" << false << "40010=0x0701" << "01 04 00 00 00 0E"
            << "Led_64=1; Led_65=1; Led_66=1; Led_67=0; Led_72=1; Led_73=0; Led_79=0";
        // 0xF8 is bits 11 to 15, hence Led_67 to Led_71; 0x80 is bit 7 of the low byte, hence
        // Led_79.
        QTest::newRow("reset on read 0-4, enable 7") << "0" << false << "40010=0xF880" << "01 04 00 00 00 0E"
                                                     << "Led_64=0; Led_67=1; Led_71=1; Led_72=0; Led_79=1";
        QTest::newRow("version ends in A") << "0" << false << "40002=0x312E; 40003=0x3041" << "01 04 00 00 00 0E"
                                           << "txt_vers=1.0A";
        QTest::newRow("version ends in P") << "0" << false << "40002=0x312E; 40003=0x3050" << "01 04 00 00 00 0E"
                                           << "txt_vers=1.0P";
        // A version not ending in a letter the page accepts is shown as the decimal codes of its
        // four bytes: 0x31, 0x2E, 0x30, 0x51 become 49, 46, 48, 81. The two rows before keep A and
        // P as text.
        QTest::newRow("version ends in Q") << "0" << false << "40002=0x312E; 40003=0x3051" << "01 04 00 00 00 0E"
                                           << "txt_vers=49464881";
        // Counters are unsigned 16-bit values: 0x8000 must show as 32768, not as a negative
        // number. The longer request, 0x16 registers, reaches from 40015 to 40022 for them.
        QTest::newRow("counters near 65535")
            << "0" << true << "40015=0xFFFF; 40016=65534; 40017=0; 40022=0x8000" << "01 04 00 00 00 16"
            << "txt_cont_0=65535; txt_cont_1=65534; txt_cont_2=0; txt_cont_7=32768";
        // The short Read ends at 40014, so the 123 in 40015 is never asked for and the field stays
        // empty.
        QTest::newRow("counting off leaves the counters") << "0" << false << "40015=123" << "01 04 00 00 00 0E"
                                                          << "txt_cont_0=";
        // Each register sits four above its place at offset 0, for instance the version at 40006
        // instead of 40002. The name is stored low byte first, so 0x4241 0x4443 reads ABCD, while
        // the version is high byte first. 40019 holds 777 to show that a counter is ignored while
        // counting is off.
        QTest::newRow("block at 4")
            << "4" << false
            << "40006=0x312E; 40007=0x3041; 40008=0x4241; 40009=0x4443; 40010=0x7B; 40011=9; 40012=25; "
               "40013=30; 40014=0x0100; 40015=0x8001; 40018=0x0103; 40019=777"
            << "01 04 00 04 00 0E"
            << "txt_vers=1.0A; txt_nome=ABCD; cmb_baud=9600; cmb_bit=8; cmb_mode=RTU; cmb_parity=n; txt_add=9; "
               "txt_delay=25; txt_wdt=30; Led_64=1; Led_7=1; Led_8=1; Led_0=0; Led_48=1; Led_56=1; Led_57=1; "
               "txt_cont_0=";
        // Counter 7 is the last of the 22 registers: 4 + 21 is zero-based 25, or 40026. Led_15 is
        // decoded from bit 7 although the page hides it.
        QTest::newRow("counters at 4") << "4" << true << "40019=65535; 40026=1; 40015=0x0080" << "01 04 00 04 00 16"
                                       << "txt_cont_0=65535; txt_cont_7=1; Led_15=1";
        // 65514 is 0xFFEA, and 65514 + 22 = 65536, so the longest block ends exactly on the last
        // register address, 65535.
        QTest::newRow("highest offset") << "65514" << true << "" << "01 04 FF EA 00 16" << "txt_cont_7=0";
    }
    void decoding()
    {
        QFETCH(QString, offset);
        QFETCH(bool, counting);
        QFETCH(QString, registers);
        QFETCH(QString, request);
        QFETCH(QString, shown);
        Fake f(offset, counting, registers);
        f.page.cmd_leggi_Click();
        // The whole list is compared, so a second request or a wrong length fails as well.
        QCOMPARE(f.module.requests, QStringList{request});
        const QStringList wrong = mismatches(&f.page, shown);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
    }

    // Every program write, Clear Latch and Read move with the offset; the
    // counter reset, Sync and the LED coils do not.
    void requests_at_an_offset_data()
    {
        QTest::addColumn<QString>("offset");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("requests");
        const QString zeros16 = QString("00 ").repeated(16).trimmed();
        // The module address is register 40007, zero-based 6; with offset 4 it becomes 10, or
        // 0x0A. The value 0x0C is the 12 typed by the test.
        QTest::newRow("address at 0") << "0" << "cmd_invia_2" << QStringList{"01 06 00 06 00 0C"};
        QTest::newRow("address at 4") << "4" << "cmd_invia_2" << QStringList{"01 06 00 0A 00 0C"};
        // Two registers in one frame, each with its characters swapped: A and B travel as 42 41.
        QTest::newRow("name at 4") << "4" << "cmd_invia_0" << QStringList{"01 10 00 07 00 02 04 42 41 44 43"};
        QTest::newRow("delay at 4") << "4" << "cmd_invia_3" << QStringList{"01 06 00 0B 00 14"};
        QTest::newRow("timer at 4") << "4" << "cmd_invia_4" << QStringList{"01 06 00 0C 00 1E"};
        QTest::newRow("clear latch at 0") << "0" << "cmd_clear_latch"
                                          << QStringList{"01 10 00 0B 00 02 04 00 00 00 00"};
        QTest::newRow("clear latch at 4") << "4" << "cmd_clear_latch"
                                          << QStringList{"01 10 00 0F 00 02 04 00 00 00 00"};
        // Eight registers from 40015 (0x0E) are set to zero in 16 bytes. The address is the same
        // at offset 4, unlike that of Clear Latch above.
        QTest::newRow("reset at 4") << "4" << "cmd_Clear_Count" << QStringList{"01 10 00 0E 00 08 10 " + zeros16};
        QTest::newRow("sync at 4") << "4" << "cmd_sync" << QStringList{"FF 06 00 00 00 00"};
        // Inputs and latches cannot be written from the page, so a click on their LEDs must send
        // nothing.
        QTest::newRow("input LED") << "4" << "Led_0" << QStringList{};
        QTest::newRow("latch LED") << "4" << "Led_16" << QStringList{};
        QTest::newRow("watchdog enable, then Read") << "4" << "Led_64"
                                                    << QStringList{"01 05 00 00 FF 00", "01 04 00 04 00 16"};
        QTest::newRow("power-up event, then Read") << "4" << "Led_66"
                                                   << QStringList{"01 05 00 02 FF 00", "01 04 00 04 00 16"};
        // The coil is the LED index less 64: Led_67 is coil 3 and Led_79 is coil 15. These option
        // coils are written without a Read after them, unlike the watchdog rows above.
        QTest::newRow("reset on read 0") << "4" << "Led_67" << QStringList{"01 05 00 03 FF 00"};
        QTest::newRow("enable of counter 0") << "4" << "Led_72" << QStringList{"01 05 00 08 FF 00"};
        QTest::newRow("enable of counter 7") << "4" << "Led_79" << QStringList{"01 05 00 0F FF 00"};
    }
    void requests_at_an_offset()
    {
        QFETCH(QString, offset);
        QFETCH(QString, action);
        QFETCH(QStringList, requests);
        MessageCapture boxes;
        // Counting is on, which is why the Reads after a watchdog click ask for 0x16 registers.
        Fake f(offset, true);
        // The four fields get acceptable values whichever action is tried, so no input check can
        // stop the request being tested.
        f.page.txt_nome->setText("ABCD");
        f.page.txt_add->setText("12");
        f.page.txt_delay->setText("20");
        f.page.txt_wdt->setText("30");
        // The action is the object name of the control. A Lumkey is not a QPushButton and needs a
        // real mouse event, whereas a button can simply be clicked.
        QWidget *control = child<QWidget>(&f.page, action);
        if (auto *led = qobject_cast<Lumkey *>(control))
            QTest::mouseClick(led, Qt::LeftButton);
        else
            static_cast<QPushButton *>(control)->click();
        // Retries until the list matches or the timeout passes. An expected empty list matches at
        // once.
        QTRY_COMPARE(f.module.requests, requests);
        QVERIFY2(boxes.messages.isEmpty(), qPrintable(boxes.texts().join(", ")));
        if (action == "Led_0")
            QCOMPARE(f.page.Led[0]->Value(), true); // toggled until the next Read
    }

    // An offset that is not a whole number, or that puts the block outside
    // the register space, refuses every action that uses it, before the
    // action's own input (a delay above 255, a name of two characters).
    void offset_refusals_data()
    {
        QTest::addColumn<QString>("offset");
        QTest::addColumn<QString>("action");
        // 65515 + 22 would be 65537, one past the register space. It is refused even with counting
        // off, where 14 registers would still fit: the limit follows the longest block.
        for (const char *offset : {"4.5", "abc", "", "-1", "65515"})
            for (const char *action : {"cmd_leggi", "cmd_invia_3", "cmd_invia_0", "cmd_clear_latch"})
                QTest::newRow(qPrintable(QString("\"%1\" %2").arg(offset, action))) << QString(offset) << QString(action);
    }
    void offset_refusals()
    {
        QFETCH(QString, offset);
        QFETCH(QString, action);
        MessageCapture boxes;
        Fake f(offset, false);
        // Both fields are wrong on purpose. A single message about the offset, and none about
        // delay or name, shows which check comes first.
        f.page.txt_delay->setText("300");
        f.page.txt_nome->setText("AB");
        child<QPushButton>(&f.page, action)->click();
        QCOMPARE(boxes.texts(), QStringList{QString("The offset \"%1\" is not a whole number from 0 to 65514").arg(offset)});
        QCOMPARE(boxes.messages[0].icon, MsgIcon::None);
        QCOMPARE(boxes.messages[0].title, QString("ORVA770 Modbus"));
        QVERIFY(f.module.requests.isEmpty());
        // The refused text stays in the field for the user to correct.
        QCOMPARE(f.page.offset->text(), offset);
    }

    // A refused offset ends a polling loop and brings the groups back.
    void offset_refusal_ends_the_loop()
    {
        MessageCapture boxes;
        Fake f("x", false);
        // Returns because the refusal stops the loop; one message box shows that there was no
        // second pass.
        f.page.cmd_start_Click();
        QCOMPARE(boxes.texts().size(), 1);
        QCOMPARE(f.module.link.stop_flag, 1);
        QVERIFY(f.page.Frame7->isEnabled() && f.page.cmd_leggi->isEnabled());
        QVERIFY(f.module.requests.isEmpty());
    }

    // Against the simulator, with the module's block at offset 0 and at 4:
    // the Read follows the offset, counting on and off changes its length;
    // a program write, Clear Latch and Reset change what the module holds
    // (Reset at 40015 whatever the offset); the counter option coils keep
    // their addresses and are not read back.
    void block_at_an_offset_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("address");
        QTest::newRow("R = 0") << 0 << preset;
        QTest::newRow("R = 4") << 4 << preset_at_4;
    }
    void block_at_an_offset()
    {
        QFETCH(int, offset);
        QFETCH(int, address);
        // Lays out an expected frame as crc_free gives it: upper-case bytes, module address first,
        // with a space at the end. Address 88 becomes "58".
        const auto frame = [&](const QString &pdu) {
            return QString("%1 %2 ").arg(address, 2, 16, QChar('0')).arg(pdu).toUpper();
        };
        // Splits a register address into its high and low byte, so 15 gives "00 0F".
        const auto at = [&](int a) { return QString("%1 %2").arg(a >> 8, 2, 16, QChar('0')).arg(a & 0xFF, 2, 16, QChar('0')); };
        auto *p = page<frm_587>(address);
        p->offset->setText(QString::number(offset));
        // Set rather than clicked, so the sequence starts with counting off whatever the box held
        // before. The clicks that follow then switch it on and off again.
        p->chk_counter->setChecked(false);
        p->cmd_leggi_Click();
        p->chk_counter->click();
        p->cmd_leggi_Click();
        p->chk_counter->click();
        p->cmd_leggi_Click();
        QCOMPARE(bus.txt_mess(), QString());
        QCOMPARE(bus.frames.size(), 3);
        QCOMPARE(crc_free(bus.frames[0]), frame("04 " + at(offset) + " 00 0E"));
        QCOMPARE(crc_free(bus.frames[1]), frame("04 " + at(offset) + " 00 16"));
        QCOMPARE(crc_free(bus.frames[2]), frame("04 " + at(offset) + " 00 0E"));
        // The last Read brought no counters, yet 500 and 65535 must still be shown: a short Read
        // leaves the counter fields from the long one in place. The latch values come from the
        // presets 0xFF0F and 0x000F.
        QStringList wrong = mismatches(p, QString("txt_add=%1; txt_vers=1.6H; txt_nome=M587; txt_delay=0; Led_16=1; Led_23=1; "
                                                  "Led_24=1; Led_27=1; Led_32=0; Led_40=1; Led_43=1; txt_cont_0=500; "
                                                  "txt_cont_7=65535; Led_72=1; Led_79=1")
                                              .arg(address));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));

        // From here the frame list holds the writes alone, which the indexes below rely on.
        bus.clear();
        // Counting goes on again so that the final Read brings the counters that the reset should
        // have cleared.
        p->chk_counter->click();
        p->txt_delay->setText("20");
        p->cmd_invia[3]->click();
        p->cmd_clear_latch->click();
        p->cmd_Clear_Count->click();
        QTest::mouseClick(p->Led[72], Qt::LeftButton); // counting of counter 0 off, not read back
        QCOMPARE(p->Led[72]->Value(), false);
        // Four actions, four frames: none of these writes is followed by a Read.
        QCOMPARE(bus.frames.size(), 4);
        // The delay is the eighth register of the block: 7 at offset 0 and 11 at offset 4, while
        // the reset two lines down stays at 0x0E.
        QCOMPARE(crc_free(bus.frames[0]), frame("06 " + at(offset + 7) + " 00 14"));
        QCOMPARE(crc_free(bus.frames[1]), frame("10 " + at(offset + 11) + " 00 02 04 00 00 00 00"));
        QCOMPARE(crc_free(bus.frames[2]), frame("10 00 0E 00 08 10" + QString(" 00").repeated(16)));
        QCOMPARE(crc_free(bus.frames[3]), frame("05 00 08 00 00"));
        QCOMPARE(bus.txt_mess(), QString());
        // The frames above show what was sent; this Read shows what the module kept. Led_73 still
        // on proves that the click stopped counter 0 alone.
        p->cmd_leggi_Click();
        wrong = mismatches(p, "txt_delay=20; Led_16=0; Led_27=0; Led_40=0; Led_43=0; txt_cont_0=0; txt_cont_7=0; "
                              "Led_72=0; Led_73=1");
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
    }

    // An output switched on from the 589 page raises input 2 of the 587 at
    // offset 4: the Read shows the input, its rising-edge latch and one
    // count more.
    void counts_the_edge_of_a_wired_output()
    {
        auto *p = page<frm_587>(preset_at_4);
        p->offset->setText("4");
        p->chk_counter->setChecked(true);
        // The preset leaves the rising latch of input 2 set. Without clearing it, Led[18] would be
        // on before the edge and prove nothing.
        p->cmd_clear_latch->click();
        p->cmd_leggi_Click();
        QCOMPARE(p->Led[2]->Value(), false);
        QCOMPARE(p->Led[18]->Value(), false);
        bool counted = false;
        // The expected count is relative to this reading, and the flag makes an empty or
        // unreadable field fail here instead of passing as 0.
        const int before = p->txt_cont[2]->text().toInt(&counted);
        QVERIFY(counted);
        auto *outputs = bus.open<DigitalPage>("mnu_589");
        outputs->Indirizzo->setText(QString::number(driver));
        QTest::mouseClick(outputs->Led[16], Qt::LeftButton);
        // Confirms that the output went on before the 587 is read, so a failure further down
        // points to the wire or the counting.
        QCOMPARE(outputs->Led[16]->Value(), true);
        p->cmd_leggi_Click();
        const QStringList wrong = mismatches(p, QString("Led_2=1; Led_18=1; txt_cont_2=%1").arg(before + 1));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
        QCOMPARE(bus.txt_mess(), QString());
    }

    // A page that reads a module at another offset gets an exception and
    // shows nothing of the reply.
    void read_at_the_wrong_offset()
    {
        MessageCapture boxes;
        auto *p = page<frm_587>(preset_at_4);
        p->offset->setText("0");
        // A marker that a decoded reply would overwrite with the module address.
        p->txt_add->setText("kept");
        p->cmd_leggi_Click();
        QCOMPARE(boxes.messages.size(), 1);
        QCOMPARE(p->txt_add->text(), QString("kept"));
        // The exception also raises the stop flag, as a refused offset does.
        QCOMPARE(link().stop_flag, 1);
    }
};

QTEST_MAIN(TstFrm587)
#include "tst_frm_587.moc"
