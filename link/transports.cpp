// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/transports.h"

#include <QProcessEnvironment>

#include <algorithm>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace relvo {

// Matches lower-case letters only. parse_serial_settings lowers its field first, so "E" works
// there, while a direct caller has to lower the letter itself.
std::optional<QSerialPort::Parity> serial_parity(QStringView letter)
{
    if (letter == u"n") return QSerialPort::NoParity;
    if (letter == u"e") return QSerialPort::EvenParity;
    if (letter == u"o") return QSerialPort::OddParity;
    if (letter == u"m") return QSerialPort::MarkParity;
    if (letter == u"s") return QSerialPort::SpaceParity;
    return std::nullopt;
}

// All or nothing: the settings are returned only once all four fields have passed, so a caller
// never gets a half-filled result. "19200, E,7,1" gives 19200 baud, even parity and 7 data bits,
// since the fields are trimmed; "9600,n,8" has three fields and gives nothing.
std::optional<SerialSettings> parse_serial_settings(const QString &text)
{
    const QStringList parts = text.split(u',');
    if (parts.size() != 4)
        return std::nullopt;
    SerialSettings s;
    bool ok = false;
    s.baud = parts[0].trimmed().toInt(&ok);
    if (!ok || s.baud <= 0)
        return std::nullopt;
    const auto parity = serial_parity(parts[1].trimmed().toLower());
    if (!parity)
        return std::nullopt;
    s.parity = *parity;
    const QString bits = parts[2].trimmed();
    if (bits == u"7") s.data_bits = QSerialPort::Data7;
    else if (bits == u"8") s.data_bits = QSerialPort::Data8;
    else return std::nullopt;
    // unsent_us counts exactly one stop bit per character, so accepting another value here needs a
    // change there too.
    if (parts[3].trimmed() != u"1")
        return std::nullopt;
    s.stop_bits = QSerialPort::OneStop;
    return s;
}

// ---- serial ------------------------------------------------------------------------

SerialTransport::SerialTransport(QObject *parent) : QObject(parent)
{
    connect(&port_, &QSerialPort::readyRead, this, &SerialTransport::data_received);
    connect(&port_, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
        // A device that has gone keeps its descriptor readable (an error, or
        // end of file after a hang-up, at every turn of the event loop):
        // left open, the port would wake the program without end, whether
        // an exchange runs or not.
        if (e == QSerialPort::NoError || !port_.isOpen())
            return;
        const bool gone = e == QSerialPort::ResourceError;
        // A resource error alone means the device has gone. Any other error counts only if poll
        // confirms a hang-up, so a passing error leaves the port open.
        if (!gone && !hung_up())
            return;
        const QString name = device_.isEmpty() ? QStringLiteral("COM %1 (%2)").arg(number_).arg(port_.portName())
                                               : device_;
        // Composed before the close, because closing the port and clearing its error also wipe
        // errorString().
        const QString reason = QStringLiteral("%1 is gone: %2")
                                   .arg(name, gone ? port_.errorString() : QStringLiteral("the device hung up"));
        port_.close();
        port_.clearError();
        emit lost(reason);
    });
}

void SerialTransport::set_settings(const QString &text)
{
    // Parsed before anything is assigned: a bad text throws and leaves the old settings, and an
    // open port, as they were.
    const auto s = parse_serial_settings(text);
    if (!s)
        throw RuntimeError("Invalid serial settings \"" + text.toStdString() + "\"");
    settings_ = *s;
    settings_text_ = text;
    if (port_.isOpen()) {
        port_.setBaudRate(settings_.baud);
        port_.setParity(settings_.parity);
        port_.setDataBits(settings_.data_bits);
        port_.setStopBits(settings_.stop_bits);
    }
}

void SerialTransport::open()
{
    const QString device = device_.isEmpty() ? serial_device_for(number_) : device_;
    const QString name = device_.isEmpty() ? QStringLiteral("COM %1 (%2)").arg(number_).arg(device) : device;
    if (port_.isOpen())
        throw RuntimeError(name.toStdString() + " is already open");
    // Line settings go before open(): a pty refuses some of them afterwards.
    port_.setPortName(device);
    port_.setBaudRate(settings_.baud);
    port_.setParity(settings_.parity);
    port_.setDataBits(settings_.data_bits);
    port_.setStopBits(settings_.stop_bits);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    // While the open fails the port is not open, so the errorOccurred handler returns early: the
    // caller learns of the failure from the exception alone, not from lost() as well.
    if (!port_.open(QIODevice::ReadWrite)) {
        QString reason = QStringLiteral("%1: %2").arg(name, port_.errorString());
        if (port_.error() == QSerialPort::PermissionError)
            reason += QStringLiteral(" - add your user to the dialout group (sudo adduser $USER dialout) and log in again");
        port_.clearError();
        throw RuntimeError(reason.toStdString());
    }
}

void SerialTransport::close()
{
    if (port_.isOpen())
        port_.close();
}

bool SerialTransport::is_open() const
{
    return port_.isOpen();
}

void SerialTransport::write(const QByteArray &bytes)
{
    if (!port_.isOpen())
        throw RuntimeError("The serial port is not open");
    // Covers both a short count and the -1 of a failed write.
    if (port_.write(bytes) != bytes.size())
        throw RuntimeError("Write to the serial port failed: " + port_.errorString().toStdString());
    // Out now rather than at the event loop's next turn.
    port_.flush();
}

QByteArray SerialTransport::read_all()
{
    return port_.isOpen() ? port_.readAll() : QByteArray();
}

// A zero timeout makes poll return at once. It reports hang-up and error whether asked for or not,
// and POLLIN alone, plain waiting data, does not count as a hang-up.
bool SerialTransport::hung_up() const
{
    pollfd p{static_cast<int>(port_.handle()), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Skips from the front of the read buffer, so the newest bytes stay. With 300 bytes waiting and
// keep at 256, 44 are dropped and 44 is returned; a closed port or a failed skip gives 0.
qint64 SerialTransport::drop_oldest(qint64 keep)
{
    const qint64 excess = port_.isOpen() ? port_.bytesAvailable() - keep : 0;
    return excess > 0 ? std::max<qint64>(port_.skip(excess), 0) : 0;
}

// Eight queued bytes at 9600,n,8,1 take 10 bits each: 8 * 10 * 1000000 / 9600 = 8333 microseconds.
// A closed port or a failed query counts as nothing unsent.
qint64 SerialTransport::unsent_us() const
{
    int queued = 0;
    if (!port_.isOpen() || ::ioctl(static_cast<int>(port_.handle()), TIOCOUTQ, &queued) != 0 || queued <= 0)
        return 0;
    // A start bit, the data bits, the parity bit if any, a stop bit.
    const int bits = 1 + (settings_.data_bits == QSerialPort::Data7 ? 7 : 8)
                     + (settings_.parity == QSerialPort::NoParity ? 0 : 1) + 1;
    // Widened before multiplying: at 10 bits a character, 215 queued bytes would already overflow
    // a 32-bit int.
    return static_cast<qint64>(queued) * bits * 1'000'000 / std::max(settings_.baud, 1);
}


// ---- TCP -----------------------------------------------------------------------------

TcpTransport::TcpTransport(QObject *parent) : QObject(parent)
{
    connect(&socket_, &QTcpSocket::connected, this, &TcpTransport::connected);
    connect(&socket_, &QTcpSocket::readyRead, this, [this] { emit data_arrived(socket_.readAll()); });
    connect(&socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (!closing_)
            emit failed(socket_.errorString());
    });
}

void TcpTransport::connect_to(const QString &host, quint16 port)
{
    // Also refuses a socket that is still connecting or closing, not only a connected one.
    if (socket_.state() != QAbstractSocket::UnconnectedState)
        throw RuntimeError("The socket is already connected or connecting");
    closing_ = false;
    socket_.connectToHost(host, port);
}

void TcpTransport::close()
{
    // abort() drops unsent data and closes at once; an error it raises meanwhile is kept from
    // going out as failed(), since this close was asked for.
    closing_ = true;
    socket_.abort();
    closing_ = false;
}

bool TcpTransport::is_connected() const
{
    return socket_.state() == QAbstractSocket::ConnectedState;
}

void TcpTransport::send(const QByteArray &bytes)
{
    const auto fd = static_cast<int>(socket_.socketDescriptor());
    qsizetype sent = 0;
    // Bytes still in the socket's own buffer must leave first; a direct send would overtake them
    // and break the order of the stream.
    if (fd >= 0 && is_connected() && socket_.bytesToWrite() == 0) {
        // MSG_DONTWAIT keeps a full kernel buffer from blocking the caller, and MSG_NOSIGNAL turns
        // a write to a closed connection into an error instead of a SIGPIPE that would end the
        // program.
        const ssize_t n = ::send(fd, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
        sent = n > 0 ? n : 0; // an error shows when the socket writes the rest
    }
    // The rest goes through the socket's buffer: if the kernel took 5 of 12 bytes, the last 7 are
    // queued from offset 5.
    if (sent < bytes.size())
        socket_.write(bytes.constData() + sent, bytes.size() - sent);
}

// Link::send_tcp calls this before it empties rx_, so that bytes already waiting in the kernel are
// discarded with the old ones rather than read as the reply to the request about to go out.
void TcpTransport::take_pending()
{
    int pending = 0;
    const auto fd = static_cast<int>(socket_.socketDescriptor());
    if (fd >= 0 && is_connected() && ::ioctl(fd, FIONREAD, &pending) == 0 && pending > 0)
        socket_.waitForReadyRead(0); // readable now: no wait, and its readyRead hands it over
}

} // namespace relvo
