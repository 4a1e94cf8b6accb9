#include "sim/tcp_server.h"

#include "sim/frames.h"

#include <QTcpSocket>

namespace relvo::sim {

namespace {

uint16_t be16(const QByteArray &b, int at)
{
    return static_cast<uint16_t>((static_cast<uint8_t>(b[at]) << 8) | static_cast<uint8_t>(b[at + 1]));
}

// One client connection; it goes when the client disconnects.
class Connection : public QObject {
public:
    Connection(QTcpSocket *socket, TcpServer::Framing framing, Dispatcher &dispatcher, QObject *parent)
        : QObject(parent), socket_(socket), framing_(framing), dispatcher_(dispatcher),
          assembler_([this](const Frame &f) { deliver(f, {}); }, this)
    {
        socket_->setParent(this);
        where_ = QStringLiteral("tcp%1 %2:%3")
                     .arg(framing == TcpServer::Framing::Header ? QString() : QStringLiteral("-rtu"),
                          socket_->peerAddress().toString())
                     .arg(socket_->peerPort());
        assembler_.set_gap_ms(10);
        connect(socket_, &QTcpSocket::readyRead, this, [this] { on_data(); });
        connect(socket_, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    }

private:
    void on_data()
    {
        const QByteArray data = socket_->readAll();
        if (framing_ == TcpServer::Framing::Rtu) {
            assembler_.feed(data);
            return;
        }
        buf_ += data;
        while (buf_.size() >= 7) {
            const int length = be16(buf_, 4);
            if (length < 2 || length > 254) {
                Frame f;
                f.raw = buf_;
                f.error = QStringLiteral("bad header length %1, connection closed").arg(length);
                deliver(f, {});
                buf_.clear();
                socket_->abort();
                return;
            }
            if (buf_.size() < 6 + length)
                break;
            Frame f;
            f.raw = buf_.left(6 + length);
            buf_.remove(0, 6 + length);
            if (be16(f.raw, 2) != 0)
                f.error = QStringLiteral("protocol identifier not 0");
            else
                f.adu = f.raw.mid(6);
            deliver(f, f.raw.left(4));
        }
    }

    // ids: transaction and protocol identifiers to echo in the reply header.
    void deliver(const Frame &f, const QByteArray &ids)
    {
        Request r;
        r.frame = f;
        r.where = where_;
        const bool header = framing_ == TcpServer::Framing::Header;
        dispatcher_.deliver(
            r,
            [header, ids](const QByteArray &adu, bool corrupt) {
                if (!header)
                    return rtu_encode(adu, corrupt);
                // The header carries no check value: nothing to spoil.
                QByteArray out = ids;
                out += static_cast<char>(adu.size() >> 8);
                out += static_cast<char>(adu.size() & 0xFF);
                return out + adu;
            },
            [this](const QByteArray &bytes) {
                socket_->write(bytes);
                socket_->flush();
            },
            this);
    }

    QTcpSocket *socket_;
    TcpServer::Framing framing_;
    Dispatcher &dispatcher_;
    FrameAssembler assembler_;
    QByteArray buf_;
    QString where_;
};

} // namespace

bool listen_on(QTcpServer &server, const QHostAddress &host, quint16 port, QString *error)
{
    if (server.listen(host, port))
        return true;
    *error = QStringLiteral("cannot listen on %1: %2").arg(address_text(host, port), server.errorString());
    return false;
}

QString address_text(const QHostAddress &host, quint16 port)
{
    return QStringLiteral("%1:%2").arg(host.toString()).arg(port);
}

TcpServer::TcpServer(Framing framing, Dispatcher &dispatcher, QObject *parent)
    : QObject(parent), framing_(framing), dispatcher_(dispatcher)
{
    connect(&server_, &QTcpServer::newConnection, this, [this] { on_connection(); });
}

bool TcpServer::listen(const QHostAddress &host, quint16 port, QString *error)
{
    return listen_on(server_, host, port, error);
}

QString TcpServer::where() const
{
    return address_text(server_.serverAddress(), server_.serverPort());
}

void TcpServer::on_connection()
{
    while (QTcpSocket *s = server_.nextPendingConnection())
        new Connection(s, framing_, dispatcher_, this);
}

} // namespace relvo::sim
