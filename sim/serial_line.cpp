// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/serial_line.h"

#include "framing/comm_word.h"
#include "util/termios_speed.h"

#include <QFile>
#include <QFileInfo>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>
#include <fcntl.h>
#include <pty.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

namespace relvo::sim {

namespace {

// What a UART at `reader` baud (8N1) reads from bytes sent 8N1 at `line`
// baud: it starts a character at each falling edge while idle, samples the
// middles of its own bits, and hands over 00 where the stop bit reads 0.
QByteArray uart_reading(const QByteArray &sent, int line, int reader)
{
    if (line <= 0 || reader <= 0 || line == reader)
        return sent;
    std::vector<bool> level; // the line at each sixteenth of a reader's bit
    const double per_bit = 16.0 * reader / line;
    const auto push = [&](bool bit, double &at) {
        const double to = at + per_bit;
        while (static_cast<double>(level.size()) < to)
            level.push_back(bit);
        at = to;
    };
    double at = 0;
    for (char c : sent) {
        push(false, at);
        for (int b = 0; b < 8; ++b)
            push((static_cast<uint8_t>(c) >> b) & 1, at);
        push(true, at);
    }
    for (int i = 0; i < 16 * 12; ++i)
        level.push_back(true); // idle after
    QByteArray read;
    for (std::size_t i = 1; i < level.size();) {
        if (level[i] || !level[i - 1]) {
            ++i;
            continue;
        }
        // A falling edge at i: the middle of each bit after the start bit.
        const auto sample = [&](int bit) {
            const std::size_t k = i + 8 + 16 * static_cast<std::size_t>(bit);
            return k < level.size() ? level[k] : true;
        };
        int byte = 0;
        for (int b = 0; b < 8; ++b)
            byte |= sample(b + 1) << b;
        read += static_cast<char>(sample(9) ? byte : 0);
        i += 16 * 9 + 8; // idle hunting starts in the stop bit
    }
    return read;
}

// The code of one of the modules' rates; 9600's for another.
speed_t speed_code(int baud)
{
    const auto code = baud_code_of(baud) >= 0 ? termios_speed(baud) : std::nullopt;
    return code.value_or(B9600);
}

// Raw 8N1 at the given speed.
bool make_raw(int fd, int baud)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return false;
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&t, speed_code(baud));
    cfsetospeed(&t, speed_code(baud));
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

void set_flags(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
}

QString errno_text()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

constexpr qsizetype kMaxPending = 65536;

} // namespace

SerialLine::SerialLine(Dispatcher &dispatcher, QObject *parent)
    : QObject(parent), dispatcher_(dispatcher), assembler_([this](const Frame &f) { on_frame(f); }, this)
{
}

SerialLine::~SerialLine()
{
    delete read_notifier_;
    delete write_notifier_;
    delete open_close_notifier_;
    if (!link_.isEmpty() && QFileInfo(link_).symLinkTarget() == QFileInfo(device_).canonicalFilePath())
        QFile::remove(link_);
    for (int fd : {fd_, held_slave_, inotify_}) {
        if (fd >= 0)
            ::close(fd);
    }
}

bool SerialLine::open_pty(const QString &link, QString *error)
{
    int master = -1;
    int slave = -1;
    std::array<char, 256> name{};
    if (openpty(&master, &slave, name.data(), nullptr, nullptr) != 0) {
        *error = QStringLiteral("cannot create a pty pair: ") + errno_text();
        return false;
    }
    fd_ = master;
    held_slave_ = slave;
    device_ = QString::fromLocal8Bit(name.data());
    set_flags(fd_);
    set_flags(held_slave_);
    make_raw(held_slave_, 9600);

    const QFileInfo info(link);
    if (info.isSymLink()) {
        QFile::remove(link);
    } else if (info.exists()) {
        *error = QStringLiteral("%1 exists and is not a symbolic link").arg(link);
        return false;
    }
    if (::symlink(name.data(), QFile::encodeName(link).constData()) != 0) {
        *error = QStringLiteral("cannot link %1: %2").arg(link, errno_text());
        return false;
    }
    link_ = link;

    // As a real port forgets what arrived while it was closed, a client
    // that opens the slave end finds nothing left over from an earlier
    // client (for example a late reply).
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ >= 0 &&
        inotify_add_watch(inotify_, name.data(), IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) >= 0) {
        open_close_notifier_ = new QSocketNotifier(inotify_, QSocketNotifier::Read, this);
        connect(open_close_notifier_, &QSocketNotifier::activated, this, [this] { on_open_or_close(); });
    }
    start_notifiers();
    return true;
}

bool SerialLine::open_device(const QString &path, int baud, QString *error)
{
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        *error = QStringLiteral("cannot open %1: %2").arg(path, errno_text());
        return false;
    }
    if (!make_raw(fd_, baud)) {
        *error = QStringLiteral("%1 is not a serial device: %2").arg(path, errno_text());
        return false;
    }
    device_ = path;
    timed_ = true;
    start_notifiers();
    return true;
}

void SerialLine::start_notifiers()
{
    read_notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(read_notifier_, &QSocketNotifier::activated, this, [this] { on_readable(); });
    write_notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Write, this);
    write_notifier_->setEnabled(false);
    connect(write_notifier_, &QSocketNotifier::activated, this, [this] { on_writable(); });
}

int SerialLine::baud() const
{
    termios t{};
    if (fd_ < 0 || tcgetattr(fd_, &t) != 0)
        return 0;
    const int baud = termios_baud(cfgetospeed(&t));
    return baud_code_of(baud) >= 0 ? baud : 0; // the modules' rates only
}

void SerialLine::on_readable()
{
    on_open_or_close(); // a client that opened before these bytes came
    QByteArray data;
    std::array<char, 4096> buf{};
    for (;;) {
        const ssize_t n = ::read(fd_, buf.data(), buf.size());
        if (n > 0) {
            data.append(buf.data(), n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            // The device went away: stop listening rather than spin on it.
            Log::info(QStringLiteral("%1: read failed (%2), no longer listening")
                          .arg(device_, n == 0 ? QStringLiteral("end of file") : errno_text()));
            read_notifier_->setEnabled(false);
        }
        break;
    }
    assembler_.set_gap_us(rtu_gap_us(baud()));
    assembler_.feed(data);
}

void SerialLine::on_open_or_close()
{
    if (inotify_ < 0)
        return;
    alignas(inotify_event) std::array<char, 4096> events{};
    bool opened_or_closed = false;
    bool closed = false;
    for (;;) {
        const ssize_t n = ::read(inotify_, events.data(), events.size());
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(events.data() + at);
            opened_or_closed = true;
            closed = closed || (e->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE));
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
    if (!opened_or_closed)
        return;
    // Opens and closes are taken before any request is read and before any
    // reply is written (on_readable, write), so what is thrown away here is
    // older than the client that opens now.
    tcflush(held_slave_, TCIFLUSH);
    out_.clear();
    write_notifier_->setEnabled(false);
    if (closed) {
        // A request cut short by the close is not finished by the next
        // client, and a reply still to come for the one that left is not
        // written.
        assembler_.clear();
        ++generation_;
    }
}

void SerialLine::start_master(const QList<int> &addresses, int every_ms)
{
    polled_ = addresses;
    if (polled_.isEmpty())
        return;
    master_ = new QTimer(this);
    master_->setInterval(every_ms);
    connect(master_, &QTimer::timeout, this, [this] { poll_as_master(); });
    master_->start();
}

void SerialLine::poll_as_master()
{
    const int address = polled_[next_polled_++ % polled_.size()];
    Frame f;
    f.adu = QByteArray::fromHex(QByteArray::number(address, 16).rightJustified(2, '0') + "0400000006");
    f.raw = rtu_encode(f.adu);
    write(fault_.kind == LineFault::Kind::Baud ? uart_reading(f.raw, fault_.baud, baud()) : f.raw, generation_);
    own_request_ = true;
    on_frame(f);
    own_request_ = false;
}

void SerialLine::on_frame(const Frame &f)
{
    if (fault_.kind == LineFault::Kind::Echo && !own_request_ && f.error.isEmpty())
        write(f.raw, generation_); // the adapter hears its own request
    Request r;
    r.frame = f;
    r.serial = true;
    r.baud = baud();
    r.where = QStringLiteral("serial %1 %2").arg(r.baud).arg(f.ascii ? QStringLiteral("ascii") : QStringLiteral("rtu"));
    // The request's time on a real line, then the 3.5 characters of silence
    // after which a slave may answer. On a line that keeps time a request
    // heard has taken its time by the moment it is whole (the master mode's
    // own has only just been written).
    if (r.baud > 0) {
        const double request_us = timed_ && !own_request_ ? 0 : f.raw.size() * 11.0 * 1e6 / r.baud;
        r.wire_us = static_cast<qint64>(std::ceil(request_us)) + rtu_gap_us(r.baud);
    }
    const bool ascii = f.ascii;
    dispatcher_.deliver(
        r,
        [ascii](const QByteArray &adu, bool corrupt) {
            return ascii ? ascii_encode(adu, corrupt) : rtu_encode(adu, corrupt);
        },
        [this, generation = generation_](const QByteArray &bytes) {
            QByteArray wire = bytes;
            if (fault_.kind == LineFault::Kind::Baud)
                wire = uart_reading(bytes, fault_.baud, baud());
            if (fault_.kind == LineFault::Kind::Overlap) {
                for (qsizetype i = 0; i < wire.size() && i < last_reply_.size(); ++i)
                    wire[i] = static_cast<char>(wire[i] & last_reply_[i]);
                last_reply_ = bytes;
            }
            write(wire, generation);
        },
        this);
}

void SerialLine::write(const QByteArray &bytes, int generation)
{
    on_open_or_close();
    if (generation != generation_)
        return; // the reply of a client that closed the port: nobody is there for it
    if (out_.size() + bytes.size() > kMaxPending)
        return; // nobody reads the line: drop rather than grow
    out_ += bytes;
    on_writable();
}

void SerialLine::on_writable()
{
    while (!out_.isEmpty()) {
        // Before the write: the master may answer at once. On a line that
        // keeps time the silence after our bytes starts when they have gone.
        const int rate = baud();
        assembler_.line_sent(timed_ && rate > 0 ? out_.size() * int64_t{11'000'000} / rate : 0);
        const ssize_t n = ::write(fd_, out_.constData(), static_cast<size_t>(out_.size()));
        if (n > 0) {
            out_.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            write_notifier_->setEnabled(true);
            return;
        }
        out_.clear();
        break;
    }
    write_notifier_->setEnabled(false);
}

} // namespace relvo::sim
