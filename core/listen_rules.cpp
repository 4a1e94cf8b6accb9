// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/listen_rules.h"

#include <QStringList>
#include <algorithm>

namespace relvo::core {

namespace diagnosis {

namespace {

// Unframed: at least so many bytes and not one frame that checks.
constexpr int unframed_least = 32;
// Checksums: at least so many frames that fail, and this share of all.
constexpr int checksum_least = 3;
// The share takes over from the floor of 3 above 150 frames: 3 failures in 150 are enough, but in
// 1000 frames 20 must fail.
constexpr double checksum_share = 0.02;
// SharedAddress: at least so many garbled replies of one address, this
// share of its replies, while the others' replies fail at most that share.
constexpr int shared_least = 3;
constexpr double shared_share = 0.5;
// Used twice in shared_address: for the garbled share of the other addresses' replies, and for the
// remaining bad pieces against the good frames.
constexpr double others_share = 0.2;
// Late: a turnaround of this share of the master's timeout is near it;
// so many of them (or one reply after the master moved on) make it.
constexpr double late_share = 0.75;
// Only turnarounds near the timeout need this number; one reply after the master moved on is
// enough by itself.
constexpr int late_least = 2;
// Silent, relvo polling: so many exchanges in a row without a byte.
constexpr int silent_least = 3;
// NoReply: so many requests to a slave unanswered, and no reply of it.
constexpr int unanswered_least = 3;

QString ms_text(int64_t us)
{
    return QString::number(static_cast<double>(us) / 1000.0, 'f', 0);
}

// Takes a fraction, not a percentage: 0.025 gives "2.5 %".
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

QString plural(int n, const QString &s = QStringLiteral("s"))
{
    return n == 1 ? QString() : s;
}

// Uses find because the tally is const here and operator[] would insert; a slave without an entry
// counts as 0.
int at(const std::map<int, int> &m, int key)
{
    const auto it = m.find(key);
    return it == m.end() ? 0 : it->second;
}

// A timeout of 0 means it is not known; without that test every turnaround would pass, being at
// least 0. With a timeout of 1,000,000 us, turnarounds from 750,000 us on count, those longer than
// the timeout included.
bool near_timeout(const Event &e, int64_t timeout_us)
{
    return e.kind == Event::Turn && timeout_us > 0 && e.value >= late_share * timeout_us;
}

// What an event adds to a count of events of one kind.
template <Event::Kind kind>
qint64 one_of(const Event &e, int64_t)
{
    // The kind is a template argument so that each instance is a plain function that fits
    // Rule::counts; the timeout is there only for that signature.
    return e.kind == kind ? 1 : 0;
}

QString rate_hint(const std::optional<RateFit> &fit, const LineSetting &line)
{
    if (fit)
        return QStringLiteral("Set the port to %1: the bytes fit it.").arg(fit->setting_text(line));
    QString hint = QStringLiteral("Set the port to the line's baud rate and parity (and check that A and B are not "
                                  "swapped).");
    // At 115200 or above the advice to listen faster is dropped. The single arg fills both places
    // of %1.
    if (line.baud < 115200)
        hint += QStringLiteral(" A line faster than %1 baud cannot be told from bytes read at %1: listen at 115200, and "
                               "a slower rate that fits is named.")
                    .arg(line.baud);
    return hint;
}

// ---- the rules -------------------------------------------------------------------------

Verdict silent(Facts &f)
{
    Verdict v;
    v.by_onset = true;
    if (f.own) {
        // empty_run goes back to 0 with the first event that carries bytes, so only an unbroken
        // run of empty exchanges up to now counts.
        v.holds = f.tally.empty_run >= silent_least;
        v.evidence = QStringLiteral("%1 requests in a row, no byte came back").arg(f.tally.empty_run);
        v.hint = QStringLiteral("Check the port, the adapter and the wiring (A and B, ground), and the modules' power, "
                                "address and baud rate.");
    } else {
        // Before the first byte the silence is measured from the start of listening, so a session
        // just begun also gets its full 5 s before the trouble holds.
        const int64_t since = f.last_byte_us < 0 ? f.started_us : f.last_byte_us;
        v.holds = f.now_us - since >= silent_after_us;
        v.evidence = f.last_byte_us < 0
                         ? QStringLiteral("no byte in %1 s of listening").arg((f.now_us - since) / 1'000'000)
                         : QStringLiteral("no byte for %1 s").arg((f.now_us - since) / 1'000'000);
        v.hint = QStringLiteral("Check that the master is polling, that this is its port and the wiring (A and B, "
                                "ground); an adapter may need switching to RS-485.");
    }
    // Read by no_reply, which stays quiet while the whole line is silent; this rule therefore has
    // to be judged before it.
    f.silent = v.holds;
    return v;
}

// This trouble is counted in bytes, not events: one Bad event of 40 bytes adds 40.
qint64 unframed_bytes(const Event &e, int64_t)
{
    return e.kind == Event::Bad ? e.value : 0;
}

Verdict unframed(Facts &f)
{
    const Tally &t = f.tally;
    Verdict v;
    // A frame cut in two that checks put together was sent at this setting.
    v.holds = t.bad_bytes >= unframed_least && t.good == 0 && t.whole == 0;
    if (v.holds) {
        // The fit is tried only once the trouble holds, and on the latest unframed bytes, which
        // need not be all those bad_bytes counts. It stays in the facts, so whoever holds them can
        // read the setting after the rules have run.
        f.fit = fit_line(f.unframed, f.line);
        v.evidence = QStringLiteral("%1 bytes %2, none in a frame that checks").arg(t.bad_bytes).arg(f.span.text());
        if (f.fit)
            v.evidence += QStringLiteral("; %1").arg(f.fit->evidence(f.line));
        v.hint = rate_hint(f.fit, f.line);
    }
    // Set whether the rule holds or not. shared_address, checksums and no_reply all give way to
    // it, since at a wrong setting failing frames and missing replies say nothing of a single
    // module.
    f.unframed_holds = v.holds;
    return v;
}

// Two modules at one address: the replies of one address garbled while the
// requests and the other addresses' replies check.
Verdict shared_address(Facts &f)
{
    const Tally &t = f.tally;
    std::set<int> shared;
    int others_replies = 0, others_garbled = 0, shared_garbled = 0;
    // Walking replies finds every garbled slave too, because tally_of adds a garbled reply to both
    // maps; g is therefore never more than n.
    for (const auto &[slave, n] : t.replies) {
        const int g = at(t.garbled, slave);
        // Both the floor and the share must be met: 3 garbled of 6 replies make the address
        // suspect, 3 of 7 do not, nor do 2 of 2.
        if (g >= shared_least && g >= shared_share * n) {
            shared.insert(slave);
            shared_garbled += g;
        } else {
            others_replies += n;
            others_garbled += g;
        }
    }
    // Bad pieces not explained by the suspect addresses. This counts on each garbled reply also
    // being among the events as a Bad one, since tally_of does not add Garbled to bad.
    const int noise = t.bad - shared_garbled;
    // The floor of 1 keeps the limits above zero when there is nothing to compare with. With no
    // other replies, 0 garbled passes against 0.2; with no good frame at all, a single stray bad
    // piece already fails the test.
    const bool clean_elsewhere = others_garbled <= others_share * std::max(others_replies, 1)
                                 && noise <= others_share * std::max(t.good, 1);
    Verdict v;
    // With three or more garbled addresses the rule does not hold, and their failures are left to
    // checksums.
    v.holds = !f.unframed_holds && !shared.empty() && shared.size() <= 2 && clean_elsewhere;
    // Returning here leaves f.shared empty, so checksums then sets nothing aside.
    if (!v.holds)
        return v;
    QStringList parts;
    for (int s : shared)
        parts << QStringLiteral("slave %1: %2 of %3 replies garbled").arg(s).arg(at(t.garbled, s)).arg(at(t.replies, s));
    v.evidence = parts.join(QStringLiteral("; "))
                 + QStringLiteral(" %1, while %2 check")
                       .arg(f.span.text(), f.own ? QStringLiteral("the other slaves' replies")
                                                 : QStringLiteral("the requests and the other slaves' replies"));
    v.hint = QStringLiteral("Two modules answer at address%1 %2 and their replies collide: give each its own address "
                            "(disconnect one, then find both with Search).")
                 .arg(plural(static_cast<int>(shared.size()), QStringLiteral("es")), list_text(shared));
    // The same set goes two ways: in the verdict it limits the count to these slaves, in the facts
    // it tells checksums whose failures to leave aside.
    v.slaves = shared;
    f.shared = shared;
    return v;
}

// Checksum errors, those of a shared address aside.
Verdict checksums(Facts &f)
{
    const Tally &t = f.tally;
    int shared_garbled = 0;
    for (int s : f.shared)
        shared_garbled += at(t.garbled, s);
    // With 10 bad pieces, 8 of them garbled replies of a shared address, 2 remain, below the floor
    // of 3, so one collision is not reported as noise as well. The total below still includes the
    // 8.
    const int failing = t.bad - shared_garbled;
    const int frames = t.good + t.bad;
    Verdict v;
    v.holds = !f.unframed_holds && failing >= checksum_least && failing >= checksum_share * frames;
    // Evidence is put together even when the rule does not hold, so an empty window gets here and
    // the division needs its guard against 0 frames.
    v.evidence = QStringLiteral("%1 of %2 frames %3 fail their check (%4)")
                     .arg(failing)
                     .arg(frames)
                     .arg(f.span.text(), percent_text(frames ? static_cast<double>(failing) / frames : 0));
    if (t.cut > 0)
        v.evidence += QStringLiteral("; %1 of them cut in two by a silence").arg(t.cut);
    v.hint = QStringLiteral("Noise on the line: check the termination (120 ohm at each end, nowhere else), the bias, "
                            "the cable (twisted pair, its shield grounded at one end) and its length for the baud "
                            "rate. Frames cut in two by a silence point at the sender (an adapter's latency, a slow "
                            "master).");
    v.left_out = f.shared;
    return v;
}

// Uses the same near_timeout test as the tally, so the events counted are the kind the verdict
// rests on.
qint64 late_events(const Event &e, int64_t timeout_us)
{
    return e.kind == Event::LateReply || near_timeout(e, timeout_us) ? 1 : 0;
}

// Late: near the master's timeout, or after it.
Verdict late(Facts &f)
{
    const Tally &t = f.tally;
    std::set<int> late;
    QStringList parts;
    // A slave with one near turnaround is listed only if it also replied after the master moved
    // on. The lookup in slowest cannot miss: tally_of fills near and slowest together.
    for (const auto &[slave, n] : t.near)
        if (n >= late_least || t.after.count(slave)) {
            late.insert(slave);
            parts << QStringLiteral("slave %1 answers after up to %2 ms").arg(slave).arg(ms_text(t.slowest.at(slave)));
        }
    // A slave in both maps gets a sentence from each loop but is in the set once.
    for (const auto &[slave, n] : t.after) {
        late.insert(slave);
        parts << QStringLiteral("slave %1 answered %2 time%3 after the master had moved on")
                     .arg(slave)
                     .arg(n)
                     .arg(plural(n));
    }
    Verdict v;
    v.holds = !late.empty();
    v.evidence = parts.join(QStringLiteral("; "));
    if (t.timeout_us > 0)
        v.evidence += f.own ? QStringLiteral("; relvo waits %1 ms").arg(ms_text(t.timeout_us))
                            : QStringLiteral("; the master waits about %1 ms").arg(ms_text(t.timeout_us));
    v.hint = QStringLiteral("Give the master a timeout well above the slave's turnaround, or shorten the module's "
                            "Rx/Tx delay (40008).");
    v.slaves = late;
    return v;
}

Verdict echo(Facts &f)
{
    const Tally &t = f.tally;
    Verdict v;
    v.holds = t.echoes > 0;
    v.evidence = QStringLiteral("relvo's request came back before the reply %1 time%2 %3 (%4 requests)")
                     .arg(t.echoes)
                     .arg(plural(t.echoes), f.span.text())
                     .arg(t.sent);
    v.hint = QStringLiteral("The adapter echoes what it sends: switch its echo off (its RS-485 or half-duplex "
                            "setting), or use one that does not echo.");
    return v;
}

Verdict other_master(Facts &f)
{
    const Tally &t = f.tally;
    Verdict v;
    v.holds = t.foreign > 0;
    // The requests are counted singly but the slaves once each: five requests to slaves 1 and 2
    // read "5 requests ... to slaves 1, 2".
    v.evidence = QStringLiteral("%1 request%2 relvo did not send %3, to slave%4 %5")
                     .arg(t.foreign)
                     .arg(plural(t.foreign), f.span.text(),
                          plural(static_cast<int>(t.foreign_to.size())), list_text(t.foreign_to));
    v.hint = QStringLiteral("Another master talks on this bus, and a bus has one: stop it (a PLC, a SCADA) while "
                            "relvo polls, or only listen (Listen).");
    return v;
}

// A slave asked again and again that never answers (while the line itself
// carries bytes: that is Silent).
Verdict no_reply(Facts &f)
{
    const Tally &t = f.tally;
    std::set<int> silent;
    QStringList parts;
    // One reply in the window, even garbled or late, shows that something answers at the address
    // and takes the slave off the list, however many requests went unanswered.
    for (const auto &[slave, n] : t.unanswered)
        if (n >= unanswered_least && at(t.replies, slave) == 0 && at(t.after, slave) == 0) {
            silent.insert(slave);
            parts << QStringLiteral("no reply from slave %1: %2 requests unanswered").arg(slave).arg(n);
        }
    Verdict v;
    v.holds = !silent.empty() && !f.silent && !f.unframed_holds;
    v.evidence = parts.join(QStringLiteral("; "))
                 + QStringLiteral(" (module missing, or the master set to a wrong address?)");
    v.hint = QStringLiteral("Check that a module is at address%1 %2, powered and wired; else set the master to the "
                            "module's address (Search finds it).")
                 .arg(plural(static_cast<int>(silent.size()), QStringLiteral("es")), list_text(silent));
    v.slaves = silent;
    return v;
}

} // namespace

// When the cap has dropped older events, the full window would overstate what was judged, so the
// real reach is given: 100000 events over 4,200,000 us read "over the last 100000 events (4.2 s)".
QString Span::text() const
{
    if (capped)
        return QStringLiteral("over the last %1 events (%2 s)")
            .arg(events)
            .arg(static_cast<double>(us) / 1e6, 0, 'f', 1);
    return QStringLiteral("in the last %1 s").arg(window_us / 1'000'000);
}

const std::array<Rule, trouble_count> &rules()
{
    // The order of rows carries data: Silent and Unframed set flags that later rows read, and
    // SharedAddress fills the set Checksums subtracts. A row's position is not its Trouble's value
    // (SharedAddress is in row 2 but has value 3), so arrays kept per trouble must be indexed by
    // the trouble.
    static const std::array<Rule, trouble_count> table = {{
        {Trouble::Silent, false, nullptr, silent},
        {Trouble::Unframed, false, unframed_bytes, unframed},
        {Trouble::SharedAddress, false, one_of<Event::Garbled>, shared_address},
        {Trouble::Checksums, false, one_of<Event::Bad>, checksums},
        {Trouble::Late, false, late_events, late},
        {Trouble::Echo, true, one_of<Event::Echo>, echo},
        {Trouble::OtherMaster, true, one_of<Event::Foreign>, other_master},
        {Trouble::NoReply, false, one_of<Event::Unanswered>, no_reply},
    }};
    return table;
}

// Makes one pass over the events, which must come oldest first, or empty_run would not be the
// newest run. The totals take in every event given, while fresh takes only those later than until
// for its trouble.
Tally tally_of(const std::deque<Event> &events, const std::array<int64_t, trouble_count> &until, int64_t timeout_us)
{
    Tally t;
    t.timeout_us = timeout_us;
    for (const Event &e : events) {
        switch (e.kind) {
        case Event::Good: ++t.good; break;
        case Event::Bad: ++t.bad; t.bad_bytes += e.value; break;
        case Event::Cut: ++t.cut; break;
        case Event::Whole: ++t.whole; break;
        case Event::Reply: ++t.replies[e.slave]; break;
        // Counted as a reply too, so that garbled over replies is a share of at most 1 and the
        // slave does not pass for one that never answers.
        case Event::Garbled: ++t.garbled[e.slave]; ++t.replies[e.slave]; break;
        case Event::Sent: ++t.sent; break;
        case Event::Echo: ++t.echoes; break;
        case Event::Foreign: ++t.foreign; t.foreign_to.insert(e.slave); break;
        case Event::Unanswered: ++t.unanswered[e.slave]; break;
        case Event::LateReply: ++t.after[e.slave]; break;
        // Turn and Empty are dealt with below; Request and Waited add nothing to the tally.
        default: break;
        }
        // operator[] starts a new slave's slowest at 0, so its first near turnaround becomes the
        // maximum.
        if (near_timeout(e, timeout_us)) {
            ++t.near[e.slave];
            t.slowest[e.slave] = std::max(t.slowest[e.slave], e.value);
        }
        // relvo polling: the newest exchanges in a row that got no byte.
        if (e.kind == Event::Empty)
            ++t.empty_run;
        else if (e.kind == Event::Good || e.kind == Event::Bad || e.kind == Event::Garbled || e.kind == Event::Echo
                 || e.kind == Event::Foreign)
            t.empty_run = 0;
        for (const Rule &r : rules()) {
            const int i = static_cast<int>(r.trouble);
            // The null test comes first because Silent has no counting function. An event at
            // exactly until[i] was already counted and is skipped. Whether the trouble holds plays
            // no part here.
            const qint64 n = r.counts && e.t > until[i] ? r.counts(e, timeout_us) : 0;
            if (n > 0) {
                // Kept per slave so that a verdict's slaves and left_out can still choose among
                // them after the pass.
                Fresh &fresh = t.fresh[i][e.slave];
                fresh.n += n;
                fresh.newest = std::max(fresh.newest, e.t);
            }
        }
    }
    return t;
}

} // namespace diagnosis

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
    case Trouble::NoReply: return QStringLiteral("A slave never answers");
    }
    // Reached only with a value that is none of the enumerators. Without a default case, compilers
    // can warn when a new Trouble has no name here.
    return {};
}

} // namespace relvo::core
