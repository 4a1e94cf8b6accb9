// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Modbus over TCP: with the 6-byte header (unit identifier = slave
// address), or plain RTU frames with CRC over the socket. Every module
// answers by its address, whatever its baud rate and protocol.

#include "sim/dispatcher.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <map>

namespace relvo::sim {

// Every client connection that the TCP servers (Modbus TCP, RTU over TCP,
// control socket, setup dialogues) have taken, together: so many idle
// clients cannot use up the descriptors and lock the others out. A
// connection on which nothing has been received or sent for the idle timeout
// is closed; at the cap a new connection is taken all the same, and the one
// idle the longest is closed to make room.
class ClientPool : public QObject {
public:
    // idle_timeout_s 0: never closed for being idle.
    ClientPool(int max_connections, int idle_timeout_s, const Log &log, QObject *parent = nullptr);
    // A connection that `server` ("127.0.0.1:5020") has just accepted.
    void admit(QTcpSocket *socket, const QString &server);
    int size() const { return static_cast<int>(clients_.size()); }

private:
    struct Client {
        QString name; // "127.0.0.1:5020: connection from 127.0.0.1:40000"
        QElapsedTimer idle;
        QTimer *timer = nullptr; // the socket's child
    };
    void on_timer(QTcpSocket *socket);
    void close(QTcpSocket *socket, const QString &why);

    int max_;
    int idle_ms_;
    const Log &log_;
    std::map<QTcpSocket *, Client> clients_;
    bool full_ = false; // the cap has been reached (said once until it is not)
};

// A TCP server that takes its connections itself. When accepting fails for
// want of resources (no file descriptors left) it pauses, says so, and tries
// again every accept_retry_ms. (QTcpServer keeps the first error its socket
// ever reports: once an accept has found nothing more to take, as every
// burst of connections ends, a later lack of descriptors reads as a passing
// condition, and it tries again at full speed without a word.)
class Listener : public QTcpServer {
public:
    explicit Listener(QObject *parent = nullptr) : QTcpServer(parent) {}
    ~Listener() override;
    // Every connection taken goes to the pool (none: no limits).
    void set_pool(ClientPool *pool) { pool_ = pool; }
    // Listens on host:port (port 0: any free port); false with a reason.
    bool open(const QHostAddress &host, quint16 port, QString *error);
    bool hasPendingConnections() const override { return !pending_.isEmpty(); }
    QTcpSocket *nextPendingConnection() override;

private:
    void take_connections();

    QSocketNotifier *notifier_ = nullptr;
    ClientPool *pool_ = nullptr;
    QList<QTcpSocket *> pending_;
    bool paused_ = false;
};

constexpr int accept_retry_ms = 200;
// "127.0.0.1:5020"
QString address_text(const QHostAddress &host, quint16 port);
// "127.0.0.1:40000", the peer as it was when the connection was accepted;
// "an unknown peer" when it had already gone.
QString peer_text(const QTcpSocket &socket);

// A client that lets more than this many bytes of replies pile up unsent
// (it sends requests and never reads) is dropped.
constexpr qint64 max_unsent = 256 * 1024;
// Writes to a client. False when the client has been dropped for its
// unsent replies (the reason went to `log`, named by `who`).
bool write_to_client(QTcpSocket &socket, const QByteArray &bytes, const Log &log, const QString &who);

class TcpServer : public QObject {
public:
    enum class Framing { Header, Rtu };

    TcpServer(Framing framing, Dispatcher &dispatcher, ClientPool *pool, QObject *parent = nullptr);
    bool listen(const QHostAddress &host, quint16 port, QString *error);
    QString where() const; // "127.0.0.1:5020"

private:
    void on_connection();

    Framing framing_;
    Dispatcher &dispatcher_;
    Listener server_;
};

} // namespace relvo::sim
