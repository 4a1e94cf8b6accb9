// SPDX-License-Identifier: GPL-3.0-or-later
// Running one exchange: its value from start to end, the failure trap, and
// what it says for the windows to show.

#include "link/link.h"

#include "link/internal.h"
#include "util/convert.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <algorithm>

namespace relvo {

using namespace link_internal;

namespace {

// Gives view_ something to point at while no window is attached, so the rest of the link calls it
// without a null check.
LinkView &null_view()
{
    static LinkView v;
    return v;
}

// Stands in for the serial port while none is attached: the link is closed.
class ClosedSerial final : public SerialIo {
public:
    bool is_open() const override { return false; }
    // A transaction on a detached port reaches this throw when it sends, and run() turns it into
    // an ordinary failed exchange.
    void write(const QByteArray &) override { throw RuntimeError("The serial port is not open"); }
    QByteArray read_all() override { return {}; }
};

class ClosedTcp final : public TcpIo {
public:
    bool is_connected() const override { return false; }
    // The bytes are dropped without an error: only is_connected() tells a caller that the socket
    // is closed.
    void send(const QByteArray &) override {}
};

} // namespace

// tcp_header counts only in TCP mode; a mode that is neither ASCII nor TCP is framed as RTU.
Framing link_framing(int16_t mode, bool tcp_header)
{
    switch (mode) {
    case Link::mode_ascii: return Framing::Ascii;
    case Link::mode_tcp: return tcp_header ? Framing::Tcp : Framing::RtuOverTcp;
    default: return Framing::Rtu;
    }
}

Link::Link() : view_(&null_view())
{
    set_up_waits();
}

Link::~Link() = default;

Link &link()
{
    static Link instance;
    return instance;
}

void Link::attach(SerialIo *serial, TcpIo *tcp, LinkView *view, LinkControl *control)
{
    // The link keeps plain pointers and owns none of them: whoever attached these objects must
    // detach them before they are destroyed.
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
    // The box is read anew at each call; 90 gives 60 seconds and -5 gives 0.
    return std::clamp(val(view_->txt_timeout()), 0.0, static_cast<double>(max_tcp_timeout_s));
}

int Link::serial_timeout_ms() const
{
    // A timeout set for this one exchange wins. Otherwise timeout_com counts in seconds, so 2
    // gives 2000 ms, and a negative value gives no wait.
    return options_.timeout_ms > 0 ? options_.timeout_ms : std::max<int>(timeout_com, 0) * 1000;
}

Framing Link::framing() const
{
    return link_framing(com_mode, view_->trasmetti_testata() == 1);
}

// ---- the exchange ---------------------------------------------------------------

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
    // The wait runs the event loop one pass at a time (user input held
    // back) until the exchange is over. While this wait is the innermost
    // that waits for an exchange and is in a pass, a wait that ends leaves
    // what follows it to run here, after the pass: no event is posted for
    // it, and nothing wakes the loop to end it. Under another link's wait,
    // what follows is posted and runs from that wait's pass (end_wait).
    WaitPass pass;
    struct Waiting {
        WaitPass *&mine;
        WaitPass *const outer_mine;
        const void *const outer_innermost;
        Waiting(WaitPass *&m, WaitPass *p)
            : mine(m), outer_mine(std::exchange(m, p)), outer_innermost(std::exchange(innermost_wait(), p))
        {
        }
        ~Waiting()
        {
            mine = outer_mine;
            innermost_wait() = outer_innermost;
        }
    } waiting{wait_pass_, &pass};
    start(request, options);
    while (busy_) {
        if (!next_) {
            pass.in_pass = true;
            QCoreApplication::processEvents(wait_flags | QEventLoop::WaitForMoreEvents);
            pass.in_pass = false;
        }
        if (next_)
            proceed(std::exchange(next_, nullptr));
    }
    return last_;
}

bool Link::start(const Request &request, const ExchangeOptions &options)
{
    if (busy_)
        return false;
    options_ = options;
    begin(request.adu, request.wait_reply);
    run(options.length.value_or(static_cast<int>(request.adu.size())));
    return true;
}

void Link::proceed(const Then &then)
{
    try {
        then();
    } catch (const std::exception &e) {
        // The failure trap: any run-time error of the exchange ends up here.
        trap(e);
        finish();
    }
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
    trapped_.clear();
    lost_.clear();
    leaves_us_ = 0;
    cut_ = false;
    short_ = false;
    rest_may_come_ = false;
}

void Link::run(int count)
{
    proceed([this, count] {
        step(ExchangeStep::Started);
        if (!options_.length && count > buffer_size)
            throw RuntimeError("Subscript out of range: a request of " + std::to_string(count)
                               + " bytes does not fit the buffer");
        switch (com_mode) {
        case mode_rtu:
            return exchange_rtu(count);
        case mode_ascii:
            return exchange_ascii(count);
        case mode_tcp:
            return exchange_tcp(count);
        default:
            return finish();
        }
    });
}

void Link::finish()
{
    const int64_t now = traffic_clock_us();
    const bool sent = !x_.sent.isEmpty();
    if (!sent || (x_.wait_reply && x_.failed))
        x_.result = classify(&x_.detail);
    else
        x_.result = x_.wait_reply ? ExchangeResult::Ok : ExchangeResult::Sent;
    // A reply is stamped with its last byte, a give-up with its moment.
    const bool arrived = !x_.received.isEmpty() && x_.last_rx_us >= x_.sent_us;
    x_.end_us = !sent ? now : x_.result == ExchangeResult::Sent ? x_.sent_us : arrived ? x_.last_rx_us : now;
    // A line without transaction identifiers may still bring the reply.
    if ((x_.result == ExchangeResult::Timeout || rest_may_come_) && x_.framing() != Framing::Tcp && !x_.request.isEmpty()) {
        guard_.armed = true;
        guard_.slave = static_cast<uint8_t>(x_.request[0]);
        guard_.ms = com_mode == mode_tcp ? static_cast<int>(tcp_timeout_seconds() * 1000.0) : serial_timeout_ms();
        guard_.since = wait_ended_;
    }
    announce_end();
    step(ExchangeStep::Ended);
    options_ = {};
    busy_ = false;
    last_ = std::move(x_);
    emit finished(last_);
}

void Link::trap(const std::exception &e)
{
    rx_.clear();
    trapped_ = QString::fromStdString(e.what());
    note(ExchangeNote::Kind::Box, trapped_, true, true);
    fail();
}

void Link::note(ExchangeNote::Kind kind, const QString &text, bool critical, bool trapped)
{
    x_.text = text;
    x_.notes.push_back(ExchangeNote{kind, text, critical, trapped});
    step(ExchangeStep::Noted);
}

void Link::store_reply(const QByteArray &reply)
{
    CheckedBuffer<int16_t> unused;
    str_to_buff(reply, unused);
    x_.stored = reply;
    x_.stored_count = static_cast<int16_t>(reply.size());
}

} // namespace relvo
