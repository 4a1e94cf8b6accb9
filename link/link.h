#pragma once
// The Modbus master link: the state every window shares, the framing of a
// request for the link kind in use, and do_transaction, the one exchange.
//
// A caller fills buff_tx(0..n_tx-1) and n_tx, clears wait_reply for a
// broadcast, calls do_transaction() and reads buff_rx/n_rx; or it hands a
// Request to exchange(), which does the same. Failures are reported here
// (message box or "Timeout" in the communication window) and leave
// com_error = 1 and stop_flag = 1. The outcome tells the caller whether
// buff_rx holds this exchange's reply: nothing is decoded after a failure.

#include "link/message.h"
#include "framing/request.h"
#include "util/buffer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class QEventLoop;

namespace relvo {

class SerialTransport;

// How an exchange ended. Failed: reported to the user, com_error and
// stop_flag are 1. Refused: another exchange was waiting for its reply, so
// this one was not started and nothing was touched.
enum class Outcome { Ok, Failed, Refused };

// The serial port as the link uses it.
class SerialIo {
public:
    virtual ~SerialIo() = default;
    virtual bool is_open() const = 0;
    // Throws RuntimeError when the port is not open.
    virtual void write(const QByteArray &bytes) = 0;
    // Everything received so far; empties the receive buffer.
    virtual QByteArray read_all() = 0;
    // The line's baud rate; 0 when not known (fast replies then count 9600).
    virtual int baud_rate() const { return 0; }
};

// The TCP client socket as the link uses it.
class TcpIo {
public:
    virtual ~TcpIo() = default;
    virtual bool is_connected() const = 0;
    virtual void send(const QByteArray &bytes) = 0;
};

// What other windows use of the window that owns the link: the serial port
// (the bus search reconfigures and opens it, Pulse Out writes to it) and the
// Close action.
class LinkControl {
public:
    virtual ~LinkControl() = default;
    virtual SerialTransport &serial_port() = 0;
    // The communication window's Close action (does nothing while a loop runs).
    virtual void close_link() = 0;
};

// The communication window's debug fields and settings that the link uses.
class LinkView {
public:
    virtual ~LinkView() = default;
    virtual void set_txt_buff_tx(const QString &) {}
    virtual void set_txt_buff_rx(const QString &) {}
    virtual void set_txt_mess(const QString &) {}
    virtual void set_txt_crc1(const QString &) {}
    virtual void set_txt_crc2(const QString &) {}
    virtual void set_txt_lrc(const QString &) {}
    virtual void set_led_com(bool) {}
    // What the activity LED shows now (the terminal inverts it).
    virtual bool led_com() const { return false; }
    virtual void add_list1(const QString &) {}
    // Header check box TrasmettiTestata: 1 ticked, 0 not.
    virtual int trasmetti_testata() const { return 1; }
    // Text of the TCP timeout box, in seconds.
    virtual QString txt_timeout() const { return QStringLiteral("2"); }
};

// The List1 line of one socket reception: each byte in uppercase hex
// without a leading zero, followed by " | ", for at most the first
// list_line_bytes bytes (every reply fits); a longer reception ends with
// "... N bytes", its whole length.
constexpr int list_line_bytes = 256;
QString list_line(const QByteArray &bytes);

// What a traffic monitor is told of one exchange: the request as it went
// over the wire, then how the exchange ended (the reply as it came, or the
// failure). Nothing is announced while no observer listens.
struct TrafficFrame {
    enum class Direction : uint8_t { Request, Reply };
    enum class Result : uint8_t {
        Pending,     // a request on its way; its end is announced after it
        Ok,
        Sent,        // no reply awaited (a broadcast)
        Timeout,     // no reply, or not all of one, in time
        Checksum,    // CRC or LRC wrong, or an ASCII line without its CR LF
        Exception,   // the module answered with a Modbus exception
        WrongAnswer, // another slave or function, a wrong byte count, length or echo
        LinkError,   // nothing could be sent (port closed, no server), or the link went away
    };
    Direction direction = Direction::Request;
    int16_t mode = 0;             // com_mode of the exchange
    bool tcp_header = false;      // TCP frames carry the 6-byte header
    QByteArray wire;              // the bytes as they crossed the wire; empty when none did
    QByteArray request;           // the request: slave address, function code, data
    int64_t time_us = 0;          // monotonic clock, microseconds
    int64_t round_trip_us = 0;    // from the request's write to the reply's last byte (or the give-up)
    Result result = Result::Pending;
    QString detail;               // why a reply was refused, or the link's error
};

class TrafficObserver {
public:
    virtual ~TrafficObserver() = default;
    virtual void frame(const TrafficFrame &f) = 0;
};

// The monotonic clock of the announcements, in microseconds.
int64_t traffic_clock_us();

class Link {
public:
    Link();
    ~Link();
    Link(const Link &) = delete;
    Link &operator=(const Link &) = delete;

    // ---- state, as every window knows it ------------------------------------
    int16_t com_mode = 0;          // 0 ASCII, 1 RTU, 2 TCP/IP
    CheckedBuffer<uint8_t> buff_tx;
    int16_t n_tx = 0;
    CheckedBuffer<int16_t> buff_rx;
    int16_t n_rx = 0;
    QByteArray str_rx;
    int16_t timeout_com = 0;       // whole seconds, serial replies
    bool wait_reply = false;
    int16_t stop_flag = 0;         // 1: no polling loop runs, or stop requested
    int16_t rx_flag = 0;
    int16_t com_error = 0;
    int16_t crc_lo = 0;
    int16_t crc_hi = 0;
    int16_t lrc = 0;
    int16_t n_decimals = 0;        // scratch of the pages
    // An ASCII reply that never comes is shown as "Timeout" in txt_mess, as
    // in RTU, instead of the "TimeOut" box (the bus search probes silent
    // addresses by the hundred).
    bool quiet_timeout = false;

    // Fast replies (off by default). Off: 50 ms of silence end an RTU
    // reply and a TCP exchange ends with a 10 ms pause. On: an RTU reply
    // ends as soon as it is whole by its function's length with a good CRC,
    // or at the silence of 3.5 characters (rtu_gap_us), and the next RTU
    // request waits until the line has been that long silent; a TCP
    // exchange ends when the reply is whole, without the pause. The checks
    // and messages are the same in both.
    bool fast_replies = false;

    static constexpr int16_t mode_ascii = 0;
    static constexpr int16_t mode_rtu = 1;
    static constexpr int16_t mode_tcp = 2;
    // The longest TCP wait: user input is held back while a reply is awaited.
    static constexpr int max_tcp_timeout_s = 60;

    // ---- the exchange ------------------------------------------------------------
    // Frames, sends, waits, checks. A call while another transaction waits is
    // refused without touching the buffers.
    Outcome do_transaction();
    bool in_transaction() const { return busy_; }
    // Places the request in buff_tx/n_tx, sets wait_reply for it, runs the
    // transaction and sets wait_reply back to true. A refused exchange
    // leaves the buffers as they were.
    Outcome exchange(const Request &request);

    // ---- codec --------------------------------------------------------------------
    // CRC-16 over elements 0..n-1 into crc_lo/crc_hi; the reply variant also
    // shows crc_hi and crc_lo in the debug fields.
    void calc_crc_tx(const CheckedBuffer<uint8_t> &bytes, int n);
    void calc_crc_rx(const CheckedBuffer<int16_t> &bytes, int n);
    // Checks the two bytes after n against a CRC over 0..n-1, with its boxes.
    bool check_crc_rx(const CheckedBuffer<int16_t> &bytes, int n);
    // LRC over elements 0..n-1 into lrc, shown in the debug field.
    void calc_lrc(const CheckedBuffer<uint8_t> &bytes, int n);
    void calc_lrc(const CheckedBuffer<int16_t> &bytes, int n);

    // ---- transports (used by do_transaction) ---------------------------------
    void send_serial(const CheckedBuffer<uint8_t> &bytes, int count);
    bool receive_serial(int skip);
    void send_ascii(CheckedBuffer<uint8_t> &bytes, int16_t &count);
    bool receive_ascii();
    // False, after its message, when the socket is not connected.
    bool send_tcp(const CheckedBuffer<uint8_t> &bytes, int count);
    bool receive_tcp(int skip);

    // ---- reply intake --------------------------------------------------------------
    // What the exchange makes of a reception in the link kind of com_mode,
    // without the wait: the bytes, as a wait collected them (TCP: header
    // included when ticked), are stored in buff_rx/n_rx, shown and checked
    // against the request in buff_tx, as do_transaction does after its wait.
    // False after the failure's messages (a TCP reception that is not a whole
    // reply is a timeout, without a message). A run-time error, such as a
    // reply longer than the buffer or an ASCII pair that is not hex, throws
    // RuntimeError, which do_transaction's failure trap shows.
    bool take_reception(const QByteArray &received);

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

    // Seconds of the TCP timeout box as the wait uses them: 0 when the box
    // holds no number, at most max_tcp_timeout_s.
    double tcp_timeout_seconds() const;

private:
    // The RTU check bytes behind the request; n_tx grows by 2.
    void append_crc();
    bool identity_check();
    // Why a reply that passed its check bytes does not answer the request
    // (byte count, length, echo); empty when it does.
    QString reply_shape_error(int check_bytes) const;
    // Identity and shape, each failure with its message.
    bool reply_checks(int check_bytes);
    // The checks of a stored RTU reply (CRC, identity, shape), and of a TCP
    // one (the CRC without the header, the header's length, identity,
    // shape), after showing it in txt_buff_rx.
    bool rtu_reply_checks();
    bool tcp_reply_checks(bool header);
    // Decodes and checks the text of an ASCII reply into buff_rx/n_rx.
    bool ascii_intake(const QByteArray &text);
    // Stores str_rx when it is a whole reply (tcp_skip_ bytes of header
    // dropped), noting a length beyond the header's in tcp_excess_.
    bool tcp_intake();
    // Runs the event loop (user input held back) until the deadline, until
    // quiet_ms pass without a notification (0: not an end), until complete()
    // says so after a notification, or until the connection is lost.
    void wait_reception(int timeout_ms, int quiet_ms, const std::function<bool()> &complete);
    int tcp_header_length() const;
    void fail();
    // The failure trap: a run-time error of the exchange, shown as it is.
    void trap(const std::exception &e);
    void store_reply(QByteArray reply, int skip);
    bool tcp_reply_complete() const;
    SerialIo &serial();
    TcpIo &tcp();
    void wake();
    // What the traffic observers are told; each does nothing unless the
    // exchange is traced.
    void announce_request(const QByteArray &wire);
    void note_reply(const QByteArray &wire);
    void announce_end();
    TrafficFrame::Result classify_failure(QString *detail) const;
    TrafficFrame traced_frame(TrafficFrame::Direction direction, const QByteArray &wire) const;
    void tell_observers(const TrafficFrame &f);
    // Fast replies: waits until the line has been silent for 3.5 characters
    // since the last bytes came in, so the request starts a frame of its own.
    void keep_frame_gap();
    // txt_buff_tx and txt_buff_rx hold the last request and the last reply.
    // An exchange empties them as it starts, but the emptying is carried out
    // only when the exchange shows a frame of its own, reports something or
    // ends: a poll that sends and receives the same frames again does not lay
    // out the same long texts twice a pass.
    void empty_frames_shown();
    void show_request(const QString &text);
    void show_reply(const QString &text);
    void carry_out_emptying();
    // A message box of the exchange, over fields that are up to date.
    bool report(const QString &text, MsgButtons buttons = MsgButtons::Ok, MsgIcon icon = MsgIcon::None,
                const QString &title = app_title);

    SerialIo *serial_ = nullptr;
    TcpIo *tcp_ = nullptr;
    LinkView *view_;
    LinkControl *control_ = nullptr;
    bool busy_ = false;
    bool tcp_waiting_ = false;
    int tcp_skip_ = 0;
    QString tcp_excess_; // what is wrong with a reply longer than its header says
    QString lost_;       // why the connection went away during this exchange
    QEventLoop *wait_loop_ = nullptr;
    std::function<void()> on_rx_;
    QElapsedTimer serial_heard_; // since the serial port last signalled bytes
    bool empty_tx_ = false;       // txt_buff_tx is to be emptied
    bool empty_rx_ = false;       // txt_buff_rx is to be emptied

    std::vector<TrafficObserver *> observers_;
    // The exchange under way, while it is traced.
    bool traced_ = false;
    bool sent_ = false;
    QByteArray traced_request_;
    QByteArray traced_reply_;
    QString trapped_;        // the run-time error that ended it
    int64_t sent_us_ = 0;
    int64_t last_rx_us_ = 0; // the last piece of the reply
};

// The one link of the process.
Link &link();

} // namespace relvo
