// SPDX-License-Identifier: GPL-3.0-or-later
// The identity block as every window reads it: version, name, communication
// word and address, from a reply's ADU and from a page's register view (the
// 587's block at an offset included).

#include "framing/identity.h"

#include <QtTest>

using namespace relvo;

namespace {
// The ADU of a read reply from 40001 holding `regs` (16-bit values).
QByteArray reply(const QList<int> &regs)
{
    QByteArray adu("\x01\x04", 2);
    adu += static_cast<char>(2 * regs.size());
    for (int v : regs) {
        adu += static_cast<char>(v >> 8);
        adu += static_cast<char>(v & 0xFF);
    }
    return adu;
}
} // namespace

class TstIdentity : public QObject {
    Q_OBJECT
private slots:
    void from_reply_data()
    {
        QTest::addColumn<QList<int>>("regs");
        QTest::addColumn<bool>("found");
        QTest::addColumn<bool>("whole");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("letters");
        QTest::addColumn<QString>("numbers");
        QTest::addColumn<int>("word");
        QTest::addColumn<int>("address");
        // Name characters: 40004 low, high, 40005 low, high.
        QTest::newRow("seven registers") << QList<int>{0, 0x312E, 0x3041, 0x3544, 0x3133, 0x7B, 0x0C} << true << true
                                         << "D531" << "1.0A" << "49464865" << 0x7B << 12;
        QTest::newRow("version as numbers") << QList<int>{0, 0x0102, 0x0304, 0x4241, 0x4443, 0x1B, 0xF7} << true
                                            << true << "ABCD" << QString(QChar(1)) + QChar(2) + QChar(3) + QChar(4)
                                            << "1234" << 0x1B << 247;
        QTest::newRow("five registers") << QList<int>{0, 0x312E, 0x3048, 0x3544, 0x3133} << true << false << "D531"
                                        << "1.0H" << "49464872" << 0 << 0;
        QTest::newRow("four registers") << QList<int>{0, 0x312E, 0x3048, 0x3544} << false << false << "" << ""
                                        << "" << 0 << 0;
    }
    void from_reply()
    {
        QFETCH(QList<int>, regs);
        QFETCH(bool, found);
        const auto id = decode_identity(reply(regs));
        QCOMPARE(id.has_value(), found);
        if (!found)
            return;
        QFETCH(bool, whole);
        QFETCH(QString, name);
        QFETCH(QString, letters);
        QFETCH(QString, numbers);
        QFETCH(int, word);
        QFETCH(int, address);
        QCOMPARE(id->whole, whole);
        QCOMPARE(id->name_text(), name);
        QCOMPARE(id->version_text(true), letters);
        QCOMPARE(id->version_text(false), numbers);
        QCOMPARE(int(id->comm_word), word);
        QCOMPARE(int(id->address), address);
    }

    void fields_of_the_communication_word()
    {
        Identity id;
        id.comm_word = 0x7B; // 9600, 8 bits, parity code 3, RTU
        QCOMPARE(id.baud_code(), 3);
        QVERIFY(id.eight_bits());
        QCOMPARE(id.parity_code(), 3);
        QVERIFY(id.rtu());
        QCOMPARE(comm_baud_rates[id.baud_code()], 9600);
        id.comm_word = 0x17; // 115200, 7 bits, parity e, ASCII
        QCOMPARE(comm_baud_rates[id.baud_code()], 115200);
        QVERIFY(!id.eight_bits());
        QCOMPARE(id.parity_code(), 1);
        QVERIFY(!id.rtu());
    }

    // What the pages write is what they read back: every word, the parity letters.
    void communication_word_round_trip()
    {
        for (int word = 0; word < 128; ++word)
            QCOMPARE(CommWord::decode(word).encode(), word);
        QCOMPARE((CommWord{.baud_code = 5, .eight_bits = true, .parity_code = 3, .rtu = true}.encode()), 0x7D);
        for (const bool rtu : {false, true})
            for (int code = 0; code < 4; ++code)
                QCOMPARE(parity_code_of(parity_letter(code, rtu)), code);
        QCOMPARE(parity_letter(3, false), QStringLiteral("s"));
        QCOMPARE(parity_letter(3, true), QStringLiteral("n"));
        QCOMPARE(baud_code_of(115200), 7);
        QCOMPARE(baud_code_of(14400), -1);
    }

    // A page's view of a block read at an offset: the identity is found
    // after the block's own 40001.
    void from_a_view_at_an_offset()
    {
        CheckedBuffer<int16_t> rx;
        const QByteArray adu = reply({0, 0x312E, 0x3048, 0x3544, 0x3133, 0x7B, 0x0C});
        for (int i = 0; i < adu.size(); ++i)
            rx[i] = static_cast<uint8_t>(adu[i]);
        const Identity id = decode_identity(RegisterView(rx, 40011), 40011);
        QCOMPARE(id.name_text(), QStringLiteral("D531"));
        QCOMPARE(int(id.address), 12);
        QVERIFY_THROWS_EXCEPTION(RuntimeError, decode_identity(RegisterView(rx, 40011), 40011 + 60));
    }
};

QTEST_APPLESS_MAIN(TstIdentity)
#include "tst_identity.moc"
