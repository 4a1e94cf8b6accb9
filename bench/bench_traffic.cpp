// SPDX-License-Identifier: GPL-3.0-or-later
// bench_traffic: what the traffic monitor costs, one figure a line.
//
//   announcement cost         CPU per exchange of a link that answers at once
//                             (ASCII, in this process): nobody listening, an
//                             observer that does nothing, the traffic window
//   rtu 30-register read      wall and CPU time of one poll cycle (a read from
//                             relvo-sim at 115200 baud, then the pending events),
//                             without and with the traffic window, in the
//                             default mode and with fast replies
//   memory after N frames     heap in use and resident size while a million
//                             frames (--frames) go through the traffic window,
//                             its rows and the line diagnosis of relvo's polling
//
// The serial read runs the program's own communication window against
// relvo-sim on a pty; the window reads and the plain reads alternate in
// blocks, so a drift of the machine's load falls on both alike.

#include "framing/framing.h"
#include "link/link.h"
#include "link/windows_form.h"
#include "link/message.h"
#include "framing/request.h"
#include "shell/frm_comunica.h"
#include "support/peer_process.h"
#include "tools/frm_traffic.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <malloc.h>
#include <memory>
#include <unistd.h>

namespace {

using relvo::Link;
using relvo::Request;

constexpr int register_count = 30;

[[noreturn]] void die(const QString &what)
{
    std::fprintf(stderr, "bench_traffic: %s\n", qPrintable(what));
    std::exit(1);
}

double seconds_of(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Heap in use and resident size, in MiB.
double heap_mib()
{
    return static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

double rss_mib()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0)
                             : 0;
}

// A module on an ASCII line that answers a read at once, inside the write:
// the exchange then costs only the link's own work and what listens to it.
class InstantSerial : public relvo::SerialIo {
public:
    explicit InstantSerial(Link &link) : link_(link)
    {
        QByteArray adu("\x01\x04", 2);
        adu += static_cast<char>(2 * register_count);
        for (int k = 0; k < register_count; ++k) {
            adu += static_cast<char>(0);
            adu += static_cast<char>(100 + k);
        }
        reply_ = relvo::ascii_encode(adu);
    }
    bool is_open() const override { return true; }
    void write(const QByteArray &) override
    {
        pending_ = reply_;
        link_.serial_data_received();
    }
    QByteArray read_all() override { return std::exchange(pending_, QByteArray()); }

private:
    Link &link_;
    QByteArray reply_;
    QByteArray pending_;
};

struct InstantLink {
    Link link;
    InstantSerial serial{link};
    relvo::LinkView view;
    InstantLink()
    {
        link.attach(&serial, nullptr, &view);
        link.com_mode = Link::mode_ascii;
        link.timeout_com = 1;
        link.stop_flag = 1;
    }
    void read()
    {
        if (relvo::windows_form(link).exchange(Request::read_input(1, 0, register_count)) != relvo::Outcome::Ok)
            die(QStringLiteral("the instant module's read failed"));
    }
};

struct NullObserver : relvo::TrafficObserver {
    void frame(const relvo::TrafficFrame &) override {}
};

// CPU microseconds per exchange of n reads.
double cpu_us_per_read(InstantLink &l, int n)
{
    const double cpu0 = seconds_of(CLOCK_PROCESS_CPUTIME_ID);
    for (int i = 0; i < n; ++i)
        l.read();
    return (seconds_of(CLOCK_PROCESS_CPUTIME_ID) - cpu0) * 1e6 / n;
}

struct Figures {
    double wall_ms = 0;
    double cpu_ms = 0;
    int reads = 0;
    void add(double wall, double cpu)
    {
        wall_ms += wall;
        cpu_ms += cpu;
        ++reads;
    }
    double wall() const { return wall_ms / reads; }
    double cpu() const { return cpu_ms / reads; }
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bench_traffic"));

    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("What the traffic monitor costs: CPU, cycle time, memory."));
    options.addHelpOption();
    const QCommandLineOption repeat_option({QStringLiteral("n"), QStringLiteral("repeat")},
                                           QStringLiteral("Serial reads per block (default 25, four blocks each way)."),
                                           QStringLiteral("count"), QStringLiteral("25"));
    const QCommandLineOption frames_option(QStringLiteral("frames"),
                                           QStringLiteral("Frames through the window for the memory figure (default "
                                                          "1000000)."),
                                           QStringLiteral("count"), QStringLiteral("1000000"));
    const QCommandLineOption memory_option(QStringLiteral("memory-only"),
                                           QStringLiteral("Only the memory figure (no relvo-sim, no pty)."));
    options.addOption(repeat_option);
    options.addOption(frames_option);
    options.addOption(memory_option);
    options.process(app);
    bool ok_repeat = false, ok_frames = false;
    const int repeat = options.value(repeat_option).toInt(&ok_repeat);
    const int frames = options.value(frames_option).toInt(&ok_frames);
    if (!ok_repeat || repeat < 1 || repeat > 10000)
        die(QStringLiteral("--repeat wants a whole number from 1 to 10000"));
    if (!ok_frames || frames < 2 || frames > 100'000'000)
        die(QStringLiteral("--frames wants a whole number from 2 to 100000000"));
    relvo::set_message_handler([](const QString &text, relvo::MsgButtons, relvo::MsgIcon, const QString &) {
        die(QStringLiteral("message box \"%1\"").arg(text));
        return true;
    });

    const bool memory_only = options.isSet(memory_option);
    // 1. What the announcement itself costs, on exchanges that cost nothing else.
    if (!memory_only) {
        InstantLink l;
        constexpr int n = 20000;
        cpu_us_per_read(l, n / 10); // warm up
        const double nobody = cpu_us_per_read(l, n);
        NullObserver null;
        l.link.add_observer(&null);
        const double observer = cpu_us_per_read(l, n);
        l.link.remove_observer(&null);
        double window = 0;
        {
            relvo::frm_traffic w(nullptr, l.link);
            w.show();
            window = cpu_us_per_read(l, n);
        }
        const double again = cpu_us_per_read(l, n);
        std::printf("announcement cost per exchange: nobody listening %.2f us (again %.2f us), observer +%.2f us, "
                    "traffic window +%.2f us\n",
                    nobody, again, observer - nobody, window - nobody);
        std::fflush(stdout);
    }

    // 2. A 30-register read over a pty from relvo-sim at 115200 baud.
    if (!memory_only) {
        QTemporaryDir tmp;
        const QString tty = tmp.filePath(QStringLiteral("ttySIM"));
        relvo::test::PeerProcess sim;
        if (!sim.start(QStringLiteral(RELVO_SIM_PATH),
                       {QStringLiteral("--pty"), tty, QStringLiteral("--static"), QStringLiteral("--module"),
                        QStringLiteral("525@1:115200")},
                       QStringLiteral("relvo-sim: ready")))
            die(QStringLiteral("relvo-sim did not start: ") + sim.output());
        qputenv("RELVO_COM1", tty.toLocal8Bit());
        relvo::windows_form().wait_reply = true;
        relvo::link().timeout_com = 1;
        relvo::link().stop_flag = 1;
        relvo::frm_comunica com;
        com.show();
        com.findChild<QComboBox *>(QStringLiteral("cmb_baud"))->setCurrentText(QStringLiteral("115200"));
        com.findChild<QPushButton *>(QStringLiteral("cmd_apri"))->click();
        if (!com.MSComm1().is_open())
            die(QStringLiteral("COM 1 did not open on the simulator's pty"));

        // A poll: one read, then the pending events once (the window's
        // refresh among them), as a page's Start runs it.
        const auto poll = [&](Figures *into) {
            for (int i = 0; i < repeat; ++i) {
                QElapsedTimer t;
                t.start();
                const double cpu0 = seconds_of(CLOCK_PROCESS_CPUTIME_ID);
                if (relvo::windows_form().exchange(Request::read_input(1, 0, register_count)) != relvo::Outcome::Ok)
                    die(QStringLiteral("the read from relvo-sim failed"));
                QCoreApplication::processEvents();
                const double cpu = (seconds_of(CLOCK_PROCESS_CPUTIME_ID) - cpu0) * 1000.0;
                if (into)
                    into->add(static_cast<double>(t.nsecsElapsed()) / 1e6, cpu);
            }
        };
        for (const bool fast : {false, true}) {
            // The communication window's own box (toggled, not clicked: nothing is remembered).
            com.findChild<QCheckBox *>(QStringLiteral("chk_fast_replies"))->setChecked(fast);
            if (relvo::link().fast_replies != fast)
                die(QStringLiteral("the fast replies box did not switch the link"));
            Figures plain, watched;
            for (int b = 0; b < 4; ++b) {
                poll(&plain);
                auto window = std::make_unique<relvo::frm_traffic>();
                window->show();
                poll(nullptr); // the window's first picture is not what a long poll costs
                poll(&watched);
            }
            const double added = watched.wall() - plain.wall();
            std::printf("rtu %d-register read at 115200, %s: without the window %.2f ms (cpu %.3f ms), with it "
                        "%.2f ms (cpu %.3f ms): %+.3f ms wall (%+.2f %%), %+.3f ms cpu (%+.2f %% of the cycle)\n",
                        register_count, fast ? "fast" : "default", plain.wall(), plain.cpu(), watched.wall(),
                        watched.cpu(), added, 100.0 * added / plain.wall(), watched.cpu() - plain.cpu(),
                        100.0 * (watched.cpu() - plain.cpu()) / plain.wall());
            std::fflush(stdout);
        }
        com.cmd_chiudi_Click();
    }

    // 3. Memory while a million frames go through the window.
    {
        InstantLink l;
        relvo::frm_traffic w(nullptr, l.link);
        w.show();
        std::printf("memory after frames (cap %d rows):", w.rows().capacity());
        const int exchanges = frames / 2;
        const double wall0 = seconds_of(CLOCK_MONOTONIC);
        // A figure at 1/40, 1/16, 1/4, 1/2 and all of the frames (with
        // --frames 4000000: 100k, 250k, 1M, 2M and 4M).
        const auto marked = [exchanges](int i) {
            for (const int part : {40, 16, 4, 2, 1})
                if (i == exchanges / part)
                    return true;
            return false;
        };
        for (int i = 1; i <= exchanges; ++i) {
            l.read();
            if (marked(i)) {
                w.refresh();
                malloc_trim(0);
                std::printf(" %d: heap %.1f MiB, rss %.1f MiB;", 2 * i, heap_mib(), rss_mib());
                std::fflush(stdout);
            }
        }
        const double wall = seconds_of(CLOCK_MONOTONIC) - wall0;
        std::printf(" rows kept %d, %.1f us an exchange\n", w.rows().kept(), wall * 1e6 / exchanges);
    }
    return 0;
}
