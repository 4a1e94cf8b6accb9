// SPDX-License-Identifier: GPL-3.0-or-later
// The page of the 539p: the frame contract against relvo-sim, its channel
// types and readings decoded from a module without a wire, type writes and
// calibration against the simulator.

#include "channel_pages.h"
#include "pages/frm_539p.h"
#include "support/page_contract.h"
#include "support/widgets.h"

#include <QGroupBox>
#include <QLabel>
#include <QTimer>

using namespace relvo;
using namespace relvo::test;

namespace {

// Exercises a page where each channel has its own four-bit type, packed into 40011 and 40012,
// which also sets the scale of that channel's readings. Decoding runs on registers given by the
// test; the other slots use simulated modules at these addresses, which must agree with
// page_modules(). Each type write row and the calibration has its own module, so none sees
// another's changes. The offset column is tested the other way round: it must stay empty after a
// Read and disabled throughout.
constexpr int defaults = 40, edge_words = 41, to_10v = 42, codes_6_7 = 43, calibrated = 44;

} // namespace

class TstFrm539p : public PageContractSuite {
    Q_OBJECT
    PageContract contract() const override
    {
        PageContract c;
        c.menu = "mnu_539p";
        c.model = "539p";
        // The read ends at 40030, just short of the offsets from 40031 on, so the page has nothing
        // to fill the offset column with.
        c.read = {"AA 04 00 00 00 1E "};
        c.wdt_register = 40009;
        c.version_A_is_text = true;
        c.sync_value = 10;
        c.led = 8; // watchdog enable, coil 9
        c.led_coil = 8;
        c.start_disables = c.stop_enables = {"Frame7", "Frame9", "Frame1", "Frame2"};
        return c;
    }
    // 0x9A81 gives channels 0 to 3 the codes 1, 8, A and 9, lowest digit first, and 0x7006 puts
    // codes 6 and 7 on channels 0 and 3. Words not set keep the defaults 9999 and 0155, on which
    // the bytes expected in type_write_data() are built.
    QStringList page_modules() const override
    {
        // The simulator's 539p: channels 0-3 Tc K, 4 and 5 20 mA, 6 50 mV, 7 disabled.
        return {"--module", "539p@40",          "--module", "539p@41",          "--set",
                "41:40011=0x9A81", "--set",     "41:40012=0x0F05",  "--module",     "539p@42",
                "--module",        "539p@43",   "--set",            "43:40011=0x7006", "--module", "539p@44"};
    }

private slots:
    void decoding_data()
    {
        QTest::addColumn<QString>("registers");
        QTest::addColumn<QString>("shown");
        // A row's position is its type code. Raw 12345 gets three decimals for 20 mA, two up to
        // 250 mV, one for 1000 mV and the thermocouples, none for Disabled and codes 6 and 7. 20
        // mA is code 5 here but 6 on the 539, so the two pages cannot share a table.
        each_code_rows({{"Disabled", "12345"},
                        {"50 mV", "123.45"},
                        {"100 mV", "123.45"},
                        {"250 mV", "123.45"},
                        {"1000 mV", "1234.5"},
                        {"20 mA", "12.345"},
                        {"Code 6", "12345"},
                        {"Code 7", "12345"},
                        {"Tc J", "1234.5"},
                        {"Tc K", "1234.5"},
                        {"Tc T", "1234.5"},
                        {"Tc E", "1234.5"},
                        {"Tc R", "1234.5"},
                        {"Tc S", "1234.5"},
                        {"Tc B", "1234.5"},
                        {"Tc N", "1234.5"}});
        QTest::newRow("types 9A81h 0F05h")
            << "40011=0x9A81; 40012=0x0F05"
            << "cmb_TipoMis_0=50 mV; cmb_TipoMis_1=Tc J; cmb_TipoMis_2=Tc T; cmb_TipoMis_3=Tc K; "
               "cmb_TipoMis_4=20 mA; cmb_TipoMis_5=Disabled; cmb_TipoMis_6=Tc N; cmb_TipoMis_7=Disabled";
        // Equal raw values on neighbouring channels prove the scale is per channel: -250 is -2.5
        // on channel 0 (50 mV) and -25 on channel 1 (Tc J), while 15000 is 15 on channel 4 (20 mA)
        // and stays 15000 on channel 5 (Disabled).
        QTest::newRow("each channel by its own type, negatives")
            << "40011=0x9A81; 40012=0x0F05; 40015=-250; 40016=-250; 40019=15000; 40020=15000; 40021=-32768; "
               "40023=2345; 40024=-1; 40027=-1500; 40030=-7"
            << "txt_Input_int_0=-2.5; txt_Input_int_1=-25; txt_Input_int_4=15; txt_Input_int_5=15000; "
               "txt_Input_int_6=-3276.8; txt_Input_sync_0=23.45; txt_Input_sync_1=-0.1; txt_Input_sync_4=-1.5; "
               "txt_Input_sync_7=-7";
        QTest::newRow("cold junction") << "40014=253; 40013=0xFF6A" << "txt_CJC=25.3; txt_Offset_cjc=-150";
        QTest::newRow("cold junction below zero") << "40014=0xFFFE" << "txt_CJC=-0.2";
        // The registers hold 5 and -5, so empty fields mean they were not fetched, not that they
        // were zero.
        QTest::newRow("offsets are not read") << "40031=5; 40038=-5" << "txt_Offset_0=; txt_Offset_7=";
        QTest::newRow("open inputs 0 and 7, watchdog enable, power-up")
            << "40010=0x8105" << "Led_0=1; Led_1=0; Led_7=1; Led_8=1; Led_9=0; Led_10=1";
        QTest::newRow("version 1.0A, name ABCD")
            << "40002=0x312E; 40003=0x3041; 40004=0x4241; 40005=0x4443" << "txt_vers=1.0A; txt_nome=ABCD";
        QTest::newRow("baud code 7 on an eight-rate page") << "40006=0x7F" << "cmb_baud=115200; cmb_mode=RTU";
    }
    void decoding() { check_decoding<frm_539p>(QStringList{"01 04 00 00 00 1E"}); }

    void read_from_the_simulator()
    {
        auto *p = page<frm_539p>(defaults);
        p->cmd_leggi_Click();
        QCOMPARE(bus.txt_mess(), QString());
        QCOMPARE(crc_free(bus.frames), read_frames(defaults));
        const QStringList wrong = mismatches(
            p, "cmb_TipoMis_0=Tc K; cmb_TipoMis_3=Tc K; cmb_TipoMis_4=20 mA; cmb_TipoMis_5=20 mA; "
               "cmb_TipoMis_6=50 mV; cmb_TipoMis_7=Disabled; txt_Input_int_7=0; txt_nome=539P");
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
        // For channels 0 to 6 only the presence of a reading is checked; the disabled channel 7 is
        // the one with a fixed value, 0.
        for (int c = 0; c < 7; ++c)
            QVERIFY2(!p->txt_Input_int[c]->text().isEmpty(), qPrintable(QString::number(c)));
        QCOMPARE(p->windowTitle(), QString("ORVA 539p"));
        QCOMPARE(p->Label2->text(), QString("ORVA539p"));
        QVERIFY(p->Frame1->isVisible());
    }

    void type_write_data()
    {
        type_write_columns();
        QTest::newRow("9A81h 0F05h as read") << edge_words << "" << "9A 81 0F 05"
                                             << "cmb_TipoMis_1=Tc J; cmb_TipoMis_6=Tc N";
        // Code 4 has the single text 1000 mV when read, so the choice of 10 V cannot survive the
        // Read. Channel 7 turns 01 55 into 41 55, and Tc J, code 8 on channel 0, turns 99 99 into
        // 99 98.
        QTest::newRow("10 V writes code 4, read back as 1000 mV")
            << to_10v << "cmb_TipoMis_7=10 V; cmb_TipoMis_0=Tc J" << "99 98 41 55"
            << "cmb_TipoMis_7=1000 mV; cmb_TipoMis_0=Tc J";
        // Only channel 1 changes, taking 0x7006 to 70 F6. If codes 6 and 7 were not kept as read,
        // editing one channel would alter two others.
        QTest::newRow("codes 6 and 7 go back unchanged") << codes_6_7 << "cmb_TipoMis_1=Tc N" << "70 F6 01 55"
                                                         << "cmb_TipoMis_0=Code 6; cmb_TipoMis_1=Tc N; "
                                                            "cmb_TipoMis_3=Code 7";
    }
    void type_write()
    {
        QFETCH(int, address);
        check_type_write(page<frm_539p>(address), bus, address, read_frames(address));
    }

    void calibration()
    {
        // Span on channel 6, 50 mV: 10000 counts show 100.
        check_calibration(page<frm_539p>(calibrated), bus, calibrated, 6, "100");
    }

    // The offset column stays inert whatever the user does.
    void offsets_stay_disabled()
    {
        auto *p = page<frm_539p>(defaults);
        // Covers the field and the button of each channel; a single enabled one makes it false.
        const auto all_disabled = [p] {
            for (int c = 0; c < 8; ++c)
                if (p->txt_Offset[c]->isEnabled() || p->cmd_offset[c]->isEnabled())
                    return false;
            return true;
        };
        QVERIFY(all_disabled());
        p->Check1->setChecked(true);
        p->cmd_leggi_Click();
        QVERIFY(all_disabled());
        // Armed before Start because cmd_start_Click() keeps running until the cycle is stopped; a
        // stop placed after it would not be reached.
        QTimer::singleShot(300, this, [&] { p->cmd_stop_Click(); });
        p->cmd_start_Click();
        // Start disables Frame2 and Stop enables it, so this shows that the cycle is over. The
        // offsets must not have been enabled along with the frame.
        QVERIFY(p->Frame2->isEnabled());
        QVERIFY(all_disabled());
        p->Check1->setChecked(false);
    }

    void refusals()
    {
        MessageCapture boxes;
        // Needs a page that was never Read: with types already on it, the first click would send
        // them instead of refusing.
        auto *p = fresh_page<frm_539p>(defaults);
        p->cmd_invia[5]->click();
        p->txt_Offset_cjc->setText("40000");
        p->cmd_invia[8]->click();
        // The outer parentheses keep the commas inside the braces from splitting the macro's
        // arguments. The type write stops at channel 0, giving one message rather than eight.
        QCOMPARE(boxes.texts(),
                 (QStringList{"The input type of channel 0 holds no value: Read the module first or enter one",
                              "The CJC offset must be a whole number from -32768 to 32767"}));
        QVERIFY(bus.frames.isEmpty());
        QCOMPARE(p->txt_Offset_cjc->text(), QString("40000"));
    }
};

QTEST_MAIN(TstFrm539p)
#include "tst_frm_539p.moc"
