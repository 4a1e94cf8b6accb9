// SPDX-License-Identifier: GPL-3.0-or-later
// The gateways' discovery datagrams as the search and relvo-sim share them:
// the two requests, the replies byte for byte, and what is read from
// replies that are short, empty or longer than their layout.

#include "framing/discovery.h"

#include <QtTest>

using namespace relvo;
using namespace relvo::discovery;

// Checks the discovery datagrams in both directions, with the gateway kind choosing the layout.
// Requests are built and recognised again, and replies are compared byte by byte with fixed
// layouts. Truncated, empty and overlong datagrams then go through read_reply, which must keep
// what did arrive and leave the rest empty. A round trip at the end ties writer and reader
// together. The declaration lets the kind serve as a test column.
Q_DECLARE_METATYPE(relvo::discovery::GatewayKind)

class TstDiscovery : public QObject {
    Q_OBJECT
private slots:
    void requests()
    {
        // The web request is four ASCII digits, whereas the Modbus TCP one is four raw bytes.
        QCOMPARE(request(GatewayKind::Web), QByteArray("0001"));
        QCOMPARE(request(GatewayKind::ModbusTcp), QByteArray::fromHex("000000F6"));
        QCOMPARE(request_kind("0001"), std::optional(GatewayKind::Web));
        QCOMPARE(request_kind(QByteArray::fromHex("000000F6")), std::optional(GatewayKind::ModbusTcp));
        // A request must match in full: one byte more, one less or another last byte is no
        // request. F7 opens the gateways' own replies, so a reply is never taken for a request.
        for (const QByteArray &other : {QByteArray("0002"), QByteArray("00010"), QByteArray(),
                                        QByteArray::fromHex("000000F7"), QByteArray::fromHex("000000")})
            QVERIFY2(!request_kind(other), other.toHex().constData());
    }

    void replies_byte_for_byte()
    {
        const QByteArray mac = QByteArray::fromHex("0200AB123456");
        // Seven characters of name, a zero, six bytes of MAC and the address make 15 bytes.
        QCOMPARE(reply(GatewayKind::Web, {"ORVA950", mac, 7}), "ORVA950" + QByteArray::fromHex("00" "0200AB123456" "07"));
        // A name is cut or filled with blanks to seven characters.
        QCOMPARE(reply(GatewayKind::Web, {"GW", mac, 255}), "GW     " + QByteArray::fromHex("00" "0200AB123456" "FF"));
        // The length 8 is given because the literal contains a zero byte, at which the array would
        // otherwise end.
        QCOMPARE(reply(GatewayKind::Web, {"GATEWAY-9", mac, 1}).left(8), QByteArray("GATEWAY\0", 8));
        // This layout has no room for name or address, so both are dropped. The MAC follows 4
        // bytes of code and 20 zeros, at offset 24.
        QCOMPARE(reply(GatewayKind::ModbusTcp, {"ignored", mac, 3}),
                 QByteArray::fromHex("000000F7" "0000000000000000000000000000000000000000" "0200AB123456"));
    }

    void read_data()
    {
        QTest::addColumn<GatewayKind>("kind");
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("mac");
        QTest::addColumn<int>("address"); // -1: none
        const QByteArray web = "ORVA950" + QByteArray::fromHex("00" "0200AB123456" "07");
        const QByteArray mbtcp = QByteArray::fromHex("000000F7") + QByteArray(20, '\0') + QByteArray::fromHex("020000059503");
        QTest::newRow("web, whole") << GatewayKind::Web << web << QByteArray("ORVA950") << "02-00-AB-12-34-56" << 7;
        QTest::newRow("web, bytes after the address") << GatewayKind::Web << web + "xyz" << QByteArray("ORVA950")
                                                      << "02-00-AB-12-34-56" << 7;
        // 14 bytes end right after the MAC. The missing address must read as none and not as 0.
        QTest::newRow("web, without its address") << GatewayKind::Web << web.left(14) << QByteArray("ORVA950")
                                                  << "02-00-AB-12-34-56" << -1;
        // 11 bytes leave three of the MAC, which are kept and shown as they are.
        QTest::newRow("web, MAC cut short") << GatewayKind::Web << web.left(11) << QByteArray("ORVA950") << "02-00-AB-"
                                            << -1;
        QTest::newRow("web, three bytes") << GatewayKind::Web << QByteArray("ORV") << QByteArray("ORV") << "" << -1;
        QTest::newRow("web, empty") << GatewayKind::Web << QByteArray() << QByteArray() << "" << -1;
        QTest::newRow("Modbus TCP, whole") << GatewayKind::ModbusTcp << mbtcp << QByteArray() << "02-00-00-05-95-03"
                                           << -1;
        // 26 bytes leave two of the MAC after the 24 in front of it.
        QTest::newRow("Modbus TCP, MAC cut short") << GatewayKind::ModbusTcp << mbtcp.left(26) << QByteArray()
                                                   << "02-00-" << -1;
        QTest::newRow("Modbus TCP, empty") << GatewayKind::ModbusTcp << QByteArray() << QByteArray() << "" << -1;
    }
    void read()
    {
        QFETCH(GatewayKind, kind);
        QFETCH(QByteArray, datagram);
        QFETCH(QByteArray, name);
        QFETCH(QString, mac);
        QFETCH(int, address);
        const GatewayReply r = read_reply(kind, datagram);
        QCOMPARE(r.name, name);
        QCOMPARE(mac_text(r.mac), mac);
        // The column's -1 turns into an empty optional here, because the address itself is
        // unsigned and has no spare value.
        QCOMPARE(r.address, address < 0 ? std::nullopt : std::optional<uint8_t>(address));
    }

    // What the simulator's gateways send is what the search reads.
    void written_replies_read_back()
    {
        const QByteArray mac = QByteArray::fromHex("0A0B0C0D0E0F");
        const GatewayReply web = read_reply(GatewayKind::Web, reply(GatewayKind::Web, {"ORVA950", mac, 12}));
        QCOMPARE(web.name, QByteArray("ORVA950"));
        QCOMPARE(web.mac, mac);
        QCOMPARE(web.address, std::optional<uint8_t>(12));
        // Only the MAC is compared, as it is the one field this kind of reply carries.
        QCOMPARE(read_reply(GatewayKind::ModbusTcp, reply(GatewayKind::ModbusTcp, {{}, mac, {}})).mac, mac);
    }

    void mac_texts()
    {
        QCOMPARE(mac_text(QByteArray::fromHex("020000AB1234")), QString("02-00-00-AB-12-34"));
        // A dash follows each byte except the sixth, so a short MAC ends in a dash and can be seen
        // to be cut.
        QCOMPARE(mac_text(QByteArray::fromHex("0200AB")), QString("02-00-AB-"));
        // Bytes after the sixth are ignored.
        QCOMPARE(mac_text(QByteArray::fromHex("0200AB1234567890")), QString("02-00-AB-12-34-56"));
        QCOMPARE(mac_text({}), QString());
    }
};

// No application object is created: these functions work on byte arrays alone and need no event
// loop.
QTEST_APPLESS_MAIN(TstDiscovery)
#include "tst_discovery.moc"
