// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/bus_overview.h"

#include "catalogue/plan.h"
#include "core/bus_scan.h"
#include "core/stepping.h"
#include "link/link.h"
#include "util/file_io.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <algorithm>

namespace relvo::core {

using namespace catalogue;

namespace {

// A read of the model the overview makes: the 587's with its counters.
bool with_counters(const Model &m)
{
    return m.counter_read.has_value();
}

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

QString cell_text(const QJsonValue &v)
{
    if (v.isBool())
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (v.isDouble())
        return display_text(v); // the shortest text, "." whatever the locale
    return v.toString();
}

QString column_prefix(const BusModule &m)
{
    return QStringLiteral("%1 %2 ").arg(m.address).arg(m.model ? m.model->name : QString());
}

} // namespace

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

QString iso_time_ms(const QDateTime &t)
{
    const int offset = t.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return t.toOffsetFromUtc(offset).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))
           + QStringLiteral("%1%2:%3")
                 .arg(QChar(offset < 0 ? u'-' : u'+'))
                 .arg(minutes / 60, 2, 10, QChar(u'0'))
                 .arg(minutes % 60, 2, 10, QChar(u'0'));
}

BusOverview::BusOverview(Link &link, QObject *parent)
    : QObject(parent), link_(link), config_([this](const Request &r) { return exchange(r); }),
      wall_([] { return QDateTime::currentDateTime(); })
{
    clock_.start();
}

BusOverview::~BusOverview()
{
    if (waiting_)
        waiting_->quit();
}

Exchange BusOverview::exchange(const Request &r)
{
    Exchange x = link_.try_exchange(r);
    asked_ << x;
    return x;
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
        if (const auto why = refusal(m)) {
            left_out << *why;
            continue;
        }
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
    retry_limit_ms_ = std::max(retry_first_ms_, limit_ms);
    const qint64 now = clock_.elapsed();
    for (ModuleRow &r : rows_) {
        if (r.retry_ms > retry_limit_ms_) {
            r.retry_ms = retry_limit_ms_;
            r.next_try_ms = std::min(r.next_try_ms, now + retry_limit_ms_);
        }
    }
}

// ---- the schedule ------------------------------------------------------------------

void BusOverview::begin()
{
    stopped_ = false;
    in_pass_ = false;
    passes_ = 0;
    next_pass_ms_ = clock_.elapsed();
    // A new run tries every module at once; a silent one keeps its count.
    for (ModuleRow &r : rows_)
        r.next_try_ms = 0;
}

bool BusOverview::more() const
{
    return !stopped_ && link_.stop_flag != 1;
}

void BusOverview::stop()
{
    stopped_ = true;
    if (waiting_)
        waiting_->quit();
}

bool BusOverview::due(const ModuleRow &row, qint64 now) const
{
    return row.retry_ms == 0 || now >= row.next_try_ms;
}

bool BusOverview::wait(qint64 ms)
{
    QPointer<BusOverview> self(this);
    QEventLoop loop;
    QEventLoop *outer = std::exchange(waiting_, &loop);
    QTimer::singleShot(static_cast<int>(std::clamp<qint64>(ms, 0, max_wait_ms)), &loop, &QEventLoop::quit);
    loop.exec();
    if (!self)
        return false;
    waiting_ = outer;
    return true;
}

void BusOverview::start_pass(qint64 now)
{
    in_pass_ = true;
    cursor_ = 0;
    pass_asked_ = false;
    pass_start_ms_ = now;
    // A pass on time counts from when it was due, so the period does not
    // drift by the timer's lateness.
    planned_ms_ = period_ms_ > 0 && next_pass_ms_ <= now && now - next_pass_ms_ < period_ms_ ? next_pass_ms_ : now;
    pass_ = Pass{};
    pass_.at = wall_();
    pass_.modules.resize(rows_.size());
}

void BusOverview::finish_pass(qint64 now)
{
    in_pass_ = false;
    for (int i = 0; i < rows_.size() && i < pass_.modules.size(); ++i)
        pass_.modules[i].state = rows_[i].state;
    pass_.took_ms = now - pass_start_ms_;
    pass_.number = ++passes_;
    if (period_ms_ > 0) {
        next_pass_ms_ = std::max(planned_ms_ + period_ms_, now);
    } else if (pass_asked_) {
        next_pass_ms_ = now;
    } else {
        // Every module waits for its next try: so does the next pass.
        qint64 first = now + max_wait_ms;
        for (const ModuleRow &r : rows_)
            first = std::min(first, r.next_try_ms);
        next_pass_ms_ = std::max(first, now);
    }
    emit pass_done(pass_);
}

void BusOverview::step()
{
    if (!more())
        return;
    qint64 now = clock_.elapsed();
    if (!in_pass_) {
        if (rows_.isEmpty() || now < next_pass_ms_) {
            wait(rows_.isEmpty() ? max_wait_ms : next_pass_ms_ - now);
            return;
        }
        start_pass(now);
    }
    while (cursor_ < rows_.size() && !due(rows_[cursor_], now))
        ++cursor_;
    if (cursor_ >= rows_.size()) {
        finish_pass(now);
        return;
    }
    QPointer<BusOverview> self(this);
    switch (read_module(cursor_)) {
    case Read::Gone:
        return;
    case Read::Refused:
        // Another exchange holds the link: this module's turn comes again
        // once it is over.
        wait(10);
        return;
    case Read::Done:
        break;
    }
    if (!self || !in_pass_)
        return;
    ++cursor_;
    now = clock_.elapsed();
    while (cursor_ < rows_.size() && !due(rows_[cursor_], now))
        ++cursor_;
    // The row goes out as soon as the last module of the pass is read.
    if (cursor_ >= rows_.size())
        finish_pass(now);
}

bool BusOverview::run()
{
    begin();
    return run_steps(this);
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

// ---- the log --------------------------------------------------------------------

QList<LogColumn> BusOverview::log_columns() const
{
    QList<LogColumn> out;
    for (int i = 0; i < rows_.size(); ++i) {
        const ModuleRow &r = rows_[i];
        for (const Item *item : live_items(*r.module.model)) {
            LogColumn c{i, item, item->unit};
            for (const LiveValue &v : r.values)
                if (v.item == item)
                    c.unit = v.unit;
            out << c;
        }
    }
    return out;
}

QString BusOverview::column_name(const LogColumn &c) const
{
    return column_prefix(rows_[c.module].module) + c.item->name
           + (c.unit.isEmpty() ? QString() : QStringLiteral(" [%1]").arg(c.unit));
}

QStringList BusOverview::log_header() const
{
    QStringList out{QStringLiteral("time")};
    const QList<LogColumn> columns = log_columns();
    int at = 0;
    for (int i = 0; i < rows_.size(); ++i) {
        out << column_prefix(rows_[i].module) + QStringLiteral("state");
        for (; at < columns.size() && columns[at].module == i; ++at)
            out << column_name(columns[at]);
    }
    return out;
}

QStringList BusOverview::log_row(const Pass &pass) const
{
    QStringList out{iso_time_ms(pass.at)};
    for (int i = 0; i < rows_.size(); ++i) {
        const PassEntry entry = i < pass.modules.size() ? pass.modules[i] : PassEntry{};
        out << state_name(entry.state);
        for (const Item *item : live_items(*rows_[i].module.model)) {
            QString cell;
            if (entry.read)
                for (const LiveValue &v : entry.values)
                    if (v.item == item)
                        cell = cell_text(v.value);
            out << cell;
        }
    }
    return out;
}

// ---- the plant file -------------------------------------------------------------

QByteArray plant_to_json(const QList<BusModule> &modules)
{
    // Keys in this order, a module a line: a person reads the file too.
    QByteArray out = "{\n  \"format\": \"" + plant_format.toUtf8() + "\",\n  \"version\": "
                     + QByteArray::number(plant_version) + ",\n  \"modules\": [";
    for (qsizetype i = 0; i < modules.size(); ++i) {
        const BusModule &m = modules[i];
        out += i ? ",\n    " : "\n    ";
        out += "{\"address\": " + QByteArray::number(m.address) + ", \"model\": \""
               + (m.model ? m.model->name.toUtf8() : QByteArray()) + "\"";
        if (m.offset)
            out += ", \"offset\": " + QByteArray::number(m.offset);
        out += "}";
    }
    out += modules.isEmpty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

Result<QList<BusModule>> parse_plant(const QByteArray &text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        return failure(QStringLiteral("not JSON (%1 at character %2)").arg(error.errorString()).arg(error.offset));
    const QJsonObject o = doc.object();
    if (!doc.isObject() || o.value("format").toString() != plant_format)
        return failure(QStringLiteral("not a plant file (its \"format\" is not \"%1\")").arg(plant_format));
    if (o.value("version").toInt(-1) != plant_version)
        return failure(QStringLiteral("version %1 of the plant file is not known (this program reads version %2)")
                           .arg(o.value("version").toVariant().toString())
                           .arg(plant_version));
    if (!o.value("modules").isArray())
        return failure(QStringLiteral("the file has no \"modules\" list"));
    QList<BusModule> out;
    const QJsonArray list = o.value("modules").toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QJsonObject e = list[i].toObject();
        const QString where = QStringLiteral("module %1").arg(i + 1);
        const QJsonValue address = e.value("address");
        if (!address.isDouble() || address.toDouble() != std::floor(address.toDouble()) || address.toInt() < 1
            || address.toInt() > 247)
            return failure(QStringLiteral("%1: the address must be a number from 1 to 247").arg(where));
        BusModule m;
        m.address = address.toInt();
        m.model = find_model(e.value("model").toString());
        if (!m.model)
            return failure(QStringLiteral("%1 (address %2): no model \"%3\"").arg(where).arg(m.address).arg(e.value("model").toString()));
        const QJsonValue offset = e.value("offset");
        if (!offset.isUndefined()) {
            // Checked as a number before it is made an int: 4294967296 is not 0.
            if (!offset.isDouble() || offset.toDouble() != std::floor(offset.toDouble()) || offset.toDouble() < 0
                || offset.toDouble() > 65535)
                return failure(QStringLiteral("%1 (address %2): the offset must be a whole number from 0 to 65535").arg(where).arg(m.address));
            m.offset = offset.toInt();
        }
        if (const auto why = offset_refusal(*m.model, m.offset))
            return failure(QStringLiteral("%1 (address %2): %3").arg(where).arg(m.address).arg(*why));
        for (const BusModule &before : out)
            if (before.address == m.address)
                return failure(QStringLiteral("%1: address %2 is given twice").arg(where).arg(m.address));
        out << m;
    }
    return out;
}

Result<QList<BusModule>> read_plant(const QString &path)
{
    QByteArray text;
    if (const auto why = util::read_file(path, &text))
        return failure(util::file_text(path, *why));
    auto plant = parse_plant(text);
    if (!plant)
        return failure(util::file_text(path, plant.error()));
    return plant;
}

} // namespace relvo::core
