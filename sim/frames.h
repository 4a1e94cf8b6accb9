// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Request framing as a slave sees it: RTU frames (ended by their length or
// by line silence, checked by CRC), ASCII lines (":" hex LRC CR LF), and the
// encoding of replies.

#include "framing/framer.h"
#include "framing/framing.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

namespace relvo::sim {

struct Frame {
    bool ascii = false;
    QByteArray raw;  // as received: RTU bytes with CRC, or the ASCII text
    QByteArray adu;  // slave address and PDU, without check bytes
    QString error;   // why the frame is ignored; empty for a good frame
};

// The framing functions of the link (rtu_encode, rtu_check, ascii_encode,
// ascii_decode, rtu_request_length, rtu_gap_us, frame_text) serve the
// simulator as they are.
using relvo::ascii_decode;
using relvo::ascii_encode;
using relvo::frame_text;
using relvo::rtu_check;
using relvo::rtu_encode;
using relvo::rtu_gap_us;
using relvo::rtu_request_length;

// Cuts whole Modbus TCP requests (6-byte header: transaction and protocol
// identifiers, length, then the unit identifier and PDU) from the front of
// `buf`. Each goes to `sink` with its transaction identifier (to be echoed
// in the reply, tcp_frame); one whose protocol identifier is not 0 goes with
// an error. False when a header's length cannot be a request's: a frame with
// the error went to `sink`, `buf` is emptied, and the connection is to be
// closed.
using MbapSink = std::function<void(const Frame &, uint16_t transaction)>;
bool take_mbap_frames(QByteArray &buf, const MbapSink &sink);

// Cuts a byte stream into request frames. A frame is handed on as soon as
// its length is known and its CRC is right, or its ASCII line is complete;
// otherwise after the line has been silent for the gap. Bytes that make no
// frame are handed on as a frame with an error, and dropped.
//
// On a serial line an RTU frame must also start after the gap: bytes that
// begin less than a gap after our own reply went out (line_sent) run into
// that reply, and are dropped at the next silence.
class FrameAssembler : public QObject {
public:
    using Sink = std::function<void(const Frame &)>;
    FrameAssembler(Sink sink, QObject *parent = nullptr);
    void set_gap_ms(int ms);
    void set_gap_us(int us);
    // Our own bytes are going out on the line now, and keep it busy for
    // busy_us (on a line that keeps time; 0 where they cross at once).
    void line_sent(int64_t busy_us = 0);
    void feed(const QByteArray &bytes);
    void clear();
    // The line has been silent for the gap (the gap timer calls it): a
    // frame whose length its function code does not tell is taken if its
    // check is right, and what cannot become a frame any more is dropped.
    void on_gap();

private:
    void scan();
    QByteArray take(int n); // the first n bytes, removed from the buffer
    bool drop_broken_ascii();
    void reject(const QByteArray &raw, const QString &why);
    void emit_rtu(const QByteArray &frame);
    void emit_ascii(const QByteArray &line);

    bool gap_passed(const QElapsedTimer &since, int64_t busy_us = 0) const;

    Sink sink_;
    QByteArray buf_;
    QTimer gap_;
    int gap_us_ = 3000;
    QTimer ascii_timeout_;
    QElapsedTimer since_last_; // since the last bytes arrived
    QElapsedTimer since_sent_; // since our own bytes last went out
    int64_t sent_busy_us_ = 0; // how long they kept the line busy
    bool run_on_ = false;      // the bytes in buf_ started too soon after ours
};

} // namespace relvo::sim
