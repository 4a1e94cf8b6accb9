// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/listen_diagnosis.h"

#include <algorithm>

namespace relvo::core {

namespace {

using Role = Heard::Role;

// The bytes kept for the rate check.
constexpr qsizetype unframed_kept = 512;

int slave_of(const QByteArray &adu)
{
    return adu.isEmpty() ? -1 : static_cast<uint8_t>(adu[0]);
}

int function_of(const QByteArray &adu)
{
    return adu.size() < 2 ? -1 : static_cast<uint8_t>(adu[1]);
}

} // namespace

LineDiagnosis::LineDiagnosis(const LineSetting &line, bool own, int64_t master_timeout_us)
    : line_(line), own_(own), master_timeout_us_(master_timeout_us)
{
}

void LineDiagnosis::start(int64_t t_us)
{
    started_us_ = t_us;
    now_us_ = t_us;
    last_byte_us_ = -1;
    waited_min_us_ = 0;
    recent_.clear();
    unframed_.clear();
    fit_.reset();
    states_ = {};
    counted_until_ = {};
    foreign_asked_.clear();
}

// Drops the oldest events beyond max_events, so a burst shortens the time the window covers. In
// waited_min_us_ 0 means none yet: waits of 1000000, 300000 and 500000 leave 300000.
void LineDiagnosis::add(Event::Kind kind, int64_t t, int slave, int64_t value, int count)
{
    for (int i = 0; i < count; ++i)
        recent_.push_back({t, kind, slave, value});
    while (recent_.size() > max_events)
        recent_.pop_front();
    // The shortest wait is kept past the window: a master's timeout stays.
    if (kind == Event::Waited && (waited_min_us_ <= 0 || value < waited_min_us_))
        waited_min_us_ = value;
}

void LineDiagnosis::bytes_heard(qint64 n, int64_t t_us)
{
    if (n > 0)
        last_byte_us_ = std::max(last_byte_us_, t_us);
}

void LineDiagnosis::heard(const Heard &h)
{
    const int64_t t = h.time_us;
    // Records the piece as bad with its size and keeps its bytes as the newest for the rate check:
    // with 500 held, 20 more make 520 and the first 8 go.
    const auto bad = [&] {
        add(Event::Bad, t, h.slave(), h.piece.raw.size());
        unframed_ += h.piece.raw;
        if (unframed_.size() > unframed_kept)
            unframed_.remove(0, unframed_.size() - unframed_kept);
    };
    switch (h.role) {
    case Role::Request:
        add(Event::Good, t);
        add(Event::Request, t, h.slave());
        break;
    case Role::Reply:
        // A garbled reply counts as bad bytes and gives no Turn, while an exception or a wrong
        // answer has passed its check and counts below as a good frame and a reply.
        if (h.result == ExchangeResult::Checksum) {
            bad();
            add(Event::Garbled, t, h.slave());
            if (h.piece.cut)
                add(Event::Cut, t);
            break;
        }
        add(Event::Good, t);
        add(Event::Reply, t, h.slave());
        add(Event::Turn, t, h.slave(), h.turnaround_us());
        break;
    case Role::NoReply:
        add(Event::Unanswered, t, h.slave());
        // At -1 no next request ended the wait, so it shows nothing of the master's timeout.
        if (h.waited_us >= 0)
            add(Event::Waited, t, h.slave(), h.waited_us);
        break;
    case Role::LateReply:
        add(Event::Good, t);
        add(Event::LateReply, t, h.slave(), h.turnaround_us());
        break;
    case Role::Stray:
        add(Event::Good, t);
        break;
    case Role::Noise:
        bad();
        if (h.piece.cut)
            add(Event::Cut, t);
        if (h.piece.cut && !h.piece.adu.isEmpty())
            add(Event::Whole, t); // the rest of a frame that checks put together
        break;
    case Role::Broadcast:
        break;
    }
}

// The splitter is new for each call; what carries over is foreign_asked_ and the two flags on
// relvo's last exchange. The order of the tests decides whose frame it is: the reply another
// master awaits, relvo's reply, relvo's own request, a reply outside the exchange, then a foreign
// request.
LineDiagnosis::Inside LineDiagnosis::look_into(const QByteArray &wire, int64_t t, bool during_exchange)
{
    Inside inside;
    if (wire.isEmpty())
        return inside;
    // Bytes that came together: told apart by their lengths and checks.
    FrameSplitter split(line_.ascii, line_.baud);
    split.feed(wire, t);
    split.finish();
    for (const Piece &p : split.take()) {
        if (!p.ok()) {
            // During an exchange traffic() decides about the bad bytes itself; adding them here
            // could count them twice.
            if (!during_exchange) {
                add(Event::Bad, t, -1, p.raw.size());
                unframed_ += p.raw;
            }
            continue;
        }
        if (!foreign_asked_.isEmpty() && answers_in_shape(foreign_asked_, p.adu)) {
            add(Event::Good, t); // its reply
            foreign_asked_.clear();
            continue;
        }
        const bool own = p.adu == sent_adu_;
        const int fc = function_of(sent_adu_);
        // A frame equal to the request counts as its reply for functions 5 and 6 alone, whose good
        // reply repeats the request. For another function it is relvo's request heard back.
        if (during_exchange && answers_in_shape(sent_adu_, p.adu) && (!own || fc == 5 || fc == 6)) {
            inside.answered = true;
            continue;
        }
        if (own)
            continue; // relvo's own request (or the reply of a write, which repeats it)
        if (answers_in_shape(sent_adu_, p.adu)) {
            if (!during_exchange && may_be_late_ && !reply_behind_echo_)
                add(Event::LateReply, t, slave_of(p.adu));
            else if (!during_exchange) // its reply after an exchange the echo ended, or another master's
                add(Event::Good, t);
            // Cleared together, so one exchange yields at most one late reply; a further frame
            // like it is taken as another master's.
            reply_behind_echo_ = may_be_late_ = false;
            continue;
        }
        if (request_shaped(p.adu)) {
            add(Event::Foreign, t, slave_of(p.adu), function_of(p.adu));
            inside.foreign = true;
            foreign_asked_ = p.adu;
        }
        add(Event::Good, t);
    }
    if (unframed_.size() > unframed_kept)
        unframed_.remove(0, unframed_.size() - unframed_kept);
    return inside;
}

// Bytes heard outside an exchange's reply: an echo, another master, noise.
void LineDiagnosis::discarded(const TrafficFrame &f)
{
    const int64_t t = f.time_us;
    bytes_heard(std::max<qint64>(f.discarded, f.wire.size()), t);
    if (f.wire.isEmpty()) {
        if (f.discarded > 0) // bytes that went unseen
            add(Event::Bad, t, -1, f.discarded);
        return;
    }
    // What came before the request had left the port: its echo.
    if (!sent_wire_.isEmpty() && f.request == sent_adu_ && sent_wire_.startsWith(f.wire)) {
        add(Event::Echo, t);
        return;
    }
    look_into(f.wire, t, false);
}

// Relies on the request being told before what follows from it: the request sets sent_wire_ and
// sent_adu_, which later calls compare with, and drops what the previous exchange left open.
void LineDiagnosis::traffic(const TrafficFrame &f)
{
    const int64_t t = f.time_us;
    if (f.direction == TrafficFrame::Direction::Request) {
        sent_wire_ = f.wire;
        sent_adu_ = f.request;
        foreign_asked_.clear();
        reply_behind_echo_ = may_be_late_ = false;
        add(Event::Sent, t);
        return;
    }
    if (f.result == ExchangeResult::Discarded) {
        discarded(f);
        return;
    }
    if (f.result == ExchangeResult::Sent || f.result == ExchangeResult::Refused
        || f.result == ExchangeResult::LinkError || f.result == ExchangeResult::Pending)
        return;
    QByteArray wire = f.wire;
    const int slave = slave_of(f.request);
    bytes_heard(wire.size(), t);
    // The request coming back before the reply; a write of one coil or
    // register is answered with its request, which is no echo.
    const int fc = function_of(f.request);
    // For function 3, a wire equal to the eight-byte request is the echo alone: nothing is left,
    // and reply_behind_echo_ is set. For function 6 those eight bytes are the reply itself, while
    // sixteen, the request twice, are an echo with the reply left behind it.
    if (!sent_wire_.isEmpty() && wire.startsWith(sent_wire_)
        && (wire.size() > sent_wire_.size() || (fc != 5 && fc != 6))) {
        add(Event::Echo, t);
        wire = wire.mid(sent_wire_.size());
        reply_behind_echo_ = wire.isEmpty();
    }
    bool foreign = false;
    ExchangeResult result = f.result;
    if (result != ExchangeResult::Ok) {
        const Inside inside = look_into(wire, t, true);
        foreign = inside.foreign;
        if (inside.answered) // the reply was there, behind an echo or another master's frames
            result = ExchangeResult::Ok;
    }
    // Uses the corrected result, so a reply that look_into found is not expected again as a late
    // one.
    may_be_late_ = result == ExchangeResult::Timeout || result == ExchangeResult::Checksum;
    switch (result) {
    case ExchangeResult::Ok:
    case ExchangeResult::Exception:
    case ExchangeResult::WrongAnswer:
        add(Event::Good, t);
        add(Event::Reply, t, slave);
        add(Event::Turn, t, slave, f.round_trip_us);
        break;
    case ExchangeResult::Checksum:
        if (foreign || wire.isEmpty())
            break; // another master's frames in the way, or only the echo
        add(Event::Bad, t, slave, wire.size());
        add(Event::Garbled, t, slave);
        unframed_ += wire;
        if (unframed_.size() > unframed_kept)
            unframed_.remove(0, unframed_.size() - unframed_kept);
        break;
    case ExchangeResult::Timeout:
        // Tests the bytes as received, not those left after the echo: a timeout with the echo
        // alone is neither empty nor unanswered here.
        if (f.wire.isEmpty()) {
            add(Event::Empty, t, slave);
            add(Event::Unanswered, t, slave);
        }
        else if (!foreign && !wire.isEmpty()) {
            add(Event::Bad, t, slave, wire.size());
            unframed_ += wire;
        }
        break;
    default:
        break;
    }
}

// An older now_us does not turn the clock back. Events past the window go before judging, so the
// tally does not see them.
void LineDiagnosis::update(int64_t now_us)
{
    now_us_ = std::max(now_us, now_us_);
    while (!recent_.empty() && recent_.front().t < now_us_ - recent_us)
        recent_.pop_front();
    judge(now_us_);
}

// A trouble that does not hold keeps its count, evidence and hint from when it last did. One
// judged by_onset counts once per change from not holding to holding, however many updates it
// lasts; the others add their fresh events.
void LineDiagnosis::set(Trouble t, const diagnosis::Verdict &v, const diagnosis::Tally &tally)
{
    const int i = static_cast<int>(t);
    State &s = states_[i];
    const bool was = std::exchange(s.now, v.holds);
    if (!v.holds)
        return;
    s.seen = true;
    s.evidence = v.evidence;
    s.hint = v.hint;
    if (v.by_onset) {
        s.count += was ? 0 : 1;
        return;
    }
    // The events that came since the last count, of the slaves it names.
    for (const auto &[slave, fresh] : tally.fresh[i]) {
        // Without a set of slaves, events count unless their slave is left out; -1, no known
        // slave, cannot be. With 4 fresh events of slave 3, 2 of slave 7 and 7 left out, the count
        // rises by 4.
        if ((v.slaves && !v.slaves->count(slave)) || (slave >= 0 && v.left_out.count(slave)))
            continue;
        s.count += fresh.n;
        // Moved up to the newest event counted, so that the next update does not count it again.
        counted_until_[i] = std::max(counted_until_[i], fresh.newest);
    }
}

// One tally, taken before the rules run, serves them all. The timeout it is given is relvo's own
// when polling, and otherwise the shortest wait heard.
void LineDiagnosis::judge(int64_t now_us)
{
    const diagnosis::Tally tally
        = diagnosis::tally_of(recent_, counted_until_, own_ ? master_timeout_us_ : waited_min_us_);
    const diagnosis::Span span{recent_.size(), recent_.empty() ? 0 : now_us - recent_.front().t,
                               recent_.size() >= max_events, recent_us};
    diagnosis::Facts facts{tally, line_, own_, span, now_us, started_us_, last_byte_us_, unframed_, fit_, false,
                           false, {}};
    for (const diagnosis::Rule &rule : diagnosis::rules())
        if (own_ || !rule.own_only)
            set(rule.trouble, rule.judge(facts), tally);
    // The rules start from the last fit, and what they leave in facts replaces it.
    fit_ = facts.fit;
}

QList<Finding> LineDiagnosis::now() const
{
    QList<Finding> out;
    for (const Finding &f : summary())
        if (f.now)
            out << f;
    return out;
}

QList<Finding> LineDiagnosis::summary() const
{
    QList<Finding> out;
    for (int i = 0; i < trouble_count; ++i) {
        const State &s = states_[i];
        if (!s.seen)
            continue;
        out << Finding{static_cast<Trouble>(i), trouble_name(static_cast<Trouble>(i)), s.evidence, s.count, s.hint,
                       s.now};
    }
    return out;
}

// Stays true after a trouble has passed, until start() clears the states.
bool LineDiagnosis::any_seen() const
{
    return std::any_of(states_.begin(), states_.end(), [](const State &s) { return s.seen; });
}

} // namespace relvo::core
