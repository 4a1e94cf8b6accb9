#pragma once
// What the link uses of the serial port, the TCP client socket and the
// window that owns them. The communication window hands over its own
// (link/transports.h); tests hand over fakes.

#include <QByteArray>

namespace relvo {

class SerialTransport;

// The serial port as the link uses it.
class SerialIo {
public:
    virtual ~SerialIo() = default;
    virtual bool is_open() const = 0;
    // Throws RuntimeError when the port is not open.
    virtual void write(const QByteArray &bytes) = 0;
    // Everything received so far; empties the receive buffer.
    virtual QByteArray read_all() = 0;
    // The line's baud rate; 0 when not known (fast replies then count 9600).
    virtual int baud_rate() const { return 0; }
    // How long what was written takes, from now, to leave the port (0 when
    // it has left, or when the port cannot tell).
    virtual qint64 unsent_us() const { return 0; }
    // Drops the oldest bytes received beyond the newest `keep`; how many went.
    virtual qint64 drop_oldest(qint64 keep)
    {
        (void)keep;
        return 0;
    }
};

// The TCP client socket as the link uses it.
class TcpIo {
public:
    virtual ~TcpIo() = default;
    virtual bool is_connected() const = 0;
    virtual void send(const QByteArray &bytes) = 0;
};

// What other windows use of the window that owns the link: the serial port
// (the bus search reconfigures and opens it, Pulse Out writes to it) and the
// Close action.
class LinkControl {
public:
    virtual ~LinkControl() = default;
    virtual SerialTransport &serial_port() = 0;
    // The communication window's Close action (does nothing while a loop runs).
    virtual void close_link() = 0;
};

} // namespace relvo
