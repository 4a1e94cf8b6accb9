// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Modbus master link: the state every window shares and the one
// exchange at a time, whose failures are values.
//
// start() begins an exchange and returns at once; the exchange goes on from
// the event loop (no wait of the link runs a loop of its own, so several
// links can each have an exchange under way) and ends in finished(), with
// its result, text and detail, what went over the wire, and what the windows
// would show of it (its notes). try_exchange waits for that end, running
// the event loop a pass at a time with user input held back, and returns
// the exchange. The link shows nothing itself: the windows' form
// (link/windows_form.h: do_transaction over buff_tx and buff_rx, message
// boxes, com_error) is an adapter above it that hears the exchange's steps
// (an ExchangeWatcher) and shows them, the activity LED of every exchange included.
// The List1 log of socket receptions shows every reception; traffic
// monitors hear every exchange.
//
// last_exchange() holds the last exchange as a value.
//
// link/link.cpp runs an exchange, link/serial.cpp and link/tcp.cpp frame,
// send and receive in each link kind, link/wait.cpp waits, link/intake.cpp
// checks a reply, link/notify.cpp takes the port's and socket's
// notifications, link/traffic.cpp tells the traffic monitors.

#include "framing/framer.h"
#include "framing/request.h"
#include "link/exchange.h"
#include "link/io.h"
#include "link/message.h"
#include "link/traffic.h"
#include "link/view.h"
#include "util/buffer.h"
#include "util/micro_timer.h"

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace relvo {

// What one exchange of the failures-as-values form may ask beyond the
// link's own settings. The defaults ask nothing: the exchange is the link's.
struct ExchangeOptions {
    // The wait for a serial reply (RTU, ASCII) in milliseconds, in place of
    // timeout_com's whole seconds; 0: timeout_com. After a timeout the next
    // request to the same slave waits for this long a silence.
    int timeout_ms = 0;
    // Fast replies for this exchange (see fast_replies). The silence of 3.5
    // characters before the request is also counted from the end of the
    // last wait for a reply, heard or not: a reply that comes late to it is
    // heard and waited out before this request goes.
    bool fast = false;
    // The request's length as the windows' form gave it (n_tx), which may
    // be out of the buffer's bounds; none: the request's own.
    std::optional<int> length = std::nullopt;
};

class Link : public QObject {
    Q_OBJECT
public:
    Link();
    ~Link();
    Link(const Link &) = delete;
    Link &operator=(const Link &) = delete;

    // ---- state, as every window knows it ------------------------------------
    int16_t com_mode = 0;          // 0 ASCII, 1 RTU, 2 TCP/IP
    int16_t timeout_com = 0;       // whole seconds, serial replies
    int16_t stop_flag = 0;         // 1: no polling loop runs, or stop requested
    int16_t rx_flag = 0;           // the port or socket signalled bytes not looked at yet

    // Fast replies (off by default). Off: 50 ms of silence end an RTU
    // reply and a TCP exchange ends with a 10 ms pause. On: an RTU reply
    // ends as soon as it is whole by its function's length with a good CRC;
    // while the bytes so far can still be the start of the reply the
    // request asks for, only the timeout ends it (an adapter hands a reply
    // over in pieces), else the silence of 3.5 characters (rtu_gap_us)
    // does; the next RTU request waits until the line has been that long
    // silent. A TCP exchange ends when the reply is whole, without the
    // pause. The checks and messages are the same in both. An RTU reply still
    // coming, or not all there, at the timeout is a timeout with fast
    // replies and is checked as it came in the default mode; in either the
    // next request to that slave waits its rest out.
    bool fast_replies = false;

    static constexpr int16_t mode_ascii = 0;
    static constexpr int16_t mode_rtu = 1;
    static constexpr int16_t mode_tcp = 2;
    // The longest TCP wait: user input is held back while a reply is awaited.
    static constexpr int max_tcp_timeout_s = 60;

    // ---- the exchange ------------------------------------------------------------
    bool in_transaction() const { return busy_; }
    // Begins an exchange: frames, sends, waits, checks, and ends in
    // finished(), which may come before start returns (nothing to wait for).
    // False, with nothing done, while another exchange is under way.
    bool start(const Request &request, const ExchangeOptions &options = {});
    // start, and the wait for its end. A call while another exchange is
    // under way comes back at once as Refused.
    Exchange try_exchange(const Request &request, const ExchangeOptions &options = {});
    // The last exchange that ran.
    const Exchange &last_exchange() const { return last_; }

    // ---- reply intake --------------------------------------------------------------
    // What the link makes of a reception to request (an ADU) in the link
    // kind of com_mode, without the wait: the bytes, as a wait collected
    // them (TCP: header included when ticked), are checked as try_exchange
    // does after its wait, with the same steps. False when it is no good
    // reply (a TCP reception that is not a whole reply is a timeout). A
    // run-time error, such as a reply longer than a reply buffer or an ASCII
    // pair that is not hex, throws RuntimeError, which an exchange's failure
    // trap shows.
    bool take_reception(const QByteArray &request, const QByteArray &received);

    // ---- notifications of the communication window ------------------------------
    void serial_data_received();                  // the port signalled new bytes
    void socket_data_arrived(const QByteArray &bytes);
    // The port vanished or the server closed the connection: a waiting
    // exchange ends at once and fails with the reason in txt_mess.
    void connection_lost(const QString &reason);

    // ---- wiring ------------------------------------------------------------------------
    // The communication window hands over its port, socket and fields. Null
    // pointers detach them (a transaction then finds the link closed).
    void attach(SerialIo *serial, TcpIo *tcp, LinkView *view, LinkControl *control = nullptr);
    LinkView &view() { return *view_; }
    // Null while no communication window is attached.
    LinkControl *control() const { return control_; }

    // ---- traffic -----------------------------------------------------------------------
    // Observers hear every request sent and the end of every exchange, from
    // inside the transaction: they must return at once and start nothing.
    void add_observer(TrafficObserver *observer);
    void remove_observer(TrafficObserver *observer);
    // A watcher hears the steps of every exchange (link/exchange.h); it
    // lives as long as the link (the windows' form, a child of the link).
    void add_watcher(ExchangeWatcher *watcher) { watchers_.push_back(watcher); }

    // Seconds of the TCP timeout box as the wait uses them: 0 when the box
    // holds no number, at most max_tcp_timeout_s.
    double tcp_timeout_seconds() const;

signals:
    // The exchange begun by start() is over; it is last_exchange() now.
    void finished(const relvo::Exchange &x);

private:
    // ---- link.cpp: running an exchange
    // What an exchange does after a wait. Each step ends in another wait or
    // in finish().
    using Then = std::function<void()>;
    // Runs then; a run-time error it throws is the failure trap's, and ends
    // the exchange.
    void proceed(const Then &then);
    // Runs x_ (its request set) in the link kind of com_mode; count is the
    // request's length (see ExchangeOptions::length).
    void run(int count);
    void begin(QByteArray request, bool wait);
    void finish();
    Framing framing() const;
    const Framer &framer_in_use() const { return framer(framing()); }
    void step(ExchangeStep s)
    {
        for (ExchangeWatcher *w : watchers_)
            w->stepped(s, x_);
    }
    // A failure of the exchange.
    void fail() { x_.failed = true; }
    // The failure trap: a run-time error of the exchange, told as it is.
    void trap(const std::exception &e);
    // What the windows say of the exchange: each becomes the exchange's text.
    void note(ExchangeNote::Kind kind, const QString &text, bool critical = false, bool trapped = false);
    void report(const QString &text, bool critical = false) { note(ExchangeNote::Kind::Box, text, critical); }
    void show_mess(const QString &text) { note(ExchangeNote::Kind::Mess, text); }
    // The reply as a reply buffer takes it; one that does not fit it is the
    // same failure for every caller.
    void store_reply(const QByteArray &reply);
    SerialIo &serial();
    TcpIo &tcp();

    // ---- serial.cpp, tcp.cpp: each link kind
    void exchange_rtu(int count);
    void exchange_ascii(int count);
    void exchange_tcp(int count);
    void send_serial(const QByteArray &frame);
    // The guard's silence, then (frame_gap) the 3.5 characters', then the
    // request, then receive() unless no reply is awaited.
    void send_after_silences(bool frame_gap, Then receive);
    void receive_rtu();
    void rtu_received();
    void receive_ascii();
    void ascii_received();
    bool send_tcp(const QByteArray &frame);
    void tcp_send();
    void tcp_received();
    void tcp_checked(const QByteArray &reception, bool whole);
    bool tcp_reply_complete(const QByteArray &so_far) const;
    // The wait for a serial reply of the exchange under way, and whether its
    // RTU reply ends as soon as it is whole.
    int serial_timeout_ms() const;
    bool fast_now() const { return fast_replies || options_.fast; }
    // Whole frames at the front of the reception whose transaction or
    // protocol identifier is not the request's go, announced as discarded.
    void drop_late_replies();

    // ---- wait.cpp: each wait arms its timers and returns; then runs after it
    void set_up_waits();
    // Ends the wait under way; its then runs from the event loop.
    void end_wait();
    // A notification of the port or socket, for the wait under way.
    void notified();
    // Waits us microseconds (a timerfd).
    void pause_us(qint64 us, Then then);
    void pause_ms(int ms, Then then);
    // What the reception so far is, after a notification.
    enum class Reception : uint8_t {
        Whole,   // a whole reply: the wait ends
        Partial, // the start of the reply: only the deadline ends the wait
        Other,   // the silence of quiet_ms ends the wait
    };
    // Waits until the deadline, until quiet_ms pass without a notification
    // (0: not an end) while the reception is Other (it is when there is no
    // classify), until classify() says it is Whole after a notification, or
    // until the connection is lost.
    void wait_reception(int timeout_ms, int quiet_ms, std::function<Reception()> classify, Then then);
    void reply_notified();
    // Fast replies: waits until the line has been silent for 3.5 characters
    // since the last bytes came in, so the request starts a frame of its own.
    void keep_frame_gap(Then then);
    void frame_gap_step();
    // After a timeout on a line without transaction identifiers (serial, RTU
    // over TCP), the next request to the same slave first waits until the
    // line has been silent for as long as the timeout (at most twice that
    // in all), discarding what arrives: a late reply is not taken for the
    // reply to this request.
    void keep_guard(Then then);
    void guard_notified();
    void guard_take();
    // Tells the traffic monitors what the guard discarded, or that it waited.
    void guard_told(bool waited);

    // ---- intake.cpp: the checks of a reply, each failure with its messages
    bool rtu_intake(const QByteArray &frame);
    // adu: the reply as the windows' form reads it, without its LRC.
    bool ascii_intake(const QByteArray &text, QByteArray *adu);
    bool tcp_intake(const QByteArray &reception);
    // The CRC of an RTU frame against what it carries, with its fields and boxes.
    bool crc_checks(const QByteArray &frame, const Decoded &decoded);
    // Slave and function, then the shape the function asks for.
    bool reply_checks(const QByteArray &adu);
    // How the exchange ended, told from what was sent and came back.
    ExchangeResult classify(QString *detail) const;

    // ---- traffic.cpp
    void announce_request(const QByteArray &wire);
    void announce_end();
    // Bytes that belong to no exchange (count of them, when they are gone
    // already: -1 for bytes.size()), or the guard's wait (no bytes).
    void announce_discarded(const QByteArray &bytes, const QString &why, qint64 count = -1);
    void tell_observers(const TrafficFrame &f);

    SerialIo *serial_ = nullptr;
    TcpIo *tcp_ = nullptr;
    LinkView *view_;
    LinkControl *control_ = nullptr;
    std::vector<TrafficObserver *> observers_;
    std::vector<ExchangeWatcher *> watchers_;

    bool busy_ = false;
    ExchangeOptions options_;     // of the exchange under way
    Exchange x_;                  // the exchange under way
    Exchange last_;               // the last one that ended
    QString trapped_;             // the run-time error that ended x_
    QString lost_;                // why the connection went away during x_
    QByteArray rx_;               // the reception so far
    // The wait under way: what it waits for, what follows it, its timers.
    enum class Waiting : uint8_t { None, Reply, Guard, Pause };
    Waiting waiting_ = Waiting::None;
    Then then_;
    QTimer deadline_;             // the reply's deadline, the guard's longest wait
    QTimer quiet_;                // the silence that ends a reply or the guard
    int quiet_ms_ = 0;            // the reply's silence (0: none)
    std::function<Reception()> reception_; // what the reception so far is
    bool got_ = false;            // the reply's wait had a notification
    bool cut_ = false;            // the reply's wait had one and ended at its deadline
    bool short_ = false;          // the reception was not all of a reply at the deadline
    bool rest_may_come_ = false;  // a reply was cut at its deadline: the guard waits for the rest
    MicroTimer pause_{[this] {
        if (waiting_ == Waiting::Pause)
            end_wait();
    }};                           // the timer of pause_us
    Then gap_then_;               // what follows keep_frame_gap
    QElapsedTimer gap_waited_;    // since keep_frame_gap began
    QByteArray guard_discarded_;  // what the guard took from the line
    // A wait of try_exchange: whether it is in a pass of the event loop.
    struct WaitPass {
        bool in_pass = false;
    };
    WaitPass *wait_pass_ = nullptr; // the wait of try_exchange for the exchange under way
    Then next_;                   // what follows the wait that ended, for that loop to run
    QElapsedTimer heard_;         // since the port or socket last signalled bytes
    QElapsedTimer wait_ended_;    // since the last wait for a reply ended
    int64_t leaves_us_ = 0;       // when the serial request has left the port (traffic_clock_us)
    uint16_t next_transaction_ = 0;
    struct Guard {
        bool armed = false;       // the last exchange timed out on a line without identifiers
        uint8_t slave = 0;        // of the request that timed out
        int ms = 0;               // the timeout it had: the silence the guard asks for
        QElapsedTimer since;      // since that timeout
    } guard_;
};

// The one link of the process.
Link &link();

} // namespace relvo
