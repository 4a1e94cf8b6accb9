// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/listen_diagnosis.h"

#include <QStringList>
#include <algorithm>
#include <set>

namespace relvo::core {

namespace {

using Role = Heard::Role;

// The bytes kept for the rate check.
constexpr qsizetype unframed_kept = 512;
// Unframed: at least so many bytes and not one frame that checks.
constexpr int unframed_least = 32;
// Checksums: at least so many frames that fail, and this share of all.
constexpr int checksum_least = 3;
constexpr double checksum_share = 0.02;
// SharedAddress: at least so many garbled replies of one address, this
// share of its replies, while the others' replies fail at most that share.
constexpr int shared_least = 3;
constexpr double shared_share = 0.5;
constexpr double others_share = 0.2;
// Late: a turnaround of this share of the master's timeout is near it;
// so many of them (or one reply after the master moved on) make it.
constexpr double late_share = 0.75;
constexpr int late_least = 2;
// Silent, relvo polling: so many exchanges in a row without a byte.
constexpr int silent_least = 3;

QString ms_text(int64_t us)
{
    return QString::number(static_cast<double>(us) / 1000.0, 'f', 0);
}

QString percent_text(double share)
{
    return QString::number(100.0 * share, 'f', 1) + QStringLiteral(" %");
}

QString list_text(const std::set<int> &values)
{
    QStringList out;
    for (int v : values)
        out << QString::number(v);
    return out.join(QStringLiteral(", "));
}

int slave_of(const QByteArray &adu)
{
    return adu.isEmpty() ? -1 : static_cast<uint8_t>(adu[0]);
}

int function_of(const QByteArray &adu)
{
    return adu.size() < 2 ? -1 : static_cast<uint8_t>(adu[1]);
}

} // namespace

QString trouble_name(Trouble t)
{
    switch (t) {
    case Trouble::Silent: return QStringLiteral("Nothing received");
    case Trouble::Unframed: return QStringLiteral("No valid frame: wrong baud rate or parity?");
    case Trouble::Checksums: return QStringLiteral("Checksum errors");
    case Trouble::SharedAddress: return QStringLiteral("Replies garbled at one address: two modules at it?");
    case Trouble::Late: return QStringLiteral("Slave answers late");
    case Trouble::Echo: return QStringLiteral("Adapter echo");
    case Trouble::OtherMaster: return QStringLiteral("Another master on the bus");
    }
    return {};
}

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
    counted_until_.clear();
}

void LineDiagnosis::add(Event::Kind kind, int64_t t, int slave, int64_t value, int count)
{
    for (int i = 0; i < count; ++i)
        recent_.push_back({t, kind, slave, value});
}

void LineDiagnosis::bytes_heard(qint64 n, int64_t t_us)
{
    if (n > 0)
        last_byte_us_ = std::max(last_byte_us_, t_us);
}

void LineDiagnosis::heard(const Heard &h)
{
    const int64_t t = h.time_us;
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
        break;
    case Role::Broadcast:
        break;
    }
}

LineDiagnosis::Inside LineDiagnosis::look_into(const QByteArray &wire, int64_t t, bool during_exchange)
{
    Inside inside;
    if (wire.isEmpty())
        return inside;
    // Bytes that came together: told apart by their lengths and checks.
    FrameSplitter split(line_.ascii, line_.baud);
    split.feed(wire, t);
    split.finish();
    QByteArray foreign_asked; // another master's request just before
    for (const Piece &p : split.take()) {
        if (!p.ok()) {
            if (!during_exchange) {
                add(Event::Bad, t, -1, p.raw.size());
                unframed_ += p.raw;
            }
            continue;
        }
        if (!foreign_asked.isEmpty() && answers(foreign_asked, p.adu)) {
            add(Event::Good, t); // its reply
            foreign_asked.clear();
            continue;
        }
        const bool own = p.adu == sent_adu_;
        const int fc = function_of(sent_adu_);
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
            reply_behind_echo_ = may_be_late_ = false;
            continue;
        }
        if (request_shaped(p.adu)) {
            add(Event::Foreign, t, slave_of(p.adu), function_of(p.adu));
            inside.foreign = true;
            foreign_asked = p.adu;
        }
        add(Event::Good, t);
    }
    if (unframed_.size() > unframed_kept)
        unframed_.remove(0, unframed_.size() - unframed_kept);
    return inside;
}

void LineDiagnosis::traffic(const TrafficFrame &f)
{
    const int64_t t = f.time_us;
    if (f.direction == TrafficFrame::Direction::Request) {
        sent_wire_ = f.wire;
        sent_adu_ = f.request;
        reply_behind_echo_ = may_be_late_ = false;
        add(Event::Sent, t);
        return;
    }
    if (f.result == ExchangeResult::Discarded) {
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
        if (f.wire.isEmpty())
            add(Event::Empty, t, slave);
        else if (!foreign && !wire.isEmpty()) {
            add(Event::Bad, t, slave, wire.size());
            unframed_ += wire;
        }
        break;
    default:
        break;
    }
}

void LineDiagnosis::update(int64_t now_us)
{
    now_us_ = std::max(now_us, now_us_);
    while (!recent_.empty() && recent_.front().t < now_us_ - recent_us)
        recent_.pop_front();
    judge(now_us_);
}

void LineDiagnosis::set(Trouble t, bool holds, const QString &evidence, const QString &hint, qint64 count_add)
{
    State &s = states_[static_cast<int>(t)];
    s.now = holds;
    if (!holds)
        return;
    s.seen = true;
    s.evidence = evidence;
    s.hint = hint;
    s.count += count_add;
}

QString LineDiagnosis::rate_hint() const
{
    if (fit_)
        return QStringLiteral("Set the port to %1: the bytes fit it.").arg(fit_->setting_text(line_));
    QString hint = QStringLiteral("Set the port to the line's baud rate and parity (and check that A and B are not "
                                  "swapped).");
    if (line_.baud < 115200)
        hint += QStringLiteral(" A line faster than %1 baud cannot be told from bytes read at %1: listen at 115200, and "
                               "a slower rate that fits is named.")
                    .arg(line_.baud);
    return hint;
}

void LineDiagnosis::judge(int64_t now_us)
{
    // Counts of what came since the last judgement, for the troubles that hold.
    const auto fresh = [this](Trouble t, auto &&pred) {
        int64_t &until = counted_until_[t];
        qint64 n = 0;
        int64_t newest = until;
        for (const Event &e : recent_)
            if (e.t > until && pred(e)) {
                n += 1;
                newest = std::max(newest, e.t);
            }
        return std::pair<qint64, int64_t>{n, newest};
    };
    const auto commit = [this](Trouble t, int64_t newest) { counted_until_[t] = std::max(counted_until_[t], newest); };

    int good = 0, bad = 0, cut = 0, sent = 0, empty_run = 0;
    qint64 bad_bytes = 0;
    std::map<int, int> replies, garbled;
    for (const Event &e : recent_) {
        switch (e.kind) {
        case Event::Good: ++good; break;
        case Event::Bad: ++bad; bad_bytes += e.value; break;
        case Event::Cut: ++cut; break;
        case Event::Reply: ++replies[e.slave]; break;
        case Event::Garbled: ++garbled[e.slave]; ++replies[e.slave]; break;
        case Event::Sent: ++sent; break;
        default: break;
        }
    }
    // relvo polling: exchanges in a row that got no byte, newest first.
    for (auto it = recent_.rbegin(); it != recent_.rend(); ++it) {
        if (it->kind == Event::Empty)
            ++empty_run;
        else if (it->kind == Event::Good || it->kind == Event::Bad || it->kind == Event::Garbled
                 || it->kind == Event::Echo || it->kind == Event::Foreign)
            break;
    }

    // Nothing received.
    {
        bool holds;
        QString evidence, hint;
        if (own_) {
            holds = empty_run >= silent_least;
            evidence = QStringLiteral("%1 requests in a row, no byte came back").arg(empty_run);
            hint = QStringLiteral("Check the port, the adapter and the wiring (A and B, ground), and the modules' power, "
                                  "address and baud rate.");
        } else {
            const int64_t since = last_byte_us_ < 0 ? started_us_ : last_byte_us_;
            holds = now_us - since >= silent_after_us;
            evidence = last_byte_us_ < 0
                           ? QStringLiteral("no byte in %1 s of listening").arg((now_us - since) / 1'000'000)
                           : QStringLiteral("no byte for %1 s").arg((now_us - since) / 1'000'000);
            hint = QStringLiteral("Check that the master is polling, that this is its port and the wiring (A and B, "
                                  "ground); an adapter may need switching to RS-485.");
        }
        State &s = states_[static_cast<int>(Trouble::Silent)];
        const bool was = s.now;
        set(Trouble::Silent, holds, evidence, hint, holds && !was ? 1 : 0);
    }

    // No valid frame.
    {
        const bool holds = bad_bytes >= unframed_least && good == 0;
        QString evidence;
        if (holds) {
            fit_ = fit_line(unframed_, line_);
            evidence = QStringLiteral("%1 bytes in the last %2 s, none in a frame that checks")
                           .arg(bad_bytes)
                           .arg(recent_us / 1'000'000);
            if (fit_)
                evidence += QStringLiteral("; %1").arg(fit_->evidence(line_));
        }
        qint64 bytes = 0;
        int64_t newest = counted_until_[Trouble::Unframed];
        if (holds)
            for (const Event &e : recent_)
                if (e.kind == Event::Bad && e.t > counted_until_[Trouble::Unframed]) {
                    bytes += e.value;
                    newest = std::max(newest, e.t);
                }
        set(Trouble::Unframed, holds, evidence, holds ? rate_hint() : QString(), bytes);
        if (holds)
            commit(Trouble::Unframed, newest);
    }
    const bool unframed = states_[static_cast<int>(Trouble::Unframed)].now;

    // Two modules at one address: the replies of one address garbled while
    // the requests and the other addresses' replies check.
    std::set<int> shared;
    {
        int others_replies = 0, others_garbled = 0;
        for (const auto &[slave, n] : replies) {
            const int g = garbled.count(slave) ? garbled[slave] : 0;
            if (g >= shared_least && g >= shared_share * n)
                shared.insert(slave);
            else {
                others_replies += n;
                others_garbled += g;
            }
        }
        const int noise = bad - [&] {
            int n = 0;
            for (int s : shared)
                n += garbled[s];
            return n;
        }();
        const bool clean_elsewhere = others_garbled <= others_share * std::max(others_replies, 1)
                                     && noise <= others_share * std::max(good, 1);
        const bool holds = !unframed && !shared.empty() && shared.size() <= 2 && clean_elsewhere;
        QStringList parts;
        if (holds)
            for (int s : shared)
                parts << QStringLiteral("slave %1: %2 of %3 replies garbled").arg(s).arg(garbled[s]).arg(replies[s]);
        const QString evidence = parts.join(QStringLiteral("; "))
                                 + QStringLiteral(" in the last %1 s, while %2 check")
                                       .arg(recent_us / 1'000'000)
                                       .arg(own_ ? QStringLiteral("the other slaves' replies")
                                                 : QStringLiteral("the requests and the other slaves' replies"));
        const auto [n, newest] = fresh(Trouble::SharedAddress, [&shared](const Event &e) {
            return e.kind == Event::Garbled && shared.count(e.slave);
        });
        set(Trouble::SharedAddress, holds, evidence,
            QStringLiteral("Two modules answer at address%1 %2 and their replies collide: give each its own address "
                           "(disconnect one, then find both with Search).")
                .arg(shared.size() == 1 ? QString() : QStringLiteral("es"), list_text(shared)),
            holds ? n : 0);
        if (holds)
            commit(Trouble::SharedAddress, newest);
        else
            shared.clear();
    }

    // Checksum errors, those of a shared address aside.
    {
        int shared_garbled = 0;
        for (int s : shared)
            shared_garbled += garbled[s];
        const int failing = bad - shared_garbled;
        const int frames = good + bad;
        const bool holds = !unframed && failing >= checksum_least && failing >= checksum_share * frames;
        QString evidence = QStringLiteral("%1 of %2 frames in the last %3 s fail their check (%4)")
                               .arg(failing)
                               .arg(frames)
                               .arg(recent_us / 1'000'000)
                               .arg(percent_text(frames ? static_cast<double>(failing) / frames : 0));
        if (cut > 0)
            evidence += QStringLiteral("; %1 of them cut in two by a silence").arg(cut);
        const auto [n, newest] = fresh(Trouble::Checksums, [&shared](const Event &e) {
            return e.kind == Event::Bad && !(shared.count(e.slave) && e.slave >= 0);
        });
        set(Trouble::Checksums, holds, evidence,
            QStringLiteral("Noise on the line: check the termination (120 ohm at each end, nowhere else), the bias, "
                           "the cable (twisted pair, its shield grounded at one end) and its length for the baud "
                           "rate. Frames cut in two by a silence point at the sender (an adapter's latency, a slow "
                           "master)."),
            holds ? n : 0);
        if (holds)
            commit(Trouble::Checksums, newest);
    }

    // Late: near the master's timeout, or after it.
    {
        int64_t timeout = master_timeout_us_;
        if (!own_) {
            for (const Event &e : recent_)
                if (e.kind == Event::Waited && (timeout <= 0 || e.value < timeout))
                    timeout = e.value;
            if (waited_min_us_ > 0 && (timeout <= 0 || waited_min_us_ < timeout))
                timeout = waited_min_us_;
            waited_min_us_ = timeout;
        }
        std::map<int, int64_t> slowest;
        std::map<int, int> near, after;
        for (const Event &e : recent_) {
            if (e.kind == Event::Turn && timeout > 0 && e.value >= late_share * timeout) {
                ++near[e.slave];
                slowest[e.slave] = std::max(slowest[e.slave], e.value);
            } else if (e.kind == Event::LateReply) {
                ++after[e.slave];
            }
        }
        std::set<int> late;
        QStringList parts;
        for (const auto &[slave, n] : near)
            if (n >= late_least || after.count(slave)) {
                late.insert(slave);
                parts << QStringLiteral("slave %1 answers after up to %2 ms").arg(slave).arg(ms_text(slowest[slave]));
            }
        for (const auto &[slave, n] : after) {
            late.insert(slave);
            parts << QStringLiteral("slave %1 answered %2 time%3 after the master had moved on")
                         .arg(slave)
                         .arg(n)
                         .arg(n == 1 ? QString() : QStringLiteral("s"));
        }
        QString evidence = parts.join(QStringLiteral("; "));
        if (timeout > 0)
            evidence += own_ ? QStringLiteral("; relvo waits %1 ms").arg(ms_text(timeout))
                             : QStringLiteral("; the master waits about %1 ms").arg(ms_text(timeout));
        const bool holds = !late.empty();
        const auto [n, newest] = fresh(Trouble::Late, [&](const Event &e) {
            return late.count(e.slave)
                   && (e.kind == Event::LateReply
                       || (e.kind == Event::Turn && timeout > 0 && e.value >= late_share * timeout));
        });
        set(Trouble::Late, holds, evidence,
            QStringLiteral("Give the master a timeout well above the slave's turnaround, or shorten the module's "
                           "Rx/Tx delay (40008)."),
            holds ? n : 0);
        if (holds)
            commit(Trouble::Late, newest);
    }

    if (own_) {
        int echoes = 0;
        std::set<int> to;
        int foreign = 0;
        for (const Event &e : recent_) {
            echoes += e.kind == Event::Echo;
            if (e.kind == Event::Foreign) {
                ++foreign;
                to.insert(e.slave);
            }
        }
        {
            const auto [n, newest] = fresh(Trouble::Echo, [](const Event &e) { return e.kind == Event::Echo; });
            set(Trouble::Echo, echoes > 0,
                QStringLiteral("relvo's request came back before the reply %1 time%2 in the last %3 s (%4 requests)")
                    .arg(echoes)
                    .arg(echoes == 1 ? QString() : QStringLiteral("s"))
                    .arg(recent_us / 1'000'000)
                    .arg(sent),
                QStringLiteral("The adapter echoes what it sends: switch its echo off (its RS-485 or half-duplex "
                               "setting), or use one that does not echo."),
                echoes > 0 ? n : 0);
            if (echoes > 0)
                commit(Trouble::Echo, newest);
        }
        {
            const auto [n, newest] = fresh(Trouble::OtherMaster, [](const Event &e) { return e.kind == Event::Foreign; });
            set(Trouble::OtherMaster, foreign > 0,
                QStringLiteral("%1 request%2 relvo did not send in the last %3 s, to slave%4 %5")
                    .arg(foreign)
                    .arg(foreign == 1 ? QString() : QStringLiteral("s"))
                    .arg(recent_us / 1'000'000)
                    .arg(to.size() == 1 ? QString() : QStringLiteral("s"), list_text(to)),
                QStringLiteral("Another master talks on this bus, and a bus has one: stop it (a PLC, a SCADA) while "
                               "relvo polls, or only listen (Listen)."),
                foreign > 0 ? n : 0);
            if (foreign > 0)
                commit(Trouble::OtherMaster, newest);
        }
    }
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

bool LineDiagnosis::any_seen() const
{
    return std::any_of(states_.begin(), states_.end(), [](const State &s) { return s.seen; });
}

} // namespace relvo::core
