#pragma once
// Modbus over TCP: with the 6-byte header (unit identifier = slave
// address), or plain RTU frames with CRC over the socket. Every module
// answers by its address, whatever its baud rate and protocol.

#include "sim/dispatcher.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

namespace relvo::sim {

// Listens on host:port (port 0: any free port); false with a reason.
bool listen_on(QTcpServer &server, const QHostAddress &host, quint16 port, QString *error);
// "127.0.0.1:5020"
QString address_text(const QHostAddress &host, quint16 port);

class TcpServer : public QObject {
public:
    enum class Framing { Header, Rtu };

    TcpServer(Framing framing, Dispatcher &dispatcher, QObject *parent = nullptr);
    bool listen(const QHostAddress &host, quint16 port, QString *error);
    QString where() const; // "127.0.0.1:5020"

private:
    void on_connection();

    Framing framing_;
    Dispatcher &dispatcher_;
    QTcpServer server_;
};

} // namespace relvo::sim
