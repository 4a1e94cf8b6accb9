#include "link/link.h"

#include "framing/codec.h"
#include "framing/framing.h"
#include "link/message.h"
#include "util/convert.h"
#include "util/pause.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <sys/timerfd.h>
#include <unistd.h>

namespace relvo {

namespace {

// Waits run the event loop for timers, port and socket notifications and
// painting; user input stays queued until the transaction is over, so a click
// can neither start a second exchange inside this one nor get lost.
constexpr auto wait_flags = QEventLoop::ExcludeUserInputEvents;

// End of an RTU reply: this long without a further receive notification.
constexpr int rtu_quiet_ms = 50;

// A streaming peer cannot make a reception grow without bound.
constexpr qsizetype max_reception = 4096;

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

void process_pending_events()
{
    QCoreApplication::processEvents(wait_flags);
}

// Waits us microseconds as pause() does, woken by a timerfd: a QTimer counts
// whole milliseconds and the event dispatcher rounds its wake-up up to the
// next one, which would add as much as the silence itself (1.75 ms) to it.
void pause_us(qint64 us)
{
    const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0) {
        pause(static_cast<double>(us) / 1e6, wait_flags);
        return;
    }
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(us / 1'000'000);
    when.it_value.tv_nsec = static_cast<long>(us % 1'000'000) * 1000 + 1; // never 0, which disarms
    QEventLoop loop;
    QSocketNotifier expired(fd, QSocketNotifier::Read);
    QObject::connect(&expired, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    if (timerfd_settime(fd, 0, &when, nullptr) == 0)
        loop.exec(wait_flags);
    ::close(fd);
}

template <class T>
uint8_t lrc_of(const CheckedBuffer<T> &bytes, int n)
{
    unsigned sum = 0;
    for (int i = 0; i < n; ++i)
        sum += static_cast<uint8_t>(bytes[i]);
    return static_cast<uint8_t>(-sum);
}

// The Modbus exception code and what it means.
QString exception_text(int code)
{
    return QStringLiteral("Exception %1: %2").arg(QString::number(code, 16).rightJustified(2, u'0').toUpper(),
                                                 exception_name(code));
}

} // namespace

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

namespace {

// Halves go to the even neighbour.
int round_half_even(int twice)
{
    const int floor_half = twice >= 0 ? twice / 2 : -((-twice + 1) / 2);
    if (twice % 2 == 0)
        return floor_half;
    return floor_half % 2 == 0 ? floor_half : floor_half + 1;
}

} // namespace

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

// ---- codec -------------------------------------------------------------------

void Link::calc_crc_tx(const CheckedBuffer<uint8_t> &bytes, int n)
{
    const Crc16 c = crc16(bytes.data(), std::clamp(n, 0, buffer_size));
    crc_lo = c.lo;
    crc_hi = c.hi;
}

void Link::calc_crc_rx(const CheckedBuffer<int16_t> &bytes, int n)
{
    const QByteArray b = to_bytes(bytes, n);
    const Crc16 c = crc16(b);
    crc_lo = c.lo;
    crc_hi = c.hi;
    view_->set_txt_crc1(QString::number(crc_hi));
    view_->set_txt_crc2(QString::number(crc_lo));
}

bool Link::check_crc_rx(const CheckedBuffer<int16_t> &bytes, int n)
{
    try {
        calc_crc_rx(bytes, n);
        if (bytes[n] != crc_lo) {
            report(QStringLiteral("Errore Checksum 1"));
            return false;
        }
        if (bytes[n + 1] != crc_hi) {
            report(QStringLiteral("Errore Checksum 2"));
            return false;
        }
        return true;
    } catch (const RuntimeError &) {
        return false; // a reply shorter than its check bytes
    }
}

void Link::calc_lrc(const CheckedBuffer<uint8_t> &bytes, int n)
{
    lrc = lrc_of(bytes, n);
    view_->set_txt_lrc(QString::number(lrc));
}

void Link::calc_lrc(const CheckedBuffer<int16_t> &bytes, int n)
{
    lrc = lrc_of(bytes, n);
    view_->set_txt_lrc(QString::number(lrc));
}

bool Link::identity_check()
{
    if (buff_rx[0] != buff_tx[0]) {
        report(QStringLiteral("Risposta Errata (indirizzo)"));
        return false;
    }
    if (buff_rx[1] != buff_tx[1]) {
        // An exception reply: the box as for any other function, the
        // message field says which exception.
        if (buff_rx[1] == (buff_tx[1] | 0x80) && n_rx >= 3)
            view_->set_txt_mess(exception_text(buff_rx[2]));
        report(QStringLiteral("Risposta Errata (funzione)"));
        return false;
    }
    return true;
}

QString Link::reply_shape_error(int check_bytes) const
{
    const int len = n_rx - check_bytes; // slave address and PDU
    const int fc = buff_tx[1];
    switch (fc) {
    case 1: case 2: case 3: case 4: {
        const int quantity = buff_tx[4] * 256 + buff_tx[5];
        const int asked = fc <= 2 ? (quantity + 7) / 8 : 2 * quantity;
        if (len < 3)
            return QStringLiteral("a reply of %1 bytes has no byte count").arg(len);
        const int count = buff_rx[2];
        if (count != asked)
            return QStringLiteral("byte count %1 where %2 were asked for").arg(count).arg(asked);
        if (len != 3 + count)
            return QStringLiteral("%1 data bytes where the byte count says %2").arg(len - 3).arg(count);
        return {};
    }
    case 5: case 6: case 15: case 16:
        if (len != 6)
            return QStringLiteral("a reply of %1 bytes where 6 were expected").arg(len);
        for (int i = 2; i < 6; ++i)
            if (buff_rx[i] != buff_tx[i])
                return QStringLiteral("the reply does not repeat the request's address and %1")
                    .arg(fc <= 6 ? QStringLiteral("value") : QStringLiteral("quantity"));
        return {};
    default:
        return {}; // a function the link does not know: as it came
    }
}

bool Link::reply_checks(int check_bytes)
{
    if (!identity_check())
        return false;
    const QString why = reply_shape_error(check_bytes);
    if (why.isEmpty())
        return true;
    view_->set_txt_mess(why);
    report(QStringLiteral("Risposta Errata (funzione)"));
    return false;
}


void Link::empty_frames_shown()
{
    empty_tx_ = true;
    empty_rx_ = true;
}

void Link::show_request(const QString &text)
{
    empty_tx_ = false;
    view_->set_txt_buff_tx(text);
}

void Link::show_reply(const QString &text)
{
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

bool Link::report(const QString &text, MsgButtons buttons, MsgIcon icon, const QString &title)
{
    carry_out_emptying();
    return msgbox(text, buttons, icon, title);
}

void Link::fail()
{
    com_error = 1;
    stop_flag = 1;
}

void Link::trap(const std::exception &e)
{
    str_rx.clear();
    if (traced_)
        trapped_ = QString::fromStdString(e.what());
    report(QString::fromStdString(e.what()), MsgButtons::Ok, MsgIcon::Critical, trap_title);
    stop_flag = 1;
    com_error = 1;
}

// ---- the exchange --------------------------------------------------------------

void Link::append_crc()
{
    if (n_tx > buffer_size - 2)
        throw RuntimeError("Subscript out of range: a request of " + std::to_string(n_tx)
                           + " bytes and its CRC do not fit the buffer");
    calc_crc_tx(buff_tx, n_tx);
    buff_tx[n_tx] = static_cast<uint8_t>(crc_lo);
    buff_tx[n_tx + 1] = static_cast<uint8_t>(crc_hi);
    n_tx += 2;
}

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
    busy_ = true;
    traced_ = !observers_.empty();
    if (traced_) {
        sent_ = false;
        traced_request_ = to_bytes(buff_tx, std::clamp<int>(n_tx, 0, buffer_size));
        traced_reply_.clear();
        trapped_.clear();
        last_rx_us_ = 0;
    }
    try {
        com_error = 0;
        lost_.clear();
        view_->set_led_com(true);
        view_->set_txt_mess(QString());
        switch (com_mode) {
        case mode_rtu:
            empty_frames_shown();
            append_crc();
            send_serial(buff_tx, n_tx);
            show_request(hex_display(to_bytes(buff_tx, n_tx)));
            if (!wait_reply)
                break;
            if (!receive_serial(0)) {
                com_error = 1;
                view_->set_txt_mess(lost_.isEmpty() ? QStringLiteral("Timeout") : lost_);
                stop_flag = 1;
                break;
            }
            if (!rtu_reply_checks())
                fail();
            break;
        case mode_ascii:
            empty_frames_shown();
            send_ascii(buff_tx, n_tx);
            if (!wait_reply)
                break;
            if (!receive_ascii() || !reply_checks(1))
                fail();
            break;
        case mode_tcp: {
            empty_frames_shown();
            const bool header = view_->trasmetti_testata() == 1;
            if (!header)
                append_crc();
            const bool sent = send_tcp(buff_tx, n_tx);
            show_request(hex_display(to_bytes(buff_tx, n_tx)));
            if (!wait_reply)
                break;
            if (!sent) {
                // Nothing went out: there is no reply to wait for.
                view_->set_txt_mess(QStringLiteral("Non connesso al server"));
                fail();
            } else if (!receive_tcp(header ? 6 : 0)) {
                view_->set_txt_mess(lost_.isEmpty() ? QStringLiteral("Timeout") : lost_);
                fail();
            } else if (!tcp_reply_checks(header)) {
                fail();
            }
            break;
        }
        default:
            break;
        }
    } catch (const std::exception &e) {
        // The failure trap: any run-time error of the exchange ends up here.
        trap(e);
    }
    carry_out_emptying();
    announce_end();
    view_->set_led_com(false);
    busy_ = false;
    return com_error == 0 ? Outcome::Ok : Outcome::Failed;
}

bool Link::rtu_reply_checks()
{
    show_reply(hex_display(to_bytes(buff_rx, n_rx)));
    if (!check_crc_rx(buff_rx, n_rx - 2)) {
        report(QStringLiteral("CheckSum Rx Errato"));
        return false;
    }
    return reply_checks(2);
}

bool Link::tcp_reply_checks(bool header)
{
    show_reply(hex_display(to_bytes(buff_rx, n_rx)));
    // Without the header the reply is an RTU frame: its CRC is checked.
    if (!header && !check_crc_rx(buff_rx, n_rx - 2)) {
        report(QStringLiteral("CheckSum Rx Errato"));
        return false;
    }
    if (!tcp_excess_.isEmpty()) {
        view_->set_txt_mess(tcp_excess_);
        report(QStringLiteral("Risposta Errata (funzione)"));
        return false;
    }
    return reply_checks(header ? 0 : 2);
}

bool Link::take_reception(const QByteArray &received)
{
    lost_.clear();
    switch (com_mode) {
    case mode_rtu:
        if (received.isEmpty())
            return false;
        store_reply(received, 0);
        return rtu_reply_checks();
    case mode_ascii:
        return ascii_intake(received) && reply_checks(1);
    case mode_tcp: {
        const bool header = view_->trasmetti_testata() == 1;
        tcp_skip_ = header ? 6 : 0;
        str_rx = received.left(max_reception);
        return tcp_intake() && tcp_reply_checks(header);
    }
    default:
        return false;
    }
}

// ---- serial, RTU ----------------------------------------------------------------

void Link::keep_frame_gap()
{
    if (!serial_heard_.isValid())
        return;
    const qint64 gap_us = rtu_gap_us(serial().baud_rate());
    // A line that never falls silent holds the request back no longer than
    // a reply may take.
    const qint64 longest_us = std::max<qint64>(timeout_com, 1) * 1'000'000;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const qint64 left_us = gap_us - serial_heard_.nsecsElapsed() / 1000;
        if (left_us <= 0 || waited.nsecsElapsed() / 1000 >= longest_us)
            return;
        pause_us(left_us);
    }
}

void Link::send_serial(const CheckedBuffer<uint8_t> &bytes, int count)
{
    const QByteArray frame = to_bytes(bytes, count);
    if (fast_replies)
        keep_frame_gap();
    // Bytes and notifications left over from before this request belong to
    // no reply of ours: drop them so they cannot end the wait early.
    if (serial().is_open())
        serial().read_all();
    rx_flag = 0;
    serial().write(frame);
    announce_request(frame);
}

void Link::store_reply(QByteArray reply, int skip)
{
    reply.remove(0, std::min<qsizetype>(skip, reply.size()));
    str_to_buff(reply, buff_rx);
    n_rx = static_cast<int16_t>(reply.size());
}

void Link::wait_reception(int timeout_ms, int quiet_ms, const std::function<bool()> &complete)
{
    QEventLoop loop;
    QTimer deadline;
    QTimer quiet;
    for (QTimer *t : {&deadline, &quiet}) {
        t->setSingleShot(true);
        t->setTimerType(Qt::PreciseTimer);
        QObject::connect(t, &QTimer::timeout, &loop, &QEventLoop::quit);
    }
    bool done = false;
    bool got = false;
    on_rx_ = [&] {
        if (!lost_.isEmpty()) {
            done = true;
            loop.quit();
            return;
        }
        if (rx_flag != 1)
            return;
        rx_flag = 0;
        got = true;
        if (complete && complete()) {
            done = true;
            loop.quit();
        } else if (quiet_ms > 0) {
            quiet.start(quiet_ms);
        }
    };
    on_rx_();
    if (!done && (timeout_ms > 0 || got)) {
        deadline.start(std::max(timeout_ms, 0));
        loop.exec(wait_flags);
    }
    on_rx_ = nullptr;
}

bool Link::receive_serial(int skip)
{
    process_pending_events();
    const int timeout_ms = std::max<int>(timeout_com, 0) * 1000;
    QByteArray early; // fast replies: what came before the wait ended
    if (fast_replies) {
        // The reply ends as soon as it is whole, else after the silence of
        // 3.5 characters. A reply whose CRC fails at its length is waited
        // out, and then checked as it came.
        wait_reception(timeout_ms, rtu_gap_ms(serial().baud_rate()), [this, &early] {
            if (serial().is_open())
                early += serial().read_all();
            return rtu_reply_whole(early);
        });
    } else {
        // The reply ends after rtu_quiet_ms without a further notification.
        wait_reception(timeout_ms, rtu_quiet_ms, {});
    }
    str_rx = early;
    if (serial().is_open())
        str_rx += serial().read_all();
    const QByteArray received = std::exchange(str_rx, QByteArray());
    note_reply(received);
    if (received.isEmpty() || !lost_.isEmpty())
        return false;
    store_reply(received, skip);
    return true;
}

// ---- serial, ASCII --------------------------------------------------------------

void Link::send_ascii(CheckedBuffer<uint8_t> &bytes, int16_t &count)
{
    if (count > buffer_size - 3)
        throw RuntimeError("Subscript out of range: a request of " + std::to_string(count)
                           + " bytes, its LRC, CR and LF do not fit the buffer");
    // Function 16 sends its byte count as the number of hex characters.
    if (bytes[1] != 15 && count >= 7) {
        const int doubled = bytes[6] * 2;
        if (doubled > 255)
            throw RuntimeError("Overflow: byte count " + std::to_string(bytes[6])
                               + " doubled does not fit a byte");
        bytes[6] = static_cast<uint8_t>(doubled);
    }
    calc_lrc(bytes, count);
    bytes[count] = static_cast<uint8_t>(lrc);
    bytes[count + 1] = 13;
    bytes[count + 2] = 10;
    const QByteArray text = ascii_encode(to_bytes(bytes, count));
    count += 3;

    QString shown = QStringLiteral(": ");
    for (int p = 0; p < count; ++p)
        shown += QString::fromLatin1(text.mid(1 + 2 * p, 2)) + u' ';
    show_request(shown);

    if (serial().is_open())
        serial().read_all();
    rx_flag = 0;
    serial().write(text);
    announce_request(text);
}

bool Link::receive_ascii()
{
    process_pending_events();
    str_rx.clear();
    // The reply ends at its CR LF; the wait holds back user input like the
    // others, and does not end at a pause in the middle of a line.
    const auto take = [this] {
        if (serial().is_open())
            str_rx += serial().read_all();
        return str_rx.endsWith("\r\n") || str_rx.size() > max_reception;
    };
    wait_reception(std::max<int>(timeout_com, 0) * 1000, 0, take);
    take();
    const bool ok = ascii_intake(std::exchange(str_rx, QByteArray()));
    process_pending_events();
    return ok;
}

bool Link::ascii_intake(const QByteArray &s)
{
    bool ok = true;
    note_reply(s);
    const int len = static_cast<int>(s.size());
    if (s.isEmpty()) {
        if (quiet_timeout)
            view_->set_txt_mess(QStringLiteral("Timeout"));
        else
            report(QStringLiteral("TimeOut"));
        ok = false;
    } else {
        n_rx = static_cast<int16_t>(round_half_even(len - 3));
        for (int i = 2; i <= len - 2; i += 2)
            buff_rx[i / 2 - 1] = hex_to_byte(QString::fromLatin1(s.mid(i - 1, 2)));
        calc_lrc(buff_rx, n_rx - 1);
        if (len < 2 || s[len - 2] != '\r') {
            report(QStringLiteral("Risposta Errata (CR)"));
            ok = false;
        }
        if (s[len - 1] != '\n') {
            report(QStringLiteral("Risposta Errata (LF)"));
            ok = false;
        }
        if (n_rx < 1 || buff_rx[n_rx - 1] != lrc) {
            report(QStringLiteral("Risposta Errata (lrc)"));
            ok = false;
        }
    }
    QString shown = QString::fromLatin1(s.left(1)) + u' ';
    for (int p = 0; p < n_rx; ++p)
        shown += QString::fromLatin1(s.mid(1 + 2 * p, 2)) + u' ';
    show_reply(shown);
    return ok;
}

// ---- TCP --------------------------------------------------------------------------

bool Link::send_tcp(const CheckedBuffer<uint8_t> &bytes, int count)
{
    // The caller's bytes already carry the CRC when there is no header.
    const QByteArray adu = to_bytes(bytes, count);
    const QByteArray frame = view_->trasmetti_testata() == 1 ? tcp_encode(adu, true) : adu;
    if (!tcp().is_connected()) {
        report(QStringLiteral("Non connesso al server"), MsgButtons::Ok, MsgIcon::Critical);
        return false;
    }
    str_rx.clear();
    rx_flag = 0;
    tcp().send(frame);
    announce_request(frame);
    return true;
}

int Link::tcp_header_length() const
{
    return static_cast<uint8_t>(str_rx[4]) * 256 + static_cast<uint8_t>(str_rx[5]);
}

bool Link::tcp_reply_complete() const
{
    // A flood: whatever it holds, it is not a reply.
    if (str_rx.size() >= max_reception)
        return true;
    if (tcp_skip_ == 6)
        return str_rx.size() >= 6 && str_rx.size() >= 6 + tcp_header_length();
    // Without the header the reply is an RTU frame, complete at its length
    // by function code; for an unknown function the first piece is the reply.
    const int expected = rtu_reply_length(str_rx);
    return expected >= 0 && str_rx.size() >= expected;
}

bool Link::receive_tcp(int skip)
{
    process_pending_events();
    tcp_waiting_ = true;
    tcp_skip_ = skip;
    wait_reception(static_cast<int>(tcp_timeout_seconds() * 1000.0), 0, [this] { return tcp_reply_complete(); });
    tcp_waiting_ = false;
    const bool whole = tcp_intake();
    rx_flag = 0;
    process_pending_events();
    if (!fast_replies)
        pause(0.01, wait_flags);
    return whole;
}

bool Link::tcp_intake()
{
    // A reply still short at the deadline, or cut by the server closing the
    // connection, is no reply.
    tcp_excess_.clear();
    const bool whole = !str_rx.isEmpty() && lost_.isEmpty() && tcp_reply_complete();
    if (whole && tcp_skip_ == 6 && str_rx.size() > 6 + tcp_header_length())
        tcp_excess_ = QStringLiteral("%1 bytes more than the header's length of %2")
                          .arg(str_rx.size() - 6 - tcp_header_length())
                          .arg(tcp_header_length());
    const QByteArray received = std::exchange(str_rx, QByteArray());
    note_reply(received);
    if (whole)
        store_reply(received, tcp_skip_);
    return whole;
}

// ---- notifications ------------------------------------------------------------------

void Link::wake()
{
    if (on_rx_)
        on_rx_();
}

void Link::connection_lost(const QString &reason)
{
    if (!busy_)
        return;
    lost_ = reason.isEmpty() ? QStringLiteral("The connection was lost") : reason;
    wake();
}

void Link::serial_data_received()
{
    serial_heard_.start();
    if (traced_ && busy_)
        last_rx_us_ = traffic_clock_us();
    rx_flag = 1;
    wake();
}

void Link::socket_data_arrived(const QByteArray &bytes)
{
    if (traced_ && busy_)
        last_rx_us_ = traffic_clock_us();
    if (busy_)
        empty_rx_ = true;
    else
        view_->set_txt_buff_rx(QString());
    view_->add_list1(list_line(bytes));
    // A reply may come in pieces: while a transaction waits they add up, to
    // at most max_reception bytes (then the wait ends: no reply is that long).
    if (tcp_waiting_)
        str_rx += bytes.left(std::max<qsizetype>(0, max_reception - str_rx.size()));
    else
        str_rx = bytes;
    rx_flag = 1;
    wake();
}

} // namespace relvo
