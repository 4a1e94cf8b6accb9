// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The two transports of the link on Qt: a serial port and a TCP client.
// The communication window owns one of each and wires their notifications
// to the link (serial_data_received, socket_data_arrived).

#include "link/com_ports.h"
#include "link/link.h"

#include <QObject>
#include <QSerialPort>
#include <QTcpSocket>
#include <optional>

namespace relvo {

// A serial settings string "baud,parity,bits,stop", for example "9600,n,8,1".
struct SerialSettings {
    qint32 baud = 9600;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::DataBits data_bits = QSerialPort::Data8;
    QSerialPort::StopBits stop_bits = QSerialPort::OneStop;
};
std::optional<SerialSettings> parse_serial_settings(const QString &text);
// The port's parity of a parity letter (n, e, o, m, s); nothing for another.
std::optional<QSerialPort::Parity> serial_parity(QStringView letter);

class SerialTransport : public QObject, public SerialIo {
    Q_OBJECT
public:
    explicit SerialTransport(QObject *parent = nullptr);

    void set_port_number(int number) { number_ = number; }
    // A device by its path instead of "COM n" (relvo-cli's --port).
    void set_device(const QString &path) { device_ = path; }
    int port_number() const { return number_; }
    // Throws RuntimeError when the text is not a valid settings string.
    void set_settings(const QString &text);
    QString settings() const { return settings_text_; }

    // Opens "COM n" with the settings; throws RuntimeError with the reason
    // (missing device, permission, already open).
    void open();
    void close();

    bool is_open() const override;
    void write(const QByteArray &bytes) override;
    QByteArray read_all() override;
    int baud_rate() const override { return settings_.baud; }
    // From the bytes the driver still holds to send and the line's settings.
    qint64 unsent_us() const override;
    qint64 drop_oldest(qint64 keep) override;

    QSerialPort &port() { return port_; }

signals:
    void data_received();
    // The device went away (adapter pulled, pty peer gone), during an
    // exchange or not; the port is closed, and the reason is for the user.
    void lost(const QString &reason);

private:
    // The device hung up or reports an error on its descriptor.
    bool hung_up() const;

    QSerialPort port_;
    int number_ = 1;
    QString device_;
    QString settings_text_ = QStringLiteral("9600,n,8,1");
    SerialSettings settings_;
};

class TcpTransport : public QObject, public TcpIo {
    Q_OBJECT
public:
    explicit TcpTransport(QObject *parent = nullptr);

    // Starts connecting; connected() or failed() follows.
    void connect_to(const QString &host, quint16 port);
    void close();

    bool is_connected() const override;
    // Straight to the socket while nothing waits in its write buffer: one
    // system call, where the socket's own write goes out from the event
    // loop's next pass and turns its write notification on and off.
    void send(const QByteArray &bytes) override;
    void take_pending() override;

    QTcpSocket &socket() { return socket_; }

signals:
    void connected();
    void data_arrived(const QByteArray &bytes);
    // The connection could not be made or was lost; reason for the user.
    void failed(const QString &reason);

private:
    QTcpSocket socket_;
    bool closing_ = false;
};

} // namespace relvo
