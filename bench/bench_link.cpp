// SPDX-License-Identifier: GPL-3.0-or-later
// bench_link: figures of the Modbus link, one a line, in the default mode
// and with fast replies.
//
//   cpu during silent wait    CPU of the whole process while an RTU request
//                             waits out its 1 s timeout, as % of one core
//   rtu 30-register read      cycle time of do_transaction over a pty pair
//                             at 115200 baud against its floor
//   tcp 30-register read      the same read as Modbus TCP on 127.0.0.1
//                             against its floor
//
// The peers live in this process and answer from the event loop the link's
// wait runs: a responder on the master end of a pty pair, and a QTcpServer.
// A pty moves bytes at once, so the pty responder holds its reply back until
// the request and the reply would have crossed a real line at the baud rate;
// what the cycle takes beyond its floor is then the link's own overhead.
//
// Floors: the default mode ends an RTU reply after 50 ms of silence and a
// TCP exchange with a 10 ms pause. Fast replies end a reply when it is
// whole, and keep the line silent for 3.5 characters (1.75 ms at 115200)
// before the next request: their RTU floor is the wire time plus that
// silence, their goal 1.1 times it; TCP's goal is under 1 ms.
//
// --paced: the same read on a line that keeps time (relvo-line) from
// relvo-sim's 525, at 9600 and 115200, behind a UART, an FTDI adapter at
// 1 ms and one at 16 ms, as a ratio to the floor: the request and the reply
// at 11 bits a character and the silences of 3.5 characters (the module's
// before it answers, and the one kept after the reply with fast replies;
// the default mode's 50 ms of silence in its place).

#include "framing/codec.h"
#include "framing/framing.h"
#include "link/link.h"
#include "link/windows_form.h"
#include "link/message.h"
#include "link/traffic.h"
#include "link/transports.h"
#include "support/paced_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <pty.h>
#include <sys/timerfd.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using relvo::Link;

constexpr int slave_address = 1;
constexpr int read_function = 4;
constexpr int register_count = 30;
constexpr int serial_baud = 115200;
constexpr int bits_per_char = 10; // 8N1: start, 8 data, stop
constexpr double rtu_quiet_ms = 50.0;
constexpr double tcp_pause_ms = 10.0;
constexpr double rtu_goal_factor = 1.1;  // fast replies: within 1.1 x (wire time + 3.5 characters)
constexpr double tcp_fast_goal_ms = 1.0; // fast replies over TCP on loopback
// "COM n" the link opens; its device comes from RELVO_COM<n>.
constexpr int bench_com_number = 12;

[[noreturn]] void die(const QString &what)
{
    std::fprintf(stderr, "bench_link: %s\n", qPrintable(what));
    std::exit(1);
}

QString errno_text(const char *call)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(call), QString::fromLocal8Bit(std::strerror(errno)));
}

double seconds_of(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The reply PDU (function code onward) to a read of holding or input
// registers; register k holds 100 + k. Anything else gets exception 1.
QByteArray read_reply_pdu(const QByteArray &pdu)
{
    const auto fc = pdu.isEmpty() ? 0 : static_cast<uint8_t>(pdu[0]);
    if (pdu.size() < 5 || (fc != 3 && fc != 4))
        return QByteArray({static_cast<char>(fc | 0x80), 1});
    const int start = static_cast<uint8_t>(pdu[1]) * 256 + static_cast<uint8_t>(pdu[2]);
    const int count = static_cast<uint8_t>(pdu[3]) * 256 + static_cast<uint8_t>(pdu[4]);
    if (count < 1 || count > 125)
        return QByteArray({static_cast<char>(fc | 0x80), 3});
    QByteArray out;
    out += static_cast<char>(fc);
    out += static_cast<char>(2 * count);
    for (int k = start; k < start + count; ++k) {
        const int value = (100 + k) & 0xFFFF;
        out += static_cast<char>(value >> 8);
        out += static_cast<char>(value & 0xFF);
    }
    return out;
}

QByteArray with_crc(QByteArray frame)
{
    const relvo::Crc16 c = relvo::crc16(frame);
    frame += static_cast<char>(c.lo);
    frame += static_cast<char>(c.hi);
    return frame;
}

// The communication window as far as the benchmark needs it.
class BenchView : public relvo::LinkView {
public:
    void set_txt_mess(const QString &text) override { mess = text; }
    int trasmetti_testata() const override { return 1; }
    QString txt_timeout() const override { return QStringLiteral("2"); }
    QString mess;
};

// The far end of a pty pair. The link opens the slave end through
// RELVO_COM<n>; the master end stays here. A silent peer never reads; an
// answering one replies to each RTU read request once the line time of the
// request and of the reply has passed (at once when the baud rate is 0).
class PtyPeer {
public:
    PtyPeer() = default;
    PtyPeer(const PtyPeer &) = delete;
    PtyPeer &operator=(const PtyPeer &) = delete;
    ~PtyPeer()
    {
        read_notifier_.reset();
        timer_notifier_.reset();
        for (int fd : {timer_, master_, slave_})
            if (fd >= 0)
                ::close(fd);
    }

    // Opens the pair; the slave end stays open here too, so the master end
    // never sees a hang-up while the link closes and reopens its port.
    void open()
    {
        termios raw{};
        cfmakeraw(&raw);
        cfsetispeed(&raw, B115200);
        cfsetospeed(&raw, B115200);
        char name[256] = {};
        if (openpty(&master_, &slave_, name, &raw, nullptr) != 0)
            die(QStringLiteral("cannot start the pty peer: ") + errno_text("openpty"));
        device_ = QString::fromLocal8Bit(name);
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        fcntl(master_, F_SETFD, FD_CLOEXEC);
        fcntl(slave_, F_SETFD, FD_CLOEXEC);
    }

    QString device() const { return device_; }

    void answer(int baud)
    {
        baud_ = baud;
        timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (timer_ < 0)
            die(QStringLiteral("cannot start the pty peer: ") + errno_text("timerfd_create"));
        read_notifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Read);
        QObject::connect(read_notifier_.get(), &QSocketNotifier::activated, [this] { on_readable(); });
        timer_notifier_ = std::make_unique<QSocketNotifier>(timer_, QSocketNotifier::Read);
        QObject::connect(timer_notifier_.get(), &QSocketNotifier::activated, [this] { on_line_time(); });
    }

private:
    void on_readable()
    {
        char chunk[512];
        for (;;) {
            const ssize_t n = ::read(master_, chunk, sizeof chunk);
            if (n > 0) {
                request_.append(chunk, n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0 || errno != EAGAIN)
                read_notifier_->setEnabled(false); // the pair is gone
            break;
        }
        // An RTU read request is 8 bytes: address, function, start, count, CRC.
        while (request_.size() >= 8) {
            const QByteArray frame = request_.left(8);
            request_.remove(0, 8);
            const QByteArray body = frame.left(6);
            if (with_crc(body) != frame || static_cast<uint8_t>(body[0]) != slave_address) {
                request_.clear(); // out of step: start again with the next request
                break;
            }
            reply_ = with_crc(static_cast<char>(slave_address) + read_reply_pdu(body.mid(1)));
            if (baud_ == 0) {
                on_line_time();
                continue;
            }
            const long long line_ns = (frame.size() + reply_.size()) * bits_per_char * 1'000'000'000LL / baud_ + 1;
            itimerspec when{};
            when.it_value.tv_sec = static_cast<time_t>(line_ns / 1'000'000'000LL);
            when.it_value.tv_nsec = static_cast<long>(line_ns % 1'000'000'000LL);
            timerfd_settime(timer_, 0, &when, nullptr);
        }
    }

    void on_line_time()
    {
        uint64_t expirations = 0;
        if (baud_ != 0 && ::read(timer_, &expirations, sizeof expirations) != sizeof expirations)
            return;
        if (reply_.isEmpty())
            return;
        if (::write(master_, reply_.constData(), static_cast<size_t>(reply_.size())) != reply_.size())
            die(QStringLiteral("the pty peer could not write its reply: ") + errno_text("write"));
        reply_.clear();
    }

    int master_ = -1;
    int slave_ = -1;
    int timer_ = -1;
    int baud_ = serial_baud;
    QString device_;
    QByteArray request_;
    QByteArray reply_;
    std::unique_ptr<QSocketNotifier> read_notifier_;
    std::unique_ptr<QSocketNotifier> timer_notifier_;
};

// A Modbus TCP server on 127.0.0.1 answering register reads at once.
class TcpPeer {
public:
    void listen()
    {
        if (!server_.listen(QHostAddress::LocalHost, 0))
            die(QStringLiteral("cannot start the TCP peer: ") + server_.errorString());
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *s = server_.nextPendingConnection()) {
                s->setParent(&server_);
                s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { on_readable(s); });
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }

private:
    void on_readable(QTcpSocket *s)
    {
        QByteArray &in = pending_[s];
        in += s->readAll();
        while (in.size() >= 6) {
            const int length = static_cast<uint8_t>(in[4]) * 256 + static_cast<uint8_t>(in[5]);
            if (in.size() < 6 + length)
                break;
            const QByteArray adu = in.left(6 + length);
            in.remove(0, 6 + length);
            if (length < 1)
                continue;
            const QByteArray pdu = read_reply_pdu(adu.mid(7));
            QByteArray reply = adu.left(4); // transaction and protocol identifiers
            const int reply_length = 1 + static_cast<int>(pdu.size());
            reply += static_cast<char>(reply_length >> 8);
            reply += static_cast<char>(reply_length & 0xFF);
            reply += adu[6]; // unit identifier
            reply += pdu;
            s->write(reply);
        }
    }

    QTcpServer server_;
    QHash<QTcpSocket *, QByteArray> pending_;
};

void load_read_request(Link &link)
{
    const uint8_t request[] = {slave_address, read_function, 0, 0, 0, register_count};
    for (int i = 0; i < 6; ++i)
        relvo::windows_form(link).buff_tx[i] = request[i];
    relvo::windows_form(link).n_tx = 6;
}

QString failure_of(Link &link, const BenchView &view, const QStringList &boxes)
{
    QStringList parts;
    if (!view.mess.isEmpty())
        parts << QStringLiteral("\"%1\"").arg(view.mess);
    for (const QString &b : boxes)
        parts << QStringLiteral("box \"%1\"").arg(b);
    parts << QStringLiteral("n_rx = %1").arg(relvo::windows_form(link).n_rx);
    return parts.join(QStringLiteral(", "));
}

// Runs reads; the mean wall time of one do_transaction in ms.
double mean_cycle_ms(Link &link, BenchView &view, const QStringList &boxes, int expected_n_rx, int repeat,
                     const char *what)
{
    double total_ms = 0;
    for (int i = -1; i < repeat; ++i) { // one read to warm up, not counted
        load_read_request(link);
        QElapsedTimer t;
        t.start();
        relvo::windows_form(link).do_transaction();
        const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
        const relvo::WindowsForm &w = relvo::windows_form(link);
        if (w.com_error != 0 || w.n_rx != expected_n_rx || w.buff_rx[3] != 0 || w.buff_rx[4] != 100)
            die(QStringLiteral("%1 read failed: %2").arg(QLatin1String(what), failure_of(link, view, boxes)));
        if (i >= 0)
            total_ms += ms;
    }
    return total_ms / repeat;
}

// A link in RTU mode on the slave end of a fresh pty pair, wired as the
// communication window wires it: 115200,n,8,1, a reply expected within 1 s.
struct RtuRig {
    PtyPeer peer;
    relvo::SerialTransport port;
    BenchView view;
    Link link;

    RtuRig()
    {
        peer.open();
        qputenv(qPrintable(QStringLiteral("RELVO_COM%1").arg(bench_com_number)), peer.device().toLocal8Bit());
        port.set_port_number(bench_com_number);
        port.set_settings(QStringLiteral("%1,n,8,1").arg(serial_baud));
        try {
            port.open();
        } catch (const relvo::RuntimeError &e) {
            die(QStringLiteral("cannot open the pty: %1").arg(QString::fromStdString(e.what())));
        }
        link.attach(&port, nullptr, &view);
        QObject::connect(&port, &relvo::SerialTransport::data_received, [this] { link.serial_data_received(); });
        link.com_mode = Link::mode_rtu;
        relvo::windows_form(link).wait_reply = true;
        link.timeout_com = 1;
    }
    ~RtuRig() { port.close(); }
    RtuRig(const RtuRig &) = delete;
    RtuRig &operator=(const RtuRig &) = delete;
};


// CPU while an RTU request waits out its timeout with nobody answering, as %
// of one core.
double silent_wait_cpu(bool fast, const QStringList &boxes)
{
    RtuRig rig;
    rig.link.fast_replies = fast;
    load_read_request(rig.link);
    const double cpu0 = seconds_of(CLOCK_PROCESS_CPUTIME_ID);
    const double wall0 = seconds_of(CLOCK_MONOTONIC);
    relvo::windows_form(rig.link).do_transaction();
    const double cpu = seconds_of(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    const double wall = seconds_of(CLOCK_MONOTONIC) - wall0;
    if (relvo::windows_form(rig.link).com_error != 1 || rig.view.mess != QStringLiteral("Timeout") || wall < 0.9)
        die(QStringLiteral("the silent wait did not end in its timeout (%1 after %2 s)")
                .arg(failure_of(rig.link, rig.view, boxes))
                .arg(wall, 0, 'f', 3));
    return 100.0 * cpu / wall;
}

const char *mode_name(bool fast)
{
    return fast ? "fast" : "default";
}

// A 30-register RTU read over a pty at 115200 baud.
void rtu_read(bool fast, bool line_time, int repeat, const QStringList &boxes)
{
    RtuRig rig;
    rig.link.fast_replies = fast;
    rig.peer.answer(line_time ? serial_baud : 0);
    const int reply_bytes = 3 + 2 * register_count + 2;
    const double mean = mean_cycle_ms(rig.link, rig.view, boxes, reply_bytes, repeat, "rtu");
    const double wire_ms = 1000.0 * (8 + reply_bytes) * bits_per_char / static_cast<double>(serial_baud);
    const double floor_ms = wire_ms + (fast ? relvo::rtu_gap_us(serial_baud) / 1000.0 : rtu_quiet_ms);
    std::printf("rtu %d-register read at %d, %s: mean %.2f ms, floor %.2f ms (%+.2f ms)", register_count,
                serial_baud, mode_name(fast), mean, floor_ms, mean - floor_ms);
    if (fast)
        std::printf(", goal %.2f ms", rtu_goal_factor * floor_ms);
    std::printf("\n");
    std::fflush(stdout);
}

// Connects the transport to host:port within 5 s, or ends the program.
void connect_or_die(relvo::TcpTransport &tcp, const QString &host, quint16 port)
{
    QEventLoop connecting;
    QString reason = QStringLiteral("no answer within 5 s");
    QObject::connect(&tcp, &relvo::TcpTransport::connected, &connecting, &QEventLoop::quit);
    QObject::connect(&tcp, &relvo::TcpTransport::failed, &connecting, [&](const QString &why) {
        reason = why;
        connecting.quit();
    });
    QTimer::singleShot(5000, &connecting, &QEventLoop::quit);
    tcp.connect_to(host, port);
    connecting.exec();
    if (!tcp.is_connected())
        die(QStringLiteral("cannot connect to the TCP peer on %1:%2: %3").arg(host).arg(port).arg(reason));
}

// A link in TCP mode connected to host:port, as the communication window
// wires it.
struct TcpRig {
    relvo::TcpTransport tcp;
    BenchView view;
    Link link;

    TcpRig(const QString &host, quint16 port)
    {
        link.attach(nullptr, &tcp, &view);
        QObject::connect(&tcp, &relvo::TcpTransport::data_arrived,
                         [this](const QByteArray &bytes) { link.socket_data_arrived(bytes); });
        connect_or_die(tcp, host, port);
        link.com_mode = Link::mode_tcp;
    }
    ~TcpRig() { tcp.close(); }
    TcpRig(const TcpRig &) = delete;
    TcpRig &operator=(const TcpRig &) = delete;
};

// The same read with fast replies from a Modbus TCP server of another
// process (relvo-sim), through try_exchange: the median of the reads' wall
// times, and the CPU of this whole process a read.
void server_read(const QString &host, quint16 port, int repeat)
{
    TcpRig rig(host, port);
    Link &link = rig.link;
    link.fast_replies = true;
    const relvo::Request read = relvo::Request::read_input(slave_address, 0, register_count);
    std::vector<double> ms;
    ms.reserve(static_cast<std::size_t>(repeat));
    double cpu_start = 0;
    for (int i = -1; i < repeat; ++i) { // one read to warm up, not counted
        QElapsedTimer t;
        t.start();
        const relvo::Exchange x = link.try_exchange(read);
        if (i >= 0)
            ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        if (!x.ok() || x.reply.size() != 3 + 2 * register_count)
            die(QStringLiteral("read from %1:%2 failed: %3 %4").arg(host).arg(port).arg(x.text, x.detail));
        if (i == -1)
            cpu_start = seconds_of(CLOCK_PROCESS_CPUTIME_ID);
    }
    const double cpu_us = (seconds_of(CLOCK_PROCESS_CPUTIME_ID) - cpu_start) * 1e6 / repeat;
    std::sort(ms.begin(), ms.end());
    std::printf("tcp %d-register read from %s:%u, fast: median %.4f ms, cpu %.1f us a read (%d reads)\n",
                register_count, qPrintable(host), port, ms[ms.size() / 2], cpu_us, repeat);
    std::fflush(stdout);
}

// The same read as Modbus TCP with the header, on 127.0.0.1.
void tcp_read(bool fast, int repeat, const QStringList &boxes)
{
    TcpPeer peer;
    peer.listen();
    TcpRig rig(QStringLiteral("127.0.0.1"), peer.port());
    Link &link = rig.link;
    relvo::windows_form(link).wait_reply = true;
    link.fast_replies = fast;
    // The reply minus its 6-byte header: unit, function, byte count, data.
    const double mean = mean_cycle_ms(link, rig.view, boxes, 3 + 2 * register_count, repeat, "tcp");
    if (fast)
        std::printf("tcp %d-register read, fast: mean %.2f ms, goal %.0f ms\n", register_count, mean, tcp_fast_goal_ms);
    else
        std::printf("tcp %d-register read, default: mean %.2f ms, floor %.0f ms (%+.2f ms)\n", register_count, mean,
                    tcp_pause_ms, mean - tcp_pause_ms);
    std::fflush(stdout);
}

// The round trips the link announces: from the request's write to the
// reply's last byte.
struct RoundTrips : relvo::TrafficObserver {
    double total_ms = 0;
    int count = 0;
    void frame(const relvo::TrafficFrame &f) override
    {
        if (f.direction == relvo::TrafficFrame::Direction::Reply && f.result == relvo::ExchangeResult::Ok) {
            total_ms += static_cast<double>(f.round_trip_us) / 1000.0;
            ++count;
        }
    }
};

// A 30-register read from relvo-sim's 525 on the paced line, `repeat` times
// after one warm-up read: the mean wall time of a cycle in ms, or -1; and
// the mean round trip in `round_trip_ms`.
double paced_cycle_ms(const QString &adapter, int baud, bool fast, int repeat, double *round_trip_ms,
                      QString *error)
{
    relvo::test::PacedLine line;
    if (!line.start({"--adapter", adapter})
        || !line.start_sim(baud, {"--static", "--module", QStringLiteral("525@%1:%2").arg(slave_address).arg(baud)})) {
        *error = line.error();
        return -1;
    }
    qputenv(qPrintable(QStringLiteral("RELVO_COM%1").arg(bench_com_number)), line.a().toLocal8Bit());
    relvo::SerialTransport port;
    BenchView view;
    Link link;
    port.set_port_number(bench_com_number);
    port.set_settings(QStringLiteral("%1,n,8,1").arg(baud));
    try {
        port.open();
    } catch (const relvo::RuntimeError &e) {
        *error = QStringLiteral("cannot open the line: %1").arg(QString::fromStdString(e.what()));
        return -1;
    }
    link.attach(&port, nullptr, &view);
    QObject::connect(&port, &relvo::SerialTransport::data_received, [&link] { link.serial_data_received(); });
    link.com_mode = Link::mode_rtu;
    relvo::windows_form(link).wait_reply = true;
    link.timeout_com = 1;
    link.fast_replies = fast;
    const relvo::Request read = relvo::Request::read_input(slave_address, 0, register_count);
    RoundTrips trips;
    double total_ms = 0;
    for (int i = -1; i < repeat; ++i) {
        if (i == 0)
            link.add_observer(&trips);
        QElapsedTimer t;
        t.start();
        const relvo::Exchange e = link.try_exchange(read, {.fast = fast});
        if (e.result != relvo::ExchangeResult::Ok) {
            *error = QStringLiteral("read %1 failed: %2 (%3 bytes came)").arg(i + 1).arg(e.detail).arg(e.received.size());
            link.attach(nullptr, nullptr, nullptr);
            return -1;
        }
        if (i >= 0)
            total_ms += static_cast<double>(t.nsecsElapsed()) / 1e6;
    }
    link.remove_observer(&trips);
    link.attach(nullptr, nullptr, nullptr);
    *round_trip_ms = trips.total_ms / std::max(trips.count, 1);
    return total_ms / repeat;
}

void paced_reads(int repeat)
{
    constexpr int line_bits = 11;
    const int reply_bytes = 3 + 2 * register_count + 2;
    for (const int baud : {9600, 115200}) {
        const double wire_ms = 1000.0 * (8 + reply_bytes) * line_bits / baud;
        const double gap_ms = relvo::rtu_gap_us(baud) / 1000.0;
        for (const char *adapter : {"uart", "ftdi1", "ftdi16"}) {
            for (const bool fast : {false, true}) {
                const double floor_ms = wire_ms + gap_ms + (fast ? gap_ms : rtu_quiet_ms);
                QString error;
                double trip = 0;
                const double mean = paced_cycle_ms(QLatin1String(adapter), baud, fast, repeat, &trip, &error);
                std::printf("paced line at %d, %s, %s: ", baud, adapter, mode_name(fast));
                if (mean < 0)
                    std::printf("failed: %s\n", qPrintable(error));
                else
                    std::printf("mean %.2f ms, floor %.2f ms, ratio %.3f%s; request to reply %.2f ms (line %.2f "
                                "ms), the rest %.2f ms (%.2f ms)\n",
                                mean, floor_ms, mean / floor_ms,
                                adapter != QLatin1String("uart") ? "" : fast ? " (goal 1.05)" : " (goal 1.02)", trip,
                                wire_ms + gap_ms, mean - trip, floor_ms - wire_ms - gap_ms);
                std::fflush(stdout);
            }
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bench_link"));

    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("Figures of the Modbus link: CPU while waiting, cycle times."));
    options.addHelpOption();
    const QCommandLineOption repeat_option({QStringLiteral("n"), QStringLiteral("repeat")},
                                           QStringLiteral("Reads per cycle-time figure (default 20)."),
                                           QStringLiteral("count"), QStringLiteral("20"));
    options.addOption(repeat_option);
    const QCommandLineOption no_line_time_option(
        QStringLiteral("no-line-time"), QStringLiteral("The pty peer answers at once instead of after the line time."));
    options.addOption(no_line_time_option);
    const QCommandLineOption paced_option(
        QStringLiteral("paced"), QStringLiteral("Only the read on a line that keeps time, behind each adapter."));
    options.addOption(paced_option);
    const QCommandLineOption server_option(
        QStringLiteral("server"),
        QStringLiteral("Only the fast TCP read, from the Modbus TCP server at host:port (relvo-sim --tcp)."),
        QStringLiteral("host:port"));
    options.addOption(server_option);
    options.process(app);
    bool ok = false;
    const int repeat = options.value(repeat_option).toInt(&ok);
    if (!ok || repeat < 1 || repeat > 10000)
        die(QStringLiteral("--repeat wants a whole number from 1 to 10000"));

    if (options.isSet(server_option)) {
        const QString where = options.value(server_option);
        const qsizetype colon = where.lastIndexOf(u':');
        const uint port = colon > 0 ? where.mid(colon + 1).toUInt(&ok) : 0;
        if (!ok || port < 1 || port > 65535)
            die(QStringLiteral("--server wants host:port"));
        server_read(where.left(colon), static_cast<quint16>(port), repeat);
        return 0;
    }

    QStringList boxes;
    relvo::set_message_handler([&boxes](const QString &text, relvo::MsgButtons, relvo::MsgIcon, const QString &) {
        boxes << text;
        return true;
    });

    if (options.isSet(paced_option)) {
        paced_reads(repeat);
        return 0;
    }
    const double cpu_default = silent_wait_cpu(false, boxes);
    const double cpu_fast = silent_wait_cpu(true, boxes);
    std::printf("cpu during silent wait: default %.2f %%, fast %.2f %%\n", cpu_default, cpu_fast);
    std::fflush(stdout);

    const bool line_time = !options.isSet(no_line_time_option);
    for (const bool fast : {false, true})
        rtu_read(fast, line_time, repeat, boxes);
    for (const bool fast : {false, true})
        tcp_read(fast, repeat, boxes);
    return 0;
}
