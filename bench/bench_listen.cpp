// SPDX-License-Identifier: GPL-3.0-or-later
// bench_listen: the listener on a busy line. A writer thread plays a master
// polling three 531s at 115200 baud with frames back to back (the 3.5
// characters' silence between them, nothing more) into one end of a pty;
// the listener hears the other end in the event loop, with the model of
// every address given so that each reply is decoded with the catalogue.
// Prints the frames written and heard, the frames decoded per second, and
// the CPU of the listening thread as % of one core; then the core alone,
// fed the same line as fast as it takes it.

#include "catalogue/catalogue.h"
#include "core/listen.h"
#include "framing/framing.h"
#include "framing/codec.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace relvo;
using namespace relvo::core;

namespace {

constexpr int baud = 115200;
constexpr int64_t char_ns = 11'000'000'000LL / baud; // 11 bits a character, as the timings count them

int64_t thread_cpu_ns()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list)
        out += static_cast<char>(b);
    return out;
}

// The frames of one exchange of a poll: a read of 40001+30 and its reply.
std::vector<QByteArray> exchange(int slave, int pass)
{
    QByteArray reply = bytes({slave, 4, 60});
    for (int r = 0; r < 30; ++r) {
        const int v = r == 6 ? slave : r == 10 ? 6 : r == 11 ? 0x0F : (pass * 7 + r * 13) & 0x7FFF;
        reply += static_cast<char>(v >> 8);
        reply += static_cast<char>(v & 0xFF);
    }
    return {rtu_encode(bytes({slave, 4, 0, 0, 0, 30})), rtu_encode(reply)};
}

void die(const char *why)
{
    std::fprintf(stderr, "bench_listen: %s\n", why);
    std::exit(1);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    p.addOption({{"s", "seconds"}, "seconds of line (default 10)", "S", "10"});
    p.process(app);
    const int seconds = std::max(1, p.value("seconds").toInt());

    // The line: exchanges back to back for the time asked.
    std::vector<QByteArray> frames;
    int64_t line_ns = 0;
    const int64_t gap_ns = rtu_gap_us(baud) * 1000;
    for (int pass = 0; line_ns < int64_t{seconds} * 1'000'000'000; ++pass)
        for (int slave : {1, 2, 3})
            for (const QByteArray &f : exchange(slave, pass)) {
                frames.push_back(f);
                line_ns += f.size() * char_ns + gap_ns;
            }

    ListenPlan plan;
    plan.port_name = QStringLiteral("bench");
    plan.line.baud = baud;
    for (int slave : {1, 2, 3})
        plan.models << AddressModel{slave, catalogue::find_model(QStringLiteral("531"))};

    // 1. On a pty at the line's timing.
    int master = -1, slave = -1;
    char name[256] = {};
    termios raw{};
    cfmakeraw(&raw);
    cfsetispeed(&raw, B115200);
    cfsetospeed(&raw, B115200);
    if (openpty(&master, &slave, name, &raw, nullptr) != 0)
        die("cannot open a pty");
    plan.device = QString::fromLocal8Bit(name);
    LineListener listener;
    qint64 ok = 0, bad = 0, decoded = 0;
    QObject::connect(&listener, &LineListener::heard, [&](const Heard &h) {
        if (h.piece.raw.isEmpty())
            return;
        h.piece.ok() ? ++ok : ++bad;
        decoded += h.meaning.contains(QStringLiteral("(531: ")) || h.role == Heard::Role::Request;
    });
    if (const auto why = listener.start(plan))
        die(qPrintable(*why));
    std::atomic<bool> written{false};
    std::thread writer([&] {
        auto at = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        for (const QByteArray &f : frames) {
            // Each frame goes when its last byte would have come.
            at += std::chrono::nanoseconds(f.size() * char_ns);
            std::this_thread::sleep_until(at);
            if (::write(master, f.constData(), static_cast<size_t>(f.size())) != f.size())
                die("cannot write to the pty");
            at += std::chrono::nanoseconds(gap_ns);
        }
        written = true;
    });
    const int64_t cpu0 = thread_cpu_ns();
    const auto wall0 = std::chrono::steady_clock::now();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (written && ok + bad >= static_cast<qint64>(frames.size()))
            loop.quit();
    });
    poll.start(50);
    QTimer::singleShot((seconds + 5) * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double cpu = static_cast<double>(thread_cpu_ns() - cpu0) / 1e9;
    writer.join();
    listener.stop();
    std::printf("pty at %d baud, %d s of back-to-back frames: %zu written, %lld heard good, %lld bad, %lld decoded\n",
                baud, seconds, frames.size(), static_cast<long long>(ok), static_cast<long long>(bad),
                static_cast<long long>(decoded));
    std::printf("frames decoded per second: %.0f; cpu of the listening thread: %.2f %% of a core (goal: every "
                "frame, at most 5 %%)\n",
                static_cast<double>(decoded) / wall, 100.0 * cpu / wall);
    std::printf("diagnosis of the line: %s\n",
                listener.diagnosis().summary().isEmpty() ? "no trouble"
                                                         : qPrintable(listener.diagnosis().summary().first().name));
    ::close(master);
    ::close(slave);

    // 2. The core alone, each frame a read at its moment, as fast as it goes.
    LineListener core_only;
    qint64 heard = 0;
    QObject::connect(&core_only, &LineListener::heard, [&heard](const Heard &) { ++heard; });
    int64_t t = 1'000'000;
    core_only.begin(plan, t);
    const int64_t c0 = thread_cpu_ns();
    for (const QByteArray &f : frames) {
        t += (f.size() * char_ns + gap_ns) / 1000;
        core_only.take(f, t);
        core_only.tick(t);
    }
    core_only.end(t + 1'000'000);
    const double core_cpu = static_cast<double>(thread_cpu_ns() - c0) / 1e9;
    std::printf("core alone: %zu frames in %.3f s of cpu, %.0f frames per second of cpu (%.2f %% of a core at "
                "the line's rate)\n",
                frames.size(), core_cpu, static_cast<double>(frames.size()) / core_cpu,
                100.0 * core_cpu / (static_cast<double>(line_ns) / 1e9));
    return 0;
}
