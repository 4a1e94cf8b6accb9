// SPDX-License-Identifier: GPL-3.0-or-later
// An exchange on the serial line: RTU and ASCII requests, and the waits
// that collect their replies.

#include "link/link.h"

#include "framing/codec.h"
#include "framing/framing.h"
#include "link/internal.h"

#include <algorithm>

namespace relvo {

using namespace link_internal;

namespace {

RuntimeError index_error(int i)
{
    return RuntimeError("Subscript out of range (buffer index " + std::to_string(i) + ")");
}

} // namespace

// ---- RTU -----------------------------------------------------------------------------

void Link::exchange_rtu(int count)
{
    if (count > buffer_size - 2)
        throw RuntimeError("Subscript out of range: a request of " + std::to_string(count)
                           + " bytes and its CRC do not fit the buffer");
    if (count < 0)
        throw index_error(count);
    x_.framed = framer(Framing::Rtu).encode(x_.request);
    step(ExchangeStep::Framed);
    send_after_silences(fast_now(), [this] { receive_rtu(); });
}

void Link::send_after_silences(bool frame_gap, Then receive)
{
    keep_guard([this, frame_gap, receive = std::move(receive)] {
        const Then send = [this, receive] {
            send_serial(x_.framed.wire);
            step(ExchangeStep::Sent);
            if (!x_.wait_reply)
                return finish();
            receive();
        };
        if (frame_gap)
            keep_frame_gap(send);
        else
            send();
    });
}

void Link::send_serial(const QByteArray &frame)
{
    // Bytes and notifications left over from before this request belong to
    // no reply of ours: drop them so they cannot end the wait early.
    if (serial().is_open()) {
        const QByteArray left = serial().read_all();
        if (!left.isEmpty())
            announce_discarded(left, QStringLiteral("left on the line before the request"));
    }
    rx_flag = 0;
    serial().write(frame);
    announce_request(frame);
    // Whatever comes before the request has left the port is no reply to it.
    leaves_us_ = x_.sent_us + serial().unsent_us();
}

void Link::receive_rtu()
{
    const int timeout_ms = serial_timeout_ms();
    rx_.clear();
    if (fast_now()) {
        // The reply ends as soon as it is whole. While what came can still
        // be the start of the reply the request asks for, a pause does not
        // end it (an adapter hands a reply over in pieces, 16 ms apart
        // behind an FTDI chip's default latency); else the silence of 3.5
        // characters does. A reply whose CRC fails at its length is waited
        // out, and then checked as it came.
        wait_reception(
            timeout_ms, rtu_gap_ms(serial().baud_rate()),
            [this] {
                if (serial().is_open())
                    rx_ += serial().read_all();
                if (framer(Framing::Rtu).complete(rx_))
                    return Reception::Whole;
                return rtu_reply_may_go_on(x_.request, rx_) ? Reception::Partial : Reception::Other;
            },
            [this] { rtu_received(); });
    } else {
        // The reply ends after rtu_quiet_ms without a further notification.
        wait_reception(timeout_ms, rtu_quiet_ms, {}, [this] { rtu_received(); });
    }
}

void Link::rtu_received()
{
    if (serial().is_open())
        rx_ += serial().read_all();
    x_.received = rx_;
    const QByteArray received = std::exchange(rx_, QByteArray());
    if (received.isEmpty() || !lost_.isEmpty()) {
        fail();
        if (lost_.isEmpty())
            note(ExchangeNote::Kind::Timeout, QStringLiteral("Timeout"));
        else
            show_mess(lost_);
    } else if (cut_ && !rtu_check(received)) {
        // Still coming, or not all of it there, at the deadline: the rest
        // must not become the next request's reply. With fast replies it is
        // a timeout; the default mode checks what came, as it always has
        // (its checksum boxes), and the guard waits the rest out.
        rest_may_come_ = true;
        if (fast_now()) {
            short_ = true;
            fail();
            note(ExchangeNote::Kind::Timeout, QStringLiteral("Timeout"));
        } else if (!rtu_intake(received)) {
            fail();
        }
    } else if (!rtu_intake(received)) {
        fail();
    }
    finish();
}

// ---- ASCII ---------------------------------------------------------------------------

void Link::exchange_ascii(int count)
{
    if (count > buffer_size - 3)
        throw RuntimeError("Subscript out of range: a request of " + std::to_string(count)
                           + " bytes, its LRC, CR and LF do not fit the buffer");
    if (count < 0)
        throw index_error(count);
    QByteArray adu = x_.request;
    // The modules take the byte count of a long request (function 16) as
    // the number of hex characters that follow: it goes out doubled.
    if (count >= 7 && static_cast<uint8_t>(adu[1]) != 15) {
        const int doubled = static_cast<uint8_t>(adu[6]) * 2;
        if (doubled > 255)
            throw RuntimeError("Overflow: byte count " + std::to_string(static_cast<uint8_t>(adu[6]))
                               + " doubled does not fit a byte");
        adu[6] = static_cast<char>(doubled);
    }
    x_.framed = framer(Framing::Ascii).encode(adu);
    step(ExchangeStep::Framed);
    send_after_silences(options_.fast, [this] { receive_ascii(); });
}

void Link::receive_ascii()
{
    rx_.clear();
    // The reply ends at its CR LF; the wait holds back user input like the
    // others, and does not end at a pause in the middle of a line.
    wait_reception(
        serial_timeout_ms(), 0,
        [this] {
            if (serial().is_open())
                rx_ += serial().read_all();
            const bool whole = framer(Framing::Ascii).complete(rx_) || rx_.size() > max_reception;
            return whole ? Reception::Whole : Reception::Partial;
        },
        [this] { ascii_received(); });
}

void Link::ascii_received()
{
    if (serial().is_open())
        rx_ += serial().read_all();
    QByteArray reply;
    const bool ok = ascii_intake(std::exchange(rx_, QByteArray()), &reply);
    process_pending_events();
    if (!ok || !reply_checks(reply))
        fail();
    finish();
}

} // namespace relvo
