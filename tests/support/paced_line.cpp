// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/paced_line.h"

namespace relvo::test {

// Runs a paced serial line and a module simulator as child processes joined by two paths in a
// temporary folder. start() must succeed before start_sim(), which opens the line's end b; either
// leaves its reason in error_ on failure. keeps_time() and Heartbeat let a test tell the machine's
// load from a fault in the code under test.
QString PacedLine::program()
{
#ifdef RELVO_LINE_PATH
    return QStringLiteral(RELVO_LINE_PATH);
#else
    return {};
#endif
}

bool PacedLine::start(const QStringList &args)
{
    if (program().isEmpty()) {
        error_ = QStringLiteral("relvo-line is not built");
        return false;
    }
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary directory");
        return false;
    }
    if (line_.start(program(), QStringList{"--link-a", a(), "--link-b", b()} + args,
                    QStringLiteral("relvo-line: ready")))
        return true;
    error_ = QStringLiteral("relvo-line did not start: ") + line_.output();
    return false;
}

Heartbeat::Heartbeat()
{
    clock_.start();
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { beats_.push_back(now_us()); });
    timer_.start(1);
    beats_.push_back(now_us());
}

bool Heartbeat::held_up(int64_t gap_us, int64_t from_us, int64_t to_us) const
{
    std::vector<int64_t> beats = beats_;
    // Now counts as a last beat, so a hold-up that the timer has not yet ended is seen as well.
    beats.push_back(now_us());
    // A gap counts if it overlaps the window: beats at 1000 and 50000 with a gap of 20000 match
    // the window 10000 to 30000.
    for (std::size_t i = 1; i < beats.size(); ++i)
        if (beats[i] - beats[i - 1] > gap_us && beats[i] > from_us && beats[i - 1] < to_us)
            return true;
    return false;
}

int PacedLine::requests_heard_in_pieces()
{
    // Gives log lines still on their way up to 300 ms to arrive before the count.
    sim_.process().waitForReadyRead(300);
    const QString said = sim_.output();
    return static_cast<int>(said.count(QStringLiteral("ignored (bad CRC)"))
                            + said.count(QStringLiteral("ignored (short frame)")));
}

bool PacedLine::keeps_time()
{
    // sim_realtime_ starts as true, so before start_sim() the line's own output decides alone.
    return sim_realtime_ && !line_.output().contains(QStringLiteral("not allowed to run before ordinary processes"));
}

bool PacedLine::start_sim(int baud, const QStringList &sim_args)
{
#ifdef RELVO_SIM_PATH
    // A module keeps the line's time whatever else the machine does: where
    // it is allowed, the simulator runs before ordinary processes, as
    // relvo-line does (and is ended should it run 5 s without sleeping).
    static const bool realtime = run_program(QStringLiteral("chrt"), {"-f", "1", "true"}).status == 0;
    // The probe runs once per process and later starts reuse its result.
    sim_realtime_ = realtime;
    const QStringList args = QStringList{"--serial", QStringLiteral("%1:%2").arg(b()).arg(baud)} + sim_args;
    const bool started =
        realtime ? sim_.start(QStringLiteral("prlimit"),
                              QStringList{"--rttime=5000000", "chrt", "-f", "1", QStringLiteral(RELVO_SIM_PATH)} + args,
                              QStringLiteral("relvo-sim: ready"))
                 : sim_.start(QStringLiteral(RELVO_SIM_PATH), args, QStringLiteral("relvo-sim: ready"));
    if (started)
        return true;
    error_ = QStringLiteral("relvo-sim did not start: ") + sim_.output();
#else
    Q_UNUSED(baud);
    Q_UNUSED(sim_args);
    error_ = QStringLiteral("relvo-sim is not built");
#endif
    return false;
}

} // namespace relvo::test
