// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The link of relvo-cli: the serial port or the TCP connection that the
// communication window would open with the same settings, attached to the
// one Link, and the exchanges of the commands with their failures as values
// (Link::try_exchange: the link's own texts, never a message box).

#include "core/module_config.h"
#include "link/link.h"
#include "link/transports.h"

#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

namespace relvo::cli {

struct LinkOptions {
    QString port;          // device path (COMn already resolved)
    QString port_given;    // as the user wrote it, for messages
    int baud = 9600;
    char parity = 'n';
    int bits = 8;
    bool ascii = false;
    QString host;          // TCP: non-empty
    quint16 tcp_port = 502;
    bool rtu_over_tcp = false;
    double timeout_s = 0;  // 0: the communication window's default for the link kind
    bool fast = false;

    bool tcp() const { return !host.isEmpty(); }
    int16_t com_mode() const { return tcp() ? Link::mode_tcp : ascii ? Link::mode_ascii : Link::mode_rtu; }
    // "9600,n,8,1", or "127.0.0.1:502 (Modbus TCP)".
    QString describe() const;
};

class LinkPort : public LinkView {
public:
    explicit LinkPort(Link &link = relvo::link());
    ~LinkPort() override;
    LinkPort(const LinkPort &) = delete;
    LinkPort &operator=(const LinkPort &) = delete;

    // Opens the port or connects (waiting at most the reply timeout for the
    // connection); the reason when it cannot.
    std::optional<QString> open(const LinkOptions &o);
    // The same without waiting: done(reason) once the port is open or the
    // connection made (nothing) or not, from the event loop for a
    // connection, before the call returns for a serial port.
    void start_open(const LinkOptions &o, std::function<void(std::optional<QString>)> done);
    void close();

    // One exchange, its failure a value in the link's words.
    Exchange exchange(const Request &r, const ExchangeOptions &o = {}) { return link_.try_exchange(r, o); }
    core::Exchanger exchanger();

    // The reply timeout from now on (a quick scan's wait), in seconds.
    void set_timeout_s(double s) { options_.timeout_s = s; }

    int trasmetti_testata() const override { return options_.rtu_over_tcp ? 0 : 1; }
    QString txt_timeout() const override;

private:
    std::optional<QString> open_serial(const LinkOptions &o);
    // The connection made or not: the wait's watches go, then done_.
    void connecting_over(std::optional<QString> why);

    Link &link_;
    LinkOptions options_;
    SerialTransport serial_;
    TcpTransport tcp_;
    // The connection waited for, and its longest wait.
    std::function<void(std::optional<QString>)> done_;
    QTimer deadline_;
};

} // namespace relvo::cli
