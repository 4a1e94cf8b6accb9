// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A serial line that keeps time (relvo-line) for tests that cross one, and
// relvo-sim behind it: the simulator's serial side on the line's end b, the
// program under test opening end a (the computer's, behind the adapter).

#include "support/peer_process.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdint>
#include <vector>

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
    // relvo-line (and relvo-sim, once started) may run before ordinary
    // processes, and so keep the line's time on a busy machine. Where they
    // may not, a test that judges frames by their silences skips
    // (skip_unless_timed): its verdict would be the machine's load.
    bool keeps_time();
    // The requests relvo-sim (started with --log) heard in pieces so far: a
    // master writes each whole, so the line or the simulator was held up
    // longer than the silence.
    int requests_heard_in_pieces();
    // relvo-line's path (empty when it is not built).
    static QString program();
    PeerProcess &line() { return line_; }
    PeerProcess &sim() { return sim_; }

private:
    QTemporaryDir dir_;
    PeerProcess line_;
    PeerProcess sim_;
    QString error_;
    bool sim_realtime_ = true;
};

// Tells when this process itself was not running: a 1 ms timer's beats,
// in microseconds of its own clock (now_us). A frame cut or a reply missed
// while the process was held up longer than the line's silence is the
// machine's load, not the code's.
class Heartbeat {
public:
    Heartbeat();
    int64_t now_us() const { return clock_.nsecsElapsed() / 1000; }
    // Held up for longer than gap_us between from_us and to_us.
    bool held_up(int64_t gap_us, int64_t from_us, int64_t to_us) const;

private:
    QElapsedTimer clock_;
    QTimer timer_;
    std::vector<int64_t> beats_;
};

// Skips the test where the line cannot keep time.
#define RELVO_SKIP_UNLESS_TIMED(line)                                                                      \
    do {                                                                                                   \
        if (!(line).keeps_time())                                                                          \
            QSKIP("relvo-line and relvo-sim may not run before ordinary processes here (no CAP_SYS_NICE): " \
                  "their timing would follow the machine's load");                                         \
    } while (false)

} // namespace relvo::test
