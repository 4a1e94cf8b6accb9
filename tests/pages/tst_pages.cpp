// The 539 and 583 pages clicked through as a user would, against relvo-sim
// on a pty: what the controls show and which frames went out.

#include "link/link.h"
#include "pages/frm_539.h"
#include "pages/frm_583.h"
#include "shell/frm_MDI.h"
#include "shell/frm_comunica.h"
#include "shell/windows.h"
#include "support/message_capture.h"
#include "support/widgets.h"
#include "support/peer_process.h"

#include <lumkey/lumkey.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace relvo;
using namespace relvo::test;

namespace {

// The simulated bus: module address -> model and presets.
const QStringList bus = {
    "--module", "531@31", "--module", "533@33", "--module", "537@37", "--module", "539@39",
    "--module", "581@81", "--module", "583@83",
    // register values the pages must decode
    "--module", "539@51", "--set", "51:40011=6", "--set", "51:40015=12345", "--set", "51:40023=-250",
    "--set", "51:40014=253", "--set", "51:40013=0xFF6A", "--set", "51:40012=0x0F", "--set", "51:40010=0x0105",
    "--set", "51:40002=0x312E", "--set", "51:40003=0x3041", "--set", "51:40004=0x4241", "--set", "51:40005=0x4443",
    "--module", "539@52", "--set", "52:40011=15", "--set", "52:40015=12345", "--set", "52:40014=0xFFFE",
    "--set", "52:40002=0x0102", "--set", "52:40003=0x0304",
    "--module", "539@53", "--set", "53:40011=9", "--set", "53:40015=250",
    "--module", "539@54", "--set", "54:40011=1", "--set", "54:40015=-250",
    "--module", "583@85", "--set", "85:40009=0x0F21", "--set", "85:40010=0xA500", "--set", "85:40012=0x0A05",
    "--set", "85:40002=0x312E", "--set", "85:40003=0x3041",
    "--module", "583@86", "--set", "86:40002=0x312E", "--set", "86:40003=0x3048",
    "--module", "581@87", "--set", "87:40010=0xF000",
    // ASCII modules: communication word 3Bh
    "--module", "539@12:9600:ascii", "--module", "583@13:9600:ascii",
    // a module that never answers
    "--module", "539@60", "--fault", "60:silent",
    "--static",
};


// Each byte takes three characters, "XX ", so two CRC bytes are six: a 24-character frame leaves
// 18, ending in a space. That is why the expected texts end in one too. An empty string stays
// empty, so a missing frame fails its comparison without a crash.
QString crc_free(const QString &frame_text)
{
    // The hex text of an RTU frame without its two CRC bytes.
    return frame_text.left(frame_text.size() - 6);
}

} // namespace

// One simulator, one main window and one link serve all the slots, so values written to a module
// and the link mode outlive a test. Each slot therefore picks its menu and address again through
// page539 or page583, and one that switches to ASCII must switch back.
class TstPages : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    // Declared after tmp, so it is destroyed first and the pty's directory is still there while
    // the simulator goes down.
    PeerProcess sim;
    frm_MDI *mdi = nullptr;
    // Filled by the handler connected in initTestCase and emptied by init, so index 0 is the first
    // request of the current test or data row.
    QStringList frames; // every request shown in txt_buff_tx, in order

    // The 531, 533, 537 and 539 menus share the window name "frm_539"; the menu chooses the
    // variant. The address is typed after the menu click, so it is the one that the next request
    // uses.
    frm_539 *page539(const QString &menu = "mnu_539", int address = 39)
    {
        mdi->menu_click(menu);
        auto *p = qobject_cast<frm_539 *>(mdi->window("frm_539"));
        p->Indirizzo->setText(QString::number(address));
        return p;
    }
    // Same pattern for the 581 and 583 menus, which share "frm_583".
    frm_583 *page583(const QString &menu = "mnu_583", int address = 83)
    {
        mdi->menu_click(menu);
        auto *p = qobject_cast<frm_583 *>(mdi->window("frm_583"));
        p->Indirizzo->setText(QString::number(address));
        return p;
    }
    // Closes the port, selects the protocol and opens the port again. A failed QVERIFY here leaves
    // just this helper: the calling slot carries on, though the test is marked as failed.
    void use_link(const QString &mode)
    {
        frm_comunica *com = mdi->comunica();
        child<QPushButton>(com, "cmd_chiudi")->click();
        auto *m = child<QComboBox>(com, "cmb_mode");
        m->setCurrentText(mode);
        // Setting the text from code does not emit activated, which Qt keeps for a choice by the
        // user, so the signal is sent by hand to run the form's handler.
        emit m->activated(m->currentIndex());
        child<QPushButton>(com, "cmd_apri")->click();
        QVERIFY(com->MSComm1().is_open());
    }
    QString txt_mess() { return child<QLineEdit>(mdi->comunica(), "txt_mess")->text(); }

private slots:
    void initTestCase()
    {
        const QString tty = tmp.filePath("ttySIM");
        QVERIFY2(sim.start(RELVO_SIM_PATH, QStringList{"--pty", tty} + bus, "relvo-sim: ready"),
                 qPrintable(sim.output()));
        // Set before the window exists and before cmd_apri is clicked, so that the port is opened
        // on the simulator's pty.
        qputenv("RELVO_COM1", tty.toLocal8Bit());
        register_pages();
        mdi = new frm_MDI;
        mdi->show();
        child<QPushButton>(mdi->comunica(), "cmd_apri")->click();
        QVERIFY(mdi->comunica()->MSComm1().is_open());
        // textChanged fires only when the text differs, so two equal requests in a row give two
        // entries only if the box is emptied in between. Those empty texts are what the handler
        // drops.
        connect(child<QLineEdit>(mdi->comunica(), "txt_buff_tx"), &QLineEdit::textChanged, this,
                [this](const QString &t) {
                    if (!t.isEmpty())
                        frames << t;
                });
    }
    void init()
    {
        // QtTest calls init before each test function and again for each data row, so no row sees
        // the frames of the one before. A stop_flag of 1 is the state in which an ended polling
        // loop leaves the link.
        frames.clear();
        link().stop_flag = 1;
    }
    void cleanupTestCase()
    {
        link().stop_flag = 1;
        delete mdi;
    }

    void read_of_each_variant_data()
    {
        // The first byte of the request is the address in hexadecimal, 31 = 1Fh and 83 = 53h. The
        // analog pages read 1Eh = 30 registers, the digital ones 0Dh = 13.
        QTest::addColumn<QString>("menu");
        QTest::addColumn<int>("address");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("request");
        QTest::newRow("531") << "mnu_531" << 31 << "ORVA 531 - 4 Analog Inputs" << "M531" << "1F 04 00 00 00 1E ";
        QTest::newRow("533") << "mnu_533" << 33 << "ORVA 533 - 4 Tc/mV Inputs" << "M533" << "21 04 00 00 00 1E ";
        QTest::newRow("537") << "mnu_537" << 37 << "ORVA 537 - 8 Analog Inputs" << "M537" << "25 04 00 00 00 1E ";
        QTest::newRow("539") << "mnu_539" << 39 << "ORVA 539 - 8 Tc/mV Inputs" << "M539" << "27 04 00 00 00 1E ";
        QTest::newRow("581") << "mnu_581" << 81 << "ORVA 581 - 4 Digital Inputs / 4 Relay Outputs" << "M581"
                             << "51 04 00 00 00 0D ";
        QTest::newRow("583") << "mnu_583" << 83 << "ORVA 583 - 4 Digital Inputs / 8 NPN Transistor Outputs"
                             << "M583" << "53 04 00 00 00 0D ";
    }
    void read_of_each_variant()
    {
        QFETCH(QString, menu);
        QFETCH(int, address);
        QFETCH(QString, caption);
        QFETCH(QString, name);
        QFETCH(QString, request);
        MessageCapture boxes;
        mdi->menu_click(menu);
        // Both pages are handled through ModulePage, so one body serves the six variants; the
        // "mnu_58" prefix tells which window the menu opens.
        auto *page = qobject_cast<ModulePage *>(mdi->window(menu.startsWith("mnu_58") ? "frm_583" : "frm_539"));
        QVERIFY(page);
        QCOMPARE(page->windowTitle(), caption);
        // The first eight characters of the caption are the model, for example "ORVA 531".
        QCOMPARE(page->Label2->text(), caption.left(8));
        page->Indirizzo->setText(QString::number(address));
        page->cmd_leggi_Click();
        QVERIFY2(boxes.messages.isEmpty(), qPrintable(boxes.texts().join(", ")));
        QCOMPARE(txt_mess(), QString());
        QCOMPARE(frames.size(), 1);
        QCOMPARE(crc_free(frames[0]), request);
        QCOMPARE(page->txt_nome->text(), name);
        QCOMPARE(page->txt_add->text(), QString::number(address));
        QCOMPARE(page->cmb_baud->currentText(), QString("9600"));
        QCOMPARE(page->cmb_mode->currentText(), QString("RTU"));
    }

    // 531 and 581 hide what they do not have, but still decode it.
    void hidden_channels_are_still_decoded()
    {
        frm_539 *p = page539("mnu_531", 31);
        p->cmd_leggi_Click();
        QVERIFY(!p->txt_Input_int[7]->isVisible());
        QVERIFY(!child<QLabel>(p, "Label14_5")->isVisible());
        QVERIFY(!p->Frame1->isVisible());
        QVERIFY(!p->cmb_TipoMis->isEnabled());
        QVERIFY(!p->txt_Input_int[7]->text().isEmpty());
        QVERIFY(p->txt_Input_int[3]->isVisible());

        // Module 87 is preset with 40010=0xF000. The high byte F0h has bits 4 to 7 set, which are
        // Led 20 to 23, precisely the outputs that the 581 hides.
        frm_583 *d = page583("mnu_581", 87);
        d->cmd_leggi_Click();
        for (int k = 20; k <= 23; ++k) {
            QVERIFY(!d->Led[k]->isVisible());
            // The label index trails the LED index by four: Led 20 goes with Label3_16, Led 23
            // with Label3_19.
            QVERIFY(!child<QLabel>(d, QString("Label3_%1").arg(k - 4))->isVisible());
            QCOMPARE(d->Led[k]->Value(), true);
        }
        // Going from the 581 menu to the 583 one must bring the hidden outputs back, since both
        // variants use the same window name.
        d = page583("mnu_583", 87);
        QVERIFY(d->Led[23]->isVisible());
    }

    void scaling_data()
    {
        // Register 40011 holds the type code and 40015 the raw reading. Code 6 turns 12345 into
        // 12.345 and code 15 turns it into 1234.5.
        QTest::addColumn<int>("address");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("reading");
        QTest::newRow("20 mA, 3 decimals") << 51 << "20 mA" << "12.345";
        QTest::newRow("Tc K, 1 decimal") << 52 << "Tc K" << "1234.5";
        // Code 9 shows the same caption as code 1 but scales differently: 250 becomes 25 here, a
        // division by 10, while code 1 in the next row turns -250 into -2.5, a division by 100.
        // Trailing zeros are not shown.
        QTest::newRow("unknown code 9") << 53 << "50 mV" << "25";
        QTest::newRow("50 mV negative") << 54 << "50 mV" << "-2.5";
    }
    void scaling()
    {
        QFETCH(int, address);
        QFETCH(QString, type);
        QFETCH(QString, reading);
        frm_539 *p = page539("mnu_539", address);
        p->cmd_leggi_Click();
        QCOMPARE(p->cmb_TipoMis->currentText(), type);
        QCOMPARE(p->txt_Input_int[0]->text(), reading);
    }

    void module_51_registers()
    {
        frm_539 *p = page539("mnu_539", 51);
        p->cmd_leggi_Click();
        // 40023 holds -250 and follows the same type code 6 as the inputs, three decimals. The CJC
        // has one decimal whatever the type (253 gives 25.3), and its offset is a plain signed
        // number: 0xFF6A is -150.
        QCOMPARE(p->txt_Input_sync[0]->text(), QString("-0.25"));
        QCOMPARE(p->txt_CJC->text(), QString("25.3"));
        QCOMPARE(p->txt_Offset_cjc->text(), QString("-150"));
        QCOMPARE(p->txt_Abil->text(), QString("0F"));
        // The two texts differ in byte order. The version takes the high byte first, 312Eh 3041h
        // giving "1.0A"; the name takes the low byte first, 4241h 4443h giving "ABCD".
        QCOMPARE(p->txt_vers->text(), QString("1.0A"));
        QCOMPARE(p->txt_nome->text(), QString("ABCD"));
        // 40010 is 0x0105. The high byte 01h feeds Led 0 to 7 and lights Led 0; the low byte 05h
        // feeds those from 8 on and lights 8 and 10.
        for (int k = 0; k <= 10; ++k)
            QCOMPARE(p->Led[k]->Value(), k == 0 || k == 8 || k == 10);
        // 0xFFFE is -2, shown as -0.2, so the CJC is signed as well. The version bytes 01 02 03 04
        // are not printable and appear as their numbers.
        p = page539("mnu_539", 52);
        p->cmd_leggi_Click();
        QCOMPARE(p->txt_CJC->text(), QString("-0.2"));
        QCOMPARE(p->txt_vers->text(), QString("1234"));
    }

    void version_text_rules_on_583()
    {
        frm_583 *d = page583("mnu_583", 85);
        d->cmd_leggi_Click();
        // Modules 85 and 51 hold the same version registers, but this page shows the decimal codes
        // 49 46 48 65 where the 539 shows "1.0A". Module 86, ending in H instead of A, is shown as
        // text.
        QCOMPARE(d->txt_vers->text(), QString("49464865"));
        d->Indirizzo->setText("86");
        d->cmd_leggi_Click();
        QCOMPARE(d->txt_vers->text(), QString("1.0H"));
    }

    void led_rows_of_583()
    {
        frm_583 *d = page583("mnu_583", 85);
        d->cmd_leggi_Click();
        // 40009=0x0F21: the high byte 0Fh lights 0 to 3, the low byte 21h lights 8 and 13.
        // 40010=0xA500: A5h has bits 0, 2, 5 and 7 set, which are Led 16, 18, 21 and 23.
        const QList<int> lit = {0, 1, 2, 3, 8, 13, 16, 18, 21, 23};
        for (int k = 0; k < 24; ++k)
            QCOMPARE(d->Led[k]->Value(), lit.contains(k));
        QCOMPARE(d->txt_powerup->text(), QString("0A"));
        QCOMPARE(d->txt_safe->text(), QString("05"));
    }

    void communication_word_on_539()
    {
        frm_539 *p = page539("mnu_539", 39);
        p->cmd_leggi_Click(); // 7Bh
        QCOMPARE(p->cmb_baud->currentText(), QString("9600"));
        QCOMPARE(p->cmb_bit->currentText(), QString("8"));
        QCOMPARE(p->cmb_mode->currentText(), QString("RTU"));
        QCOMPARE(p->cmb_parity->currentText(), QString("n"));
        // Module 12 speaks ASCII, so the link has to change protocol before it can answer.
        use_link("ASCII");
        p->Indirizzo->setText("12");
        p->cmd_leggi_Click(); // 3Bh
        QCOMPARE(txt_mess(), QString());
        QCOMPARE(p->cmb_mode->currentText(), QString("ASCII"));
        QCOMPARE(p->cmb_parity->currentText(), QString("s"));
        QCOMPARE(p->cmb_bit->currentText(), QString("8"));
        // Later slots compare RTU frames and talk to RTU modules, so the shared link goes back to
        // RTU.
        use_link("RTU");
    }

    // 583 decodes the parity before the protocol.
    void communication_word_order_on_583()
    {
        frm_583 *d = page583("mnu_583", 83);
        d->cmd_leggi_Click();
        // The starting point the next Read depends on: the list must still say RTU when the first
        // ASCII word is decoded.
        QCOMPARE(d->cmb_mode->currentText(), QString("RTU"));
        use_link("ASCII");
        d->Indirizzo->setText("13");
        d->cmd_leggi_Click();
        // The parity was decoded while the list still said RTU, hence "n"; the protocol was set to
        // ASCII just after. The second Read gets the same word, finds ASCII already in the list
        // and shows "s".
        QCOMPARE(d->cmb_parity->currentText(), QString("n"));
        QCOMPARE(d->cmb_mode->currentText(), QString("ASCII"));
        d->cmd_leggi_Click();
        QCOMPARE(d->cmb_parity->currentText(), QString("s"));
        use_link("RTU");
    }

    void writes_of_539_data()
    {
        // Each frame holds address, function, register and value: 40013 is wire address 0Ch, and
        // -150 goes out as FF 6A. "12.4" is sent as 12 = 0Ch, to address 60 = 3Ch. The name keeps
        // four of its six characters and swaps them in pairs, 42 41 44 43 for "ABCD".
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("frame");
        QTest::newRow("offset -150") << "txt_Offset_cjc" << "-150" << 8 << "27 06 00 0C FF 6A ";
        QTest::newRow("offset 150") << "txt_Offset_cjc" << "150" << 8 << "27 06 00 0C 00 96 ";
        QTest::newRow("mask 3C") << "txt_Abil" << "3C" << 6 << "27 06 00 0B 00 3C ";
        QTest::newRow("address 12.4") << "txt_add" << "12.4" << 2 << "3C 06 00 06 00 0C ";
        QTest::newRow("delay 255") << "txt_delay" << "255" << 3 << "27 06 00 07 00 FF ";
        QTest::newRow("name of 6 writes 4") << "txt_nome" << "ABCDEF" << 0 << "27 10 00 03 00 02 04 42 41 44 43 ";
    }
    void writes_of_539()
    {
        QFETCH(QString, control);
        QFETCH(QString, text);
        QFETCH(int, button);
        QFETCH(QString, frame);
        MessageCapture boxes;
        // A new address would move the module: it goes to the one that ignores everything.
        const int address = control == "txt_add" ? 60 : 39;
        frm_539 *p = page539("mnu_539", address);
        child<QLineEdit>(p, control)->setText(text);
        p->cmd_invia[button]->click();
        QVERIFY(!frames.isEmpty());
        QCOMPARE(crc_free(frames[0]), frame);
        // The first three characters are the address and its space, so the expected Read goes to
        // the same module. It must follow even when module 60 has left the write unanswered.
        QCOMPARE(crc_free(frames.value(1)), frame.left(3) + "04 00 00 00 1E "); // then a Read
        if (control == "txt_Abil")
            QCOMPARE(p->txt_Abil->text(), QString("3C"));
        if (text == "-150")
            QCOMPARE(p->txt_Offset_cjc->text(), QString("-150"));
    }

    void refused_inputs_data()
    {
        // A name of three is refused, although one of six is cut to four and written. For the
        // delay, "256" and "-1" get different messages: one for a number too large, one for what
        // is not a number from 0 to 255.
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("message");
        QTest::newRow("name of 3") << "txt_nome" << "ABC" << 0 << "Name length must be 4 characters";
        // Four characters long, so it passes the length check and is refused for its third
        // character alone.
        QTest::newRow("name without single-byte code")
            << "txt_nome" << QString("AB%1D").arg(QChar(0x4E2D)) << 0
            << QString("The character \"%1\" of the name has no single-byte code").arg(QChar(0x4E2D));
        QTest::newRow("address 0") << "txt_add" << "0" << 2 << "Address must be included between 1 and 247";
        QTest::newRow("address 248") << "txt_add" << "248" << 2 << "Address must be included between 1 and 247";
        QTest::newRow("address abc") << "txt_add" << "abc" << 2 << "Address must be included between 1 and 247";
        QTest::newRow("delay 256") << "txt_delay" << "256" << 3 << "Delay must be <= 255";
        QTest::newRow("delay -1") << "txt_delay" << "-1" << 3 << "Delay must be a number from 0 to 255";
        QTest::newRow("delay text") << "txt_delay" << "x" << 3 << "Delay must be a number from 0 to 255";
        QTest::newRow("timer 300") << "txt_wdt" << "300" << 4 << "Timer must be <= 255";
        QTest::newRow("mask G1") << "txt_Abil" << "G1" << 6
                                 << "The channel mask must be two hexadecimal digits (00 to FF)";
        QTest::newRow("mask of 3") << "txt_Abil" << "3C5" << 6
                                   << "The channel mask must be two hexadecimal digits (00 to FF)";
        QTest::newRow("offset 40000") << "txt_Offset_cjc" << "40000" << 8
                                      << "The CJC offset must be a whole number from -32768 to 32767";
        // The fault here is in the destination box and not in the value: button 3 sends the delay,
        // which refused_inputs has set to a valid 10.
        QTest::newRow("address box abc") << "Indirizzo" << "abc" << 3
                                         << "The module address \"abc\" is not a whole number from 0 to 255";
    }
    void refused_inputs()
    {
        QFETCH(QString, control);
        QFETCH(QString, text);
        QFETCH(int, button);
        QFETCH(QString, message);
        MessageCapture boxes;
        frm_539 *p = page539("mnu_539", 39);
        // Valid values for the fields not under test, so that the single message expected can come
        // from the control of the row alone.
        p->txt_delay->setText("10");
        p->txt_Abil->setText("0F");
        child<QLineEdit>(p, control)->setText(text);
        p->cmd_invia[button]->click();
        QCOMPARE(boxes.texts(), QStringList{message});
        QCOMPARE(boxes.messages[0].icon, MsgIcon::None);
        QCOMPARE(boxes.messages[0].title, QString("ORVA770 Modbus"));
        // The refusal comes before sending, so the module is never asked to take a bad value.
        QVERIFY(frames.isEmpty());
        QCOMPARE(child<QLineEdit>(p, control)->text(), text); // kept as typed
    }

    void writes_of_583_are_not_read_back()
    {
        frm_583 *d = page583("mnu_583", 83);
        d->txt_powerup->setText("FF");
        d->txt_safe->setText("00");
        d->cmd_invia[6]->click();
        // One frame for the write and no Read after it, unlike the 539, where writes_of_539
        // expects a second frame.
        QCOMPARE(frames.size(), 1);
        QCOMPARE(crc_free(frames[0]), QString("53 06 00 0B FF 00 "));
        d->txt_delay->setText("20");
        d->cmd_invia[3]->click();
        QCOMPARE(frames.size(), 2);
        QCOMPARE(crc_free(frames[1]), QString("53 06 00 07 00 14 "));

        // Captures from here on, where the two refusals are expected; the frame count must then
        // stay at 2.
        MessageCapture boxes;
        d->txt_delay->setText("300");
        d->cmd_invia[3]->click();
        d->txt_powerup->setText("0G");
        d->cmd_invia[6]->click();
        QCOMPARE(boxes.texts(), (QStringList{"Delay must be <= 255",
                                             "PowerUp and Safe must each be two hexadecimal digits (00 to FF)"}));
        QCOMPARE(frames.size(), 2);
    }

    // Writing the communication settings builds the word from the lists.
    void communication_write()
    {
        frm_583 *d = page583("mnu_583", 83);
        d->cmb_baud->setCurrentText("9600");
        d->cmb_bit->setCurrentText("8");
        d->cmb_parity->setCurrentText("e");
        d->cmb_mode->setCurrentText("ASCII");
        d->Indirizzo->setText("200"); // nobody there: only the frame matters
        d->cmd_invia[1]->click();
        QCOMPARE(crc_free(frames.value(0)), QString("C8 06 00 05 00 1B "));
        d->cmb_bit->setCurrentText("7");
        d->cmb_mode->setCurrentText("RTU");
        d->cmd_invia[1]->click();
        // The lists asked for 7 bits and parity "e", but the word is 7Bh, the same one module 39
        // reports for RTU, 8 bits, "n". Choosing RTU overrides both settings, and the lists are
        // corrected to show it.
        QCOMPARE(crc_free(frames.value(1)), QString("C8 06 00 05 00 7B "));
        QCOMPARE(d->cmb_bit->currentText(), QString("8"));
        QCOMPARE(d->cmb_parity->currentText(), QString("n"));
        d->Indirizzo->setText("83");
    }

    void led_click_writes_its_coil_then_reads_data()
    {
        // The LED index is the coil's wire address: Led 18 is 12h. FF 00 switches a coil on, 00 00
        // switches it off. A Read follows on the 583 too, although its buttons write without one.
        QTest::addColumn<QString>("menu");
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("led");
        QTest::addColumn<QString>("coil_on");
        QTest::addColumn<QString>("coil_off");
        QTest::addColumn<QString>("read");
        QTest::newRow("539 watchdog enable") << "mnu_539" << 39 << 8 << "27 05 00 08 FF 00 " << "27 05 00 08 00 00 "
                                             << "27 04 00 00 00 1E ";
        QTest::newRow("583 output 2") << "mnu_583" << 83 << 18 << "53 05 00 12 FF 00 " << "53 05 00 12 00 00 "
                                      << "53 04 00 00 00 0D ";
    }
    void led_click_writes_its_coil_then_reads()
    {
        QFETCH(QString, menu);
        QFETCH(int, address);
        QFETCH(int, led);
        QFETCH(QString, coil_on);
        QFETCH(QString, coil_off);
        QFETCH(QString, read);
        MessageCapture boxes;
        // The casts give both branches the type ModulePage *; pointers to two different page
        // classes have no common type for the conditional operator.
        ModulePage *p = menu == "mnu_539" ? static_cast<ModulePage *>(page539(menu, address))
                                          : static_cast<ModulePage *>(page583(menu, address));
        p->cmd_leggi_Click();
        QCOMPARE(p->Led[led]->Value(), false);
        // Drops the Read that established the starting state, so index 0 is the coil write.
        frames.clear();
        QTest::mouseClick(p->Led[led], Qt::LeftButton);
        QCOMPARE(frames.size(), 2);
        QCOMPARE(crc_free(frames[0]), coil_on);
        QCOMPARE(crc_free(frames[1]), read);
        QCOMPARE(p->Led[led]->Value(), true); // the module reports it set
        QTest::mouseClick(p->Led[led], Qt::LeftButton);
        QCOMPARE(crc_free(frames[2]), coil_off);
        // The second click also leaves the coil off, as it was found, in the simulator that other
        // slots use.
        QCOMPARE(p->Led[led]->Value(), false);
        QVERIFY(boxes.messages.isEmpty());
    }

    void clear_latch_and_sync_frames()
    {
        frm_583 *d = page583("mnu_583", 83);
        d->cmd_clear_latch->click();
        d->cmd_sync->click();
        frm_539 *p = page539("mnu_539", 39);
        p->cmd_sync->click();
        QCOMPARE(frames.size(), 3);
        // Function 0F from coil address 4, eight coils, one data byte of 00: coils 4 to 11 are
        // cleared in a single frame. The sync frames go to FFh and not to the page's address, with
        // value 0 from the 583 and 0Ah from the 539.
        QCOMPARE(crc_free(frames[0]), QString("53 0F 00 04 00 08 01 00 "));
        QCOMPARE(crc_free(frames[1]), QString("FF 06 00 00 00 00 "));
        QCOMPARE(crc_free(frames[2]), QString("FF 06 00 00 00 0A "));
        // The link is shared, so it must be back to waiting for replies once the sync frames are
        // out.
        QCOMPARE(link().wait_reply, true);
    }

    void read_trap_ends_the_loop()
    {
        MessageCapture boxes;
        frm_539 *p = page539("mnu_539", 39);
        p->Indirizzo->setText("abc");
        p->cmd_start_Click(); // the first Read fails at once and ends the loop
        QCOMPARE(boxes.texts(), QStringList{"The module address \"abc\" is not a whole number from 0 to 255"});
        // A failed Read is reported as Critical under the title "RELVO", whereas the refused
        // writes above have no icon and the title "ORVA770 Modbus".
        QCOMPARE(boxes.messages[0].icon, MsgIcon::Critical);
        QCOMPARE(boxes.messages[0].title, QString("RELVO"));
        QCOMPARE(link().stop_flag, 1);
        QVERIFY(p->Frame7->isEnabled() && p->Frame2->isEnabled() && p->cmd_leggi->isEnabled());
    }

    void loop_ends_on_a_failed_transaction_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<int>("address");
        QTest::newRow("539") << "mnu_539" << 39;
        QTest::newRow("583") << "mnu_583" << 83;
    }
    void loop_ends_on_a_failed_transaction()
    {
        QFETCH(QString, menu);
        QFETCH(int, address);
        ModulePage *p = menu == "mnu_539" ? static_cast<ModulePage *>(page539(menu, address))
                                          : static_cast<ModulePage *>(page583(menu, address));
        // Filled from the timer below, which fires while cmd_start_Click is still running its
        // loop; it is therefore armed before the call, and the locals it captures by reference are
        // still alive.
        QStringList disabled_while_polling;
        int passes = 0;
        // While polling: look at the groups, then point the loop at a silent module.
        QTimer::singleShot(300, this, [&] {
            for (QGroupBox *g : p->findChildren<QGroupBox *>(QRegularExpression("^Frame\\d$")))
                if (!g->isEnabled())
                    disabled_while_polling << g->objectName();
            if (!p->cmd_leggi->isEnabled())
                disabled_while_polling << "cmd_leggi";
            // Not a count: it is 1 as soon as Text1 holds any text, otherwise 0.
            passes = p->Text1->text().isEmpty() ? 0 : 1;
            // Module 60 never answers, so the next request times out and the loop ends by itself.
            p->Indirizzo->setText("60");
        });
        p->cmd_start_Click();
        // The order in which the children are found does not matter here, so both sides are
        // compared sorted.
        disabled_while_polling.sort();
        if (menu == "mnu_539")
            QCOMPARE(disabled_while_polling, (QStringList{"Frame1", "Frame2", "Frame7", "Frame9", "cmd_leggi"}));
        else
            QCOMPARE(disabled_while_polling, (QStringList{"Frame7", "cmd_leggi"}));
        QCOMPARE(passes, 1);
        QCOMPARE(txt_mess(), QString("Timeout"));
        QCOMPARE(link().stop_flag, 1);
        for (QGroupBox *g : p->findChildren<QGroupBox *>(QRegularExpression("^Frame\\d$")))
            QVERIFY2(g->isEnabled(), qPrintable(g->objectName()));
        QVERIFY(p->cmd_leggi->isEnabled());
        p->Indirizzo->setText(QString::number(address));
    }

    void stop_ends_the_loop_and_shows_the_cycle_time()
    {
        frm_539 *p = page539("mnu_539", 39);
        // Armed before the start, because cmd_start_Click returns only when the loop has ended.
        // Without this click the loop would go on polling a module that answers.
        QTimer::singleShot(400, this, [&] { QTest::mouseClick(p->cmd_stop, Qt::LeftButton); });
        p->cmd_start_Click();
        QVERIFY(frames.size() >= 2);
        bool ok = false;
        // Commas are taken out before the conversion, so a time such as "1,234" becomes 1234 and
        // fails the range check below instead of the conversion.
        const int ms = p->Text1->text().remove(',').toInt(&ok);
        QVERIFY(ok);
        QVERIFY(ms > 0 && ms < 1000);
        QVERIFY(p->Frame7->isEnabled() && p->cmd_leggi->isEnabled());
    }

    void closing_a_polling_page_stops_it_first()
    {
        // QPointer turns null when its object is destroyed, which lets the checks below tell a
        // live page from a freed one without touching freed memory.
        QPointer<frm_539> p = page539("mnu_539", 39);
        QPointer<QWidget> frame = p->parentWidget();
        QTimer::singleShot(300, this, [&] { frame->close(); });
        p->cmd_start_Click();
        QCOMPARE(link().stop_flag, 1);
        QVERIFY(p); // not freed under the running loop
        // Runs the event loop until the subwindow is gone or the wait expires, since its deletion
        // is completed after the polling call has returned.
        QTRY_VERIFY(!frame);
        QVERIFY(!mdi->window("frm_539"));
    }
};

QTEST_MAIN(TstPages)
#include "tst_pages.moc"
