// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/counter_log.h"

#include "framing/registers.h"
#include "framing/request.h"
#include "link/link.h"
#include "link/windows_form.h"
#include "util/convert.h"

#include <QElapsedTimer>
#include <QPointer>
#include <cmath>
#include <memory>

namespace relvo::core {

// Reads one register per call, works out a rate from the time since the last logged reading and
// tells the result by a signal. The only state carried between readings is that time, which
// restart() drops.
QString CounterLog::header()
{
    return QStringLiteral("cont  freq  tempo");
}

CounterLog::CounterLog(Link &link, QObject *parent) : QObject(parent), link_(link)
{
    auto since = std::make_shared<QElapsedTimer>();
    since->start();
    clock_ = [since] { return static_cast<double>(since->nsecsElapsed()) / 1e9; };
}

void CounterLog::restart()
{
    previous_.reset();
}

CounterLog::Result CounterLog::read(uint8_t slave, int reg)
{
    QPointer<CounterLog> self(this);
    const Outcome outcome = windows_form(link_).exchange(Request::read_input(slave, reg, 1));
    // Events during the exchange may destroy this object, so no member is touched before this
    // test.
    if (!self)
        return Result::Gone;
    if (outcome == Outcome::Refused)
        return Result::Skipped;
    if (outcome != Outcome::Ok)
        return Result::Failed;
    const double t = clock_();
    CounterReading r;
    r.count = RegisterView(windows_form(link_).buff_rx, reg).u16(reg);
    r.line = QString::number(r.count);
    // Without a later time there is no rate, which also rules out dividing by zero. 5 counts in 2
    // s are 2.5, logged as 2.
    if (previous_ && t > *previous_) {
        r.seconds = t - *previous_;
        r.rate = static_cast<qint64>(std::nearbyint(r.count / *r.seconds));
        r.line += QStringLiteral("  ") + QString::number(*r.rate) + QStringLiteral("  ") + fixed_text(*r.seconds, 3);
    }
    // Set before the signal, whose receiver may call restart() or destroy this object.
    previous_ = t;
    emit logged(r);
    return self ? Result::Logged : Result::Gone;
}

} // namespace relvo::core
