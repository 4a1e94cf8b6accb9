// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A serial line that keeps time (relvo-line) for tests that cross one, and
// relvo-sim behind it: the simulator's serial side on the line's end b, the
// program under test opening end a (the computer's, behind the adapter).

#include "support/peer_process.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace relvo::test {

class PacedLine {
public:
    // Starts relvo-line with `args` (--adapter, --jitter ...) and waits for
    // its ready line; false with the reason in error().
    bool start(const QStringList &args = {});
    // Starts relvo-sim on end b at baud (its modules given in sim_args) and
    // waits for its ready line.
    bool start_sim(int baud, const QStringList &sim_args);
    // The computer's end, and the bus's.
    QString a() const { return dir_.filePath(QStringLiteral("ttyA")); }
    QString b() const { return dir_.filePath(QStringLiteral("ttyB")); }
    QString error() const { return error_; }
    // relvo-line's path (empty when it is not built).
    static QString program();
    PeerProcess &line() { return line_; }
    PeerProcess &sim() { return sim_; }

private:
    QTemporaryDir dir_;
    PeerProcess line_;
    PeerProcess sim_;
    QString error_;
};

} // namespace relvo::test
