// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the link uses of the serial port, the TCP client socket and the
// window that owns them. The communication window hands over its own
// (link/transports.h); tests hand over fakes.

#include "framing/framer.h"

#include <QByteArray>
#include <QString>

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
    // Sends at once where it can (else from the event loop's next pass).
    virtual void send(const QByteArray &bytes) = 0;
    // Hands over now what has arrived and not been handed over yet (as the
    // socket's data notification does), so that it cannot join the reply
    // to the request about to go.
    virtual void take_pending() {}
};

// What other windows use of the window that owns the link: the serial port
// (the bus search reconfigures and opens it, Pulse Out writes to it), the
// Close action and the serial line its lists choose.
class LinkControl {
public:
    virtual ~LinkControl() = default;
    virtual SerialTransport &serial_port() = 0;
    // The communication window's Close action (does nothing while a loop runs).
    virtual void close_link() = 0;
    // Sets the lists of the communication window to a serial line, as a user
    // would choose it: port ("COM n"), baud rate, RTU or ASCII, "n,8,1" (the
    // line a search finds modules on). Only while the link is closed: false,
    // with nothing changed, while it is open or the line is not in its lists.
    virtual bool choose_serial_line(const QString &port, int baud, Framing framing)
    {
        (void)port, (void)baud, (void)framing;
        return false;
    }
};

} // namespace relvo
