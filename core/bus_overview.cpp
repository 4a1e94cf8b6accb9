// SPDX-License-Identifier: GPL-3.0-or-later
// The bus overview's list of modules and its settings; the schedule, the
// read of a module and the log's columns are in files of their own.
#include "core/bus_overview.h"

#include "core/bus_scan.h"

#include <QEventLoop>

namespace relvo::core {

using namespace catalogue;

// Keeps the list of modules to be read, one row each, and words their states. Modules come in
// singly, as a whole list or from a search, and each passes the same refusal() check, so a listed
// row has a model and an address from 1 to 247 that occurs once. Edits that go through end in
// list_edited(), which drops the pass under way and raises generation_, by which a read in
// progress learns that its row index may no longer hold. Resetting counts or changing the retry
// limits alters rows in place and leaves the pass running.
QString state_name(ModuleState s)
{
    switch (s) {
    case ModuleState::Unread:
        return QStringLiteral("not read");
    case ModuleState::Answering:
        return QStringLiteral("answering");
    case ModuleState::Timeout:
        return QStringLiteral("timeout");
    case ModuleState::Exception:
        return QStringLiteral("exception");
    case ModuleState::WrongAnswer:
        return QStringLiteral("wrong answer");
    case ModuleState::NoLink:
        return QStringLiteral("no link");
    }
    return {};
}

BusOverview::BusOverview(Link &link, QObject *parent)
    : QObject(parent), link_(link), config_([this](const Request &r) { return exchange(r); }),
      wall_([] { return QDateTime::currentDateTime(); })
{
    clock_.start();
}

BusOverview::~BusOverview()
{
    // The object may be destroyed from within wait()'s nested event loop: quitting lets that loop
    // return, and wait() then finds its QPointer null.
    if (waiting_)
        waiting_->quit();
}

// ---- the list ---------------------------------------------------------------------

QList<BusModule> BusOverview::modules() const
{
    QList<BusModule> out;
    for (const ModuleRow &r : rows_)
        out << r.module;
    return out;
}

std::optional<QString> BusOverview::refusal(const BusModule &m) const
{
    if (m.address < 1 || m.address > 247)
        return QStringLiteral("The address must be from 1 to 247");
    // Must come before the offset check, which dereferences the model.
    if (!m.model)
        return QStringLiteral("Address %1: say which model the module is").arg(m.address);
    if (const auto why = offset_refusal(*m.model, m.offset))
        return QStringLiteral("Address %1: %2").arg(m.address).arg(*why);
    for (const ModuleRow &r : rows_)
        if (r.module.address == m.address)
            return QStringLiteral("Address %1 is listed already (%2)").arg(m.address).arg(r.module.model->name);
    return std::nullopt;
}

std::optional<QString> BusOverview::append(const BusModule &m)
{
    if (auto why = refusal(m))
        return why;
    ModuleRow row;
    row.module = m;
    rows_ << row;
    return std::nullopt;
}

std::optional<QString> BusOverview::add(const BusModule &m)
{
    auto why = append(m);
    if (!why)
        list_edited();
    return why;
}

void BusOverview::remove(int index)
{
    if (index < 0 || index >= rows_.size())
        return;
    rows_.removeAt(index);
    list_edited();
}

std::optional<QString> BusOverview::set_modules(const QList<BusModule> &list)
{
    // Rows go in one by one, so an address repeated within the new list is refused too. The first
    // refusal puts the old rows back, and no list_changed goes out.
    const QList<ModuleRow> before = rows_;
    rows_.clear();
    for (const BusModule &m : list) {
        if (auto why = append(m)) {
            rows_ = before;
            return why;
        }
    }
    list_edited();
    return std::nullopt;
}

QStringList BusOverview::add_found(const QList<FoundModule> &found)
{
    QStringList left_out;
    bool added = false;
    for (const FoundModule &f : found) {
        const QString name = f.identity.name_text();
        BusModule m;
        m.address = f.probed;
        m.model = find_by_factory_name(name);
        if (!m.model) {
            left_out << QStringLiteral("Address %1: its name \"%2\" is no model's factory name: add it by model")
                            .arg(f.probed)
                            .arg(name);
            continue;
        }
        // Rows added earlier in this loop count as well: a second find at the same address is left
        // out.
        if (const auto why = refusal(m)) {
            left_out << *why;
            continue;
        }
        // The row is filled here rather than through add(), to keep the name and firmware the
        // search read and to signal the list once.
        ModuleRow row;
        row.module = m;
        row.name = name;
        row.firmware = listed_version(f.identity);
        rows_ << row;
        added = true;
    }
    if (added)
        list_edited();
    return left_out;
}

void BusOverview::reset_counts()
{
    // State, silent and retry_ms stay, so a silent module still waits for its next try.
    for (int i = 0; i < rows_.size(); ++i) {
        ModuleRow &r = rows_[i];
        r.last_us = -1;
        r.total_us = 0;
        r.replies = 0;
        r.reads = 0;
        r.failures = 0;
        emit row_changed(i);
    }
}

void BusOverview::list_edited()
{
    // A pass under way belongs to the old list: it is dropped.
    in_pass_ = false;
    ++generation_;
    emit list_changed();
}

void BusOverview::set_retry(int first_ms, int limit_ms)
{
    retry_first_ms_ = std::max(1, first_ms);
    // The limit never falls below the first wait: set_retry(5000, 1000) gives 5000 for both.
    retry_limit_ms_ = std::max(retry_first_ms_, limit_ms);
    const qint64 now = clock_.elapsed();
    for (ModuleRow &r : rows_) {
        if (r.retry_ms > retry_limit_ms_) {
            r.retry_ms = retry_limit_ms_;
            // With a wait of 60000 and a new limit of 10000, the module is due within 10 s from
            // now, or sooner if it already was.
            r.next_try_ms = std::min(r.next_try_ms, now + retry_limit_ms_);
        }
    }
}

} // namespace relvo::core
