// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/stability.h"

#include "framing/registers.h"
#include "framing/request.h"
#include "link/link.h"
#include "link/windows_form.h"

#include <QElapsedTimer>
#include <QPointer>
#include <cmath>

namespace relvo::core {

// Reads one value per row from a slave and reports each with a flag telling whether it is further
// from the reference than the tolerance; a value exactly at the tolerance does not stray. The
// running state lives in the link's stop_flag, which start() clears and stop() sets, not in the
// test itself.
bool strays(const StabilityRow &row, int16_t value)
{
    return std::abs(row.reference - value) > row.tolerance;
}

StabilityTest::StabilityTest(Link &link, QObject *parent) : QObject(parent), link_(link) {}

void StabilityTest::start()
{
    link_.stop_flag = 0;
}

void StabilityTest::stop()
{
    link_.stop_flag = 1;
}

bool StabilityTest::running() const
{
    return link_.stop_flag != 1;
}

StabilityTest::Pass StabilityTest::pass(uint8_t slave, const QList<StabilityRow> &rows)
{
    // An exchange or a slot may delete this object, so self is tested after each before members
    // are touched again.
    QPointer<StabilityTest> self(this);
    QElapsedTimer t;
    t.start();
    // A Stop during the pass ends the test after all the rows.
    for (int i = 0; i < rows.size(); ++i) {
        const Outcome outcome = windows_form(link_).exchange(Request::read_input(slave, rows[i].reg, registers_per_row));
        if (!self)
            return Pass::Gone;
        if (outcome == Outcome::Refused) {
            stop(); // another exchange holds the link below this test
            return Pass::LinkBusy;
        }
        // Other failures skip the row: no reading is emitted and the pass goes on.
        if (outcome != Outcome::Ok)
            continue;
        const int16_t value = RegisterView(windows_form(link_).buff_rx, rows[i].reg).s16(rows[i].reg);
        emit reading(i, value, strays(rows[i], value));
        if (!self)
            return Pass::Gone;
    }
    emit pass_done(t.elapsed());
    return self ? Pass::Done : Pass::Gone;
}

} // namespace relvo::core
