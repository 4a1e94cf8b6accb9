#include "sim/gateway.h"

#include "sim/frames.h"
#include "sim/tcp_server.h"

#include <QFile>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

namespace relvo::sim {

namespace {

const QByteArray kWebRequest("0001");
const QByteArray kModbusTcpRequest("\x00\x00\x00\xF6", 4);

QString escaped(const QByteArray &text)
{
    QString s;
    for (char c : text) {
        if (c == '\r')
            s += QStringLiteral("<CR>");
        else if (c == '\n')
            s += QStringLiteral("<LF>");
        else if (static_cast<uint8_t>(c) < 32 || static_cast<uint8_t>(c) > 126)
            s += QStringLiteral("<%1>").arg(static_cast<uint8_t>(c), 2, 16, QLatin1Char('0')).toUpper();
        else
            s += QLatin1Char(c);
    }
    return s;
}

QByteArray crlf(const QString &s)
{
    return s.toLatin1() + "\r\n";
}

QByteArray banner(const GatewaySpec &g)
{
    QByteArray t;
    t += crlf(QStringLiteral("*** ORVA595-MBTCP  Modbus TCP to Modbus RTU/ASCII gateway ***"));
    t += crlf(QStringLiteral("MAC address %1").arg(mac_text(g.mac)));
    t += crlf(QStringLiteral("Software version 1.2 (relvo-sim)"));
    t += crlf(QStringLiteral("Press Enter to go into setup mode"));
    return t;
}

QByteArray menu(const GatewaySettings &s, const QByteArray &mac)
{
    const auto row = [](const char *label, const QString &value) {
        return crlf(QStringLiteral("  %1 %2").arg(QString::fromLatin1(label).leftJustified(28, QLatin1Char('.')),
                                                  value));
    };
    QByteArray t;
    t += "\r\n";
    t += crlf(QStringLiteral("Modbus TCP gateway setup"));
    t += crlf(QStringLiteral("========================"));
    t += "\r\n";
    t += crlf(QStringLiteral("Server"));
    t += row("Device ", QStringLiteral("ORVA595-MBTCP"));
    t += row("MAC address ", mac_text(mac));
    t += row("Software version ", QStringLiteral("1.2 (relvo-sim)"));
    t += row("Address assignment ", QStringLiteral("static"));
    t += "\r\n";
    t += crlf(QStringLiteral("Network"));
    t += row("IP address ", s.ip);
    t += row("Default gateway ", s.gateway);
    t += row("Netmask ", s.mask);
    t += row("Telnet password ", QStringLiteral("not set"));
    t += "\r\n";
    t += crlf(QStringLiteral("Serial port"));
    t += row("Settings ", s.serial);
    t += row("Interface ", QStringLiteral("RS-485, 2 wires"));
    t += row("Protocol ", QStringLiteral("Modbus RTU"));
    t += row("Character timeout ", QStringLiteral("50 ms"));
    t += row("Response timeout ", QStringLiteral("1000 ms"));
    t += "\r\n";
    t += crlf(QStringLiteral("Modbus TCP"));
    t += row("Port ", QStringLiteral("502"));
    t += row("Connections ", QStringLiteral("4"));
    t += row("Unit identifier ", QStringLiteral("slave address of the request"));
    t += row("Broadcast unit ", QStringLiteral("255"));
    t += row("Exception on no reply ", QStringLiteral("yes (code 0Bh)"));
    t += row("Idle connection closed ", QStringLiteral("after 60 s"));
    t += row("Requests queued ", QStringLiteral("8 per connection"));
    t += "\r\n";
    t += crlf(QStringLiteral("Change setup:"));
    t += crlf(QStringLiteral("  1 Network (IP address, gateway, netmask)"));
    t += crlf(QStringLiteral("  2 Serial port (baud rate, data bits, parity, stop bits)"));
    t += crlf(QStringLiteral("  S Save the settings and restart"));
    t += crlf(QStringLiteral("  Q Quit without saving"));
    t += "Your choice ? ";
    return t;
}

QByteArray network_answer(const GatewaySettings &s)
{
    QByteArray t;
    t += "\r\n";
    t += crlf(QStringLiteral("Network settings"));
    t += crlf(QStringLiteral("----------------"));
    t += crlf(QStringLiteral("IP address : %1").arg(s.ip));
    t += crlf(QStringLiteral("Set gateway IP address (N) ? Y"));
    t += crlf(QStringLiteral("Gateway IP address : %1").arg(s.gateway));
    t += crlf(QStringLiteral("Set netmask (N) ? Y"));
    t += crlf(QStringLiteral("Netmask : %1").arg(s.mask));
    t += "Change telnet config password (N) ? ";
    return t;
}

// One client of the setup dialogue.
class Session : public QObject {
public:
    Session(QTcpSocket *socket, SetupServer &server) : QObject(&server), socket_(socket), server_(server)
    {
        socket_->setParent(this);
        idle_.setSingleShot(true);
        idle_.setInterval(40);
        connect(&idle_, &QTimer::timeout, this, [this] { answer(); });
        connect(socket_, &QTcpSocket::readyRead, this, [this] {
            input_ += socket_->readAll();
            if (input_.size() > 4096)
                input_ = input_.right(4096);
            idle_.start();
        });
        connect(socket_, &QTcpSocket::disconnected, this, [this] {
            server_.record(QStringLiteral("disconnected"));
            deleteLater();
        });
        server_.record(QStringLiteral("connected from %1:%2")
                           .arg(socket_->peerAddress().toString())
                           .arg(socket_->peerPort()));
        send(banner(server_.gateway()));
    }

private:
    enum class State { Banner, Menu, Password, Serial };

    void send(const QByteArray &text)
    {
        socket_->write(text);
        socket_->flush();
    }

    void answer()
    {
        const QByteArray in = input_;
        input_.clear();
        server_.record(QStringLiteral("received \"%1\"").arg(escaped(in)));
        GatewaySettings &s = server_.settings();
        switch (state_) {
        case State::Banner:
            if (in.contains('\r') || in.contains('\n')) {
                state_ = State::Menu;
                send(menu(s, server_.gateway().mac));
            }
            break;
        case State::Menu: {
            const char choice = in.trimmed().isEmpty() ? '\0' : static_cast<char>(in.trimmed()[0]);
            if (choice == '1') {
                network(in.mid(in.indexOf('1') + 1));
                state_ = State::Password;
                send(network_answer(s));
            } else if (choice == '2') {
                state_ = State::Serial;
                send(crlf(QStringLiteral("\r\nSerial port settings")) +
                     QByteArray("Baud rate, data bits, parity, stop bits (") + s.serial.toLatin1() + ") ? ");
            } else if (choice == 'S' || choice == 's') {
                server_.record(QStringLiteral("saved ip=%1 gateway=%2 mask=%3 serial=%4")
                                   .arg(s.ip, s.gateway, s.mask, s.serial));
                send(crlf(QStringLiteral("\r\nParameters stored, the gateway restarts ...")));
                socket_->disconnectFromHost();
            } else if (choice == 'Q' || choice == 'q') {
                server_.record(QStringLiteral("quit without saving"));
                send(crlf(QStringLiteral("\r\nQuit without saving")));
                socket_->disconnectFromHost();
            } else {
                send(menu(s, server_.gateway().mac));
            }
            break;
        }
        case State::Password:
            state_ = State::Menu;
            send(menu(s, server_.gateway().mac));
            break;
        case State::Serial: {
            const QStringList fields =
                QString::fromLatin1(in).split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts);
            for (const QString &f : fields) {
                if (f.contains(QLatin1Char(',')))
                    s.serial = f.trimmed();
            }
            server_.record(QStringLiteral("serial %1 (fields %2)").arg(s.serial, fields.join(QLatin1Char('|'))));
            state_ = State::Menu;
            send(menu(s, server_.gateway().mac));
            break;
        }
        }
    }

    // "a CR b CR c CR d CR Y e CR ... Y i CR j CR k CR l CR": address, gateway, netmask.
    void network(const QByteArray &in)
    {
        QStringList n;
        const QRegularExpression digits(QStringLiteral("\\d+"));
        for (auto it = digits.globalMatch(QString::fromLatin1(in)); it.hasNext();)
            n << it.next().captured();
        GatewaySettings &s = server_.settings();
        const auto quad = [&n](int at) { return n.mid(at, 4).join(QLatin1Char('.')); };
        if (n.size() >= 4)
            s.ip = quad(0);
        if (n.size() >= 8)
            s.gateway = quad(4);
        if (n.size() >= 12)
            s.mask = quad(8);
        server_.record(QStringLiteral("network ip=%1 gateway=%2 mask=%3").arg(s.ip, s.gateway, s.mask));
    }

    QTcpSocket *socket_;
    SetupServer &server_;
    QTimer idle_;
    QByteArray input_;
    State state_ = State::Banner;
};

} // namespace

QByteArray discovery_reply(const GatewaySpec &g)
{
    QByteArray out;
    if (g.kind == GatewaySpec::Web) {
        out = g.name.toLatin1().left(7).leftJustified(7, ' ');
        out += '\0';
        out += g.mac;
        out += static_cast<char>(g.address);
    } else {
        out = QByteArray("\x00\x00\x00\xF7", 4);
        out += QByteArray(20, '\0');
        out += g.mac;
    }
    return out;
}

Discovery::Discovery(const QList<GatewaySpec> &gateways, const Log &log, QObject *parent)
    : QObject(parent), gateways_(gateways), log_(log)
{
    connect(&socket_, &QUdpSocket::readyRead, this, [this] { on_datagrams(); });
}

bool Discovery::bind(const QHostAddress &host, quint16 port, QString *error)
{
    if (socket_.bind(host, port))
        return true;
    *error = QStringLiteral("cannot bind %1: %2").arg(address_text(host, port), socket_.errorString());
    return false;
}

QString Discovery::where() const
{
    return address_text(socket_.localAddress(), socket_.localPort());
}

void Discovery::on_datagrams()
{
    while (socket_.hasPendingDatagrams()) {
        const QNetworkDatagram d = socket_.receiveDatagram();
        const QByteArray data = d.data();
        GatewaySpec::Kind kind;
        if (data == kWebRequest)
            kind = GatewaySpec::Web;
        else if (data == kModbusTcpRequest)
            kind = GatewaySpec::ModbusTcp;
        else {
            log_.request(QStringLiteral("discovery %1:%2: %3 -> ignored")
                             .arg(d.senderAddress().toString())
                             .arg(d.senderPort())
                             .arg(frame_text(data, false)));
            continue;
        }
        int replies = 0;
        for (const GatewaySpec &g : gateways_) {
            if (g.kind != kind)
                continue;
            socket_.writeDatagram(discovery_reply(g), d.senderAddress(), static_cast<quint16>(d.senderPort()));
            ++replies;
        }
        log_.request(QStringLiteral("discovery %1:%2: %3 -> %4 replies")
                         .arg(d.senderAddress().toString())
                         .arg(d.senderPort())
                         .arg(frame_text(data, false))
                         .arg(replies));
    }
}

SetupServer::SetupServer(const GatewaySpec &gateway, const Log &log, const QString &record_path, QObject *parent)
    : QObject(parent), gateway_(gateway), log_(log), record_path_(record_path)
{
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *s = server_.nextPendingConnection())
            new Session(s, *this);
    });
}

bool SetupServer::listen(const QHostAddress &host, quint16 port, QString *error)
{
    return listen_on(server_, host, port, error);
}

QString SetupServer::where() const
{
    return address_text(server_.serverAddress(), server_.serverPort());
}

void SetupServer::record(const QString &line)
{
    log_.request(QStringLiteral("setup: ") + line);
    if (record_path_.isEmpty())
        return;
    QFile f(record_path_);
    if (f.open(QIODevice::Append | QIODevice::Text))
        f.write((line + QLatin1Char('\n')).toUtf8());
}

QString mac_text(const QByteArray &mac)
{
    return QString::fromLatin1(mac.toHex('-').toUpper());
}

} // namespace relvo::sim
