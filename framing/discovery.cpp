// SPDX-License-Identifier: GPL-3.0-or-later
#include "framing/discovery.h"

#include "util/convert.h"

#include <algorithm>

namespace relvo::discovery {

namespace {

// Builds and takes apart the search datagrams of two gateway kinds. The same offsets serve reply()
// and read_reply(), so a layout change reaches both directions. Requests are recognised only by an
// exact match of the whole datagram.
const QByteArray web_request("0001");
// The explicit length is needed because the data starts with a 0 byte, where a plain C string
// would end.
const QByteArray modbus_tcp_request("\x00\x00\x00\xF6", 4);
const QByteArray modbus_tcp_reply_head("\x00\x00\x00\xF7", 4);

// Bytes of a reply (counted from 0).
constexpr int web_name_length = 7;
constexpr int web_mac_at = 8;
constexpr int web_address_at = 14;
constexpr int modbus_tcp_mac_at = 24;
constexpr int mac_length = 6;

} // namespace

QByteArray request(GatewayKind kind)
{
    return kind == GatewayKind::Web ? web_request : modbus_tcp_request;
}

std::optional<GatewayKind> request_kind(const QByteArray &datagram)
{
    if (datagram == web_request)
        return GatewayKind::Web;
    if (datagram == modbus_tcp_request)
        return GatewayKind::ModbusTcp;
    return std::nullopt;
}

QByteArray reply(GatewayKind kind, const GatewayReply &fields)
{
    QByteArray out;
    if (kind == GatewayKind::Web) {
        out = fields.name.left(web_name_length).leftJustified(web_name_length, ' ');
        out += '\0';
        out += fields.mac;
        // An absent address is sent as 0, which read_reply() then returns as a present address 0.
        out += static_cast<char>(fields.address.value_or(0));
    } else {
        out = modbus_tcp_reply_head;
        // Fills 24 - 4 = 20 bytes so that the MAC address starts at offset 24.
        out += QByteArray(modbus_tcp_mac_at - modbus_tcp_reply_head.size(), '\0');
        out += fields.mac;
    }
    return out;
}

GatewayReply read_reply(GatewayKind kind, const QByteArray &datagram)
{
    GatewayReply r;
    if (kind == GatewayKind::Web) {
        // Padding blanks stay in the name; left() and mid() shorten their result when the datagram
        // ends early.
        r.name = datagram.left(web_name_length);
        r.mac = datagram.mid(web_mac_at, mac_length);
        if (datagram.size() > web_address_at)
            r.address = static_cast<uint8_t>(datagram[web_address_at]);
    } else {
        r.mac = datagram.mid(modbus_tcp_mac_at, mac_length);
    }
    return r;
}

QString mac_text(const QByteArray &mac)
{
    QString out;
    for (int i = 0; i < std::min<int>(static_cast<int>(mac.size()), mac_length); ++i) {
        out += byte_to_hex(static_cast<uint8_t>(mac[i]));
        if (i < mac_length - 1)
            out += u'-';
    }
    return out;
}

} // namespace relvo::discovery
