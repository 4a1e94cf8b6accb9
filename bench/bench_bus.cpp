// SPDX-License-Identifier: GPL-3.0-or-later
// bench_bus: the bus overview's schedule, one figure a line.
//
//   pass over 16 modules      wall time of a pass (RTU at 115200, fast
//                             replies) against the wire time of its frames
//   one of eight silent       the other seven's read rate with one module
//                             silent, as a share of the rate with all answering
//   cpu polling and logging   CPU of the overview's thread while it polls
//                             eight modules and writes every pass to a CSV log
//   log at 10 rows a second   the longest gap between two rows of a long log,
//                             and the file's size an hour
//
// The modules are relvo-sim's on a pty. A pty moves bytes at once, so a relay
// thread stands between the link and the simulator as the line would: it
// hands a request on when its last character would have arrived at 115200
// baud, 10 bits a character, and the reply when its last one would have.
// The figures count what the relay timed as the wire time.

#include "catalogue/catalogue.h"
#include "core/bus_overview.h"
#include "core/csv_log.h"
#include "catalogue/plan.h"
#include "framing/request.h"
#include "link/link.h"
#include "link/windows_form.h"
#include "link/transports.h"
#include "link/view.h"
#include "support/peer_process.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace relvo;
using namespace relvo::core;

constexpr int baud = 115200;
constexpr qint64 char_ns = 10LL * 1'000'000'000 / baud;
constexpr int bench_com_number = 13;
// The silence the link keeps between a reply and the next request above 19200 baud.
constexpr qint64 frame_gap_ns = 1'750'000;

[[noreturn]] void die(const QString &what)
{
    std::fprintf(stderr, "bench_bus: %s\n", qPrintable(what));
    std::exit(1);
}

qint64 now_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void sleep_until(qint64 ns)
{
    timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

double thread_cpu_s()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void set_raw(int fd)
{
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    cfsetispeed(&t, B115200);
    cfsetospeed(&t, B115200);
    tcsetattr(fd, TCSANOW, &t);
}

// The length of an RTU reply whose first bytes are these; 0 while unknown.
int reply_length(const QByteArray &r)
{
    if (r.size() < 3)
        return 0;
    if (static_cast<uint8_t>(r[1]) & 0x80)
        return 5;
    return 5 + static_cast<uint8_t>(r[2]);
}

// Between the link (the slave end of a pty pair of its own) and relvo-sim's
// pty, timed as a line at 115200 baud.
class Relay {
public:
    explicit Relay(const QString &sim_device)
    {
        char name[256] = {};
        termios raw{};
        cfmakeraw(&raw);
        cfsetispeed(&raw, B115200);
        cfsetospeed(&raw, B115200);
        if (openpty(&master_, &slave_, name, &raw, nullptr) != 0)
            die(QStringLiteral("openpty failed"));
        device_ = QString::fromLocal8Bit(name);
        sim_ = ::open(sim_device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        if (sim_ < 0)
            die(QStringLiteral("cannot open %1").arg(sim_device));
        set_raw(sim_);
        thread_ = std::thread([this] { run(); });
    }
    ~Relay()
    {
        done_ = true;
        thread_.join();
        for (int fd : {master_, slave_, sim_})
            ::close(fd);
    }
    Relay(const Relay &) = delete;
    Relay &operator=(const Relay &) = delete;

    QString device() const { return device_; }
    // The line time of every frame relayed so far.
    qint64 wire_ns() const { return wire_ns_; }
    qint64 frames() const { return frames_; }

private:
    void run()
    {
        while (!done_) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            // The link writes a request whole; it has arrived once its last
            // character has crossed the line.
            const qint64 started = now_ns();
            char buf[512];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0)
                continue;
            sleep_until(started + n * char_ns);
            wire_ns_ += n * char_ns;
            ++frames_;
            if (::write(sim_, buf, static_cast<size_t>(n)) != n)
                die(QStringLiteral("the relay could not write to the simulator"));
            // The reply, whole, or nothing within the link's timeout (a silent module).
            QByteArray reply;
            const qint64 give_up = now_ns() + 1'000'000'000; // the link's timeout
            while (reply_length(reply) == 0 || reply.size() < reply_length(reply)) {
                const qint64 left = give_up - now_ns();
                pollfd s{sim_, POLLIN, 0};
                if (left <= 0 || poll(&s, 1, static_cast<int>(left / 1'000'000) + 1) <= 0)
                    break;
                const ssize_t m = ::read(sim_, buf, sizeof buf);
                if (m > 0)
                    reply.append(buf, m);
            }
            if (reply.isEmpty())
                continue;
            // The module begins its reply as the simulator does; its last
            // character arrives a line time later.
            sleep_until(now_ns() + reply.size() * char_ns);
            wire_ns_ += reply.size() * char_ns;
            ++frames_;
            if (::write(master_, reply.constData(), static_cast<size_t>(reply.size())) != reply.size())
                die(QStringLiteral("the relay could not write to the link"));
        }
    }

    int master_ = -1;
    int slave_ = -1;
    int sim_ = -1;
    QString device_;
    std::thread thread_;
    std::atomic<bool> done_{false};
    std::atomic<qint64> wire_ns_{0};
    std::atomic<qint64> frames_{0};
};

// relvo-sim with these modules at 115200 on a pty, the relay, and a link on
// the relay's far end with fast replies, wired as the communication window
// wires it.
struct Rig {
    QTemporaryDir dir;
    test::PeerProcess sim;
    std::unique_ptr<Relay> relay;
    SerialTransport port;
    LinkView view;
    Link link;

    explicit Rig(const QStringList &modules)
    {
        const QString tty = dir.filePath(QStringLiteral("tty"));
        QStringList args{QStringLiteral("--pty"), tty};
        for (const QString &m : modules)
            args << QStringLiteral("--module") << m + QStringLiteral(":115200");
        if (!sim.start(QStringLiteral(RELVO_SIM_PATH), args, QStringLiteral("relvo-sim: ready")))
            die(QStringLiteral("relvo-sim did not start: ") + sim.output());
        relay = std::make_unique<Relay>(tty);
        qputenv(qPrintable(QStringLiteral("RELVO_COM%1").arg(bench_com_number)), relay->device().toLocal8Bit());
        port.set_port_number(bench_com_number);
        port.set_settings(QStringLiteral("%1,n,8,1").arg(baud));
        try {
            port.open();
        } catch (const std::exception &e) {
            die(QStringLiteral("cannot open the relay's pty: %1").arg(QString::fromLocal8Bit(e.what())));
        }
        link.attach(&port, nullptr, &view);
        QObject::connect(&port, &SerialTransport::data_received, [this] { link.serial_data_received(); });
        link.com_mode = Link::mode_rtu;
        relvo::windows_form(link).wait_reply = true;
        link.timeout_com = 1;
        link.fast_replies = true;
        link.stop_flag = 0;
    }
    ~Rig()
    {
        link.attach(nullptr, nullptr, nullptr);
        port.close();
    }
    Rig(const Rig &) = delete;
    Rig &operator=(const Rig &) = delete;
};

// Models that take 115200 baud.
const QStringList fast_models = {"525", "527", "539p", "553", "557", "559", "581", "583", "587", "589"};

QList<BusModule> bus_of(int count, QStringList *sim_modules, int silent_address = 0)
{
    QList<BusModule> out;
    for (int i = 0; i < count; ++i) {
        const QString model = fast_models[i % fast_models.size()];
        const int address = i + 1;
        out << BusModule{address, catalogue::find_model(model), 0};
        if (address != silent_address)
            *sim_modules << QStringLiteral("%1@%2").arg(model).arg(address);
    }
    return out;
}

// Runs the overview for ms, or for passes passes when ms is 0.
void run_for(BusOverview &o, qint64 ms, int passes = 0)
{
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&] { o.stop(); });
    QMetaObject::Connection counting;
    if (ms > 0)
        deadline.start(static_cast<int>(ms));
    else
        counting = QObject::connect(&o, &BusOverview::pass_done, [&](const Pass &p) {
            if (p.number >= passes)
                o.stop();
        });
    o.run();
    QObject::disconnect(counting);
}

void pass_ratio(int passes)
{
    QStringList sim;
    const QList<BusModule> modules = bus_of(16, &sim);
    Rig rig(sim);
    BusOverview o(rig.link);
    o.set_modules(modules);
    run_for(o, 0, 2); // warm-up
    qint64 begun = 0;
    qint64 wire_at_begin = 0;
    qint64 frames_at_begin = 0;
    qint64 wall = 0;
    qint64 wire = 0;
    qint64 frames = 0;
    QObject::connect(&o, &BusOverview::reading, [&](int i) {
        if (i == 0) {
            begun = now_ns();
            wire_at_begin = rig.relay->wire_ns();
            frames_at_begin = rig.relay->frames();
        }
    });
    QObject::connect(&o, &BusOverview::pass_done, [&](const Pass &) {
        wall += now_ns() - begun;
        wire += rig.relay->wire_ns() - wire_at_begin;
        frames += rig.relay->frames() - frames_at_begin;
    });
    run_for(o, 0, passes);
    for (const ModuleRow &r : o.rows())
        if (r.failures)
            die(QStringLiteral("module %1 failed: %2").arg(r.module.address).arg(r.detail));
    // The same reads sent back to back with nothing but the link between
    // them: what the overview adds is the difference.
    QList<Request> reads;
    for (const BusModule &m : modules) {
        const QList<catalogue::ModbusRequest> requests =
            catalogue::read_requests(*m.model, 0, m.model->counter_read.has_value()).value();
        for (const catalogue::ModbusRequest &q : requests)
            reads << Request::read_input(static_cast<uint8_t>(m.address), q.address, q.count);
    }
    const qint64 bare_begun = now_ns();
    for (int i = 0; i < passes; ++i)
        for (const Request &r : reads)
            if (!rig.link.try_exchange(r).ok())
                die(QStringLiteral("a read of module %1 failed").arg(int(r.slave())));
    const qint64 bare = now_ns() - bare_begun;
    const double exchanges = static_cast<double>(frames) / 2;
    // Two silences of 3.5 characters an exchange: after the request (the
    // module takes it as ended) and after the reply (before the next request).
    const double floor = static_cast<double>(wire) + exchanges * 2 * frame_gap_ns;
    std::printf("pass over 16 modules at %d, fast replies: %.2f ms a pass; wire time %.2f ms, ratio %.3f (goal 1.15); "
                "wire time with the two %.2f ms silences of each exchange %.2f ms, ratio %.3f; the same reads back "
                "to back without the overview %.2f ms, ratio %.3f (%d passes, %.0f exchanges a pass)\n",
                baud, wall / 1e6 / passes, wire / 1e6 / passes, double(wall) / double(wire), frame_gap_ns / 1e6,
                floor / 1e6 / passes, double(wall) / floor, bare / 1e6 / passes, double(wall) / double(bare), passes,
                exchanges / passes);
}

// Reads of the answering modules a second.
double read_rate(int silent_address, qint64 ms, int *silent_tries = nullptr)
{
    QStringList sim;
    const QList<BusModule> modules = bus_of(8, &sim, silent_address);
    Rig rig(sim);
    BusOverview o(rig.link);
    o.set_modules(modules);
    QElapsedTimer t;
    t.start();
    run_for(o, ms);
    const double seconds = static_cast<double>(t.elapsed()) / 1000.0;
    int reads = 0;
    for (const ModuleRow &r : o.rows()) {
        if (r.module.address == silent_address) {
            if (silent_tries)
                *silent_tries = r.failures;
            continue;
        }
        if (r.failures)
            die(QStringLiteral("module %1 failed: %2").arg(r.module.address).arg(r.detail));
        reads += r.reads;
    }
    return reads / seconds;
}

struct LogRun {
    int failures = 0;
    double cpu_percent = 0;
    qint64 rows = 0;
    qint64 longest_gap_ms = 0;
    qint64 bytes = 0;
    double seconds = 0;
};

// count modules every period_ms, each pass a row of a CSV log.
LogRun poll_and_log(int count, int period_ms, qint64 ms)
{
    QStringList sim;
    const QList<BusModule> modules = bus_of(count, &sim);
    Rig rig(sim);
    BusOverview o(rig.link);
    o.set_modules(modules);
    o.set_period_ms(period_ms);
    QTemporaryDir dir;
    CsvLog log;
    if (const auto why = log.open({dir.filePath(QStringLiteral("bus.csv")), CsvLog::Split::None, 0}))
        die(*why);
    LogRun out;
    QDateTime last;
    QObject::connect(&o, &BusOverview::pass_done, [&](const Pass &p) {
        if (const auto why = log.write(o.log_header(), p.at, o.log_row(p)))
            die(*why);
        if (last.isValid())
            out.longest_gap_ms = std::max(out.longest_gap_ms, last.msecsTo(p.at));
        last = p.at;
    });
    const double cpu0 = thread_cpu_s();
    QElapsedTimer t;
    t.start();
    run_for(o, ms);
    out.seconds = static_cast<double>(t.elapsed()) / 1000.0;
    out.cpu_percent = (thread_cpu_s() - cpu0) / out.seconds * 100.0;
    out.rows = log.rows();
    for (const ModuleRow &r : o.rows())
        out.failures += r.failures;
    out.bytes = QFileInfo(log.parts().last()).size();
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("The bus overview's schedule against relvo-sim (see bench/README.md)."));
    p.addHelpOption();
    p.addOption({{QStringLiteral("p"), QStringLiteral("passes")}, QStringLiteral("passes for the pass figure (default 50)"),
                 QStringLiteral("N"), QStringLiteral("50")});
    p.addOption({{QStringLiteral("s"), QStringLiteral("seconds")},
                 QStringLiteral("seconds of each rate and CPU figure (default 120)"), QStringLiteral("S"),
                 QStringLiteral("120")});
    p.addOption({{QStringLiteral("m"), QStringLiteral("minutes")},
                 QStringLiteral("minutes of the long log (default 10; 0 leaves it out)"), QStringLiteral("M"),
                 QStringLiteral("10")});
    p.addOption({QStringLiteral("log-only"), QStringLiteral("only the long log")});
    p.process(app);
    const int passes = std::max(1, p.value(QStringLiteral("passes")).toInt());
    const qint64 seconds = std::max(1, p.value(QStringLiteral("seconds")).toInt());
    const int minutes = std::max(0, p.value(QStringLiteral("minutes")).toInt());

    if (!p.isSet(QStringLiteral("log-only"))) {
        pass_ratio(passes);
        const double all = read_rate(0, seconds * 1000);
        int tries = 0;
        const double one_silent = read_rate(8, seconds * 1000, &tries);
        std::printf("one of eight silent: %.1f reads/s of the seven against %.1f with all answering (%.1f reads/s of "
                    "the eight): %.1f %% (goal 90 %%; %lld s, the silent one tried %d times)\n",
                    one_silent, all * 7 / 8, all, one_silent / (all * 7 / 8) * 100, static_cast<long long>(seconds),
                    tries);
        for (int period : {1000, 100}) {
            const LogRun r = poll_and_log(8, period, seconds * 1000);
            std::printf("cpu polling and logging 8 modules every %d ms: %.2f %% of a core (goal 5 %%; %lld rows in "
                        "%.0f s)\n",
                        period, r.cpu_percent, static_cast<long long>(r.rows), r.seconds);
        }
    }

    if (minutes > 0) {
        // Four modules: a pass (about 45 ms) fits in the period.
        const LogRun r = poll_and_log(4, 100, qint64(minutes) * 60'000);
        std::printf("log of 4 modules at 10 rows a second for %d min: %lld rows, longest gap %lld ms (goal at most "
                    "200 ms), %d failed reads, %.2f MiB an hour (%.0f bytes a row)\n",
                    minutes, static_cast<long long>(r.rows), static_cast<long long>(r.longest_gap_ms), r.failures,
                    static_cast<double>(r.bytes) / r.seconds * 3600 / (1 << 20),
                    static_cast<double>(r.bytes) / static_cast<double>(std::max<qint64>(1, r.rows)));
    }
    return 0;
}
