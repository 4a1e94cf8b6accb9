// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The control socket of a running simulator: one text line per command
// ("power-cycle", "open 31:2=1", ...), one answer line each, so that tests
// and scripts can change the simulation while a master talks to it.

#include "sim/tcp_server.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <functional>

namespace relvo::sim {

class ControlServer : public QObject {
public:
    // Turns a command line into its answer line ("ok ..." or "error: ...").
    using Handler = std::function<QString(const QString &line)>;

    ControlServer(Handler handler, ClientPool *pool, QObject *parent = nullptr);
    bool listen(const QHostAddress &host, quint16 port, QString *error);
    QString where() const;

private:
    Handler handler_;
    Listener server_;
};

// Sends one command line to the control socket at host:port and waits for
// its answer; false with a reason when there is no answer.
bool send_control_line(const QHostAddress &host, quint16 port, const QString &line, QString *answer,
                       QString *error);

} // namespace relvo::sim
