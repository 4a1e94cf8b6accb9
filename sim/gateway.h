#pragma once
// The family's Ethernet gateways: the UDP discovery responder for both
// kinds, and the Modbus TCP gateway's text setup dialogue.

#include "sim/dispatcher.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUdpSocket>

namespace relvo::sim {

struct GatewaySpec {
    enum Kind { Web, ModbusTcp } kind = Web; // "950" or "595"
    QByteArray mac;                          // 6 bytes
    int address = 1;                         // Modbus address in the web gateway's reply
    QString name = QStringLiteral("ORVA950"); // first 7 characters of the web gateway's reply
};

// Discovery request "0001" is answered by every web gateway with 15 bytes:
// name (7), 0, MAC (6), Modbus address. Request 00 00 00 F6 is answered by
// every Modbus TCP gateway with 30 bytes: 00 00 00 F7, 20 zero bytes, MAC.
QByteArray discovery_reply(const GatewaySpec &g);

class Discovery : public QObject {
public:
    Discovery(const QList<GatewaySpec> &gateways, const Log &log, QObject *parent = nullptr);
    bool bind(const QHostAddress &host, quint16 port, QString *error);
    QString where() const;

private:
    void on_datagrams();

    QList<GatewaySpec> gateways_;
    const Log &log_;
    QUdpSocket socket_;
};

// Network and serial settings of the Modbus TCP gateway, as its setup shows them.
struct GatewaySettings {
    QString ip = QStringLiteral("127.0.0.1");
    QString gateway = QStringLiteral("0.0.0.0");
    QString mask = QStringLiteral("255.0.0.0");
    QString serial = QStringLiteral("9600,8,N,1");
};

// Text dialogue of the Modbus TCP gateway: a banner on connection, Enter for
// the settings and menu, "1" network settings, "2" serial port settings,
// "S" save and restart, "Q" quit. Each answer is written in one piece once
// the input has paused. What is received and what it sets are recorded.
class SetupServer : public QObject {
public:
    SetupServer(const GatewaySpec &gateway, const Log &log, const QString &record_path,
                QObject *parent = nullptr);
    bool listen(const QHostAddress &host, quint16 port, QString *error);
    QString where() const;

    const GatewaySpec &gateway() const { return gateway_; }
    GatewaySettings &settings() { return settings_; }
    // One line of the record (the --setup-log file and, with --log, standard output).
    void record(const QString &line);

private:
    GatewaySpec gateway_;
    GatewaySettings settings_;
    const Log &log_;
    QString record_path_;
    QTcpServer server_;
};

// A MAC address as the gateways show it: "00-20-4A-12-34-56".
QString mac_text(const QByteArray &mac);

} // namespace relvo::sim
