// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What is wrong with a line, named from what is heard on it: each trouble
// with the evidence, how often it was seen and a hint. It learns either
// from a listener (the frames of a line relvo only listens to) or from
// relvo's own exchanges (the link's announcements to a traffic monitor:
// the requests relvo sent, how each exchange ended, and the bytes that came
// outside its exchanges). What holds now is judged over the last
// `recent_us`, and over at most `max_events` events of it; the summary
// keeps every trouble seen since the start. The troubles themselves are
// rules over a tally of those events (core/listen_rules.h).

#include "core/listen_conversation.h"
#include "core/listen_rate.h"
#include "core/listen_rules.h"
#include "link/traffic.h"

#include <QList>
#include <QString>
#include <array>
#include <deque>
#include <optional>

namespace relvo::core {

struct Finding {
    Trouble trouble = Trouble::Silent;
    QString name;      // "Nothing received", ...
    QString evidence;  // what shows it, with numbers
    qint64 count = 0;  // times seen since the start (what the evidence counts)
    QString hint;      // what to check or change
    bool now = false;  // holds now
};

class LineDiagnosis {
public:
    static constexpr int64_t recent_us = diagnosis::window_us;
    static constexpr std::size_t max_events = diagnosis::max_events;
    // Silence for so long is "nothing received".
    static constexpr int64_t silent_after_us = diagnosis::silent_after_us;

    // listened: the setting of the port listened with (for the rate
    // check); for relvo's own exchanges, the link's. own: relvo polls, and
    // master_timeout_us is its reply timeout.
    LineDiagnosis(const LineSetting &line, bool own, int64_t master_timeout_us = 0);

    void start(int64_t t_us);
    // Listening: every frame or piece told, and bytes heard.
    void heard(const Heard &h);
    void bytes_heard(qint64 n, int64_t t_us);
    // relvo polling: every announcement of the link.
    void traffic(const TrafficFrame &f);
    // Judges what holds now. Call it now and then (the listener does every
    // second) and before reading now() or summary().
    void update(int64_t now_us);

    // What holds now, in the order of Trouble.
    QList<Finding> now() const;
    // Every trouble seen since start(), with its count, in the order of
    // Trouble; holds-now marked.
    QList<Finding> summary() const;
    bool any_seen() const;
    int64_t started_us() const { return started_us_; }
    // The line's setting that the bytes fit, when Unframed was judged.
    const std::optional<RateFit> &fit() const { return fit_; }

private:
    using Event = diagnosis::Event;
    void add(Event::Kind kind, int64_t t, int slave = -1, int64_t value = 0, int count = 1);
    // relvo polling: frames inside bytes it received, told against its own
    // request. What they hold: a request of another master, a good reply
    // to relvo's request (during an exchange).
    struct Inside {
        bool foreign = false;
        bool answered = false;
    };
    Inside look_into(const QByteArray &wire, int64_t t, bool during_exchange);
    void discarded(const TrafficFrame &f);
    void judge(int64_t now_us);
    void set(Trouble t, const diagnosis::Verdict &v, const diagnosis::Tally &tally);

    LineSetting line_;
    bool own_;
    int64_t master_timeout_us_;
    int64_t started_us_ = 0;
    int64_t last_byte_us_ = -1;
    int64_t now_us_ = 0;
    // Listening: the shortest a master waited for a reply before moving on
    // (its timeout, as far as the line shows it).
    int64_t waited_min_us_ = 0;
    std::deque<Event> recent_;
    QByteArray unframed_; // the latest bytes that made no frame, for the rate check
    std::optional<RateFit> fit_;
    // relvo polling: its last request.
    QByteArray sent_wire_;
    QByteArray sent_adu_;
    // Another master's request seen since, awaiting its reply (which may
    // come in a later announcement).
    QByteArray foreign_asked_;
    // Its last exchange ended on the echo alone: the reply is still to come.
    bool reply_behind_echo_ = false;
    // Its last exchange ended without its reply: one that comes now is late
    // (else a frame like it is another master's).
    bool may_be_late_ = false;
    struct State {
        bool now = false;
        bool seen = false;
        qint64 count = 0;
        QString evidence;
        QString hint;
    };
    std::array<State, trouble_count> states_{};
    // Counted once: per trouble, the newest event already in its count.
    std::array<int64_t, trouble_count> counted_until_{};
};

} // namespace relvo::core
