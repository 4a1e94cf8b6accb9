// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/gateway_discovery.h"

#include "util/convert.h"

#include <QEventLoop>
#include <QNetworkDatagram>
#include <QPointer>
#include <QUdpSocket>
#include <algorithm>
#include <cmath>

namespace relvo::core {

namespace {

// Sends one UDP request per phase and reports each datagram heard during it as a Gateway. After
// open(), a caller runs phase(), which blocks it in a nested event loop while the socket's and the
// timer's slots go on running. listening_ decides whether a datagram is reported or dropped, and
// since_ is the origin of every listening time. The deadline timer, end_phase() and a shortened
// time all finish through end_wait(), which sets over_ so that an end before the loop exists is
// not lost.
QString ansi_text(const QByteArray &bytes)
{
    QString s;
    for (char c : bytes)
        s += from_ansi(static_cast<uint8_t>(c));
    return s;
}

} // namespace

QString gateway_kind_name(discovery::GatewayKind kind)
{
    return kind == discovery::GatewayKind::Web ? kind_web_gateway : kind_modbus_gateway;
}

Gateway gateway_from(discovery::GatewayKind kind, const QNetworkDatagram &reply)
{
    Gateway g;
    bool v4 = false;
    // An IPv4 sender may show as an IPv4-mapped IPv6 address (::ffff:a.b.c.d); this turns it back
    // into plain dotted decimal.
    const quint32 sender = reply.senderAddress().toIPv4Address(&v4);
    g.ip = v4 ? QHostAddress(sender).toString() : reply.senderAddress().toString();
    const discovery::GatewayReply fields = discovery::read_reply(kind, reply.data());
    g.kind = gateway_kind_name(kind);
    g.mac = discovery::mac_text(fields.mac);
    if (kind == discovery::GatewayKind::Web) {
        g.name = ansi_text(fields.name);
        g.addr = fields.address;
    } else {
        g.name = kind_modbus_gateway;
        g.addr = 0;
    }
    return g;
}

std::optional<DiscoveryTarget> discovery_target(QString *error)
{
    const QString env = qEnvironmentVariable("RELVO_DISCOVERY").trimmed();
    if (env.isEmpty())
        return DiscoveryTarget{QHostAddress(QHostAddress::Broadcast), discovery::default_port};
    // Without a colon this is -1: left() and mid() then both take the whole text, and the colon <
    // 0 test refuses it.
    const qsizetype colon = env.lastIndexOf(u':');
    const QHostAddress host(env.left(colon));
    bool ok = false;
    const uint port = env.mid(colon + 1).toUInt(&ok);
    if (colon < 0 || host.isNull() || host.protocol() != QAbstractSocket::IPv4Protocol || !ok || port == 0
        || port > 65535) {
        *error = QStringLiteral("RELVO_DISCOVERY must be an IPv4 address and a port, HOST:PORT (for example "
                                "192.168.1.255:30718): \"%1\"")
                     .arg(quoted(qEnvironmentVariable("RELVO_DISCOVERY")));
        return std::nullopt;
    }
    return DiscoveryTarget{host, static_cast<quint16>(port)};
}

GatewayDiscovery::GatewayDiscovery(QObject *parent) : QObject(parent), socket_(new QUdpSocket(this))
{
    socket_->setObjectName(QStringLiteral("Winsock1"));
    connect(socket_, &QUdpSocket::readyRead, this, &GatewayDiscovery::datagrams_arrived);
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, &GatewayDiscovery::end_wait);
}

GatewayDiscovery::~GatewayDiscovery()
{
    // The loop lives on the stack of phase(), which wakes, finds this object gone and returns Gone
    // without touching a member.
    if (wait_)
        wait_->quit();
}

bool GatewayDiscovery::open(QString *error)
{
    socket_->close();
    if (socket_->bind(QHostAddress(QHostAddress::AnyIPv4), 0))
        return true;
    *error = QStringLiteral("Discovery socket: ") + socket_->errorString();
    return false;
}

void GatewayDiscovery::close()
{
    socket_->close();
}

GatewayDiscovery::Phase GatewayDiscovery::phase(discovery::GatewayKind kind, const DiscoveryTarget &target,
                                                double listen_s, QString *error)
{
    kind_ = kind;
    if (socket_->writeDatagram(discovery::request(kind), target.host, target.port) < 0) {
        *error = QStringLiteral("Discovery datagram to %1:%2 not sent: %3")
                     .arg(target.host.toString())
                     .arg(target.port)
                     .arg(socket_->errorString());
        return Phase::NotSent;
    }
    QPointer<GatewayDiscovery> self(this);
    listening_ = true;
    over_ = false;
    since_.start();
    set_listen_time(listen_s);
    // With a time of 0, end_wait() has already run with no loop to quit; exec() would then wait
    // with no timer left to end it.
    if (!over_) {
        QEventLoop wait;
        wait_ = &wait;
        wait.exec();
        if (!self)
            return Phase::Gone;
        wait_ = nullptr;
    }
    deadline_.stop();
    listening_ = false;
    return Phase::Done;
}

void GatewayDiscovery::set_listen_time(double seconds)
{
    if (!listening_)
        return;
    // NaN would pass through clamp() and make the cast to int undefined, so it counts as 0. The
    // upper limit, 3600 s, is 3,600,000 ms and fits an int.
    const double limit = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, max_listen_s);
    // Counted from the phase's start: 10 s set after 4 s leaves 6000 ms, while 3 s set then gives
    // -1000 and ends the wait.
    const double left_ms = limit * 1000.0 - static_cast<double>(since_.elapsed());
    if (left_ms <= 0)
        end_wait();
    else
        deadline_.start(static_cast<int>(std::ceil(left_ms)));
}

void GatewayDiscovery::end_phase()
{
    // Cleared first, because quit() takes effect only when control returns to the loop, and
    // datagrams may still be read until then.
    listening_ = false;
    end_wait();
}

void GatewayDiscovery::end_wait()
{
    over_ = true;
    deadline_.stop();
    if (wait_)
        wait_->quit();
}

void GatewayDiscovery::datagrams_arrived()
{
    QPointer<GatewayDiscovery> self(this);
    while (self && socket_->hasPendingDatagrams()) {
        // Read even when nobody listens: a datagram left pending would keep readyRead from being
        // emitted again.
        const QNetworkDatagram d = socket_->receiveDatagram();
        // A receiver may delete this object here, hence the test of self before the socket is used
        // again.
        if (listening_)
            emit gateway_found(gateway_from(kind_, d));
    }
}

} // namespace relvo::core
