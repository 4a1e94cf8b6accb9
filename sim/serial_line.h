// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The serial bus: either a pty pair of our own (the master opens the slave
// end, and the baud rate it sets there is read on our master end) or an
// existing serial device at a fixed baud rate.

#include "sim/dispatcher.h"
#include "sim/frames.h"

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

namespace relvo::sim {

// A fault of the line itself, whoever talks on it.
struct LineFault {
    enum class Kind { None, Echo, Baud, Overlap } kind = Kind::None;
    // Baud: the modules talk at this rate, and the master's port (at the
    // line's rate) reads what a UART at that rate makes of it.
    int baud = 0;
};

class SerialLine : public QObject {
public:
    SerialLine(Dispatcher &dispatcher, QObject *parent = nullptr);
    ~SerialLine() override;

    // Creates the pty pair and makes `link` a symbolic link to its slave end.
    bool open_pty(const QString &link, QString *error);
    // Opens an existing serial device, raw, 8N1 at `baud`.
    bool open_device(const QString &path, int baud, QString *error);
    // The device the master opens (the pty's slave end, or the device).
    QString device() const { return device_; }
    // Baud rate currently set on the line.
    int baud() const;

    // Echo: every request comes back to the master before its reply.
    // Baud: the replies as a port at the line's rate reads a line at
    // another. Overlap: each reply runs into the one before on the wire
    // (RS-485: a 0 wins), so the line carries both combined.
    void set_fault(const LineFault &f) { fault_ = f; }
    // Another master on the bus: every every_ms a read of 40001+6 (function
    // 4) to the next of addresses in turn, written on the line, and the
    // modules' replies after it.
    void start_master(const QList<int> &addresses, int every_ms);

private:
    void start_notifiers();
    void on_readable();
    void on_writable();
    void on_open_or_close();
    void on_frame(const Frame &f);
    // The reply to a request heard in that generation of clients.
    void write(const QByteArray &bytes, int generation);

    Dispatcher &dispatcher_;
    FrameAssembler assembler_;
    int fd_ = -1;          // pty master, or the device
    int held_slave_ = -1;  // our own descriptor of the pty slave: keeps the line up between clients
    int inotify_ = -1;     // tells when a client opens or closes the pty slave
    QString device_;
    QString link_;
    QSocketNotifier *read_notifier_ = nullptr;
    QSocketNotifier *write_notifier_ = nullptr;
    QSocketNotifier *open_close_notifier_ = nullptr;
    void poll_as_master();

    QByteArray out_;
    LineFault fault_;
    QByteArray last_reply_;    // Overlap: what the one before left on the wire
    QTimer *master_ = nullptr; // another master's poll
    QList<int> polled_;
    int next_polled_ = 0;
    bool own_request_ = false; // the master mode's request is being answered
    int generation_ = 0; // closes of the port so far: a reply goes only to the client it was for
    bool timed_ = false; // an existing device: its line keeps time, our pty does not
};

} // namespace relvo::sim
