// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The discovery datagrams of the family's Ethernet gateways, as the search
// sends and reads them and as relvo-sim's gateways answer them:
//   web gateway (ORVA950): request "0001"; reply of 15 bytes: name (7
//     characters), a 0 byte, MAC address (6), Modbus address (1)
//   Modbus TCP gateway (ORVA595-MBTCP): request 00 00 00 F6; reply of 30
//     bytes: 00 00 00 F7, 20 zero bytes, MAC address (6)
// A reply is read without a test of its length or content: a short one
// gives what it holds (a shorter name or MAC address, no Modbus address).

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace relvo::discovery {

enum class GatewayKind { Web, ModbusTcp };

// The UDP port the requests go to.
inline constexpr quint16 default_port = 30718;

QByteArray request(GatewayKind kind);
// The kind a datagram asks for; nothing when it is no request.
std::optional<GatewayKind> request_kind(const QByteArray &datagram);

struct GatewayReply {
    QByteArray name;                // web gateway only: up to 7 bytes
    QByteArray mac;                 // up to 6 bytes
    std::optional<uint8_t> address; // web gateway only, when the reply holds it
};

// The reply of a gateway of that kind: the name cut or filled with blanks
// to 7 characters, the MAC address as given (6 bytes).
QByteArray reply(GatewayKind kind, const GatewayReply &fields);
GatewayReply read_reply(GatewayKind kind, const QByteArray &datagram);

// "02-00-AB-12-34-56" from the bytes of a MAC address; a short one ends
// with "-" ("02-00-AB-").
QString mac_text(const QByteArray &mac);

} // namespace relvo::discovery
