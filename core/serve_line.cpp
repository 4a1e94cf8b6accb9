// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/serve_line.h"

#include <QPointer>

namespace relvo::core {

using namespace catalogue;

// The switch has no default, so a compiler that checks enum switches can point out a kind added
// without a name.
QString failure_kind_name(FailureKind k)
{
    switch (k) {
    case FailureKind::Timeout:
        return QStringLiteral("timeout");
    case FailureKind::Checksum:
        return QStringLiteral("checksum");
    case FailureKind::Exception:
        return QStringLiteral("exception");
    case FailureKind::WrongAnswer:
        return QStringLiteral("wrong_answer");
    case FailureKind::Link:
        return QStringLiteral("link");
    }
    return {};
}

// Results that are not failures of the module or the link, a Refused exchange among them, give
// nothing.
std::optional<FailureKind> failure_kind(const Exchange &x)
{
    switch (x.result) {
    case ExchangeResult::Timeout:
        return FailureKind::Timeout;
    case ExchangeResult::Checksum:
        return FailureKind::Checksum;
    case ExchangeResult::Exception:
        return FailureKind::Exception;
    case ExchangeResult::WrongAnswer:
        return FailureKind::WrongAnswer;
    case ExchangeResult::LinkError:
        return FailureKind::Link;
    default:
        return std::nullopt;
    }
}

// ---- the reader ----------------------------------------------------------------------

LinkReader::LinkReader(LineConnection &line) : line_(line)
{
    // The signal tells of any exchange on the link, so waiting_ picks out the one this reader
    // sent.
    connect(&line_.link(), &Link::finished, this, [this](const Exchange &x) {
        if (!waiting_)
            return;
        // Cleared before going on, because exchanged may send the next request at once and set it
        // again.
        waiting_ = false;
        if (!starting_)
            return exchanged(x);
        // Ended inside start (nothing to wait for): go on from the event
        // loop, once the link is out of its start.
        QTimer::singleShot(0, this, [this, x] { exchanged(x); });
    });
}

// r points into the sequence that run takes over. It stays valid in the callback because step
// keeps the sequence alive until the callback has returned.
void LinkReader::start_read(const BusModule &m, std::function<void(ModuleRead)> done)
{
    auto read = std::make_unique<RegisterRead>(*m.model, m.address, m.offset, m.model->counter_read.has_value());
    const RegisterRead *r = read.get();
    run(std::move(read), [r, done = std::move(done)](QList<Exchange> exchanges) {
        ModuleRead out;
        out.registers = r->result();
        out.exchanges = std::move(exchanges);
        done(std::move(out));
    });
}

void LinkReader::start_write(const BusModule &m, const Item &item, const QList<QJsonValue> &values,
                             std::function<void(WriteOutcome)> done)
{
    auto write = std::make_unique<ItemWrite>(m, item, values);
    const ItemWrite *w = write.get();
    run(std::move(write), [w, done = std::move(done)](const QList<Exchange> &) { done(w->outcome()); });
}

// The reader holds one sequence at a time: starting another before the callback of the first has
// been called would replace it.
void LinkReader::run(std::unique_ptr<ExchangeSequence> steps, std::function<void(QList<Exchange>)> over)
{
    steps_ = std::move(steps);
    over_ = std::move(over);
    exchanges_.clear();
    // Its result is never handed over from inside the call that started it.
    QTimer::singleShot(0, this, &LinkReader::step);
}

// Drives the sequence: next gives a request, exchanged feeds its result back through take and
// calls step again, until next gives nothing and the callback gets all the exchanges. Both are
// moved out of the members first, so the callback may start a new run.
void LinkReader::step()
{
    const auto q = steps_->next();
    if (!q) {
        // The sequence and its callback go once it has been told.
        const auto steps = std::move(steps_);
        const auto over = std::move(over_);
        over(std::exchange(exchanges_, {}));
        return;
    }
    // A refused broadcast counts as an exchange with a result, without the line being opened for
    // it.
    if (const auto refused = broadcast_refusal(*q))
        return exchanged(*refused);
    if (line_.is_open())
        return send(*q);
    // Opening may finish after the reader is gone, so the callback holds a guarded pointer and its
    // own copy of the request.
    QPointer<LinkReader> self(this);
    line_.open([self, q = *q](std::optional<QString> why) {
        if (!self)
            return;
        if (!why)
            return self->send(q);
        // A line that will not open is passed on as a failed exchange, so the sequence ends or
        // goes on by the same path as after any other failure.
        Exchange x;
        x.request = q.adu;
        x.result = ExchangeResult::LinkError;
        x.text = *why;
        self->exchanged(x);
    });
}

void LinkReader::send(const Request &q)
{
    // Both flags are set before start, since the link may report the end from inside that call;
    // the constructor's slot then puts off the rest to the event loop.
    waiting_ = true;
    starting_ = true;
    const bool started = line_.link().start(q);
    starting_ = false;
    if (started)
        return;
    // Nothing was sent, so no finished signal is to be expected; the refusal is made up here to
    // keep the sequence moving.
    waiting_ = false;
    Exchange x;
    x.request = q.adu;
    x.result = ExchangeResult::Refused;
    x.text = QStringLiteral("another exchange is waiting for its reply");
    exchanged(x);
}

void LinkReader::exchanged(const Exchange &x)
{
    exchanges_ << x;
    // Closed before the next step, so that a following request opens the line afresh.
    if (x.result == ExchangeResult::LinkError)
        line_.close();
    steps_->take(x);
    step();
}

// ---- the line ----------------------------------------------------------------------------

ServeLine::ServeLine(QString name, QList<ServedModule> modules, std::unique_ptr<LineReader> reader, QObject *parent)
    : QObject(parent), name_(std::move(name)), modules_(std::move(modules)), reader_(std::move(reader))
{
    // Each pass arms the timer for the next one when it ends, so a pass longer than the period
    // does not overlap itself.
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &ServeLine::pass);
    clock_.start();
}

void ServeLine::set_retry(int first_ms, int limit_ms)
{
    // At least 1, as doubling 0 would give no wait at all, and the limit is never below the first
    // wait.
    retry_first_ms_ = std::max(1, first_ms);
    retry_limit_ms_ = std::max(retry_first_ms_, limit_ms);
}

void ServeLine::start()
{
    running_ = true;
    stopping_ = false;
    pass_due_ms_ = clock_.elapsed();
    timer_.start(0);
}

void ServeLine::stop()
{
    stopping_ = true;
    timer_.stop();
    // With a read or write under way, stopped comes later, from next, once it has ended. When idle
    // it is emitted from the event loop, after stop has returned. A line that is not running emits
    // nothing.
    if (!reading_ && running_) {
        running_ = false;
        QTimer::singleShot(0, this, &ServeLine::stopped);
    }
}

void ServeLine::pass()
{
    cursor_ = 0;
    in_pass_ = true;
    // A write started between two passes goes on: the pass follows it.
    if (!reading_)
        next();
}

// Only the item's address is queued, so the item must stay alive until the write has started. An
// idle, running line starts it at once; otherwise it waits for what is under way, and goes before
// the next module's read.
void ServeLine::write(int index, const Item &item, const QList<QJsonValue> &values,
                      std::function<void(WriteOutcome)> done)
{
    writes_ << PendingWrite{index, &item, values, std::move(done)};
    if (!reading_ && running_ && !stopping_)
        start_write();
}

bool ServeLine::start_write()
{
    if (writes_.isEmpty())
        return false;
    PendingWrite w = writes_.takeFirst();
    reading_ = true;
    QPointer<ServeLine> self(this);
    reader_->start_write(modules_[w.index].module, *w.item, w.values, [self, done = w.done](WriteOutcome o) {
        // Called even if the line has been destroyed meanwhile, so the asker still gets an answer.
        // It may itself destroy the line, hence the check after it.
        done(o);
        if (!self)
            return;
        self->reading_ = false;
        // During a pass next picks up at the same cursor; between passes the remaining writes
        // follow one another.
        if (self->in_pass_ || self->stopping_)
            self->next();
        else if (self->running_)
            self->start_write();
    });
    return true;
}

// The one place that decides what follows: a pending stop first, then a queued write, then the
// next module that is due.
void ServeLine::next()
{
    if (stopping_) {
        running_ = false;
        in_pass_ = false;
        emit stopped();
        return;
    }
    if (start_write())
        return;
    const qint64 now = clock_.elapsed();
    // A silent module whose time has not come is passed over without a read, a signal or a count
    // of failure.
    while (cursor_ < modules_.size() && modules_[cursor_].silent > 0 && now < modules_[cursor_].next_try_ms)
        ++cursor_;
    if (cursor_ >= modules_.size()) {
        finish_pass();
        return;
    }
    const int index = cursor_;
    reading_ = true;
    QPointer<ServeLine> self(this);
    reader_->start_read(modules_[index].module, [self, index](ModuleRead r) {
        if (!self)
            return;
        self->reading_ = false;
        self->take(index, r);
        ++self->cursor_;
        self->next();
    });
}

void ServeLine::finish_pass()
{
    in_pass_ = false;
    const qint64 now = clock_.elapsed();
    // Counted from when the pass was due, not from its end, so the period does not drift. With a
    // pass due at 10000 and a period of 5000, ending at 12000 leaves a wait of 3000; ending at
    // 17000 starts the next at once, and the missed time is not made up.
    pass_due_ms_ = std::max(pass_due_ms_ + period_ms_, now);
    if (period_ms_ == 0) {
        // Back to back, but never faster than the first silent module's try
        // when nothing is due.
        bool any_due = false;
        for (const ServedModule &m : std::as_const(modules_))
            any_due = any_due || m.silent == 0;
        if (!any_due)
            pass_due_ms_ = now + BusOverview::max_wait_ms;
    }
    timer_.start(static_cast<int>(pass_due_ms_ - now));
}

// Books one read. failed counts failures of every sort in a row and decides offline; silent counts
// only those without an answer and decides how long the module is skipped. The values of the last
// good read are kept on failure.
void ServeLine::take(int index, const ModuleRead &r)
{
    ServedModule &m = modules_[index];
    const Exchange last = r.exchanges.isEmpty() ? Exchange{} : r.exchanges.last();
    m.read_ok = r.registers.ok();
    if (m.read_ok) {
        m.values = decode_live(*m.module.model, *r.registers);
        m.last_seen = QDateTime::currentDateTime();
        m.failed = 0;
        m.silent = 0;
    } else {
        ++m.failed;
        // Any other failure, such as an exception reply, resets the count below, so the module is
        // read again in the next pass.
        const bool silent = last.result == ExchangeResult::Timeout || last.result == ExchangeResult::LinkError;
        if (silent) {
            ++m.silent;
            // With a first wait of 1000 and a limit of 60000, the waits are 1000, 2000, 4000 and
            // so on; the seventh would be 64000 and is cut to 60000. The cap of 30 keeps the shift
            // within 64 bits however long the silence lasts.
            const int doublings = std::min(m.silent - 1, 30);
            const qint64 wait = std::min<qint64>(qint64(retry_first_ms_) << doublings, retry_limit_ms_);
            m.next_try_ms = clock_.elapsed() + wait;
        } else {
            m.silent = 0;
        }
    }
    emit module_read(index, r);
    // One good read brings a module online; only offline_after_ failures in a row take it off.
    // With 3, two failures leave it online and the third does not. A module already offline stays
    // so on failure. The first read announces the state either way, through known.
    const bool online = m.read_ok || (m.online && m.failed < offline_after_);
    if (!m.known || online != m.online) {
        m.known = true;
        m.online = online;
        emit state_changed(index, online);
    }
}

} // namespace relvo::core
