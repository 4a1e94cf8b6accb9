// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What is wrong with a line, named from what is heard on it: each trouble
// with the evidence, how often it was seen and a hint. It learns either
// from a listener (the frames of a line relvo only listens to) or from
// relvo's own exchanges (the link's announcements to a traffic monitor:
// the requests relvo sent, how each exchange ended, and the bytes that came
// outside its exchanges). What holds now is judged over the last
// `recent_us`; the summary keeps every trouble seen since the start.

#include "core/listen_conversation.h"
#include "core/listen_rate.h"
#include "link/traffic.h"

#include <QList>
#include <QString>
#include <array>
#include <deque>
#include <map>
#include <optional>

namespace relvo::core {

enum class Trouble : uint8_t {
    Silent,        // nothing received
    Unframed,      // bytes that never make a frame: wrong baud rate or parity
    Checksums,     // many frames that fail their check
    SharedAddress, // the replies of one address garbled: two modules at it
    Late,          // a slave that answers near the master's timeout, or after it
    Echo,          // relvo's own request comes back before the reply (relvo polling)
    OtherMaster,   // requests relvo did not send (relvo polling)
};
inline constexpr int trouble_count = 7;

struct Finding {
    Trouble trouble = Trouble::Silent;
    QString name;      // "Nothing received", ...
    QString evidence;  // what shows it, with numbers
    qint64 count = 0;  // times seen since the start (what the evidence counts)
    QString hint;      // what to check or change
    bool now = false;  // holds now
};

// The name of a trouble as the panel and the summary show it.
QString trouble_name(Trouble t);

class LineDiagnosis {
public:
    static constexpr int64_t recent_us = 10'000'000;
    // Silence for so long is "nothing received".
    static constexpr int64_t silent_after_us = 5'000'000;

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
    struct Event {
        int64_t t = 0;
        enum Kind : uint8_t {
            Good,     // a frame that checks
            Bad,      // bytes that do not make one
            Request,  // a request (good)
            Reply,    // a good reply (slave)
            Garbled,  // a reply that does not check (slave)
            Waited,   // a request unanswered while the master moved on (value: how long it waited)
            Turn,     // a reply's turnaround (slave, value)
            LateReply, // a reply after the master moved on (slave, value: after how long)
            Echo,
            Foreign,  // a request relvo did not send (slave, value: function)
            Sent,     // relvo sent a request
            Empty,    // one of relvo's exchanges ended without a byte
            Cut,      // a frame cut in two by a silence
        } kind = Good;
        int slave = -1;
        int64_t value = 0;
    };
    void add(Event::Kind kind, int64_t t, int slave = -1, int64_t value = 0, int count = 1);
    // relvo polling: frames inside bytes it received, told against its own
    // request. What they hold: a request of another master, a good reply
    // to relvo's request (during an exchange).
    struct Inside {
        bool foreign = false;
        bool answered = false;
    };
    Inside look_into(const QByteArray &wire, int64_t t, bool during_exchange);
    void judge(int64_t now_us);
    void set(Trouble t, bool holds, const QString &evidence, const QString &hint, qint64 count_add);
    QString rate_hint() const;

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
    // Counted once: events already in a trouble's count.
    std::map<Trouble, int64_t> counted_until_;
};

} // namespace relvo::core
