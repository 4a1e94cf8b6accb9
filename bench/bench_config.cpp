// SPDX-License-Identifier: GPL-3.0-or-later
// bench_config: how long module configurations take over an RTU line with
// fast replies, against the time the line itself needs.
//
//   backup MODEL            the identity block and the model's Read
//   restore MODEL           the restore of that backup: the target read, every
//                           setting written, the module read back and compared
//   clone of ten            one 583's backup to ten 583s
//
// relvo-sim holds one module of every model (and ten 583s) on a pty, each at
// 115200 baud where the model has that rate, else at its fastest. The link
// runs at each model's rate with fast replies, as `relvo-cli --fast` does.
//
// The floor of an exchange is what a real line cannot do without: the
// request's and the reply's characters (10 bits each, 8N1) and the two
// silences of 3.5 characters the standard puts after each frame (1.75 ms
// above 19200 baud), the first before the module may answer, the second
// before the next request. The simulator keeps both and holds each reply
// back for the request's time on the line, but a pty hands the reply over
// at once: the time a real line would take is the wall time plus the
// replies' own time on the wire. The figure is that time over the floor;
// the frames' own time is printed too.

#include "catalogue/catalogue.h"
#include "cli/link_port.h"
#include "core/module_config.h"
#include "support/peer_process.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

using namespace relvo;
namespace cat = relvo::catalogue;

[[noreturn]] void die(const QString &what)
{
    std::fprintf(stderr, "bench_config: %s\n", qPrintable(what));
    std::exit(1);
}

int fastest_rate(const cat::Model &m)
{
    int best = 0;
    for (const QString &r : m.baud_rates)
        best = std::max(best, r.toInt());
    return std::min(best, 115200);
}

double silence_ms(int baud)
{
    return baud > 19200 ? 1.75 : 3.5 * 11 * 1000.0 / baud;
}

// What one run of exchanges put on the line.
struct Tally {
    int exchanges = 0;
    qint64 bytes = 0;       // both ways
    qint64 reply_bytes = 0; // what the pty hands over at once
    static double ms(qint64 n, int baud) { return n * 10 * 1000.0 / baud; }
    double frames_ms(int baud) const { return ms(bytes, baud); }
    double floor_ms(int baud) const { return frames_ms(baud) + exchanges * 2 * silence_ms(baud); }
};

class Bench {
public:
    Bench(const QString &tty) : tty_(tty) {}

    void open(int baud)
    {
        if (baud == baud_)
            return;
        port_.close();
        cli::LinkOptions o;
        o.port = o.port_given = tty_;
        o.baud = baud;
        o.fast = true;
        if (const auto failed = port_.open(o))
            die(*failed);
        baud_ = baud;
    }

    core::ModuleConfig config()
    {
        return core::ModuleConfig([this](const Request &r) {
            Exchange x = port_.exchange(r);
            ++tally_.exchanges;
            tally_.bytes += x.sent.size() + x.received.size();
            tally_.reply_bytes += x.received.size();
            return x;
        });
    }

    // Runs what (a failure's text, or nothing) and prints its line.
    template <class F>
    void measure(const QString &label, F &&what)
    {
        tally_ = {};
        QElapsedTimer t;
        t.start();
        const QString failed = what();
        const double wall = t.nsecsElapsed() / 1e6 + Tally::ms(tally_.reply_bytes, baud_);
        if (!failed.isEmpty())
            die(label + QStringLiteral(": ") + failed);
        const double floor = tally_.floor_ms(baud_);
        std::printf("%-22s %6d baud %3d exchanges  %8.1f ms on a line, floor %8.1f ms (frames %7.1f ms)  ratio %.3f\n",
                    qPrintable(label), baud_, tally_.exchanges, wall, floor, tally_.frames_ms(baud_), wall / floor);
        std::fflush(stdout);
        total_wall_ += wall;
        total_floor_ += floor;
        worst_ = std::max(worst_, wall / floor);
    }

    void summary() const
    {
        std::printf("all: %.1f ms over a floor of %.1f ms, ratio %.3f (worst %.3f), goal 1.2\n", total_wall_,
                    total_floor_, total_wall_ / total_floor_, worst_);
    }

private:
    QString tty_;
    cli::LinkPort port_;
    int baud_ = 0;
    Tally tally_;
    double total_wall_ = 0, total_floor_ = 0, worst_ = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Backup, restore with read back and clone over RTU with fast "
                                                    "replies, against the line's own time."));
    parser.addHelpOption();
    parser.process(app);

    // One module of every model at address 1, 2, ... and ten 583s from 101.
    QStringList args;
    QTemporaryDir dir;
    const QString tty = dir.filePath(QStringLiteral("com1"));
    args << QStringLiteral("--pty") << tty << QStringLiteral("--static");
    const auto &models = cat::models();
    for (int i = 0; i < models.size(); ++i)
        args << QStringLiteral("--module")
             << QStringLiteral("%1@%2:%3").arg(models[i].name).arg(i + 1).arg(fastest_rate(models[i]));
    constexpr int clone_first = 101, clone_count = 10;
    for (int a = clone_first; a < clone_first + clone_count; ++a)
        args << QStringLiteral("--module") << QStringLiteral("583@%1:115200").arg(a);
    relvo::test::PeerProcess sim;
    if (!sim.start(QStringLiteral(RELVO_SIM_PATH), args, QStringLiteral("relvo-sim: ready")))
        die(QStringLiteral("relvo-sim did not start: ") + sim.output());

    Bench bench(tty);
    for (int i = 0; i < models.size(); ++i) {
        const cat::Model &m = models[i];
        const int address = i + 1;
        bench.open(fastest_rate(m));
        core::ModuleConfig config = bench.config();
        cat::Snapshot snapshot;
        bench.measure(QStringLiteral("backup ") + m.name, [&] {
            auto s = config.backup(m, address);
            if (!s)
                return s.error();
            snapshot = *s;
            return QString();
        });
        bench.measure(QStringLiteral("restore ") + m.name, [&] {
            core::RestoreOptions o;
            o.model = &m;
            const auto r = config.restore(snapshot, address, o);
            return r.status == core::ModuleResult::Status::Written ? QString() : core::status_name(r.status) + QStringLiteral(" ") + r.detail;
        });
    }

    const cat::Model *m583 = cat::find_model(QStringLiteral("583"));
    bench.open(115200);
    core::ModuleConfig config = bench.config();
    auto source = config.backup(*m583, clone_first);
    if (!source)
        die(source.error());
    QList<int> targets;
    for (int a = clone_first; a < clone_first + clone_count; ++a)
        targets << a;
    bench.measure(QStringLiteral("clone of ten 583"), [&] {
        core::RestoreOptions o;
        o.model = m583;
        for (const auto &r : config.clone(*source, targets, o))
            if (r.status != core::ModuleResult::Status::Written)
                return QStringLiteral("%1: %2 %3").arg(r.address).arg(core::status_name(r.status), r.detail);
        return QString();
    });
    bench.summary();
    return 0;
}
