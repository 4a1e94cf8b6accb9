// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One exchange as a value: the request, what went over the wire each way,
// the reply, how it ended and why, and when. The link keeps the last one
// (Link::last_exchange), returns it from try_exchange, and tells traffic
// monitors from it (link/traffic.h).

#include "framing/framer.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

namespace relvo {

// The framing of a link kind: com_mode (0 ASCII, 1 RTU, 2 TCP/IP) and, over
// TCP, whether the 6-byte header is sent.
Framing link_framing(int16_t mode, bool tcp_header);

// How an exchange of the windows' form ended. Failed: reported to the user,
// com_error and stop_flag are 1. Refused: another exchange was waiting for
// its reply, so this one was not started and nothing was touched.
enum class Outcome { Ok, Failed, Refused };

// What the windows say of an exchange, in the order it comes: a text for
// the communication window's txt_mess, a message box, or the silence of a
// line (txt_mess "Timeout"; over ASCII the "TimeOut" box, unless the window
// asked for a quiet wait).
struct ExchangeNote {
    enum class Kind : uint8_t { Mess, Box, Timeout };
    Kind kind = Kind::Mess;
    QString text;
    bool critical = false;  // a box with the critical icon
    bool trapped = false;   // a run-time error of the exchange: the box of the failure trap
};

// The steps of an exchange, as the link tells them to whoever shows it
// (an ExchangeWatcher), each with the exchange so far.
enum class ExchangeStep : uint8_t {
    Started,  // nothing sent yet
    Framed,   // the request is in its frame (framed), about to go
    Sent,     // it went, or over TCP found no connection
    Heard,    // bytes came from the socket during the wait
    Checked,  // the reply's check bytes are computed (reply_check)
    Received, // the reception is taken (stored, stored_count)
    Noted,    // notes.back() is new
    Ended,    // the exchange is over: result, text, detail
};

enum class ExchangeResult : uint8_t {
    Pending,     // under way (a request announced before its end)
    Ok,
    Sent,        // no reply awaited (a broadcast)
    Timeout,     // no reply, or not all of one, in time
    Checksum,    // CRC or LRC wrong, or an ASCII line without its CR LF
    Exception,   // the module answered with a Modbus exception
    WrongAnswer, // another slave or function, a wrong byte count, length or echo
    LinkError,   // nothing could be sent (port closed, no server), or the link went away
    Refused,     // another exchange was waiting for its reply: nothing was done
    Discarded,   // told to traffic monitors only: bytes that belong to no exchange (a late
                 // reply, what came while no exchange ran), or the wait for a quiet line
};

struct Exchange;

// Hears the steps of every exchange of a link, from inside it: it must
// return at once and start no exchange (a message box it shows runs the
// event loop, user input held back as in a wait).
class ExchangeWatcher {
public:
    virtual ~ExchangeWatcher() = default;
    virtual void stepped(ExchangeStep step, const Exchange &x) = 0;
};

struct Exchange {
    int16_t mode = 0;          // com_mode of the exchange
    bool tcp_header = false;   // TCP frames carry the 6-byte header
    QByteArray request;        // slave address, function code, data, as the caller gave them
    bool wait_reply = true;    // false for a broadcast
    uint16_t transaction = 0;  // TCP with the header: the request's transaction identifier
    QByteArray sent;           // the request as it went over the wire; empty when nothing went out
    QByteArray received;       // what came back as it came (check bytes, header); empty when nothing did
    QByteArray reply;          // the reply's slave address, function code and data, once its frame was good
    ExchangeResult result = ExchangeResult::Pending;
    QString text;              // what the link says of a failure: "Timeout", "Risposta Errata (funzione)", ...
    QString detail;            // why, in a few words: "byte count 2 where 60 were asked for", ...
    int64_t sent_us = 0;       // when the request went out (traffic_clock_us)
    int64_t last_rx_us = 0;    // when the last piece of a reception came
    int64_t end_us = 0;        // the reply's last byte, the moment of a give-up, or the sending of a broadcast

    // What the windows show and keep of it.
    Encoded framed;            // the request in its frame, also when it could not be sent
    QByteArray reply_check;    // check bytes computed over the reception (RTU: CRC low, high; ASCII: LRC)
    QByteArray stored;         // the reception as a reply buffer takes it: the RTU frame, the TCP reply
                               // without its header, the ASCII pairs up to a bad one
    int stored_count = -1;     // the reply buffer's count of it; -1: the buffer keeps the last reply
    std::vector<ExchangeNote> notes;
    bool failed = false;       // failed (reported): a timeout, a wrong reply, a run-time error

    bool ok() const { return result == ExchangeResult::Ok || result == ExchangeResult::Sent; }
    Framing framing() const { return link_framing(mode, tcp_header); }
    // From the request's write to the reply's last byte (or the give-up).
    int64_t round_trip_us() const { return sent.isEmpty() ? 0 : end_us - sent_us; }
};

} // namespace relvo
