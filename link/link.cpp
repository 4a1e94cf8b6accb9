// SPDX-License-Identifier: GPL-3.0-or-later
// Running one exchange: the two forms (the windows' one and failures as
// values), the failure trap, and what the communication window shows of it.

#include "link/link.h"

#include "link/internal.h"
#include "util/convert.h"

#include <QDebug>
#include <algorithm>

namespace relvo {

using namespace link_internal;

namespace {

LinkView &null_view()
{
    static LinkView v;
    return v;
}

// Stands in for the serial port while none is attached: the link is closed.
class ClosedSerial final : public SerialIo {
public:
    bool is_open() const override { return false; }
    void write(const QByteArray &) override { throw RuntimeError("The serial port is not open"); }
    QByteArray read_all() override { return {}; }
};

class ClosedTcp final : public TcpIo {
public:
    bool is_connected() const override { return false; }
    void send(const QByteArray &) override {}
};

} // namespace

Framing link_framing(int16_t mode, bool tcp_header)
{
    switch (mode) {
    case Link::mode_ascii: return Framing::Ascii;
    case Link::mode_tcp: return tcp_header ? Framing::Tcp : Framing::RtuOverTcp;
    default: return Framing::Rtu;
    }
}

Link::Link() : view_(&null_view()) {}
Link::~Link() = default;

Link &link()
{
    static Link instance;
    return instance;
}

void Link::attach(SerialIo *serial, TcpIo *tcp, LinkView *view, LinkControl *control)
{
    serial_ = serial;
    tcp_ = tcp;
    view_ = view ? view : &null_view();
    control_ = control;
}

SerialIo &Link::serial()
{
    static ClosedSerial closed;
    return serial_ ? *serial_ : closed;
}

TcpIo &Link::tcp()
{
    static ClosedTcp closed;
    return tcp_ ? *tcp_ : closed;
}

double Link::tcp_timeout_seconds() const
{
    return std::clamp(val(view_->txt_timeout()), 0.0, static_cast<double>(max_tcp_timeout_s));
}

int Link::serial_timeout_ms() const
{
    return options_.timeout_ms > 0 ? options_.timeout_ms : std::max<int>(timeout_com, 0) * 1000;
}

Framing Link::framing() const
{
    return link_framing(com_mode, view_->trasmetti_testata() == 1);
}

// ---- the two forms -------------------------------------------------------------

Outcome Link::exchange(const Request &request)
{
    if (busy_) {
        qWarning("exchange: refused, another transaction is waiting for its reply");
        return Outcome::Refused;
    }
    try {
        if (request.adu.size() > buffer_size)
            throw RuntimeError("Subscript out of range: a request of " + std::to_string(request.adu.size())
                               + " bytes does not fit the buffer");
        for (int i = 0; i < request.adu.size(); ++i)
            buff_tx[i] = static_cast<uint8_t>(request.adu[i]);
        n_tx = static_cast<int16_t>(request.adu.size());
    } catch (const std::exception &e) {
        trap(e);
        return Outcome::Failed;
    }
    wait_reply = request.wait_reply;
    const Outcome outcome = do_transaction();
    wait_reply = true;
    return outcome;
}

Outcome Link::do_transaction()
{
    if (busy_) {
        qWarning("do_transaction: refused, another transaction is waiting for its reply");
        return Outcome::Refused;
    }
    begin(to_bytes(buff_tx, std::clamp<int>(n_tx, 0, buffer_size)), wait_reply);
    run(n_tx);
    return com_error == 0 ? Outcome::Ok : Outcome::Failed;
}

Exchange Link::try_exchange(const Request &request, const ExchangeOptions &options)
{
    if (busy_) {
        Exchange refused;
        refused.mode = com_mode;
        refused.request = request.adu;
        refused.wait_reply = request.wait_reply;
        refused.result = ExchangeResult::Refused;
        refused.text = QStringLiteral("another exchange is waiting for its reply");
        return refused;
    }
    loud_ = false;
    options_ = options;
    begin(request.adu, request.wait_reply);
    run(static_cast<int>(request.adu.size()));
    options_ = {};
    loud_ = true;
    return last_;
}

// ---- one exchange ----------------------------------------------------------------

void Link::begin(QByteArray request, bool wait)
{
    busy_ = true;
    x_ = Exchange{};
    x_.mode = com_mode;
    x_.tcp_header = com_mode == mode_tcp && view_->trasmetti_testata() == 1;
    x_.request = std::move(request);
    x_.wait_reply = wait;
    failed_ = false;
    trapped_.clear();
    lost_.clear();
    leaves_us_ = 0;
}

void Link::run(int count)
{
    try {
        if (loud_)
            com_error = 0;
        view_->set_led_com(true);
        show_mess(QString());
        if (!loud_ && count > buffer_size)
            throw RuntimeError("Subscript out of range: a request of " + std::to_string(count)
                               + " bytes does not fit the buffer");
        switch (com_mode) {
        case mode_rtu:
            exchange_rtu(count);
            break;
        case mode_ascii:
            exchange_ascii(count);
            break;
        case mode_tcp:
            exchange_tcp(count);
            break;
        default:
            break;
        }
    } catch (const std::exception &e) {
        // The failure trap: any run-time error of the exchange ends up here.
        trap(e);
    }
    finish();
}

void Link::finish()
{
    carry_out_emptying();
    const int64_t now = traffic_clock_us();
    const bool sent = !x_.sent.isEmpty();
    if (!sent || (x_.wait_reply && failed_))
        x_.result = classify(&x_.detail);
    else
        x_.result = x_.wait_reply ? ExchangeResult::Ok : ExchangeResult::Sent;
    // A reply is stamped with its last byte, a give-up with its moment.
    const bool arrived = !x_.received.isEmpty() && x_.last_rx_us >= x_.sent_us;
    x_.end_us = !sent ? now : x_.result == ExchangeResult::Sent ? x_.sent_us : arrived ? x_.last_rx_us : now;
    // A line without transaction identifiers may still bring the reply.
    if (x_.result == ExchangeResult::Timeout && x_.framing() != Framing::Tcp && !x_.request.isEmpty()) {
        guard_.armed = true;
        guard_.slave = static_cast<uint8_t>(x_.request[0]);
        guard_.ms = com_mode == mode_tcp ? static_cast<int>(tcp_timeout_seconds() * 1000.0) : serial_timeout_ms();
        guard_.since = wait_ended_;
    }
    announce_end();
    view_->set_led_com(false);
    busy_ = false;
    last_ = x_;
}

void Link::fail()
{
    failed_ = true;
    if (loud_) {
        com_error = 1;
        stop_flag = 1;
    }
}

void Link::trap(const std::exception &e)
{
    rx_.clear();
    trapped_ = QString::fromStdString(e.what());
    report(trapped_, MsgButtons::Ok, MsgIcon::Critical, trap_title);
    fail();
}

bool Link::report(const QString &text, MsgButtons buttons, MsgIcon icon, const QString &title)
{
    x_.text = text;
    if (!loud_)
        return true;
    carry_out_emptying();
    return msgbox(text, buttons, icon, title);
}

void Link::show_mess(const QString &text)
{
    x_.text = text;
    if (loud_)
        view_->set_txt_mess(text);
}

void Link::store_reply(const QByteArray &reply)
{
    // The reply must fit the windows' buffer in either form: a reply that
    // does not is the same failure for every caller.
    CheckedBuffer<int16_t> unused;
    str_to_buff(reply, loud_ ? buff_rx : unused);
    if (loud_)
        n_rx = static_cast<int16_t>(reply.size());
}

// ---- what the communication window shows ------------------------------------------

void Link::empty_frames_shown()
{
    if (!loud_)
        return;
    empty_tx_ = true;
    empty_rx_ = true;
}

void Link::show_request(const QString &text)
{
    if (!loud_)
        return;
    empty_tx_ = false;
    view_->set_txt_buff_tx(text);
}

void Link::show_reply(const QString &text)
{
    if (!loud_)
        return;
    empty_rx_ = false;
    view_->set_txt_buff_rx(text);
}

void Link::carry_out_emptying()
{
    if (std::exchange(empty_tx_, false))
        view_->set_txt_buff_tx(QString());
    if (std::exchange(empty_rx_, false))
        view_->set_txt_buff_rx(QString());
}

} // namespace relvo
