// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/listen_conversation.h"

#include "framing/answer.h"
#include "framing/framing.h"
#include "link/link.h"

namespace relvo::core {

namespace {

using Role = Heard::Role;

// Unanswered requests kept for the late replies that may still come.
constexpr std::size_t kept_unanswered = 8;

// Reads through uint8_t, so 0x83 comes back as 131 and not as a negative number, which leaves -1
// free to mean that the frame ends before i.
int byte_at(const QByteArray &b, int i)
{
    return i < b.size() ? static_cast<uint8_t>(b[i]) : -1;
}

QString ms_text(int64_t us)
{
    return QString::number(static_cast<double>(us) / 1000.0, 'f', 1);
}

// A check that failed, as the traffic window names it for relvo's own replies.
QString garbled_text(const Piece &p)
{
    if (p.error == u"bad CRC")
        return QStringLiteral("CRC error");
    if (p.error == u"bad LRC")
        return QStringLiteral("LRC error");
    return QStringLiteral("garbled: ") + p.error;
}

} // namespace

// Looks at the slave byte and the function alone: 01 03 is answered by 01 03 or, as an exception,
// by 01 83. A frame under two bytes has no function to compare and answers nothing.
bool answers(const QByteArray &request, const QByteArray &frame)
{
    if (request.size() < 2 || frame.size() < 2 || request[0] != frame[0])
        return false;
    const int fc = byte_at(request, 1);
    const int got = byte_at(frame, 1);
    return got == fc || got == (fc | 0x80);
}

bool answers_in_shape(const QByteArray &request, const QByteArray &frame)
{
    return answers(request, frame) && (byte_at(frame, 1) & 0x80 || reply_shape_error(request, frame).isEmpty());
}

QString stray_meaning(const QByteArray &adu)
{
    return QStringLiteral("answers no request heard (function %1, %2 bytes)").arg(byte_at(adu, 1)).arg(adu.size());
}

// Some replies fit these sizes too: a coil reply with three data bytes is six bytes long, and so
// is the repeat that answers a write of one coil. That is why hear tests for the awaited reply
// before it asks this.
bool request_shaped(const QByteArray &adu)
{
    const int fc = byte_at(adu, 1);
    if (fc <= 0 || fc & 0x80)
        return false;
    const auto n = adu.size();
    switch (fc) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 8:
        return n == 6;
    case 7: case 11: case 12: case 17:
        return n == 2;
    case 15: case 16:
        // Byte 6 counts the data bytes: two registers take 4, so the frame has 11. The test for 7
        // must stay, as byte_at gives -1 on a six-byte frame and 7 - 1 would match its size.
        return n >= 7 && n == 7 + byte_at(adu, 6);
    default:
        return true; // a function whose shape is not known here
    }
}

int Heard::slave() const
{
    const QByteArray &adu = request.isEmpty() ? piece.adu : request;
    return adu.isEmpty() ? -1 : byte_at(adu, 0);
}

int Heard::function() const
{
    const QByteArray &adu = request.isEmpty() ? piece.adu : request;
    return adu.size() < 2 ? -1 : byte_at(adu, 1);
}

QString Heard::direction() const
{
    switch (role) {
    case Role::Request:
    case Role::Broadcast:
        return QStringLiteral("M>S");
    case Role::Noise:
        return QStringLiteral("--");
    default:
        return QStringLiteral("S>M");
    }
}

TrafficFrame Heard::traffic(int16_t mode) const
{
    TrafficFrame f;
    f.mode = mode;
    f.wire = piece.raw;
    f.request = request;
    f.time_us = time_us;
    f.direction = role == Role::Request ? TrafficFrame::Direction::Request : TrafficFrame::Direction::Reply;
    switch (role) {
    case Role::Request:
        f.result = ExchangeResult::Pending;
        break;
    case Role::Reply:
    case Role::NoReply:
    case Role::Broadcast:
        f.result = result;
        f.detail = detail;
        // Measured from the request's start, not its end: a request starting at 1000 and a reply
        // ending at 21000 give 20000. Without a reply, the row's own time takes the place of the
        // reply's end.
        f.round_trip_us = (role == Role::Reply ? piece.end_us : time_us) - request_start_us;
        break;
    case Role::LateReply:
    case Role::Stray:
    case Role::Noise:
        // As the link tells what belongs to no exchange.
        f.result = ExchangeResult::Discarded;
        f.detail = meaning;
        f.discarded = piece.raw.size();
        break;
    }
    return f;
}

namespace {

// A frame heard in an exchange: its request, or what answers it.
Heard in_exchange(Role role, const Piece &p, const QByteArray &request, int64_t start_us, int64_t end_us)
{
    Heard h;
    h.role = role;
    h.piece = p;
    h.request = request;
    h.request_start_us = start_us;
    h.request_end_us = end_us;
    h.time_us = p.start_us;
    return h;
}

} // namespace

// The first match decides: failed check, exception, wrong shape, good. It touches neither waiting_
// nor unanswered_, so hear can use it for awaited and late replies alike and does that bookkeeping
// itself.
Heard Conversation::reply_to(const Asked &a, const Piece &p)
{
    Heard h = in_exchange(Role::Reply, p, a.adu, a.start_us, a.end_us);
    if (!p.ok()) {
        h.result = ExchangeResult::Checksum;
        h.detail = p.error;
        h.meaning = garbled_text(p);
        return h;
    }
    const int fc = byte_at(p.adu, 1);
    if (fc & 0x80) {
        h.result = ExchangeResult::Exception;
        const int code = byte_at(p.adu, 2);
        h.meaning = code < 0 ? QStringLiteral("exception")
                             : QStringLiteral("exception %1 %2")
                                   .arg(QString::number(code, 16).rightJustified(2, u'0').toUpper(), exception_name(code));
        return h;
    }
    h.detail = reply_shape_error(a.adu, p.adu);
    if (!h.detail.isEmpty()) {
        h.result = ExchangeResult::WrongAnswer;
        h.meaning = QStringLiteral("wrong answer: ") + h.detail;
        return h;
    }
    h.result = ExchangeResult::Ok;
    // Learning comes before the text, so the meaning can draw on what this very reply shows.
    // Garbled, exception and wrong replies have returned by now and teach nothing.
    modules_.learn(a.adu, p.adu);
    h.meaning = modules_.reply_text(a.adu, p.adu);
    return h;
}

// Ends the wait in one place: tells the NoReply, then moves the request to unanswered_, where hear
// looks for the owner of a late reply. Past eight, the oldest is dropped.
void Conversation::no_reply(int64_t at_us, const QString &why, int64_t waited_us, std::vector<Heard> &out)
{
    Heard h;
    h.role = Role::NoReply;
    h.request = asked_.adu;
    h.request_start_us = asked_.start_us;
    h.request_end_us = asked_.end_us;
    h.result = ExchangeResult::Timeout;
    h.detail = why;
    h.meaning = QStringLiteral("no reply ") + why;
    h.time_us = at_us;
    h.waited_us = waited_us;
    out.push_back(std::move(h));
    unanswered_.push_back(asked_);
    if (unanswered_.size() > kept_unanswered)
        unanswered_.pop_front();
    waiting_ = false;
}

void Conversation::hear(const Piece &p, std::vector<Heard> &out)
{
    if (!p.ok()) {
        if (waiting_) {
            // Bytes where the reply belongs that do not make it.
            out.push_back(reply_to(asked_, p));
            waiting_ = false;
            return;
        }
        Heard h;
        h.role = Role::Noise;
        h.piece = p;
        h.time_us = p.start_us;
        h.meaning = QStringLiteral("not a frame: ") + p.error;
        if (!p.adu.isEmpty()) // the rest of a frame cut in two: what the whole said
            h.meaning = p.error + QStringLiteral(": ")
                        + (request_shaped(p.adu) ? modules_.request_text(p.adu)
                                                 : QStringLiteral("a reply of slave %1").arg(byte_at(p.adu, 0)));
        out.push_back(std::move(h));
        return;
    }
    // The shape is not asked for here: a frame of the right slave and function but the wrong form
    // still ends the wait, and reply_to reports it as a wrong answer.
    if (waiting_ && answers(asked_.adu, p.adu)) {
        out.push_back(reply_to(asked_, p));
        waiting_ = false;
        return;
    }
    if (request_shaped(p.adu)) {
        // A new request shows that the master gave up on the last one. With that one ended at
        // 10000 and this one starting at 1010000, waited_us is 1000000 and the text says 1000.0
        // ms.
        if (waiting_)
            no_reply(p.start_us,
                     QStringLiteral("before the next request (after %1 ms)").arg(ms_text(p.start_us - asked_.end_us)),
                     p.start_us - asked_.end_us, out);
        Heard h = in_exchange(Role::Request, p, p.adu, p.start_us, p.end_us);
        h.meaning = modules_.request_text(p.adu);
        // Copied, not moved, as a broadcast goes on to fill the same object for its second row.
        out.push_back(h);
        if (const int to = byte_at(p.adu, 0); to == 0 || to == 255) { // relvo's Sync goes to 255
            h.role = Role::Broadcast;
            h.piece = Piece{};
            h.result = ExchangeResult::Sent;
            h.meaning = QStringLiteral("no reply awaited");
            h.time_us = p.end_us;
            out.push_back(std::move(h));
            return;
        }
        waiting_ = true;
        asked_ = {p.adu, p.start_us, p.end_us};
        return;
    }
    // A reply to nothing awaited: late, or answering no request heard.
    for (auto it = unanswered_.rbegin(); it != unanswered_.rend(); ++it) {
        // Searched from the newest, and with the shape, since several kept requests may share
        // slave and function and differ in the length they ask for.
        if (!answers_in_shape(it->adu, p.adu))
            continue;
        Heard h = reply_to(*it, p);
        h.role = Role::LateReply;
        h.meaning = QStringLiteral("late reply, %1 ms after its request: %2")
                        .arg(ms_text(p.start_us - it->end_us), h.meaning);
        // A reverse iterator's base lies one element past it, so the next one's base is the
        // element itself. It is erased after the text has read it, and a second such frame can no
        // longer claim it.
        unanswered_.erase(std::next(it).base());
        out.push_back(std::move(h));
        return;
    }
    Heard h;
    h.role = Role::Stray;
    h.piece = p;
    // The frame's own slave and function stand here, so that slave(), function() and the row still
    // have them.
    h.request = p.adu.left(2);
    h.time_us = p.start_us;
    h.meaning = stray_meaning(p.adu);
    out.push_back(std::move(h));
}

void Conversation::idle(int64_t now_us, std::vector<Heard> &out)
{
    // The -1 keeps this out of the measured waits: no next request shows how long the master held
    // on.
    if (waiting_ && now_us - asked_.end_us >= quiet_after_us)
        no_reply(now_us, QStringLiteral("within %1 s").arg(quiet_after_us / 1'000'000), -1, out);
}

void Conversation::finish(int64_t now_us, std::vector<Heard> &out)
{
    if (waiting_)
        no_reply(now_us, QStringLiteral("before the listening ended"), -1, out);
    // Cleared last, because no_reply has just put the waiting request in there.
    unanswered_.clear();
}

} // namespace relvo::core
