// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/convert.h"
#include "util/pause.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

using namespace relvo;

// Tests the conversions between bytes, numbers, hex text and ANSI characters, the bounds of
// CheckedBuffer, and pause. Most conversions run over a table of values, with the inputs that must
// be refused in slots of their own. A refused input has to raise RuntimeError. The pause tests
// measure real time and need a running event dispatcher.
class TstConvert : public QObject {
    Q_OBJECT
private slots:
    void int16_data()
    {
        QTest::addColumn<int>("hi");
        QTest::addColumn<int>("lo");
        QTest::addColumn<int>("as_int16");
        QTest::addColumn<int>("as_uint16");
        QTest::newRow("100") << 0x00 << 0x64 << 100 << 100;
        // FF9C is 65436 unsigned. The sign bit is set, so the signed reading is 65436 - 65536 =
        // -100.
        QTest::newRow("-100") << 0xFF << 0x9C << -100 << 65436;
        QTest::newRow("min") << 0x80 << 0x00 << -32768 << 32768;
        QTest::newRow("max") << 0x7F << 0xFF << 32767 << 32767;
        QTest::newRow("zero") << 0 << 0 << 0 << 0;
        QTest::newRow("all ones") << 0xFF << 0xFF << -1 << 65535;
    }
    void int16()
    {
        QFETCH(int, hi);
        QFETCH(int, lo);
        QFETCH(int, as_int16);
        QFETCH(int, as_uint16);
        QCOMPARE(to_int16(hi, lo), as_int16);
        QCOMPARE(to_uint16(hi, lo), as_uint16);
    }
    void bytes_out_of_range_are_errors()
    {
        // The parameters are wider than a byte, so a value such as 256 or -1 must be refused and
        // not wrapped into range.
        QVERIFY_THROWS_EXCEPTION(RuntimeError, to_int16(256, 0));
        QVERIFY_THROWS_EXCEPTION(RuntimeError, to_uint16(0, -1));
        QVERIFY_THROWS_EXCEPTION(RuntimeError, byte_to_hex(256));
    }

    void float32_data()
    {
        QTest::addColumn<QList<int>>("bytes");
        QTest::addColumn<float>("value");
        // 41200000 has exponent 130 - 127 = 3 and significand 1.25, and 1.25 * 8 = 10.
        QTest::newRow("10") << QList<int>{0x41, 0x20, 0, 0} << 10.0f;
        QTest::newRow("-10") << QList<int>{0xC1, 0x20, 0, 0} << -10.0f;
        QTest::newRow("zero") << QList<int>{0, 0, 0, 0} << 0.0f;
        QTest::newRow("1.5") << QList<int>{0x3F, 0xC0, 0, 0} << 1.5f;
        QTest::newRow("fraction in low bytes") << QList<int>{0x42, 0xF6, 0xE9, 0x79} << 123.456f;
    }
    void float32()
    {
        QFETCH(QList<int>, bytes);
        QFETCH(float, value);
        // The bytes go in most significant first. QCOMPARE allows floats a small relative
        // difference.
        QCOMPARE(to_float32(bytes[0], bytes[1], bytes[2], bytes[3]), value);
    }

    void hex_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("09") << "09" << 9;
        QTest::newRow("FF") << "FF" << 255;
        QTest::newRow("0A") << "0A" << 10;
        QTest::newRow("00") << "00" << 0;
        QTest::newRow("FB") << "FB" << 0xFB;
    }
    void hex()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        QCOMPARE(int(hex_to_byte(text)), value);
        // The way back must give the same text, so each row has two upper-case digits with the
        // leading zero kept.
        QCOMPARE(byte_to_hex(value), text);
    }
    void hex_rejects_what_is_not_two_upper_case_digits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("lower-case first digit") << "fa";
        QTest::newRow("lower-case second digit") << "0a";
        QTest::newRow("not hex") << "G1";
        QTest::newRow("CR LF") << "\r\n";
        QTest::newRow("one character") << "A";
        QTest::newRow("empty") << "";
    }
    void hex_rejects_what_is_not_two_upper_case_digits()
    {
        QFETCH(QString, text);
        QVERIFY_THROWS_EXCEPTION(RuntimeError, hex_to_byte(text));
    }

    void str_to_buff_copies_and_keeps_the_rest()
    {
        CheckedBuffer<int16_t> buffer;
        buffer.fill(7);
        // The high bytes show that characters are taken as unsigned: FF must arrive as 255 and not
        // as -1, although the elements are signed.
        str_to_buff(QByteArray("\x01\xFF\x80", 3), buffer);
        QCOMPARE(buffer[0], 1);
        QCOMPARE(buffer[1], 255);
        QCOMPARE(buffer[2], 128);
        // Elements past the text keep their old value, so a caller who needs them cleared must do
        // it first.
        QCOMPARE(buffer[3], 7);
    }
    void str_to_buff_refuses_an_oversize_text_untouched()
    {
        CheckedBuffer<int16_t> buffer;
        buffer.fill(7);
        // 101 bytes are the most that fit, filling the indices 0 to 100.
        str_to_buff(QByteArray(101, '\x02'), buffer);
        QCOMPARE(buffer[100], 2);
        buffer.fill(7);
        QVERIFY_THROWS_EXCEPTION(RuntimeError, str_to_buff(QByteArray(102, '\x02'), buffer));
        // The size is checked before the first byte is copied, so a refused text leaves the buffer
        // as it was.
        QCOMPARE(buffer[0], 7);
    }
    void buffer_bounds()
    {
        CheckedBuffer<uint8_t> b;
        QVERIFY_THROWS_EXCEPTION(RuntimeError, b[101] = 1);
        QVERIFY_THROWS_EXCEPTION(RuntimeError, b[-1] = 1);
    }

    void leading_number_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("whole");
        QTest::newRow("integer") << "12" << 12.0 << true;
        QTest::newRow("decimal point") << "12.4" << 12.4 << true;
        QTest::newRow("negative") << "-150" << -150.0 << true;
        QTest::newRow("blanks") << "  7 " << 7.0 << true;
        // val reads the number at the start and ignores the rest, while is_number wants the whole
        // text to be one. For "abc" val gives 0, so only is_number tells it from a real zero.
        QTest::newRow("trailing text") << "25abc" << 25.0 << false;
        QTest::newRow("text") << "abc" << 0.0 << false;
        QTest::newRow("empty") << "" << 0.0 << false;
        QTest::newRow("comma is not a decimal point") << "1,5" << 1.0 << false;
        QTest::newRow("exponent") << "1e3" << 1000.0 << true;
    }
    void leading_number()
    {
        QFETCH(QString, text);
        QFETCH(double, value);
        QFETCH(bool, whole);
        QCOMPARE(val(text), value);
        QCOMPARE(is_number(text), whole);
    }

    void ansi_codes_data()
    {
        QTest::addColumn<QString>("character");
        QTest::addColumn<int>("code");
        QTest::newRow("A") << "A" << 0x41;
        QTest::newRow("e acute") << QString(QChar(0xE9)) << 0xE9;
        // The euro sign sits at 80 in the Windows code page, so the code is not just the low byte
        // of the Unicode value.
        QTest::newRow("euro") << QString(QChar(0x20AC)) << 0x80;
        QTest::newRow("no single-byte code") << QString(QChar(0x4E2D)) << -1;
        QTest::newRow("control code of Latin-1 only") << QString(QChar(0x81)) << -1;
    }
    void ansi_codes()
    {
        QFETCH(QString, character);
        QFETCH(int, code);
        const auto c = ansi_code(character[0]);
        // The -1 stands for no code, since a real one lies between 0 and 255.
        QCOMPARE(c ? int(*c) : -1, code);
        if (c)
            QCOMPARE(from_ansi(*c), character[0]);
    }

    void pause_zero_returns_at_once()
    {
        QElapsedTimer t;
        t.start();
        pause(0);
        // The few milliseconds leave room for a slow machine.
        QVERIFY(t.elapsed() < 5);
    }
    void pause_waits_and_keeps_timers_running()
    {
        bool fired = false;
        QTimer::singleShot(1, this, [&] { fired = true; });
        QElapsedTimer t;
        t.start();
        // The argument is in seconds: 0.01 is 10 ms, well past the 1 ms timer. The timer can fire
        // only if pause processes events while it waits.
        pause(0.01);
        QVERIFY(t.nsecsElapsed() >= 10'000'000);
        QVERIFY(fired);
    }
};

// Gives the tests a QCoreApplication, which the timer in the pause test needs, without a GUI.
QTEST_GUILESS_MAIN(TstConvert)
#include "tst_convert.moc"
