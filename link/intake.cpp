// SPDX-License-Identifier: GPL-3.0-or-later
// What the link makes of a reception: its check bytes, slave, function and
// shape checked against the request, each failure with the messages the
// windows know; and how the exchange ended, told for the traffic and the
// exchange's value.

#include "link/link.h"

#include "framing/answer.h"
#include "framing/codec.h"
#include "framing/framing.h"
#include "link/internal.h"

#include <algorithm>

namespace relvo {

using namespace link_internal;

namespace {

uint8_t byte_at(const QByteArray &b, int i)
{
    return static_cast<uint8_t>(b[i]);
}

} // namespace

// ---- the checks -----------------------------------------------------------------

bool Link::crc_checks(const QByteArray &frame, const Decoded &decoded)
{
    const auto lo = byte_at(decoded.check, 0);
    const auto hi = byte_at(decoded.check, 1);
    x_.reply_check = decoded.check;
    step(ExchangeStep::Checked);
    const int n = static_cast<int>(frame.size()) - 2;
    if (n < 0)
        return false; // a reply shorter than its check bytes
    if (byte_at(frame, n) != lo) {
        report(QStringLiteral("Errore Checksum 1"));
        return false;
    }
    if (byte_at(frame, n + 1) != hi) {
        report(QStringLiteral("Errore Checksum 2"));
        return false;
    }
    return true;
}

bool Link::reply_checks(const QByteArray &adu)
{
    const QByteArray &asked = x_.request;
    // A reply without a slave address and function code (a TCP header of
    // length 0, an RTU frame of its CRC alone) is always the same wrong
    // answer, whatever came before it.
    if (adu.size() < 2) {
        show_mess(QStringLiteral("a reply of %1 bytes").arg(adu.size()));
        report(QStringLiteral("Risposta Errata (funzione)"));
        return false;
    }
    if (asked.isEmpty() || adu[0] != asked[0]) {
        report(QStringLiteral("Risposta Errata (indirizzo)"));
        return false;
    }
    if (asked.size() < 2 || adu[1] != asked[1]) {
        // An exception reply: the box as for any other function, the
        // message field says which exception.
        if (adu.size() >= 3 && asked.size() >= 2 && byte_at(adu, 1) == (byte_at(asked, 1) | 0x80))
            show_mess(exception_text(byte_at(adu, 2)));
        report(QStringLiteral("Risposta Errata (funzione)"));
        return false;
    }
    const QString why = reply_shape_error(asked, adu);
    if (why.isEmpty())
        return true;
    show_mess(why);
    report(QStringLiteral("Risposta Errata (funzione)"));
    return false;
}

// ---- each link kind -------------------------------------------------------------

bool Link::rtu_intake(const QByteArray &frame)
{
    store_reply(frame);
    step(ExchangeStep::Received);
    const Decoded d = framer(Framing::Rtu).decode(frame);
    if (!crc_checks(frame, d)) {
        report(QStringLiteral("CheckSum Rx Errato"));
        return false;
    }
    x_.reply = d.adu;
    return reply_checks(frame.chopped(2));
}

bool Link::ascii_intake(const QByteArray &s, QByteArray *adu)
{
    x_.received = s;
    if (s.isEmpty()) {
        note(ExchangeNote::Kind::Timeout, QStringLiteral("Timeout"));
        step(ExchangeStep::Received);
        return false;
    }
    // The reply as a reply buffer takes it, pair by pair: a character that
    // is no hex digit, or a pair beyond the buffer, ends it there.
    const Decoded d = framer(Framing::Ascii).decode(s);
    if (d.ok())
        x_.reply = d.adu;
    const AsciiReading r = read_ascii(s, true);
    x_.stored_count = r.count;
    x_.stored = r.pairs.left(buffer_size);
    if (r.bad_pair >= 0 && r.bad_pair <= buffer_size)
        throw RuntimeError("Invalid hexadecimal digit \"" + visible_char(r.bad_char).toStdString() + "\"");
    if (r.pairs.size() > buffer_size)
        throw RuntimeError("Subscript out of range (buffer index " + std::to_string(buffer_size) + ")");
    x_.reply_check = QByteArray(1, static_cast<char>(r.lrc));
    step(ExchangeStep::Checked);
    bool ok = true;
    if (!r.cr) {
        report(QStringLiteral("Risposta Errata (CR)"));
        ok = false;
    }
    if (!r.lf) {
        report(QStringLiteral("Risposta Errata (LF)"));
        ok = false;
    }
    if (!r.lrc_ok) {
        report(QStringLiteral("Risposta Errata (lrc)"));
        ok = false;
    }
    step(ExchangeStep::Received);
    *adu = r.pairs.left(std::max(r.count - 1, 0));
    return ok;
}

bool Link::tcp_intake(const QByteArray &reception)
{
    const bool header = x_.tcp_header;
    const QByteArray stored = reception.mid(header ? tcp_header_size : 0);
    step(ExchangeStep::Received);
    const Decoded d = framer(link_framing(x_.mode, header)).decode(reception, x_.transaction);
    // Without the header the reply is an RTU frame: its CRC is checked.
    if (!header && !crc_checks(stored, d)) {
        report(QStringLiteral("CheckSum Rx Errato"));
        return false;
    }
    if (d.failure == Decoded::Failure::Excess || d.failure == Decoded::Failure::Foreign) {
        show_mess(d.detail);
        report(QStringLiteral("Risposta Errata (funzione)"));
        return false;
    }
    if (d.ok())
        x_.reply = d.adu;
    return reply_checks(header ? stored : stored.chopped(2));
}

bool Link::take_reception(const QByteArray &request, const QByteArray &received)
{
    x_ = Exchange{};
    x_.mode = com_mode;
    x_.tcp_header = com_mode == mode_tcp && view_->trasmetti_testata() == 1;
    x_.request = request;
    lost_.clear();
    cut_ = false;
    short_ = false;
    rest_may_come_ = false;
    switch (com_mode) {
    case mode_rtu:
        x_.received = received;
        return !received.isEmpty() && rtu_intake(received);
    case mode_ascii: {
        QByteArray adu;
        return ascii_intake(received, &adu) && reply_checks(adu);
    }
    case mode_tcp: {
        const QByteArray reception = received.left(max_reception);
        x_.received = reception;
        if (reception.isEmpty() || !tcp_reply_complete(reception))
            return false;
        store_reply(reception.mid(x_.tcp_header ? tcp_header_size : 0));
        return tcp_intake(reception);
    }
    default:
        return false;
    }
}

// ---- how it ended ---------------------------------------------------------------

ExchangeResult Link::classify(QString *detail) const
{
    using R = ExchangeResult;
    if (x_.sent.isEmpty()) {
        *detail = !trapped_.isEmpty() ? trapped_ : QStringLiteral("Non connesso al server");
        return R::LinkError;
    }
    if (!lost_.isEmpty()) {
        *detail = lost_;
        return R::LinkError;
    }
    if (x_.received.isEmpty())
        return R::Timeout;
    if (short_) {
        *detail = QStringLiteral("%1 bytes of a reply, not all of it").arg(x_.received.size());
        return R::Timeout;
    }
    const Decoded d = framer(x_.framing()).decode(x_.received, x_.transaction);
    switch (d.failure) {
    case Decoded::Failure::None:
        break;
    case Decoded::Failure::Incomplete:
        *detail = d.detail;
        return R::Timeout;
    case Decoded::Failure::Checksum:
        *detail = d.detail;
        return R::Checksum;
    case Decoded::Failure::Excess:
    case Decoded::Failure::Foreign:
        *detail = d.detail;
        return R::WrongAnswer;
    }
    const QByteArray &adu = d.adu;
    const QByteArray &asked = x_.request;
    if (adu.size() < 2 || asked.size() < 2) {
        *detail = QStringLiteral("a reply of %1 bytes").arg(adu.size());
        return R::WrongAnswer;
    }
    if (adu[0] != asked[0]) {
        *detail = QStringLiteral("the reply comes from slave %1").arg(byte_at(adu, 0));
        return R::WrongAnswer;
    }
    if (byte_at(adu, 1) == (byte_at(asked, 1) | 0x80)) {
        *detail = adu.size() >= 3 ? exception_text(byte_at(adu, 2)) : QString();
        return R::Exception;
    }
    if (adu[1] != asked[1]) {
        *detail = QStringLiteral("the reply is of function %1").arg(byte_at(adu, 1));
        return R::WrongAnswer;
    }
    if (!trapped_.isEmpty()) {
        *detail = trapped_;
        return R::LinkError;
    }
    *detail = reply_shape_error(asked, adu);
    return R::WrongAnswer;
}

} // namespace relvo
