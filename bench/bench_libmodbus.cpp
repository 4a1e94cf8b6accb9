// SPDX-License-Identifier: GPL-3.0-or-later
// bench_libmodbus: relvo's Modbus TCP exchange against libmodbus's, side by
// side in one run against one relvo-sim TCP server on 127.0.0.1.
//
//   bench_libmodbus            # 10 rounds of 200 reads per client
//   bench_libmodbus -n 1000 -r 20
//   bench_libmodbus --only relvo    # one client alone (for a profiler)
//
// Each read is function 4, 30 registers from address 0 of a 525 module
// (unit 1). relvo reads with fast replies, as a page's poll does: the link
// (link/link.h) over its TcpTransport, waiting in Qt's event loop.
// libmodbus (Debian's libmodbus-dev) blocks in select() on its socket. The
// clients take turns, one round each, so that both see the same machine.
// Per client it prints the median wall time of one read over every read,
// and the CPU time of this process per read (user + system), the lowest and
// highest of the rounds. relvo-sim runs in its own process; its CPU is not
// counted.

#include "framing/request.h"
#include "link/link.h"
#include "link/transports.h"
#include "support/peer_process.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <modbus.h>
#include <vector>

namespace {

constexpr int unit = 1;
constexpr int register_count = 30;

[[noreturn]] void die(const QString &what)
{
    std::fprintf(stderr, "bench_libmodbus: %s\n", qPrintable(what));
    std::exit(1);
}

double cpu_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// What one client's reads took.
struct Figures {
    std::vector<double> read_ms;    // every read's wall time
    std::vector<double> cpu_us;     // each round's CPU per read
    double median_ms()
    {
        std::sort(read_ms.begin(), read_ms.end());
        return read_ms.empty() ? 0 : read_ms[read_ms.size() / 2];
    }
};

// One round of reads: each read's wall time, and the round's CPU per read.
void round_of(int reads, const std::function<bool()> &read, const char *who, Figures &into)
{
    const double cpu0 = cpu_seconds();
    for (int i = 0; i < reads; ++i) {
        QElapsedTimer t;
        t.start();
        if (!read())
            die(QStringLiteral("a read by %1 failed").arg(QLatin1String(who)));
        into.read_ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    into.cpu_us.push_back((cpu_seconds() - cpu0) * 1e6 / reads);
}

// The communication window as far as the link needs it here.
class BenchView : public relvo::LinkView {
public:
    void set_txt_mess(const QString &) override {}
    int trasmetti_testata() const override { return 1; }
};

// relvo's link on a TcpTransport, connected to the server, fast replies on.
class RelvoClient {
public:
    explicit RelvoClient(quint16 port)
    {
        link_.attach(nullptr, &tcp_, &view_);
        QObject::connect(&tcp_, &relvo::TcpTransport::data_arrived,
                         [this](const QByteArray &bytes) { link_.socket_data_arrived(bytes); });
        QEventLoop connecting;
        QObject::connect(&tcp_, &relvo::TcpTransport::connected, &connecting, &QEventLoop::quit);
        QObject::connect(&tcp_, &relvo::TcpTransport::failed, &connecting, &QEventLoop::quit);
        QTimer::singleShot(5000, &connecting, &QEventLoop::quit);
        tcp_.connect_to(QStringLiteral("127.0.0.1"), port);
        connecting.exec();
        if (!tcp_.is_connected())
            die(QStringLiteral("relvo's link did not connect to 127.0.0.1:%1").arg(port));
        link_.com_mode = relvo::Link::mode_tcp;
        link_.fast_replies = true;
    }
    ~RelvoClient() { tcp_.close(); }
    RelvoClient(const RelvoClient &) = delete;
    RelvoClient &operator=(const RelvoClient &) = delete;

    bool read() { return link_.try_exchange(relvo::Request::read_input(unit, 0, register_count)).ok(); }

private:
    relvo::TcpTransport tcp_;
    BenchView view_;
    relvo::Link link_;
};

// libmodbus's TCP client, connected to the server.
class LibmodbusClient {
public:
    explicit LibmodbusClient(quint16 port) : ctx_(modbus_new_tcp("127.0.0.1", port))
    {
        if (!ctx_ || modbus_set_slave(ctx_, unit) != 0 || modbus_connect(ctx_) != 0)
            die(QStringLiteral("libmodbus did not connect to 127.0.0.1:%1: %2").arg(port).arg(modbus_strerror(errno)));
    }
    ~LibmodbusClient()
    {
        modbus_close(ctx_);
        modbus_free(ctx_);
    }
    LibmodbusClient(const LibmodbusClient &) = delete;
    LibmodbusClient &operator=(const LibmodbusClient &) = delete;

    bool read()
    {
        uint16_t values[register_count];
        return modbus_read_input_registers(ctx_, 0, register_count, values) == register_count;
    }

private:
    modbus_t *ctx_;
};

void print(const char *who, Figures &f)
{
    const auto [low, high] = std::minmax_element(f.cpu_us.begin(), f.cpu_us.end());
    std::printf("%-9s median %.3f ms per read, cpu %.1f-%.1f us per read (%zu reads)\n", who, f.median_ms(), *low,
                *high, f.read_ms.size());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("relvo's Modbus TCP read against libmodbus's, on one relvo-sim."));
    options.addHelpOption();
    const QCommandLineOption reads_option({QStringLiteral("n"), QStringLiteral("reads")},
                                          QStringLiteral("Reads per round (default 200)."), QStringLiteral("count"),
                                          QStringLiteral("200"));
    const QCommandLineOption rounds_option({QStringLiteral("r"), QStringLiteral("rounds")},
                                           QStringLiteral("Rounds per client (default 10)."), QStringLiteral("count"),
                                           QStringLiteral("10"));
    const QCommandLineOption only_option(QStringLiteral("only"), QStringLiteral("Run one client: relvo or libmodbus."),
                                         QStringLiteral("client"));
    options.addOption(reads_option);
    options.addOption(rounds_option);
    options.addOption(only_option);
    options.process(app);
    const QString only = options.value(only_option);
    if (!only.isEmpty() && only != u"relvo" && only != u"libmodbus")
        die(QStringLiteral("--only wants relvo or libmodbus"));
    const bool run_relvo = only != u"libmodbus";
    const bool run_libmodbus = only != u"relvo";
    const int reads = options.value(reads_option).toInt();
    const int rounds = options.value(rounds_option).toInt();
    if (reads < 1 || rounds < 1)
        die(QStringLiteral("--reads and --rounds want whole numbers from 1"));

    relvo::test::PeerProcess sim;
    if (!sim.start(QStringLiteral(RELVO_SIM_PATH),
                   {QStringLiteral("--static"), QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:0"),
                    QStringLiteral("--module"), QStringLiteral("525@1")},
                   QStringLiteral("relvo-sim: ready")))
        die(QStringLiteral("relvo-sim did not start: ") + sim.output());
    const auto port = static_cast<quint16>(
        QRegularExpression(QStringLiteral("relvo-sim: tcp [0-9.]+:(\\d+)")).match(sim.output()).captured(1).toUInt());

    RelvoClient relvo(port);
    LibmodbusClient libmodbus(port);
    Figures of_relvo, of_libmodbus;
    // A round each to warm up (round -1), not counted.
    Figures warm;
    for (int r = -1; r < rounds; ++r) {
        if (run_relvo)
            round_of(reads, [&] { return relvo.read(); }, "relvo", r < 0 ? warm : of_relvo);
        if (run_libmodbus)
            round_of(reads, [&] { return libmodbus.read(); }, "libmodbus", r < 0 ? warm : of_libmodbus);
    }
    std::printf("tcp %d-register read from relvo-sim on 127.0.0.1, %d rounds of %d:\n", register_count, rounds, reads);
    if (run_relvo)
        print("relvo", of_relvo);
    if (run_libmodbus)
        print("libmodbus", of_libmodbus);
    return 0;
}
