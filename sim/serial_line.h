#pragma once
// The serial bus: either a pty pair of our own (the master opens the slave
// end, and the baud rate it sets there is read on our master end) or an
// existing serial device at a fixed baud rate.

#include "sim/dispatcher.h"
#include "sim/frames.h"

#include <QObject>
#include <QSocketNotifier>
#include <QString>

namespace relvo::sim {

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
    QByteArray out_;
    int generation_ = 0; // closes of the port so far: a reply goes only to the client it was for
};

} // namespace relvo::sim
