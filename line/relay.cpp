// SPDX-License-Identifier: GPL-3.0-or-later
#include "line/relay.h"

#include "util/termios_speed.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <pty.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

namespace relvo::line {

namespace {

// What a sender may have on its wire before its end is read no more (its
// program's writes then wait, as on a port whose output buffer is full).
constexpr std::size_t max_on_wire = 65536;

QString errno_text()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

Nanos now_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return Nanos{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

} // namespace

// Held through a unique_ptr, so its address stays fixed while the other end's reception points at
// its wire.
struct Relay::End {
    int master = -1;
    int slave = -1; // held, so that the pty stays up between its programs
    int watch = -1; // the inotify watch of the slave's device
    QString device;
    QString link;
    Wire wire;           // what this end's program sends
    Reception reception; // what it gets
    qint64 overruns = 0; // bytes its program did not take in time
    qint64 delivered = 0;

    ~End()
    {
        // The link goes only while it still points at this end's device; one that has since been
        // redirected elsewhere is left alone.
        if (!link.isEmpty() && QFileInfo(link).symLinkTarget() == device)
            QFile::remove(link);
        for (int fd : {master, slave}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
};

Relay::Relay(const RelayOptions &options) : options_(options)
{
    const Nanos start = now_ns();
    for (int i = 0; i < 2; ++i)
        ends_[i] = std::make_unique<End>();
    // The receptions are assigned before any add_wire, since assigning a new Reception replaces
    // the list of wires along with the rest.
    ends_[0]->reception = Reception(options.adapter, start);
    // End b is a plain UART without echo that shares only the jitter; the seed one higher gives it
    // its own sequence of random delays.
    ends_[1]->reception = Reception(Adapter{.jitter = options.adapter.jitter, .seed = options.adapter.seed + 1}, start);
    ends_[0]->reception.add_wire(&ends_[1]->wire);
    ends_[1]->reception.add_wire(&ends_[0]->wire);
    if (options.adapter.echo)
        ends_[0]->reception.add_wire(&echo_);
}

Relay::~Relay()
{
    if (inotify_ >= 0)
        ::close(inotify_);
}

QString Relay::device(int end) const
{
    return ends_[end]->device;
}

bool Relay::open(QString *error)
{
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    for (int i = 0; i < 2; ++i) {
        End &e = *ends_[i];
        char name[256] = {};
        if (openpty(&e.master, &e.slave, name, nullptr, nullptr) != 0) {
            *error = QStringLiteral("cannot create a pty pair: ") + errno_text();
            return false;
        }
        e.device = QString::fromLocal8Bit(name);
        for (int fd : {e.master, e.slave}) {
            // Reads must fail with EAGAIN once the master is drained, which ends the loop in
            // read_end, and a write to a full pty must return instead of stalling both directions.
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        termios t{};
        tcgetattr(e.slave, &t);
        cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        cfsetspeed(&t, B9600);
        tcsetattr(e.slave, TCSANOW, &t);
        // Watched only after openpty has opened the slave, so the relay's own open raises no
        // event.
        if (inotify_ >= 0)
            e.watch = inotify_add_watch(inotify_, name, IN_OPEN);
        const QString &link = options_.links[i];
        if (link.isEmpty())
            continue;
        const QFileInfo info(link);
        // Tested before exists(), which follows links and would report a dangling one left behind
        // as absent, making symlink() fail.
        if (info.isSymLink()) {
            QFile::remove(link);
        } else if (info.exists()) {
            *error = QStringLiteral("%1 exists and is not a symbolic link").arg(link);
            return false;
        }
        if (::symlink(name, QFile::encodeName(link).constData()) != 0) {
            *error = QStringLiteral("cannot link %1: %2").arg(link, errno_text());
            return false;
        }
        // Recorded only once made, so that after a failure ~End has no link to remove.
        e.link = link;
    }
    return true;
}

int Relay::baud_of(int end) const
{
    if (options_.baud > 0)
        return options_.baud;
    // On Linux the master reports the settings the program made on the slave side.
    termios t{};
    if (tcgetattr(ends_[end]->master, &t) != 0)
        return 9600;
    const int baud = termios_baud(cfgetospeed(&t));
    return baud > 0 ? baud : 9600;
}

void Relay::read_end(int end, Nanos now)
{
    End &e = *ends_[end];
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(e.master, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        const QByteArray bytes(buf, n);
        const int baud = baud_of(end);
        e.wire.send(bytes, now, baud);
        if (end == 0 && options_.adapter.echo)
            echo_.send(bytes, now, baud);
        // Tested after the send, so the limit can be passed by less than one buffer: 65535 pending
        // plus a full read of 4096 gives 69631. The rest waits in the pty.
        if (e.wire.pending() >= max_on_wire)
            return;
    }
}

void Relay::deliver(int end, Nanos now)
{
    End &e = *ends_[end];
    e.reception.advance(now);
    const QByteArray bytes = e.reception.due(now);
    if (bytes.isEmpty())
        return;
    ssize_t n;
    do {
        n = ::write(e.master, bytes.constData(), static_cast<size_t>(bytes.size()));
    } while (n < 0 && errno == EINTR);
    // A program that does not read in time loses what did not fit, as a
    // UART's receiver overruns.
    e.delivered += std::max<ssize_t>(n, 0);
    // Of 10 bytes with room for 6, 6 count as delivered and 4 as overruns; a write that fails
    // outright (n is -1) counts all 10 as lost.
    e.overruns += bytes.size() - std::max<ssize_t>(n, 0);
}

QString Relay::summary() const
{
    QStringList out;
    for (int i = 0; i < 2; ++i) {
        const End &e = *ends_[i];
        out << QStringLiteral("relvo-line: end %1 got %2 bytes, at most %3 us late, %4 lost unread")
                   .arg(QLatin1Char("ab"[i]))
                   .arg(e.delivered)
                   .arg(e.reception.most_late() / 1000)
                   .arg(e.overruns);
    }
    return out.join(QLatin1Char('\n'));
}

void Relay::on_open(int inotify_fd)
{
    alignas(inotify_event) char events[4096];
    for (;;) {
        const ssize_t n = ::read(inotify_fd, events, sizeof events);
        if (n <= 0)
            return;
        for (ssize_t at = 0; at < n;) {
            const auto *ev = reinterpret_cast<const inotify_event *>(events + at);
            // A port that is opened finds nothing of what came while it
            // was closed.
            for (auto &e : ends_) {
                if (ev->wd == e->watch) {
                    // Two places hold old bytes: the pty's input queue, written but not read by
                    // the program, and the reception, not yet written. Both are emptied.
                    tcflush(e->slave, TCIFLUSH);
                    e->reception.clear();
                }
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        }
    }
}

bool Relay::keep_time()
{
    // Woken at the moment asked, not up to the default 50 us later.
    prctl(PR_SET_TIMERSLACK, 1UL);
    // A line's characters do not wait for the machine's other work: where
    // it is allowed, the relay runs before ordinary processes. It sleeps
    // between moments; should it ever run 200 ms without sleeping, the
    // system ends it.
    const rlimit rt{200000, 200000};
    const sched_param p{.sched_priority = 1};
    // The limit is set first, and real-time scheduling is asked for only if that worked, so this
    // priority is not taken without the limit. Children start with ordinary scheduling.
    return setrlimit(RLIMIT_RTTIME, &rt) == 0 && sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &p) == 0;
}

void Relay::keep_time_no_more()
{
    const sched_param p{.sched_priority = 0};
    sched_setscheduler(0, SCHED_OTHER, &p);
}

// Each pass hands over what is due, then sleeps until the next moment at either end or until a
// descriptor is ready. What was read goes onto the wires, and the following pass works out the
// next moment anew.
bool Relay::run(int signal_fd, QString *error)
{
    for (;;) {
        const Nanos now = now_ns();
        Nanos next = never;
        for (int i = 0; i < 2; ++i) {
            deliver(i, now);
            next = std::min(next, ends_[i]->reception.next_event());
        }
        pollfd fds[4] = {{ends_[0]->master, 0, 0}, {ends_[1]->master, 0, 0}, {signal_fd, POLLIN, 0},
                         {inotify_, POLLIN, 0}};
        // A full wire stops the polling for input only; hang-ups and errors are still reported.
        // Reading resumes once deliver has taken characters off it.
        for (int i = 0; i < 2; ++i)
            fds[i].events = ends_[i]->wire.pending() < max_on_wire ? POLLIN : 0;
        timespec wait{};
        if (next != never) {
            // A moment already past becomes a wait of zero, as ppoll refuses a negative time.
            // 1500000000 ns splits into 1 s and 500000000 ns.
            const Nanos left = std::max<Nanos>(0, next - now);
            wait.tv_sec = static_cast<time_t>(left / 1000000000);
            wait.tv_nsec = static_cast<long>(left % 1000000000);
        }
        const int n = ppoll(fds, inotify_ >= 0 ? 4 : 3, next == never ? nullptr : &wait, nullptr);
        if (n < 0 && errno != EINTR) {
            *error = QStringLiteral("poll failed: ") + errno_text();
            return false;
        }
        if (n <= 0)
            continue;
        if (fds[2].revents & POLLIN) {
            signalfd_siginfo info{};
            [[maybe_unused]] const ssize_t r = ::read(signal_fd, &info, sizeof info);
            return true;
        }
        if (inotify_ >= 0 && (fds[3].revents & POLLIN))
            on_open(inotify_);
        // The sleep may have been long, so the clock is read anew; with the moment from before it,
        // characters would start on the wire too early.
        const Nanos read_at = now_ns();
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents & POLLIN) {
                read_end(i, read_at);
            } else if (fds[i].revents & (POLLHUP | POLLERR | POLLNVAL)) {
                *error = QStringLiteral("%1 failed").arg(ends_[i]->device);
                return false;
            }
        }
    }
}

} // namespace relvo::line
