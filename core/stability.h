// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The stability test: reads eight input registers of one module, row by
// row, pass after pass, and tells every reading and whether it strays from
// its row's reference by more than the tolerance. It runs until stop_flag
// is 1 (Stop, or a failed exchange anywhere); whoever runs it lets events
// run between two passes.

#include <QList>
#include <QObject>
#include <cstdint>

namespace relvo {
class Link;
} // namespace relvo

namespace relvo::core {

// One row: the register address read (the first of eight), the reference
// and the tolerance.
struct StabilityRow {
    int reg = 0;
    double reference = 0;
    double tolerance = 0;
};

// A reading strays when it lies further from the reference than the
// tolerance (a distance equal to it is accepted).
bool strays(const StabilityRow &row, int16_t value);

class StabilityTest : public QObject {
    Q_OBJECT
public:
    static constexpr int registers_per_row = 8;

    explicit StabilityTest(Link &link, QObject *parent = nullptr);

    // stop_flag 0: the passes may go on; stop(): they end after the pass
    // under way.
    void start();
    void stop();
    bool running() const;

    enum class Pass { Done, LinkBusy, Gone };
    // One pass over the rows (Read Input Registers, eight from each row's
    // register, of slave): each reading is told, a failed exchange tells
    // nothing of its row (the link has set stop_flag). LinkBusy, after
    // stop(), when another exchange held the link; Gone when this object was
    // destroyed meanwhile.
    Pass pass(uint8_t slave, const QList<StabilityRow> &rows);

signals:
    void reading(int row, int16_t value, bool stray);
    // A pass that went over every row, and how long it took.
    void pass_done(qint64 ms);

private:
    Link &link_;
};

} // namespace relvo::core
