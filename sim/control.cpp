// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/control.h"

#include "sim/tcp_server.h"

#include <QTcpSocket>

namespace relvo::sim {

namespace {

// Serves text commands over TCP and holds the blocking client for the same exchange. Each accepted
// socket gets its own readyRead lambda, which hands complete lines to the handler and queues the
// answers in the same order. The handler runs inside the event loop, so a slow command holds up
// the other clients too.
constexpr qsizetype kMaxLine = 1024;
constexpr int kClientWaitMs = 5000;

} // namespace

ControlServer::ControlServer(Handler handler, ClientPool *pool, QObject *parent)
    : QObject(parent), handler_(std::move(handler))
{
    server_.set_pool(pool);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *s = server_.nextPendingConnection()) {
            s->setParent(this);
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            // With the socket as context, the lambda cannot run once the socket is deleted.
            connect(s, &QTcpSocket::readyRead, s, [this, s] {
                while (s->canReadLine()) {
                    const QString line = QString::fromUtf8(s->readLine(kMaxLine)).trimmed();
                    if (!line.isEmpty())
                        s->write((handler_(line) + QLatin1Char('\n')).toUtf8());
                }
                if (s->bytesToWrite() > max_unsent) {
                    s->abort(); // a client that does not read its answers
                    return;
                }
                // The loop above took the complete lines, so what remains is an unfinished one,
                // given up past 1024 bytes.
                if (s->bytesAvailable() > kMaxLine) {
                    s->write("error: line too long\n");
                    // Unlike abort(), this lets the queued error line go out before closing.
                    s->disconnectFromHost();
                }
            });
        }
    });
}

bool ControlServer::listen(const QHostAddress &host, quint16 port, QString *error)
{
    return server_.open(host, port, error);
}

QString ControlServer::where() const
{
    return address_text(server_.serverAddress(), server_.serverPort());
}

bool send_control_line(const QHostAddress &host, quint16 port, const QString &line, QString *answer,
                       QString *error)
{
    QTcpSocket s;
    s.connectToHost(host, port);
    if (!s.waitForConnected(kClientWaitMs)) {
        *error = QStringLiteral("cannot reach the control socket %1: %2")
                     .arg(address_text(host, port), s.errorString());
        return false;
    }
    s.write((line + QLatin1Char('\n')).toUtf8());
    // The answer may arrive in pieces; the 5 s limit applies to each wait, not to the total.
    while (!s.canReadLine()) {
        if (!s.waitForReadyRead(kClientWaitMs)) {
            *error = QStringLiteral("no answer from the control socket %1").arg(address_text(host, port));
            return false;
        }
    }
    *answer = QString::fromUtf8(s.readLine()).trimmed();
    return true;
}

} // namespace relvo::sim
