// SPDX-License-Identifier: GPL-3.0-or-later
// The notifications the communication window passes on: bytes on the serial
// port, a socket reception, a connection that went away.

#include "link/link.h"

#include "link/internal.h"

#include <algorithm>

namespace relvo {

using namespace link_internal;

QString list_line(const QByteArray &bytes)
{
    const qsizetype shown = std::min<qsizetype>(bytes.size(), list_line_bytes);
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    QString line;
    line.reserve(shown * 5 + 24);
    for (qsizetype i = 0; i < shown; ++i) {
        const auto v = static_cast<uint8_t>(bytes[i]);
        if (v >= 16)
            line += QChar(digits[v >> 4]);
        line += QChar(digits[v & 15]);
        line += QLatin1String(" | ");
    }
    if (bytes.size() > shown)
        line += QStringLiteral("... %1 bytes").arg(bytes.size());
    return line;
}

void Link::connection_lost(const QString &reason)
{
    if (!busy_)
        return;
    lost_ = reason.isEmpty() ? QStringLiteral("The connection was lost") : reason;
    notified();
}

void Link::serial_data_received()
{
    heard_.start();
    if (!busy_) {
        // A device that talks while no exchange runs: no exchange takes it
        // (the next request drops what is left), so it goes as it comes,
        // told with its bytes.
        const QByteArray idle = serial().read_all();
        for (qsizetype at = 0; at < idle.size(); at += 256)
            announce_discarded(idle.mid(at, 256), QStringLiteral("came while no exchange ran"));
    } else {
        const int64_t now = traffic_clock_us();
        if (now < leaves_us_) {
            const QByteArray early = serial().read_all();
            announce_discarded(early, QStringLiteral("came before the request had left the port"));
            return;
        }
        x_.last_rx_us = now;
    }
    rx_flag = 1;
    notified();
}

void Link::socket_data_arrived(const QByteArray &bytes)
{
    heard_.start();
    if (busy_)
        x_.last_rx_us = traffic_clock_us();
    // The reply field is emptied by a reception (during an exchange, by
    // whoever shows it).
    if (!busy_)
        view_->set_txt_buff_rx(QString());
    else
        step(ExchangeStep::Heard);
    view_->add_list1(bytes);
    rx_flag = 1;
    if (!busy_) {
        announce_discarded(bytes, QStringLiteral("came while no exchange ran"));
        return;
    }
    // A reply may come in pieces: they add up, to at most max_reception
    // bytes (then the wait ends: no reply is that long).
    rx_ += bytes.left(std::max<qsizetype>(0, max_reception - rx_.size()));
    notified();
}

} // namespace relvo
