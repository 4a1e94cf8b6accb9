// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The family's Ethernet gateways: the UDP discovery responder for both
// kinds, and the Modbus TCP gateway's text setup dialogue. Each gateway has
// a loopback address of its own (127.0.0.x), from which it answers.

#include "sim/dispatcher.h"
#include "sim/tcp_server.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUdpSocket>
#include <memory>
#include <vector>

namespace relvo::sim {

struct GatewaySpec {
    enum Kind { Web, ModbusTcp } kind = Web; // "950" or "595"
    QByteArray mac;                          // 6 bytes
    int address = 1;                         // Modbus address in the web gateway's reply
    QString name = QStringLiteral("ORVA950"); // first 7 characters of the web gateway's reply
    QHostAddress ip;                         // its own loopback address

    // Faults of the discovery reply: cut short, scrambled, or none at all.
    enum class DiscoveryFault { None, Short, Garbled, Silent } discovery_fault = DiscoveryFault::None;
    // Faults of the setup dialogue: the banner in small pieces, one answer
    // cut short, silence from one answer on, or no dialogue at all.
    enum class SetupFault { None, Pieces, Short, Silent, Refused } setup_fault = SetupFault::None;
    int fault_answer = 1; // the answer that Short or Silent hits (1 = the banner)
};

// What a gateway sends in reply to its kind's discovery request (empty:
// nothing): the reply of framing/discovery.h with the gateway's name, MAC
// and Modbus address, then the gateway's discovery fault applied.
QByteArray discovery_reply(const GatewaySpec &g);

// The discovery responder: one socket at the address the requests are sent
// to, which every gateway of the requested kind answers from its own socket
// at its own address (and the same port); a request sent to a gateway's own
// address is answered by that gateway alone.
class Discovery : public QObject {
public:
    Discovery(const QList<GatewaySpec> &gateways, const Log &log, QObject *parent = nullptr);
    ~Discovery() override;
    bool bind(const QHostAddress &host, quint16 port, QString *error);
    QString where() const;

private:
    // `own`: the gateway whose socket received the datagrams, -1 for the common one.
    void on_datagrams(QUdpSocket &socket, int own);

    QList<GatewaySpec> gateways_;
    const Log &log_;
    QUdpSocket common_;
    std::vector<std::unique_ptr<QUdpSocket>> own_; // one per gateway
};

// Network and serial settings of the Modbus TCP gateway, as its setup shows them.
struct GatewaySettings {
    QString ip = QStringLiteral("127.0.0.1");
    QString gateway = QStringLiteral("0.0.0.0");
    QString mask = QStringLiteral("255.0.0.0");
    QString serial = QStringLiteral("9600,8,N,1");
};

// Text dialogue of one Modbus TCP gateway: a banner on connection, Enter for
// the settings and menu, "1" network settings, "2" serial port settings,
// "S" save and restart, "Q" quit. Each answer is written in one piece once
// the input has paused (unless a fault says otherwise). What is received and
// what it sets are recorded.
class SetupServer : public QObject {
public:
    SetupServer(const GatewaySpec &gateway, const Log &log, const QString &record_path, ClientPool *pool,
                QObject *parent = nullptr);
    // Listens on host:port (port 0: any free port); may be called for more
    // than one address.
    bool listen(const QHostAddress &host, quint16 port, QString *error);
    // The address of the first listen().
    QString where() const;
    quint16 port() const;

    const GatewaySpec &gateway() const { return gateway_; }
    const Log &log() const { return log_; }
    GatewaySettings &settings() { return settings_; }
    // One line of the record (the --setup-log file and, with --log, standard output).
    void record(const QString &line);

private:
    GatewaySpec gateway_;
    GatewaySettings settings_;
    const Log &log_;
    QString record_path_;
    ClientPool *pool_;
    std::vector<std::unique_ptr<Listener>> servers_;
};

// A MAC address as the gateways show it: "00-20-4A-12-34-56".
QString mac_text(const QByteArray &mac);

} // namespace relvo::sim
