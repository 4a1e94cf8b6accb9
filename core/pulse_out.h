// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pulse Out: switches coil 17 (address 0x0010) of slave 2 on and off a
// number of times, to feed a counter input, by writing the two Write Single
// Coil frames straight to the link's serial port: no reply is awaited, and
// the slave's replies are read and dropped. Each frame waits until the
// previous frame and its reply have passed on the line and the line has
// been silent for 3.5 characters, or a pulse would be lost on a half-duplex
// bus. Its pauses let the port's notifications and timers run, not user
// input; between two pulses every event runs.

#include <QByteArray>
#include <QObject>
#include <QString>

namespace relvo {
class Link;
class SerialTransport;
} // namespace relvo

namespace relvo::core {

class PulseOut : public QObject {
    Q_OBJECT
public:
    // Coil address 0x0010 of slave 2 on, then off, with their CRC.
    static const QByteArray coil_on_frame;
    static const QByteArray coil_off_frame;

    explicit PulseOut(Link &link, QObject *parent = nullptr);

    // The serial port of the link, when the link is open on one (null when
    // it is closed or a TCP/IP link).
    SerialTransport *serial_port() const;

    enum class Result { Done, Cancelled, Failed, Gone };
    // Sends pulses (each the coil on, then off). Cancelled by cancel() after
    // the pulse under way; Failed, with the reason in failure(), when the
    // port went away; Gone when this object was destroyed meanwhile. The
    // replies to the last pulses are dropped before it returns.
    Result run(int pulses);
    void cancel() { cancel_ = true; }
    bool running() const { return running_; }
    // Pulses sent by the last run, and why it failed.
    int sent() const { return sent_; }
    QString failure() const { return failure_; }

signals:
    void pulse_sent(int n);

private:
    // Waits for the line, then writes frame; false when this object went away.
    bool write_after_pause(const QByteArray &frame);
    // Lets the replies to the last pulses come in and drops them.
    bool drop_replies();

    Link &link_;
    bool running_ = false;
    bool cancel_ = false;
    int sent_ = 0;
    QString failure_;
};

} // namespace relvo::core
