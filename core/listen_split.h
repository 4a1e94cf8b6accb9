// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a listener hears on a serial line, cut into frames. RTU frames end
// at a silence of 3.5 characters; where several frames come in one read
// (a busy line, a slow reader) they are told apart by the length their
// function code gives and a right CRC. ASCII frames run from ":" to CR LF.
// Bytes that make no frame come out as pieces with the reason.
//
// Time is what the caller says it is: each read comes with the moment it
// was taken (traffic_clock_us on a live line, the recorded moments in a
// test), and the splitter counts back from it by the bytes' time on the
// wire. A read is taken when its last byte has come, so the silence before
// it is the time since the read before, less its own bytes' time on the
// wire. A port that holds bytes back before handing them over (a USB
// adapter's latency timer) makes that silence look longer than it was.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

namespace relvo::core {

// One frame, or bytes that make none, as heard.
struct Piece {
    QByteArray raw;          // as it came: RTU bytes with CRC, or the ASCII line
    QByteArray adu;          // slave address and PDU when the frame checks (and of a
                             // frame cut in two, put together again)
    QString error;           // why it is not a frame; empty for a good one
    bool ascii = false;
    int64_t start_us = 0;    // its first byte began (estimated)
    int64_t end_us = 0;      // its last byte ended
    int64_t silence_us = -1; // the silence before it; -1 for the first thing heard
    // A frame cut by a silence: the first part, or the rest that completes it.
    bool cut = false;

    bool ok() const { return error.isEmpty(); }
};

class FrameSplitter {
public:
    // The line's framing and baud rate (the silence and a character's time).
    FrameSplitter(bool ascii, int baud);

    // Bytes of one read, taken at t_us.
    void feed(const QByteArray &bytes, int64_t t_us);
    // Nothing came until now_us: a frame in progress ends once its silence
    // has passed (3.5 characters in RTU, a second in ASCII).
    void idle(int64_t now_us);
    // The end of listening: whatever is held comes out.
    void finish();
    // When idle() ends the frame in progress; -1 when nothing is held.
    int64_t due_us() const;

    // The pieces cut since the last take, in order.
    std::vector<Piece> take();
    bool has_pieces() const { return !out_.empty(); }

    bool ascii() const { return ascii_; }
    int64_t char_us() const { return char_us_; }
    int64_t gap_us() const { return gap_us_; }
    qint64 bytes_heard() const { return bytes_heard_; }

private:
    // The moment the byte at index i of the buffer ended.
    int64_t byte_end(qsizetype i) const;
    void emit_piece(qsizetype n, const QString &error, const QByteArray &adu = {});
    // Cuts whole frames from the front of the buffer; more_to_come: the
    // line has not been silent yet, so a frame may still grow.
    void cut_rtu(bool more_to_come);
    // The offset of the first frame that checks inside the buffer (past the
    // front), or -1.
    qsizetype hunt() const;
    // The rest of a frame cut by the silence before it, at the front of the
    // buffer: its length, or 0.
    qsizetype rest_of_cut() const;
    void cut_ascii(bool more_to_come);
    // The silence ended what the buffer holds.
    void end_of_frame();

    bool ascii_;
    int64_t char_us_;
    int64_t gap_us_;
    QByteArray buf_;
    // The reads the buffer holds: where each ends in it and when it was taken.
    struct Read {
        qsizetype end = 0;
        int64_t t_us = 0;
    };
    std::vector<Read> reads_;
    int64_t first_start_us_ = 0; // the buffer's first byte began
    int64_t last_us_ = -1;       // the last read was taken; -1 before any
    int64_t last_end_us_ = -1;   // the last piece ended; -1 before any
    int64_t quiet_until_us_ = -1; // idle() saw the line silent until then
    qint64 bytes_heard_ = 0;
    // The first part of a frame cut by a silence, waiting for its rest.
    QByteArray cut_front_;
    int cut_length_ = 0;
    std::vector<Piece> out_;
};

} // namespace relvo::core
