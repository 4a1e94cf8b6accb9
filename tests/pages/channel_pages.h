// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the tests of the pages with one input type per channel (539p, 527)
// check the same way on both.

#include "pages/channel_input_page.h"
#include "support/bus_fixture.h"
#include "support/fake_slave.h"
#include "support/message_capture.h"

#include <lumkey/lumkey.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace relvo::test {

// "AA 10 00 0A 00 02 04 <bytes> ": the eight types written to 40011 and 40012.
inline QString types_frame(int address, const QString &bytes)
{
    return QStringLiteral("%1 10 00 0A 00 02 04 %2 ").arg(address, 2, 16, QChar(u'0')).arg(bytes).toUpper();
}

inline QStringList crc_free(const QStringList &frames)
{
    QStringList out;
    for (const QString &f : frames)
        out << crc_free(f);
    return out;
}

// A decoding row ("registers", "shown"): the page reads a module without a
// wire that holds the registers, with these requests, and shows the texts.
template <class Page>
void check_decoding(const QStringList &requests)
{
    QFETCH(QString, registers);
    QFETCH(QString, shown);
    FakeSlave module;
    module.registers = register_map(registers);
    Page page(nullptr, module.link);
    page.cmd_leggi_Click();
    QCOMPARE(module.requests, requests);
    const QStringList wrong = mismatches(&page, shown);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
}

// The rows of a type write against the simulator: the module, what is typed
// over what Read showed, the bytes of the write, what the next Read shows.
inline void type_write_columns()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("choices");
    QTest::addColumn<QString>("bytes");
    QTest::addColumn<QString>("after");
}

// Read, choose, write: one function-16 request for both type registers,
// then the Read that shows what the module took.
inline void check_type_write(ChannelInputPage *p, BusFixture &bus, int address, const QStringList &read)
{
    QFETCH(QString, choices);
    QFETCH(QString, bytes);
    QFETCH(QString, after);
    MessageCapture boxes;
    p->cmd_leggi_Click();
    enter(p, choices);
    bus.clear();
    p->cmd_invia[5]->click();
    QVERIFY2(boxes.messages.isEmpty(), qPrintable(boxes.texts().join(", ")));
    QCOMPARE(crc_free(bus.frames), QStringList{types_frame(address, bytes)} + read);
    const QStringList wrong = mismatches(p, after);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
}

// Zero and Span do nothing while "Enable Cal." is unticked. Ticked, Zero of
// channel 3 writes 24 to 40001 and Span of channel span writes 31 + span,
// each with no Read after; the next Read shows that only that channel moved
// (to 0 after the zero, to 10000 counts after the span). Unticked again,
// the buttons are disabled again.
inline void check_calibration(ChannelInputPage *p, BusFixture &bus, int address, int span, const QString &span_reading)
{
    const auto buttons = [p] {
        QList<QPushButton *> all;
        for (int c = 0; c < 8; ++c)
            all << p->cmd_zero[c] << p->cmd_span[c];
        return all;
    };
    const auto readings = [p] {
        QStringList all;
        for (int c = 0; c < 8; ++c)
            all << p->txt_Input_int[c]->text();
        return all;
    };
    const QString a = QStringLiteral("%1").arg(address, 2, 16, QChar(u'0')).toUpper();
    MessageCapture boxes;
    p->cmd_leggi_Click();
    QStringList expected = readings();
    QVERIFY(expected[3] != "0" && expected[span] != span_reading);

    QVERIFY(!p->Check1->isChecked());
    for (QPushButton *b : buttons())
        QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
    bus.clear();
    QTest::mouseClick(p->cmd_zero[3], Qt::LeftButton);
    QTest::mouseClick(p->cmd_span[span], Qt::LeftButton);
    p->cmd_zero_Click(3);
    QVERIFY(bus.frames.isEmpty());

    QTest::mouseClick(p->Check1, Qt::LeftButton);
    for (QPushButton *b : buttons())
        QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));
    QTest::mouseClick(p->cmd_zero[3], Qt::LeftButton);
    QCOMPARE(crc_free(bus.frames), QStringList{a + " 06 00 00 00 18 "});
    p->cmd_leggi_Click();
    expected[3] = "0";
    QCOMPARE(readings(), expected);

    bus.clear();
    QTest::mouseClick(p->cmd_span[span], Qt::LeftButton);
    QCOMPARE(crc_free(bus.frames), QStringList{a + QStringLiteral(" 06 00 00 00 %1 ").arg(31 + span, 2, 16).toUpper()});
    p->cmd_leggi_Click();
    expected[span] = span_reading;
    QCOMPARE(readings(), expected);
    QVERIFY2(boxes.messages.isEmpty(), qPrintable(boxes.texts().join(", ")));

    QTest::mouseClick(p->Check1, Qt::LeftButton);
    for (QPushButton *b : buttons())
        QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
}

// Decoding rows: a type of every code of the page on channels 0 and 7 (40011 and 40012
// hold the code in every nibble), with its text and its decimals.
inline void each_code_rows(const QList<std::pair<QString, QString>> &texts_and_readings)
{
    for (int code = 0; code < texts_and_readings.size(); ++code) {
        const auto &[text, reading] = texts_and_readings[code];
        QTest::addRow("code %d", code) << QStringLiteral("40011=%1; 40012=%1; 40015=12345; 40022=-250")
                                               .arg(code * 0x1111)
                                        << QStringLiteral("cmb_TipoMis_0=%1; txt_Input_int_0=%2; cmb_TipoMis_7=%1")
                                               .arg(text, reading);
    }
}

} // namespace relvo::test
