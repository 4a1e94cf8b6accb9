// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The frames a listener heard, told apart: a master's request, the reply
// that answers it (or that none came before the master moved on), a reply
// that comes after the master has moved on, and what answers nothing. Each
// with its meaning (the catalogue's, where the module's model is known) and
// as a row of the traffic window.

#include "core/listen_meaning.h"
#include "core/listen_split.h"
#include "link/traffic.h"

#include <QByteArray>
#include <QString>
#include <deque>
#include <vector>

namespace relvo::core {

struct Heard {
    enum class Role : uint8_t {
        Request,   // a master's request
        Reply,     // the reply to the request before it: good, an exception, a wrong answer,
                   // or garbled (result Checksum: bytes that do not check where the reply belongs)
        NoReply,   // no frame: the request before got no reply (the master moved on, the
                   // listening ended, or nothing came for a long time)
        Broadcast, // no frame: a request to address 0 (or relvo's 255) awaits no reply
        LateReply, // the reply to an earlier request, after the master had moved on
        Stray,     // a frame that checks but answers no request heard
        Noise,     // bytes that make no frame, where no reply was awaited
    };
    Role role = Role::Request;
    Piece piece;                // the bytes and their timing (none for NoReply and Broadcast)
    QByteArray request;         // the request it belongs to (the request's own ADU for a Request)
    int64_t request_start_us = 0;
    int64_t request_end_us = 0;
    ExchangeResult result = ExchangeResult::Pending;
    QString detail;             // why a reply is wrong or garbled, why no reply
    QString meaning;            // what it says, as the window's row and the command line show it
    int64_t time_us = 0;        // when it began (a NoReply: when it was known)
    // A NoReply before the next request: how long the master waited.
    int64_t waited_us = -1;

    int slave() const;          // -1 when not known
    int function() const;       // -1 when not known
    // A reply: the silence between its request's end and its start.
    int64_t turnaround_us() const { return piece.start_us - request_end_us; }
    // "M>S" (a request), "S>M" (a reply), "--" (bytes of no frame).
    QString direction() const;
    // The row of the traffic window (mode: Link::mode_rtu or mode_ascii).
    TrafficFrame traffic(int16_t mode) const;
};

class Conversation {
public:
    // A request with no reply for so long is taken as unanswered.
    static constexpr int64_t quiet_after_us = 5'000'000;

    // What a good exchange shows of a module goes into modules.
    explicit Conversation(LineModules &modules) : modules_(modules) {}

    // Takes what the splitter cut, in order; what it tells goes to out.
    void hear(const Piece &p, std::vector<Heard> &out);
    // Nothing came until now_us: a request unanswered for quiet_after_us
    // ends as NoReply.
    void idle(int64_t now_us, std::vector<Heard> &out);
    // The end of listening: a request still waiting ends as NoReply.
    void finish(int64_t now_us, std::vector<Heard> &out);

private:
    struct Asked {
        QByteArray adu;
        int64_t start_us = 0;
        int64_t end_us = 0;
    };
    void no_reply(int64_t at_us, const QString &why, int64_t waited_us, std::vector<Heard> &out);
    Heard reply_to(const Asked &a, const Piece &p);

    LineModules &modules_;
    bool waiting_ = false;
    Asked asked_;                // the request awaiting its reply
    std::deque<Asked> unanswered_; // recent requests that got none, for late replies
};

// Whether a frame (its ADU) answers a request: the same slave and function,
// or the function's exception.
bool answers(const QByteArray &request, const QByteArray &frame);
// answers, and as a good reply has the shape the request asks for (or is
// its exception): a frame like it to the same slave is another request's.
bool answers_in_shape(const QByteArray &request, const QByteArray &frame);
// A frame that checks and answers no request heard, as its row names it.
QString stray_meaning(const QByteArray &adu);
// Whether a frame has the shape of a request of its function.
bool request_shaped(const QByteArray &adu);

} // namespace relvo::core
