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

// Halves go to the even neighbour.
int round_half_even(int twice)
{
    const int floor_half = twice >= 0 ? twice / 2 : -((-twice + 1) / 2);
    if (twice % 2 == 0)
        return floor_half;
    return floor_half % 2 == 0 ? floor_half : floor_half + 1;
}

uint8_t byte_at(const QByteArray &b, int i)
{
    return static_cast<uint8_t>(b[i]);
}

// The byte of two hex digits of an ASCII reply, in upper case as the modules
// send them; any other character is named in the error, a control character
// visibly.
uint8_t reply_byte(char hi, char lo)
{
    const auto digit = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        throw RuntimeError("Invalid hexadecimal digit \"" + visible_char(c).toStdString() + "\"");
    };
    const int h = digit(hi);
    return static_cast<uint8_t>(h * 16 + digit(lo));
}

} // namespace

// ---- codec routines -------------------------------------------------------------

void Link::calc_crc_tx(const CheckedBuffer<uint8_t> &bytes, int n)
{
    const Crc16 c = crc16(bytes.data(), std::clamp(n, 0, buffer_size));
    crc_lo = c.lo;
    crc_hi = c.hi;
}

void Link::calc_lrc(const CheckedBuffer<uint8_t> &bytes, int n)
{
    lrc = lrc8(to_bytes(bytes, n));
    view_->set_txt_lrc(QString::number(lrc));
}

// ---- the checks -----------------------------------------------------------------

bool Link::crc_checks(const QByteArray &frame, const Decoded &decoded)
{
    const auto lo = byte_at(decoded.check, 0);
    const auto hi = byte_at(decoded.check, 1);
    if (loud_) {
        crc_lo = lo;
        crc_hi = hi;
        view_->set_txt_crc1(QString::number(hi));
        view_->set_txt_crc2(QString::number(lo));
    }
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
    show_reply(hex_display(frame));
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
    bool ok = true;
    const int len = static_cast<int>(s.size());
    // The windows' form reads the reply into buff_rx: its pairs of hex
    // digits (upper case) up to the LRC, n_rx of them.
    CheckedBuffer<int16_t> unused;
    CheckedBuffer<int16_t> &rx = loud_ ? buff_rx : unused;
    int n = 0;
    if (s.isEmpty()) {
        if (quiet_timeout || !loud_)
            show_mess(QStringLiteral("Timeout"));
        else
            report(QStringLiteral("TimeOut"));
        ok = false;
    } else {
        const Decoded d = framer(Framing::Ascii).decode(s);
        if (d.ok())
            x_.reply = d.adu;
        n = round_half_even(len - 3);
        if (loud_)
            n_rx = static_cast<int16_t>(n);
        for (int i = 2; i <= len - 2; i += 2)
            rx[i / 2 - 1] = reply_byte(s[i - 1], s[i]);
        const uint8_t computed = lrc8(to_bytes(rx, n - 1));
        if (loud_) {
            lrc = computed;
            view_->set_txt_lrc(QString::number(lrc));
        }
        if (len < 2 || s[len - 2] != '\r') {
            report(QStringLiteral("Risposta Errata (CR)"));
            ok = false;
        }
        if (s[len - 1] != '\n') {
            report(QStringLiteral("Risposta Errata (LF)"));
            ok = false;
        }
        if (n < 1 || rx[n - 1] != computed) {
            report(QStringLiteral("Risposta Errata (lrc)"));
            ok = false;
        }
    }
    QString shown = QString::fromLatin1(s.left(1)) + u' ';
    for (int p = 0; p < n; ++p)
        shown += QString::fromLatin1(s.mid(1 + 2 * p, 2)) + u' ';
    show_reply(shown);
    *adu = to_bytes(rx, n - 1);
    return ok;
}

bool Link::tcp_intake(const QByteArray &reception)
{
    const bool header = x_.tcp_header;
    const QByteArray stored = reception.mid(header ? tcp_header_size : 0);
    show_reply(hex_display(stored));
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

bool Link::take_reception(const QByteArray &request, const QByteArray &received, bool values_only)
{
    struct Form {
        bool &loud;
        const bool was;
        ~Form() { loud = was; }
    } form{loud_, std::exchange(loud_, !values_only)};
    x_ = Exchange{};
    x_.mode = com_mode;
    x_.tcp_header = com_mode == mode_tcp && view_->trasmetti_testata() == 1;
    x_.request = request;
    lost_.clear();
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
