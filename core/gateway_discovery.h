// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The discovery of the family's Ethernet gateways: one UDP request per
// gateway kind (framing/discovery.h) to the broadcast address, or to the
// address RELVO_DISCOVERY names, and every datagram that arrives while that
// kind is listened for taken as one gateway of that kind. Each phase listens
// for a time that may change while it listens; its wait lets every event
// run (the window's Stop among them).

#include "framing/discovery.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>

class QEventLoop;
class QNetworkDatagram;
class QUdpSocket;

namespace relvo::core {

inline const QString kind_web_gateway = QStringLiteral("ORVA950");
inline const QString kind_modbus_gateway = QStringLiteral("ORVA595-MBTCP");

// "ORVA950" or "ORVA595-MBTCP".
QString gateway_kind_name(discovery::GatewayKind kind);

// A gateway found by the discovery.
struct Gateway {
    QString kind; // kind_web_gateway, kind_modbus_gateway; empty: no gateway
    QString ip;   // dotted decimal
    QString mac;  // "02-00-AB-12-34-56"
    std::optional<int> addr; // Modbus address of an ORVA950's reply, if it had one; 0 for an ORVA595-MBTCP
    QString name; // an ORVA950's name from its reply; "ORVA595-MBTCP"
};

// The gateway that sent a reply to the request of kind.
Gateway gateway_from(discovery::GatewayKind kind, const QNetworkDatagram &reply);

struct DiscoveryTarget {
    QHostAddress host;
    quint16 port = discovery::default_port;
};
// Where the requests go: RELVO_DISCOVERY=HOST:PORT, else the broadcast
// address and the discovery port. Nothing, with the reason in *error, when
// the variable cannot be read.
std::optional<DiscoveryTarget> discovery_target(QString *error);

class GatewayDiscovery : public QObject {
    Q_OBJECT
public:
    // The longest a phase listens, whatever it is asked.
    static constexpr double max_listen_s = 3600;

    explicit GatewayDiscovery(QObject *parent = nullptr);
    ~GatewayDiscovery() override;

    // Binds the socket to a free local port; false with the reason.
    bool open(QString *error);
    void close();

    enum class Phase { Done, NotSent, Gone };
    // Sends the request of kind to target, then listens for listen_s seconds
    // from then: every datagram that arrives meanwhile is a gateway_found of
    // that kind. NotSent, with the reason in *error, when the request could
    // not be sent; Gone when this object was destroyed meanwhile.
    Phase phase(discovery::GatewayKind kind, const DiscoveryTarget &target, double listen_s, QString *error);
    // During a phase: it listens for seconds from its start instead (0 or
    // less, or a time already past: it ends now).
    void set_listen_time(double seconds);
    // Ends the phase now; datagrams that still come are dropped.
    void end_phase();
    bool listening() const { return listening_; }

signals:
    void gateway_found(const relvo::core::Gateway &gateway);

private:
    void datagrams_arrived();
    void end_wait();

    QUdpSocket *socket_;
    discovery::GatewayKind kind_ = discovery::GatewayKind::Web;
    bool listening_ = false;
    bool over_ = false;
    QEventLoop *wait_ = nullptr;
    QElapsedTimer since_;
    QTimer deadline_;
};

} // namespace relvo::core
