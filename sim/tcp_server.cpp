// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/tcp_server.h"

#include "sim/frames.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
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
        // The socket arrives as a child of the Listener. From here it belongs to this object and
        // is deleted with it, so the deleteLater below ends both.
        socket_->setParent(this);
        // Named once, while the peer is known: a reset connection forgets it.
        where_ = QStringLiteral("tcp%1 %2")
                     .arg(framing == TcpServer::Framing::Header ? QString() : QStringLiteral("-rtu"),
                          peer_text(*socket_));
        assembler_.set_gap_ms(10);
        connect(socket_, &QTcpSocket::readyRead, this, [this] { on_data(); });
        // Deferred, since the signal comes from the socket itself, a child that must outlive its
        // own emission.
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
        // TCP keeps no frame boundaries: one read may bring half a frame or several, so bytes
        // gather here between calls. A false return ends the connection at once.
        buf_ += data;
        if (!take_mbap_frames(buf_, [this](const Frame &f, uint16_t transaction) { deliver(f, transaction); }))
            socket_->abort();
    }

    // transaction: the identifier to echo in the reply header.
    void deliver(const Frame &f, uint16_t transaction = 0)
    {
        // Both framings end here. RTU frames come from assembler_ without an identifier, so
        // transaction keeps its default 0, which the encoder below then ignores.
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

// This body runs before ~QTcpServer closes the descriptor. Left to QObject's deletion of children,
// the notifier would go only after that.
Listener::~Listener()
{
    delete notifier_; // before the socket it watches is closed
    notifier_ = nullptr;
}

// Stands in for QTcpServer's own queue. Oldest first; the null at the end stops the loop in
// TcpServer::on_connection.
QTcpSocket *Listener::nextPendingConnection()
{
    return pending_.isEmpty() ? nullptr : pending_.takeFirst();
}

void Listener::take_connections()
{
    for (;;) {
        const int fd = ::accept4(static_cast<int>(socketDescriptor()), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            // Saved at once: the calls made for the log line below could overwrite errno.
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
            // The notifier fires for as long as a connection waits, and the one that could not be
            // taken still does: left enabled, it would spin until descriptors are free.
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
        // The pool goes before newConnection, so its slots are connected ahead of those of
        // Connection and the idle clock restarts before the data is handled.
        if (pool_)
            pool_->admit(socket, address_text(serverAddress(), serverPort()));
        pending_ << socket;
        emit newConnection();
    }
}

ClientPool::ClientPool(int max_connections, int idle_timeout_s, const Log &log, QObject *parent)
    : QObject(parent), max_(max_connections), idle_ms_(idle_timeout_s * 1000), log_(log)
{
}

// Makes room first, then registers the socket, so the newcomer can never be the one chosen for
// closing. The cap must be at least 1: the search below needs a client to pick.
void ClientPool::admit(QTcpSocket *socket, const QString &server)
{
    while (size() >= max_) {
        if (!full_) {
            Log::info(QStringLiteral("%1 connections, the most: the one idle the longest is closed for each new one")
                          .arg(max_));
            full_ = true;
        }
        const auto oldest = std::max_element(clients_.begin(), clients_.end(), [](const auto &a, const auto &b) {
            return a.second.idle.nsecsElapsed() < b.second.idle.nsecsElapsed();
        });
        close(oldest->first, QStringLiteral("to make room for a new one"));
    }
    Client &c = clients_[socket];
    c.name = QStringLiteral("%1: connection from %2").arg(server, peer_text(*socket));
    c.idle.start();
    // Only the clock restarts, not the timer; on_timer makes up the difference. The lookup covers
    // a client that has already been taken out of the map.
    const auto touch = [this, socket] {
        const auto it = clients_.find(socket);
        if (it != clients_.end())
            it->second.idle.start();
    };
    connect(socket, &QTcpSocket::readyRead, this, touch);
    connect(socket, &QTcpSocket::bytesWritten, this, touch);
    // Gone of its own accord: below the cap again.
    const auto forget = [this, socket] {
        // Runs on disconnected and again on destroyed. Erasing by key makes the second run
        // harmless, and the pointer is never followed.
        clients_.erase(socket);
        if (size() < max_)
            full_ = false;
    };
    connect(socket, &QTcpSocket::disconnected, this, forget);
    connect(socket, &QObject::destroyed, this, forget);
    if (idle_ms_ > 0) {
        c.timer = new QTimer(socket);
        c.timer->setSingleShot(true);
        c.timer->setTimerType(Qt::PreciseTimer);
        connect(c.timer, &QTimer::timeout, this, [this, socket] { on_timer(socket); });
        c.timer->start(idle_ms_);
    }
}

// The timer runs from the start of the connection or of its last idle
// spell: whatever came since, it runs again for the rest of the timeout.
void ClientPool::on_timer(QTcpSocket *socket)
{
    const auto it = clients_.find(socket);
    if (it == clients_.end())
        return;
    // With a timeout of 60 s and the last traffic at 45 s, the timer fires at 60 s, finds 15 s
    // idle and starts again for the remaining 45 s.
    const qint64 idle = it->second.idle.elapsed();
    if (idle >= idle_ms_)
        close(socket, QStringLiteral("after %1 s idle").arg(idle_ms_ / 1000));
    else
        it->second.timer->start(static_cast<int>(idle_ms_ - idle));
}

// The socket must be in clients_: admit takes it from there and on_timer has just looked it up.
// The name is logged before the entry that holds it is erased.
void ClientPool::close(QTcpSocket *socket, const QString &why)
{
    const auto it = clients_.find(socket);
    log_.request(QStringLiteral("%1 closed %2").arg(it->second.name, why));
    if (it->second.timer)
        it->second.timer->stop();
    clients_.erase(it);
    // Without this, abort() would run the forget slot, which finds the pool below its cap and
    // clears full_; the message about the cap would then appear for each new connection.
    socket->disconnect(this); // its going is not one of its own
    socket->abort();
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
    // flush() hands the system what it takes right now, so bytesToWrite() then counts what is left
    // over. Exactly 262144 bytes is still accepted.
    socket.write(bytes);
    socket.flush();
    if (socket.bytesToWrite() <= max_unsent)
        return true;
    log.request(QStringLiteral("%1: dropped, %2 bytes of replies unsent (the client does not read)")
                    .arg(who)
                    .arg(socket.bytesToWrite()));
    // abort() throws the unsent bytes away; a gentle close would wait for a client that does not
    // read them.
    socket.abort();
    return false;
}

QString address_text(const QHostAddress &host, quint16 port)
{
    return QStringLiteral("%1:%2").arg(host.toString()).arg(port);
}

TcpServer::TcpServer(Framing framing, Dispatcher &dispatcher, ClientPool *pool, QObject *parent)
    : QObject(parent), framing_(framing), dispatcher_(dispatcher)
{
    server_.set_pool(pool);
    connect(&server_, &QTcpServer::newConnection, this, [this] { on_connection(); });
}

bool TcpServer::listen(const QHostAddress &host, quint16 port, QString *error)
{
    return server_.open(host, port, error);
}

// Read back from the listening socket, so after listening on port 0 it gives the port actually
// assigned.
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
