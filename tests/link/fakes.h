// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Stand-ins for the serial port, the socket and the communication window's
// fields, so the transaction runs without a GUI and without a wire.

#include "framing/codec.h"
#include "framing/framer.h"
#include "link/link.h"
#include "link/windows_form.h"

#include <QElapsedTimer>
#include <QList>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <list>

namespace relvo::test {

// One piece of a reply and when it arrives, in ms after the request is sent
// (after_previous: in ms after the previous piece arrived).
struct Burst {
    QByteArray bytes;
    int at_ms = 0;
    bool after_previous = false;
};

// Delivers scripted reply pieces on a clock, through the event loop (timers).
class BurstSchedule {
public:
    explicit BurstSchedule(std::function<void(const QByteArray &)> to = {}) : deliver(std::move(to)) {}
    void arm(QList<Burst> bursts)
    {
        clock_.start();
        pending_ = std::move(bursts);
        schedule_next();
    }
    std::function<void(const QByteArray &)> deliver;

private:
    void schedule_next()
    {
        if (pending_.isEmpty())
            return;
        const Burst &next = pending_.first();
        const qint64 wait = next.after_previous ? next.at_ms : std::max<qint64>(0, next.at_ms - clock_.elapsed());
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::disconnect(&timer_, nullptr, nullptr, nullptr);
        QObject::connect(&timer_, &QTimer::timeout, [this] { deliver_first(); });
        timer_.start(static_cast<int>(wait));
    }
    void deliver_first()
    {
        timer_.stop();
        if (pending_.isEmpty())
            return;
        const QByteArray bytes = pending_.takeFirst().bytes;
        deliver(bytes);
        schedule_next();
    }
    QElapsedTimer clock_;
    QList<Burst> pending_;
    QTimer timer_;
};

// A serial line: each request's reply pieces come on a clock of their own,
// so a late reply still comes while the next request waits.
class FakeSerial : public SerialIo {
public:
    explicit FakeSerial(Link &link) : link_(link) { clock.start(); }
    bool open = true;
    int baud = 9600;
    qint64 unsent = 0; // microseconds a request takes to leave the port
    QList<QByteArray> written;
    QList<QList<Burst>> replies; // one entry per request, taken in order
    // What crossed the line, in order: "out 01 04 ..." and "in 01 04 ...".
    QList<QByteArray> traffic;
    // When each reply piece came, in ns on clock.
    QElapsedTimer clock;
    QList<qint64> arrivals_ns;

    // Bytes that arrive by themselves, outside any request.
    void arrive_unasked(const QByteArray &b)
    {
        input_ += b;
        link_.serial_data_received();
    }

    bool is_open() const override { return open; }
    void write(const QByteArray &bytes) override
    {
        if (!open)
            throw RuntimeError("The serial port is not open");
        written << bytes;
        traffic << "out " + bytes.toHex(' ');
        if (replies.isEmpty())
            return;
        schedules_.emplace_back([this](const QByteArray &b) {
            input_ += b;
            traffic << "in " + b.toHex(' ');
            arrivals_ns << clock.nsecsElapsed();
            link_.serial_data_received();
        });
        schedules_.back().arm(replies.takeFirst());
    }
    QByteArray read_all() override { return std::exchange(input_, QByteArray()); }
    int baud_rate() const override { return baud; }
    qint64 unsent_us() const override { return unsent; }
    qint64 drop_oldest(qint64 keep) override
    {
        const qint64 excess = std::max<qint64>(input_.size() - keep, 0);
        input_.remove(0, excess);
        return excess;
    }
    qsizetype pending() const { return input_.size(); }

private:
    Link &link_;
    QByteArray input_;
    std::list<BurstSchedule> schedules_;
};

// A server: each request's reply pieces as scheduled. With the TCP header
// (header() says so) it echoes the request's transaction identifier in the
// first piece, as a Modbus TCP server does, unless echo is cleared.
class FakeTcp : public TcpIo {
public:
    explicit FakeTcp(Link &link) : link_(link) {}
    bool connected = true;
    bool echo = true;
    std::function<bool()> header = [] { return true; };
    QList<QByteArray> sent;
    QList<QList<Burst>> replies;

    bool is_connected() const override { return connected; }
    void send(const QByteArray &bytes) override
    {
        sent << bytes;
        if (replies.isEmpty())
            return;
        QList<Burst> pieces = replies.takeFirst();
        if (echo && header() && bytes.size() >= 2 && !pieces.isEmpty() && pieces[0].bytes.size() >= 2)
            pieces[0].bytes.replace(0, 2, bytes.left(2));
        schedules_.emplace_back([this](const QByteArray &b) { link_.socket_data_arrived(b); });
        schedules_.back().arm(pieces);
    }

private:
    Link &link_;
    std::list<BurstSchedule> schedules_;
};

class FakeView : public LinkView {
public:
    QString buff_tx, buff_rx, mess, crc1 = "Text1", crc2 = "Text1", lrc = "Text1";
    QStringList list1;
    QList<bool> led_com;
    int header = 1;
    QString timeout = "2";

    void set_txt_buff_tx(const QString &s) override { buff_tx = s; }
    void set_txt_buff_rx(const QString &s) override { buff_rx = s; }
    void set_txt_mess(const QString &s) override { mess = s; }
    void set_txt_crc1(const QString &s) override { crc1 = s; }
    void set_txt_crc2(const QString &s) override { crc2 = s; }
    void set_txt_lrc(const QString &s) override { lrc = s; }
    void set_led_com(bool on) override { led_com << on; }
    void add_list1(const QByteArray &reception) override { list1 << list_line(reception); }
    int trasmetti_testata() const override { return header; }
    QString txt_timeout() const override { return timeout; }
};

// A link with fakes attached and the program's start-up defaults.
struct FakeLink {
    Link link;
    WindowsForm &form = windows_form(link);
    FakeSerial serial{link};
    FakeTcp tcp{link};
    FakeView view;
    FakeLink(int16_t mode = Link::mode_rtu)
    {
        tcp.header = [this] { return view.header == 1; };
        link.attach(&serial, &tcp, &view);
        form.wait_reply = true;
        link.timeout_com = 1;
        link.stop_flag = 1;
        link.com_mode = mode;
    }
    ~FakeLink() { link.attach(nullptr, nullptr, nullptr); }
    void request(const QByteArray &bytes)
    {
        for (int i = 0; i < bytes.size(); ++i)
            form.buff_tx[i] = static_cast<uint8_t>(bytes[i]);
        form.n_tx = static_cast<int16_t>(bytes.size());
    }
    QByteArray reply() const
    {
        QByteArray out;
        for (int i = 0; i < form.n_rx; ++i)
            out += static_cast<char>(form.buff_rx[i]);
        return out;
    }
};

// Every frame the link announces to traffic monitors.
struct TrafficLog : TrafficObserver {
    QList<TrafficFrame> frames;
    void frame(const TrafficFrame &f) override { frames << f; }
    // The Discarded frames: their details, and their bytes in all.
    QStringList discarded() const
    {
        QStringList out;
        for (const TrafficFrame &f : frames)
            if (f.result == ExchangeResult::Discarded)
                out << f.detail;
        return out;
    }
    qint64 discarded_bytes() const
    {
        qint64 n = 0;
        for (const TrafficFrame &f : frames)
            n += f.result == ExchangeResult::Discarded ? f.discarded : 0;
        return n;
    }
};

inline QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list)
        out += static_cast<char>(b);
    return out;
}

// A frame with its RTU check bytes behind it.
inline QByteArray with_crc(QByteArray frame)
{
    const Crc16 c = crc16(frame);
    frame += static_cast<char>(c.lo);
    frame += static_cast<char>(c.hi);
    return frame;
}

} // namespace relvo::test
