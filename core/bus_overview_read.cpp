// SPDX-License-Identifier: GPL-3.0-or-later
// The bus overview's read of one module: its blocks through the link, the
// row's state, round trips and retry, its values decoded by the catalogue.
#include "core/bus_overview.h"

#include "catalogue/plan.h"
#include "link/link.h"

#include <QHash>
#include <QPointer>

namespace relvo::core {

using namespace catalogue;

namespace {

// A read of the model the overview makes: the 587's with its counters.
bool with_counters(const Model &m)
{
    return m.counter_read.has_value();
}

ModuleState state_of_failure(const Exchange &x)
{
    switch (x.result) {
    case ExchangeResult::Timeout:
        return ModuleState::Timeout;
    case ExchangeResult::Exception:
        return ModuleState::Exception;
    case ExchangeResult::LinkError:
        return ModuleState::NoLink;
    default:
        // A bad check value, another slave or function, a short reply, or
        // a whole reply whose registers are not the module's.
        return ModuleState::WrongAnswer;
    }
}

// A reply came back, whatever it held.
bool replied(const Exchange &x)
{
    switch (x.result) {
    case ExchangeResult::Ok:
    case ExchangeResult::Exception:
    case ExchangeResult::WrongAnswer:
    case ExchangeResult::Checksum:
        return true;
    default:
        return false;
    }
}

} // namespace

// The live values a read of the model brings, in catalogue order.
const QList<const Item *> &live_items(const Model &m)
{
    static QHash<const Model *, QList<const Item *>> cache;
    auto it = cache.find(&m);
    if (it != cache.end())
        return *it;
    Registers zeros;
    if (const auto requests = read_requests(m, 0, with_counters(m)))
        for (const ModbusRequest &r : *requests)
            for (int i = 0; i < r.count; ++i)
                zeros.insert(40001 + r.address + i, 0);
    QList<const Item *> items;
    for (const LiveValue &v : decode_live(m, zeros))
        items << v.item;
    return *cache.insert(&m, items);
}

Exchange BusOverview::exchange(const Request &r)
{
    Exchange x = link_.try_exchange(r);
    asked_ << x;
    return x;
}

BusOverview::Read BusOverview::read_module(int index)
{
    QPointer<BusOverview> self(this);
    const int generation = generation_;
    const BusModule m = rows_[index].module;
    emit reading(index);
    if (!self)
        return Read::Gone;
    if (generation != generation_)
        return Read::Done;
    asked_.clear();
    const auto registers = config_.read_registers(*m.model, m.address, m.offset, with_counters(*m.model));
    if (!self)
        return Read::Gone;
    if (generation != generation_)
        return Read::Done; // the list changed meanwhile: the reading is not its
    if (!asked_.isEmpty() && asked_.last().result == ExchangeResult::Refused)
        return Read::Refused;

    ModuleRow &row = rows_[index];
    for (const Exchange &x : std::as_const(asked_)) {
        if (!replied(x))
            continue;
        row.last_us = x.round_trip_us();
        row.total_us += row.last_us;
        ++row.replies;
    }
    pass_asked_ = true;
    PassEntry &entry = pass_.modules[index];
    if (registers) {
        row.state = ModuleState::Answering;
        row.detail.clear();
        row.registers = *registers;
        row.values = decode_live(*m.model, *registers);
        if (const Item *name = m.model->setting(QStringLiteral("name")))
            if (const auto n = decode(*m.model, *name, *registers))
                row.name = n->toString();
        if (const auto f = firmware_text(*m.model, *registers))
            row.firmware = *f;
        ++row.reads;
        row.silent = 0;
        row.retry_ms = 0;
        entry.read = true;
        entry.values = row.values;
    } else {
        const Exchange last = asked_.isEmpty() ? Exchange{} : asked_.last();
        row.state = asked_.isEmpty() ? ModuleState::WrongAnswer : state_of_failure(last);
        if (last.ok() || asked_.isEmpty())
            row.state = ModuleState::WrongAnswer;
        row.detail = asked_.isEmpty() || last.ok() ? registers.error() : failure_text(last);
        ++row.failures;
        if (row.state == ModuleState::Timeout || row.state == ModuleState::NoLink) {
            // Silent: tried again later, each time twice as late, at most the limit.
            ++row.silent;
            const int doublings = std::min(row.silent - 1, 30);
            row.retry_ms = static_cast<int>(std::min<qint64>(qint64(retry_first_ms_) << doublings, retry_limit_ms_));
            row.next_try_ms = clock_.elapsed() + row.retry_ms;
        } else {
            row.silent = 0;
            row.retry_ms = 0;
        }
    }
    emit row_changed(index);
    return self ? Read::Done : Read::Gone;
}

} // namespace relvo::core
