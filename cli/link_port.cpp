// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/link_port.h"

#include "cli/options.h"

#include <QEventLoop>
#include <QTimer>
#include <cmath>

namespace relvo::cli {

// Opens the serial port or the TCP connection that a LinkOptions describes, with both transports
// attached to the one Link as long as the LinkPort lives. start_open() sets up the link, then
// reports a serial port at once or keeps done_ for a connection. Connected, failed and the
// deadline all lead to connecting_over(), where the first to come reports and the later ones find
// done_ empty. open() waits for that report in an event loop of its own.
QString LinkOptions::describe() const
{
    if (tcp())
        return QStringLiteral("%1:%2 (%3)").arg(host).arg(tcp_port).arg(
            rtu_over_tcp ? QStringLiteral("RTU over TCP") : QStringLiteral("Modbus TCP"));
    return QStringLiteral("%1 %2,%3,%4,1 %5")
        .arg(port_given)
        .arg(baud)
        .arg(QChar::fromLatin1(parity))
        .arg(bits)
        .arg(ascii ? QStringLiteral("ASCII") : QStringLiteral("RTU"));
}

LinkPort::LinkPort(Link &link) : link_(link)
{
    QObject::connect(&serial_, &SerialTransport::data_received, [this] { link_.serial_data_received(); });
    QObject::connect(&serial_, &SerialTransport::lost, [this](const QString &why) { link_.connection_lost(why); });
    QObject::connect(&tcp_, &TcpTransport::data_arrived, [this](const QByteArray &b) { link_.socket_data_arrived(b); });
    QObject::connect(&tcp_, &TcpTransport::failed, [this](const QString &why) {
        // A failure with no connection and no exchange under way is not the link's concern; the
        // second handler of failed, below, reports it to the caller.
        if (tcp_.is_connected() || link_.in_transaction())
            link_.connection_lost(why);
    });
    link_.attach(&serial_, &tcp_, this);
    // A connection being made ends in one of these.
    deadline_.setSingleShot(true);
    QObject::connect(&deadline_, &QTimer::timeout, [this] {
        connecting_over(QStringLiteral("no connection within %1 s").arg(link_.tcp_timeout_seconds()));
    });
    QObject::connect(&tcp_, &TcpTransport::connected, [this] { connecting_over(std::nullopt); });
    QObject::connect(&tcp_, &TcpTransport::failed, [this](const QString &why) {
        connecting_over(why.isEmpty() ? QStringLiteral("not connected") : why);
    });
}

LinkPort::~LinkPort()
{
    close();
    // The link must let go of the transports and of this view before the members are destroyed.
    link_.attach(nullptr, nullptr, nullptr);
}

QString LinkPort::txt_timeout() const
{
    // A fraction is kept here, as in "0.5", while start_open() rounds it for timeout_com.
    return options_.timeout_s > 0 ? QString::number(options_.timeout_s) : QStringLiteral("2");
}

std::optional<QString> LinkPort::open(const LinkOptions &o)
{
    std::optional<QString> why;
    bool over = false;
    QEventLoop wait;
    start_open(o, [&](std::optional<QString> reason) {
        why = std::move(reason);
        over = true;
        wait.quit();
    });
    // A serial port has reported before start_open() returns. Its quit() then came before exec()
    // and would have no effect, so waiting now would not end.
    if (!over)
        wait.exec();
    return why;
}

std::optional<QString> LinkPort::open_serial(const LinkOptions &o)
{
    try {
        serial_.set_device(o.port);
        serial_.set_settings(QStringLiteral("%1,%2,%3,1").arg(o.baud).arg(QChar::fromLatin1(o.parity)).arg(o.bits));
        serial_.open();
    } catch (const RuntimeError &e) {
        // The reason names the device: by the name given, and a COMn
        // with the device it means too (COM1: /dev/ttyS0: ...).
        const QString why = QString::fromStdString(e.what());
        // A relative path is turned back into what the user typed: "./tty0" opened as "/work/tty0"
        // gives "./tty0: ...", the colon coming from the rest of the message.
        if (why.startsWith(o.port + u':') && !com_number(o.port_given))
            return o.port_given + why.mid(o.port.size());
        return QStringLiteral("%1: %2").arg(o.port_given, why);
    }
    return std::nullopt;
}

void LinkPort::start_open(const LinkOptions &o, std::function<void(std::optional<QString>)> done)
{
    // Set before anything is opened, as txt_timeout() and trasmetti_testata() answer from it.
    options_ = o;
    link_.com_mode = o.com_mode();
    link_.fast_replies = o.fast;
    link_.timeout_com = static_cast<int16_t>(o.timeout_s > 0 ? std::lround(o.timeout_s) : 1);
    if (!o.tcp()) {
        done(open_serial(o));
        return;
    }
    // Kept before connect_to(), so that a signal sent during that call already finds it.
    done_ = std::move(done);
    tcp_.connect_to(o.host, o.tcp_port);
    // The wait is at least one second: a timeout of 0.2 gives 1000 ms, one of 2.5 gives 2500.
    deadline_.start(static_cast<int>(std::max(link_.tcp_timeout_seconds(), 1.0) * 1000));
    if (tcp_.is_connected())
        connecting_over(std::nullopt);
}

void LinkPort::connecting_over(std::optional<QString> why)
{
    if (!done_)
        return;
    deadline_.stop();
    if (why || !tcp_.is_connected()) {
        tcp_.close();
        why = QStringLiteral("%1:%2: %3").arg(options_.host).arg(options_.tcp_port).arg(why ? *why : QStringLiteral("not connected"));
    }
    // done_ is emptied before the call, so the callback may start another connection without its
    // new done_ being lost.
    std::exchange(done_, nullptr)(why);
}

void LinkPort::close()
{
    // A connection being made is given up, its caller told nothing.
    deadline_.stop();
    done_ = nullptr;
    serial_.close();
    tcp_.close();
}

core::Exchanger LinkPort::exchanger()
{
    // The function returned holds this, so it must not outlive the port.
    return [this](const Request &r) { return exchange(r); };
}

} // namespace relvo::cli
