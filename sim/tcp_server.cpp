#include "sim/tcp_server.h"

#include "sim/frames.h"

#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace relvo::sim {

namespace {

// One client connection; it goes when the client disconnects.
class Connection : public QObject {
public:
    Connection(QTcpSocket *socket, TcpServer::Framing framing, Dispatcher &dispatcher, QObject *parent)
        : QObject(parent), socket_(socket), framing_(framing), dispatcher_(dispatcher),
          assembler_([this](const Frame &f) { deliver(f); }, this)
    {
        socket_->setParent(this);
        // Named once, while the peer is known: a reset connection forgets it.
        where_ = QStringLiteral("tcp%1 %2")
                     .arg(framing == TcpServer::Framing::Header ? QString() : QStringLiteral("-rtu"),
                          peer_text(*socket_));
        assembler_.set_gap_ms(10);
        connect(socket_, &QTcpSocket::readyRead, this, [this] { on_data(); });
        connect(socket_, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
            if (e != QAbstractSocket::RemoteHostClosedError)
                dispatcher_.log().request(where_ + QStringLiteral(": ") + socket_->errorString());
        });
        // A connection that was gone before it was accepted.
        if (socket_->state() != QAbstractSocket::ConnectedState)
            QMetaObject::invokeMethod(this, &QObject::deleteLater, Qt::QueuedConnection);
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
        if (!take_mbap_frames(buf_, [this](const Frame &f, uint16_t transaction) { deliver(f, transaction); }))
            socket_->abort();
    }

    // transaction: the identifier to echo in the reply header.
    void deliver(const Frame &f, uint16_t transaction = 0)
    {
        Request r;
        r.frame = f;
        r.where = where_;
        const bool header = framing_ == TcpServer::Framing::Header;
        dispatcher_.deliver(
            r,
            [header, transaction](const QByteArray &adu, bool corrupt) {
                // The header carries no check value: nothing to spoil.
                return header ? tcp_frame(adu, transaction) : rtu_encode(adu, corrupt);
            },
            [this](const QByteArray &bytes) { write_to_client(*socket_, bytes, dispatcher_.log(), where_); },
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

bool Listener::open(const QHostAddress &host, quint16 port, QString *error)
{
    if (!listen(host, port)) {
        *error = QStringLiteral("cannot listen on %1: %2").arg(address_text(host, port), errorString());
        return false;
    }
    // Qt's own accepting stays off: the connections are taken below.
    pauseAccepting();
    notifier_ = new QSocketNotifier(socketDescriptor(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { take_connections(); });
    return true;
}

Listener::~Listener()
{
    delete notifier_; // before the socket it watches is closed
    notifier_ = nullptr;
}

QTcpSocket *Listener::nextPendingConnection()
{
    return pending_.isEmpty() ? nullptr : pending_.takeFirst();
}

void Listener::take_connections()
{
    for (;;) {
        const int fd = ::accept4(static_cast<int>(socketDescriptor()), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            const int e = errno;
            if (e == EINTR || e == ECONNABORTED || e == EPROTO)
                continue; // that one went away before it was taken
            if (e == EAGAIN || e == EWOULDBLOCK)
                return;
            if (!paused_) {
                Log::info(QStringLiteral("%1: cannot accept connections (%2), trying again every %3 ms")
                              .arg(address_text(serverAddress(), serverPort()), QString::fromLocal8Bit(std::strerror(e)))
                              .arg(accept_retry_ms));
                paused_ = true;
            }
            notifier_->setEnabled(false);
            QTimer::singleShot(accept_retry_ms, this, [this] {
                notifier_->setEnabled(true);
                take_connections();
            });
            return;
        }
        if (paused_) {
            paused_ = false;
            Log::info(QStringLiteral("%1: accepting connections again").arg(address_text(serverAddress(), serverPort())));
        }
        auto *socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(fd)) {
            ::close(fd);
            delete socket;
            continue;
        }
        pending_ << socket;
        emit newConnection();
    }
}

QString peer_text(const QTcpSocket &socket)
{
    if (socket.peerAddress().isNull())
        return QStringLiteral("an unknown peer");
    return address_text(socket.peerAddress(), socket.peerPort());
}

bool write_to_client(QTcpSocket &socket, const QByteArray &bytes, const Log &log, const QString &who)
{
    if (socket.state() != QAbstractSocket::ConnectedState)
        return false;
    socket.write(bytes);
    socket.flush();
    if (socket.bytesToWrite() <= max_unsent)
        return true;
    log.request(QStringLiteral("%1: dropped, %2 bytes of replies unsent (the client does not read)")
                    .arg(who)
                    .arg(socket.bytesToWrite()));
    socket.abort();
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
    return server_.open(host, port, error);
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
