// SPDX-License-Identifier: GPL-3.0-or-later
// An exchange over TCP: Modbus TCP with the 6-byte header, or RTU frames
// without it, and the wait that collects the reply.

#include "link/link.h"

#include "framing/codec.h"
#include "link/internal.h"

namespace relvo {

using namespace link_internal;

void Link::exchange_tcp(int count)
{
    const bool header = x_.tcp_header;
    if (header && count > buffer_size)
        throw RuntimeError("Subscript out of range (buffer index " + std::to_string(buffer_size) + ")");
    if (!header && count > buffer_size - 2)
        throw RuntimeError("Subscript out of range: a request of " + std::to_string(count)
                           + " bytes and its CRC do not fit the buffer");
    if (!header && count < 0)
        throw RuntimeError("Subscript out of range (buffer index " + std::to_string(count) + ")");
    if (header) {
        x_.transaction = next_transaction_++;
        tcp_send();
    } else {
        keep_guard([this] { tcp_send(); });
    }
}

void Link::tcp_send()
{
    x_.framed = framer(framing()).encode(x_.request, x_.transaction);
    step(ExchangeStep::Framed);
    const bool sent = send_tcp(x_.framed.wire);
    step(ExchangeStep::Sent);
    if (!x_.wait_reply)
        return finish();
    if (!sent) {
        // Nothing went out: there is no reply to wait for.
        show_mess(QStringLiteral("Non connesso al server"));
        fail();
        return finish();
    }
    wait_reception(
        static_cast<int>(tcp_timeout_seconds() * 1000.0), 0,
        [this] {
            drop_late_replies();
            return tcp_reply_complete(rx_) ? Reception::Whole : Reception::Partial;
        },
        [this] { tcp_received(); });
}

void Link::tcp_received()
{
    drop_late_replies();
    x_.received = rx_;
    const QByteArray reception = std::exchange(rx_, QByteArray());
    // A reply still short at the deadline, or cut by the server closing the
    // connection, is no reply.
    const bool whole = !reception.isEmpty() && lost_.isEmpty() && tcp_reply_complete(reception);
    if (whole)
        store_reply(reception.mid(x_.tcp_header ? tcp_header_size : 0));
    rx_flag = 0;
    if (fast_now())
        return tcp_checked(reception, whole); // the event loop runs on from try_exchange's wait
    process_pending_events();
    pause_ms(10, [this, reception, whole] { tcp_checked(reception, whole); });
}

void Link::tcp_checked(const QByteArray &reception, bool whole)
{
    if (!whole) {
        short_ = !reception.isEmpty() && lost_.isEmpty();
        if (lost_.isEmpty())
            note(ExchangeNote::Kind::Timeout, QStringLiteral("Timeout"));
        else
            show_mess(lost_);
        fail();
    } else if (!tcp_intake(reception)) {
        fail();
    }
    finish();
}

bool Link::send_tcp(const QByteArray &frame)
{
    if (!tcp().is_connected()) {
        report(QStringLiteral("Non connesso al server"), true);
        return false;
    }
    tcp().take_pending();
    if (!rx_.isEmpty())
        announce_discarded(std::exchange(rx_, QByteArray()), QStringLiteral("came between two exchanges"));
    rx_flag = 0;
    tcp().send(frame);
    announce_request(frame);
    return true;
}

bool Link::tcp_reply_complete(const QByteArray &so_far) const
{
    // A flood: whatever it holds, it is not a reply.
    if (so_far.size() >= max_reception)
        return true;
    return framer(link_framing(x_.mode, x_.tcp_header)).complete(so_far);
}

void Link::drop_late_replies()
{
    if (!x_.tcp_header)
        return;
    for (;;) {
        const auto h = tcp_header(rx_);
        if (!h || rx_.size() < tcp_header_size + h->length)
            return;
        const Decoded d = framer(Framing::Tcp).decode(rx_.left(tcp_header_size + h->length), x_.transaction);
        if (d.failure != Decoded::Failure::Foreign)
            return;
        announce_discarded(rx_.left(tcp_header_size + h->length), QStringLiteral("late reply: %1").arg(d.detail));
        rx_.remove(0, tcp_header_size + h->length);
    }
}

} // namespace relvo
