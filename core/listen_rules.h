// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The line diagnosis's judgement (core/listen_diagnosis.h): the events of
// the window counted once into a tally, and one rule per trouble that reads
// the tally and says whether the trouble holds, its evidence and its hint.
// A rule also says which events its count takes. A new trouble is a new
// rule in the table (listen_rules.cpp) and its Trouble.

#include "core/listen_rate.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>

namespace relvo::core {

enum class Trouble : uint8_t {
    Silent,        // nothing received
    Unframed,      // bytes that never make a frame: wrong baud rate or parity
    Checksums,     // many frames that fail their check
    SharedAddress, // the replies of one address garbled: two modules at it
    Late,          // a slave that answers near the master's timeout, or after it
    Echo,          // relvo's own request comes back before the reply (relvo polling)
    OtherMaster,   // requests relvo did not send (relvo polling)
    NoReply,       // a slave that never answers its master
};
inline constexpr int trouble_count = 8;

// The name of a trouble as the panel and the summary show it.
QString trouble_name(Trouble t);

namespace diagnosis {

// What holds now is judged over the last window_us, and at most over the
// last max_events events (a flood fills the window long before 10 s).
inline constexpr int64_t window_us = 10'000'000;
inline constexpr std::size_t max_events = 100'000;
// Silence for so long, listening, is "nothing received".
inline constexpr int64_t silent_after_us = 5'000'000;

// One thing heard, as the judgement counts it.
struct Event {
    int64_t t = 0;
    enum Kind : uint8_t {
        Good,      // a frame that checks
        Bad,       // bytes that do not make one (value: how many)
        Request,   // a request (good)
        Reply,     // a good reply (slave)
        Garbled,   // a reply that does not check (slave)
        Waited,    // a request unanswered while the master moved on (value: how long it waited)
        Turn,      // a reply's turnaround (slave, value)
        LateReply, // a reply after the master moved on (slave, value: after how long)
        Echo,
        Foreign,   // a request relvo did not send (slave, value: function)
        Sent,      // relvo sent a request
        Empty,     // one of relvo's exchanges ended without a byte (slave)
        Cut,       // a frame cut in two by a silence
        Whole,     // a frame cut in two that checks put together
        Unanswered, // a request that got no reply (slave)
    } kind = Good;
    int slave = -1;
    int64_t value = 0;
};

// The events of one trouble's count that came since it was last counted.
struct Fresh {
    qint64 n = 0;
    int64_t newest = 0;
};

// The window's events, counted once.
struct Tally {
    int good = 0, bad = 0, cut = 0, whole = 0, sent = 0, echoes = 0, foreign = 0;
    qint64 bad_bytes = 0;
    // relvo polling: its newest exchanges in a row that got no byte.
    int empty_run = 0;
    std::map<int, int> replies, garbled; // per slave; garbled ones count as replies too
    std::map<int, int> unanswered;       // per slave
    std::set<int> foreign_to;            // the slaves another master asked
    // Late: the master's timeout as known (0: not known), and per slave the
    // turnarounds near it, the slowest of them, the replies after it.
    int64_t timeout_us = 0;
    std::map<int, int> near, after;
    std::map<int, int64_t> slowest;
    // Per trouble, per slave: what its count would take now.
    std::array<std::map<int, Fresh>, trouble_count> fresh;
};

// What the window holds: the last 10 s, or fewer when the count cap bites.
struct Span {
    std::size_t events = 0;
    int64_t us = 0;        // from the oldest event to now
    bool capped = false;   // the cap bites: older events of the 10 s went
    int64_t window_us = 0; // the time the window keeps
    // "in the last 10 s", or "over the last N events (x s)".
    QString text() const;
};

// What the rules judge from, and what an earlier rule tells the later ones.
struct Facts {
    const Tally &tally;
    const LineSetting &line;
    bool own = false; // relvo polls
    Span span;
    int64_t now_us = 0;
    int64_t started_us = 0;
    int64_t last_byte_us = -1;
    const QByteArray &unframed; // the latest bytes that made no frame
    std::optional<RateFit> fit;  // the setting the bytes fit (set by Unframed)
    // Told by the rules judged before: Silent and Unframed hold, the
    // addresses two modules answer at.
    bool silent = false;
    bool unframed_holds = false;
    std::set<int> shared;
};

struct Verdict {
    bool holds = false;
    QString evidence;
    QString hint;
    // The slaves whose events go into the count: these only when given,
    // and never those left out.
    std::optional<std::set<int>> slaves;
    std::set<int> left_out;
    // Counted once when it begins to hold, not by its events.
    bool by_onset = false;
};

struct Rule {
    Trouble trouble;
    bool own_only; // judged only while relvo polls
    // What an event adds to the trouble's count (0: nothing), given the
    // master's timeout as known; null for a trouble counted by its onsets.
    qint64 (*counts)(const Event &e, int64_t timeout_us);
    Verdict (*judge)(Facts &facts);
};

// The rules in the order they are judged (Trouble's order but for
// Checksums, judged after the shared addresses it leaves aside).
const std::array<Rule, trouble_count> &rules();

// Counts the events; until: per trouble, the newest event already counted.
Tally tally_of(const std::deque<Event> &events, const std::array<int64_t, trouble_count> &until, int64_t timeout_us);

} // namespace diagnosis

} // namespace relvo::core
