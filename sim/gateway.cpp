// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/gateway.h"

#include "framing/discovery.h"
#include "sim/frames.h"
#include "sim/tcp_server.h"

#include <QFile>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

namespace relvo::sim {

namespace {

// Answers of the setup dialogue under a fault: the length of a cut answer,
// and the banner's pieces with the pause between them.
constexpr int kShortAnswer = 20;
constexpr int kPiece = 30;
constexpr int kPieceGapMs = 100;

// Used both to match a request and to build the reply, so the two agree on a gateway's kind.
// Everything but Web counts as ModbusTcp.
discovery::GatewayKind discovery_kind(GatewaySpec::Kind kind)
{
    return kind == GatewaySpec::Web ? discovery::GatewayKind::Web : discovery::GatewayKind::ModbusTcp;
}

// Makes received bytes readable on one line of the record: "1\r" becomes 1<CR>, and byte 0x1B
// becomes <1B>.
QString escaped(const QByteArray &text)
{
    QString s;
    // char may be signed. The casts to uint8_t make byte 0xE9 print as <E9> and not as a negative
    // number.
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

// Converts to Latin-1, one byte per character, so the limits kShortAnswer and kPiece, which count
// bytes, count characters as well.
QByteArray crlf(const QString &s)
{
    return s.toLatin1() + "\r\n";
}

// Sent as answer 1. Cut by the Short fault, it ends after its first 20 characters, "***
// ORVA595-MBTCP  M".
QByteArray banner(const GatewaySpec &g)
{
    QByteArray t;
    t += crlf(QStringLiteral("*** ORVA595-MBTCP  Modbus TCP to Modbus RTU/ASCII gateway ***"));
    t += crlf(QStringLiteral("MAC address %1").arg(mac_text(g.mac)));
    t += crlf(QStringLiteral("Software version 1.2 (relvo-sim)"));
    t += crlf(QStringLiteral("Press Enter to go into setup mode"));
    return t;
}

// Only the MAC address and the four fields of `s` vary; the other rows are fixed text and do not
// follow the simulator's options.
QByteArray menu(const GatewaySettings &s, const QByteArray &mac)
{
    // Pads the label with dots to 28 columns: "IP address " has 11 characters and gets 17 dots,
    // then a space and the value. A longer label is not cut, it only pushes its value to the
    // right. Both values go into one arg() call, so a "%1" within a value typed by the client is
    // not replaced.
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
    // The prompt has no line end, so the answer stops in the middle of a line.
    t += "Your choice ? ";
    return t;
}

// Prints all questions of the network dialogue at once, with their answers filled in. It has to be
// built after network() has stored the input, or it would show the old addresses. The last
// question stays open and is what State::Password waits on.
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
        // The socket comes from the listener as the listener's child. Taking it over ties its life
        // to the session, which deletes itself on disconnection.
        socket_->setParent(this);
        idle_.setSingleShot(true);
        // Each arrival restarts the timer, so answer() runs once 40 ms pass without input. Bytes
        // arriving at 0 and 30 ms are handled together at 70 ms.
        idle_.setInterval(40);
        connect(&idle_, &QTimer::timeout, this, [this] { answer(); });
        connect(socket_, &QTcpSocket::readyRead, this, [this] {
            input_ += socket_->readAll();
            // Bounds the buffer for a client that never pauses. The oldest bytes go first, and do
            // not reach the record.
            if (input_.size() > 4096)
                input_ = input_.right(4096);
            idle_.start();
        });
        // Named once, while the peer is known: a reset connection forgets it.
        peer_ = peer_text(*socket_);
        // The socket is emitting this signal and is a child of the session, so deletion has to
        // wait for the event loop.
        connect(socket_, &QTcpSocket::disconnected, this, [this] {
            server_.record(QStringLiteral("disconnected from %1").arg(peer_));
            deleteLater();
        });
        connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
            // The client closing its end is the normal way out and is already recorded by the
            // disconnected handler.
            if (e != QAbstractSocket::RemoteHostClosedError)
                server_.record(QStringLiteral("%1: %2").arg(peer_, socket_->errorString()));
        });
        server_.record(QStringLiteral("connected from %1").arg(peer_));
        // A socket that is already closed will not emit disconnected again, so the handler above
        // would never run. The line is recorded and the session removed here instead, and no
        // banner is sent.
        if (socket_->state() != QAbstractSocket::ConnectedState) {
            // Gone before it was accepted.
            server_.record(QStringLiteral("disconnected from %1").arg(peer_));
            QMetaObject::invokeMethod(this, &QObject::deleteLater, Qt::QueuedConnection);
            return;
        }
        send(banner(server_.gateway()));
    }

private:
    // Tells what the next input is taken for: Banner waits for a line end, Menu for a choice,
    // Password for anything at all, Serial for a line of port settings.
    enum class State { Banner, Menu, Password, Serial };
    using Fault = GatewaySpec::SetupFault;

    // Writes the next answer of the dialogue, as the gateway's fault has it.
    void send(const QByteArray &text)
    {
        // Counted before the faults are looked at, so an answer that is cut or withheld has a
        // number too. With Silent and fault_answer 2, the banner goes out, and the menu and all
        // that follows do not. With Short, only answer 2 is cut and answer 3 is whole again. The
        // caller's change of state and settings happens in either case.
        ++answers_;
        const GatewaySpec &g = server_.gateway();
        if (g.setup_fault == Fault::Silent && answers_ >= g.fault_answer) {
            server_.record(QStringLiteral("answer %1 not sent (fault)").arg(answers_));
            return;
        }
        if (g.setup_fault == Fault::Short && answers_ == g.fault_answer) {
            server_.record(QStringLiteral("answer %1 cut to %2 characters (fault)").arg(answers_).arg(kShortAnswer));
            write(text.left(kShortAnswer));
            return;
        }
        // Pieces concerns the banner only, whatever fault_answer says.
        if (g.setup_fault == Fault::Pieces && answers_ == 1) {
            server_.record(QStringLiteral("banner in pieces of %1 characters (fault)").arg(kPiece));
            write_pieces(text);
            return;
        }
        write(text);
    }

    void write(const QByteArray &text)
    {
        write_to_client(*socket_, text, server_.log(), QStringLiteral("setup ") + peer_);
    }

    // The first piece now, the others kPieceGapMs apart.
    void write_pieces(const QByteArray &text)
    {
        // A text of 70 bytes goes out as 30, 30 and 10 bytes, at about 0, 100 and 200 ms. Input is
        // still handled in between, so a menu can land between two pieces of the banner.
        write(text.left(kPiece));
        if (text.size() <= kPiece)
            return;
        const QByteArray rest = text.mid(kPiece);
        // With `this` as context, the timer is dropped when the session is deleted. The state is
        // checked as well, because the connection can close before the deletion takes place.
        QTimer::singleShot(kPieceGapMs, this, [this, rest] {
            if (socket_->state() == QAbstractSocket::ConnectedState)
                write_pieces(rest);
        });
    }

    // Handles one pause-delimited input as one step of the dialogue. The input is used up whole,
    // whatever it holds: "2\r19200,8,E,1\r" sent without a pause only opens the serial prompt, and
    // the settings after the 2 are lost. A client must therefore wait for each prompt.
    void answer()
    {
        const QByteArray in = input_;
        input_.clear();
        server_.record(QStringLiteral("received \"%1\"").arg(escaped(in)));
        // These settings belong to the server, not the session: a later connection, or one open at
        // the same time, sees what this one enters.
        GatewaySettings &s = server_.settings();
        switch (state_) {
        case State::Banner:
            // Either line end will do. Input without one is recorded and dropped, and the dialogue
            // stays at the banner.
            if (in.contains('\r') || in.contains('\n')) {
                state_ = State::Menu;
                send(menu(s, server_.gateway().mac));
            }
            break;
        case State::Menu: {
            // Only the first character that is not white space counts. Blank input gives '\0',
            // which falls to the last branch and shows the menu again.
            const char choice = in.trimmed().isEmpty() ? '\0' : static_cast<char>(in.trimmed()[0]);
            if (choice == '1') {
                // Skips the choice itself, which network() would otherwise read as the first
                // number of the IP address.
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
                // Closes only after the bytes still waiting have been written, so the farewell
                // gets out. The disconnected handler then removes the session; the listener and
                // the settings stay for the next connection.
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
        // The reply to the password question is recorded but not interpreted; any input leads back
        // to the menu.
        case State::Password:
            state_ = State::Menu;
            send(menu(s, server_.gateway().mac));
            break;
        case State::Serial: {
            // Runs of CR and LF separate the fields, and empty ones are skipped. Only a field with
            // a comma is taken, the last one winning, so a bare Enter keeps the present settings.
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
        // An address is replaced only when all four of its numbers are there. With six numbers the
        // IP address changes and the gateway does not.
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
    QString peer_;
    QTimer idle_;
    // What has arrived since answer() last ran.
    QByteArray input_;
    State state_ = State::Banner;
    int answers_ = 0; // answers written so far, the banner being the first
};

} // namespace

// Builds the correct reply first and then damages it, so each fault starts from the same bytes.
// The Modbus address is narrowed to one byte.
QByteArray discovery_reply(const GatewaySpec &g)
{
    QByteArray out = discovery::reply(discovery_kind(g.kind),
                                      {g.name.toLatin1(), g.mac, static_cast<uint8_t>(g.address)});
    switch (g.discovery_fault) {
    case GatewaySpec::DiscoveryFault::None:
        break;
    case GatewaySpec::DiscoveryFault::Short:
        out.chop(4); // the MAC address loses its last bytes (and the address byte)
        break;
    case GatewaySpec::DiscoveryFault::Garbled:
        // XOR with a value other than 0 changes every byte and keeps the length: 0x00 becomes
        // 0x5A, and 0x5A becomes 0x00.
        for (char &c : out)
            c = static_cast<char>(c ^ 0x5A);
        break;
    case GatewaySpec::DiscoveryFault::Silent:
        // An empty reply is the sign for on_datagrams() to send nothing and log the silence.
        out.clear();
        break;
    }
    return out;
}

// The list is copied, so its indexes stay in step with own_. The log is kept by reference and must
// outlive this object.
Discovery::Discovery(const QList<GatewaySpec> &gateways, const Log &log, QObject *parent)
    : QObject(parent), gateways_(gateways), log_(log)
{
    connect(&common_, &QUdpSocket::readyRead, this, [this] { on_datagrams(common_, -1); });
}

Discovery::~Discovery() = default;

bool Discovery::bind(const QHostAddress &host, quint16 port, QString *error)
{
    // The common socket comes first: with port 0 the system picks a port, and the gateways'
    // sockets must then take that same one.
    if (!common_.bind(host, port)) {
        *error = QStringLiteral("cannot bind %1: %2").arg(address_text(host, port), common_.errorString());
        return false;
    }
    for (int i = 0; i < gateways_.size(); ++i) {
        auto socket = std::make_unique<QUdpSocket>();
        QUdpSocket *s = socket.get();
        if (!s->bind(gateways_[i].ip, common_.localPort())) {
            *error = QStringLiteral("cannot bind gateway %1 at %2: %3")
                         .arg(mac_text(gateways_[i].mac), address_text(gateways_[i].ip, common_.localPort()),
                              s->errorString());
            return false;
        }
        connect(s, &QUdpSocket::readyRead, this, [this, s, i] { on_datagrams(*s, i); });
        // Sockets are added in the order of gateways_, so own_[i] belongs to gateways_[i]. Moving
        // the pointer leaves the socket where it is, and `s` in the connection above stays valid.
        own_.push_back(std::move(socket));
    }
    return true;
}

QString Discovery::where() const
{
    return address_text(common_.localAddress(), common_.localPort());
}

void Discovery::on_datagrams(QUdpSocket &socket, int own)
{
    // Takes all waiting datagrams, as one readyRead can stand for several.
    while (socket.hasPendingDatagrams()) {
        const QNetworkDatagram d = socket.receiveDatagram();
        const QByteArray data = d.data();
        const QString head = QStringLiteral("discovery %1:%2 to %3: %4")
                                 .arg(d.senderAddress().toString())
                                 .arg(d.senderPort())
                                 .arg(socket.localAddress().toString(), frame_text(data, false));
        const std::optional<discovery::GatewayKind> kind = discovery::request_kind(data);
        if (!kind) {
            log_.request(head + QStringLiteral(" -> ignored"));
            continue;
        }
        QStringList replies;
        for (int i = 0; i < gateways_.size(); ++i) {
            const GatewaySpec &g = gateways_[i];
            // With gateways Web, ModbusTcp, Web, a Web request on the common socket (own -1) is
            // answered by 0 and 2. Sent to the socket of 2, it is answered by 2 alone; sent to the
            // socket of 1, by none.
            if (discovery_kind(g.kind) != *kind || (own >= 0 && own != i))
                continue;
            const QByteArray reply = discovery_reply(g);
            if (reply.isEmpty()) {
                replies << QStringLiteral("%1 silent (fault)").arg(g.ip.toString());
                continue;
            }
            // The reply is built without the gateway's IP address, so the client can learn it only
            // from the address the datagram comes from.
            own_[static_cast<size_t>(i)]->writeDatagram(reply, d.senderAddress(),
                                                         static_cast<quint16>(d.senderPort()));
            replies << QStringLiteral("%1 %2 bytes").arg(g.ip.toString()).arg(reply.size());
        }
        const QString outcome =
            replies.isEmpty() ? QStringLiteral("no gateway of that kind") : replies.join(QStringLiteral(", "));
        log_.request(head + QStringLiteral(" -> ") + outcome);
    }
}

SetupServer::SetupServer(const GatewaySpec &gateway, const Log &log, const QString &record_path, ClientPool *pool,
                         QObject *parent)
    : QObject(parent), gateway_(gateway), log_(log), record_path_(record_path), pool_(pool)
{
}

bool SetupServer::listen(const QHostAddress &host, quint16 port, QString *error)
{
    auto server = std::make_unique<Listener>();
    Listener *s = server.get();
    s->set_pool(pool_);
    // A listener that fails to open is destroyed on return and never enters servers_, so where()
    // and port() speak only of open ones.
    if (!s->open(host, port, error))
        return false;
    connect(s, &QTcpServer::newConnection, this, [this, s] {
        // The session is a child of this server and deletes itself on disconnection, so no pointer
        // to it is kept.
        while (QTcpSocket *c = s->nextPendingConnection())
            new Session(c, *this);
    });
    servers_.push_back(std::move(server));
    return true;
}

QString SetupServer::where() const
{
    return servers_.empty() ? QString() : address_text(servers_[0]->serverAddress(), servers_[0]->serverPort());
}

quint16 SetupServer::port() const
{
    // The port actually in use, also after listen() with port 0; 0 before the first successful
    // listen().
    return servers_.empty() ? 0 : servers_[0]->serverPort();
}

void SetupServer::record(const QString &raw)
{
    // Each gateway's lines carry its address.
    const QString line = gateway_.ip.toString() + QStringLiteral(": ") + raw;
    log_.request(QStringLiteral("setup ") + line);
    if (record_path_.isEmpty())
        return;
    // Opened and closed for each line, so a reader of the file finds the line as soon as this
    // returns. If the file cannot be opened, the line is only in the log.
    QFile f(record_path_);
    if (f.open(QIODevice::Append | QIODevice::Text))
        f.write((line + QLatin1Char('\n')).toUtf8());
}

QString mac_text(const QByteArray &mac)
{
    return QString::fromLatin1(mac.toHex('-').toUpper());
}

} // namespace relvo::sim
