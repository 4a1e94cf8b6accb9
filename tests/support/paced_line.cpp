// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/paced_line.h"

namespace relvo::test {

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

bool PacedLine::start_sim(int baud, const QStringList &sim_args)
{
#ifdef RELVO_SIM_PATH
    // A module keeps the line's time whatever else the machine does: where
    // it is allowed, the simulator runs before ordinary processes, as
    // relvo-line does (and is ended should it run 5 s without sleeping).
    static const bool realtime = run_program(QStringLiteral("chrt"), {"-f", "1", "true"}).status == 0;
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
