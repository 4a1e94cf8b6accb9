// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/listen_split.h"

#include "framing/codec.h"
#include "framing/framing.h"

#include <algorithm>

namespace relvo::core {

namespace {

constexpr qsizetype max_rtu = 256;         // the longest RTU frame
constexpr qsizetype max_ascii = 513;       // the longest ASCII line
constexpr int64_t ascii_silence_us = 1'000'000; // a second without a character ends an ASCII frame
// Bits a character takes on the line, as the Modbus timings count it.
constexpr int bits_per_char = 11;

QByteArray view(const QByteArray &b, qsizetype at)
{
    return QByteArray::fromRawData(b.constData() + at, b.size() - at);
}

// What the bytes at the front say of the frame's length.
struct Lengths {
    int request = 0;  // by the function code as a request; 0 when not known
    int reply = 0;    // as a reply; 0 when not known
    bool pending = false; // more bytes are needed to tell
    bool open = false;    // a function whose length its code does not tell
};

Lengths lengths(const QByteArray &b)
{
    Lengths l;
    if (b.size() < 2)
        return {0, 0, true, false};
    const auto fc = static_cast<uint8_t>(b[1]);
    if (fc == 0)
        return l; // no function: not the start of a frame
    l.request = fc & 0x80 ? 0 : rtu_request_length(b);
    const int reply = rtu_reply_length(b);
    l.reply = std::max(reply, 0);
    l.pending = reply < 0 || ((fc == 15 || fc == 16) && b.size() < 7);
    l.open = reply == 0 && !(fc & 0x80);
    return l;
}

// The length of a frame that checks at the front of b, or 0.
qsizetype frame_at(const QByteArray &b)
{
    const Lengths l = lengths(b);
    for (const int n : {l.request, l.reply})
        if (n >= 4 && n <= b.size() && rtu_check(QByteArray::fromRawData(b.constData(), n)))
            return n;
    return 0;
}

QString ms_text(int64_t us)
{
    return QString::number(static_cast<double>(us) / 1000.0, 'f', 1);
}

} // namespace

FrameSplitter::FrameSplitter(bool ascii, int baud)
    : ascii_(ascii), char_us_(int64_t{bits_per_char} * 1'000'000 / std::max(baud, 1)), gap_us_(rtu_gap_us(baud))
{
}

int64_t FrameSplitter::byte_end(qsizetype i) const
{
    qsizetype from = 0;
    int64_t before = first_start_us_;
    for (const Read &r : reads_) {
        if (i < r.end) {
            // Bytes of one read came one after the other, the last at its moment.
            return std::max(r.t_us - static_cast<int64_t>(r.end - 1 - i) * char_us_,
                            before + static_cast<int64_t>(i - from + 1));
        }
        from = r.end;
        before = r.t_us;
    }
    return last_us_;
}

void FrameSplitter::emit_piece(qsizetype n, const QString &error, const QByteArray &adu)
{
    Piece p;
    p.raw = buf_.left(n);
    p.ascii = ascii_;
    p.error = error;
    if (error.isEmpty()) {
        if (ascii_) {
            QString why;
            ascii_decode(p.raw, &p.adu, &why);
        } else {
            p.adu = p.raw.left(n - 2);
        }
    } else {
        p.adu = adu;
    }
    p.start_us = first_start_us_;
    p.end_us = std::max(byte_end(n - 1), p.start_us);
    p.silence_us = last_end_us_ < 0 ? -1 : std::max<int64_t>(p.start_us - last_end_us_, 0);
    last_end_us_ = p.end_us;

    // What is left starts when it started: at once in the same read, or
    // with the read it came in.
    if (n < buf_.size())
        first_start_us_ = std::max(p.end_us, byte_end(n) - char_us_);
    buf_.remove(0, n);
    for (Read &r : reads_)
        r.end -= n;
    while (!reads_.empty() && reads_.front().end <= 0)
        reads_.erase(reads_.begin());
    out_.push_back(std::move(p));
}

void FrameSplitter::feed(const QByteArray &bytes, int64_t t_us)
{
    if (bytes.isEmpty())
        return;
    bytes_heard_ += bytes.size();
    const int64_t began = t_us - static_cast<int64_t>(bytes.size()) * char_us_;
    const int64_t silence = ascii_ ? ascii_silence_us : gap_us_;
    if (!buf_.isEmpty() && began - last_us_ >= silence)
        end_of_frame();
    if (buf_.isEmpty()) {
        reads_.clear();
        first_start_us_ = std::max(last_us_ < 0 ? began : std::max(began, last_us_), quiet_until_us_);
    }
    buf_ += bytes;
    reads_.push_back({buf_.size(), t_us});
    last_us_ = t_us;
    if (ascii_)
        cut_ascii(true);
    else
        cut_rtu(true);
}

void FrameSplitter::idle(int64_t now_us)
{
    const int64_t due = due_us();
    if (due >= 0 && now_us >= due) {
        end_of_frame();
        // The line was silent until now: what comes next began at most a
        // character before (a port that hands bytes over late, in one go,
        // would place it inside the silence that ended the frame).
        quiet_until_us_ = now_us - char_us_;
    }
}

void FrameSplitter::finish()
{
    if (!buf_.isEmpty())
        end_of_frame();
    cut_front_.clear();
}

int64_t FrameSplitter::due_us() const
{
    if (buf_.isEmpty())
        return -1;
    // A character that began within the silence is seen only once it has
    // ended: the silence is over when a character's time has passed too.
    return last_us_ + (ascii_ ? ascii_silence_us : gap_us_ + char_us_);
}

std::vector<Piece> FrameSplitter::take()
{
    return std::exchange(out_, {});
}

qsizetype FrameSplitter::hunt() const
{
    for (qsizetype at = 1; at + 4 <= buf_.size(); ++at)
        if (frame_at(view(buf_, at)) > 0)
            return at;
    return -1;
}

qsizetype FrameSplitter::rest_of_cut() const
{
    const qsizetype missing = cut_length_ - cut_front_.size();
    if (missing <= 0 || buf_.size() < missing)
        return 0;
    return rtu_check(cut_front_ + buf_.left(missing)) ? missing : 0;
}

void FrameSplitter::cut_rtu(bool more_to_come)
{
    while (!buf_.isEmpty()) {
        if (!cut_front_.isEmpty()) {
            // The first bytes after a silence may finish the frame it cut.
            const qsizetype missing = cut_length_ - cut_front_.size();
            if (more_to_come && buf_.size() < missing)
                return;
            if (const qsizetype rest = rest_of_cut()) {
                const QByteArray whole = cut_front_ + buf_.left(rest);
                cut_front_.clear();
                const int64_t silence = last_end_us_ < 0 ? 0 : std::max<int64_t>(first_start_us_ - last_end_us_, 0);
                emit_piece(rest,
                           QStringLiteral("the rest of a frame cut by a silence of %1 ms (more than 3.5 characters)")
                               .arg(ms_text(silence)),
                           whole.left(whole.size() - 2));
                out_.back().cut = true;
                continue;
            }
            cut_front_.clear();
        }
        if (const qsizetype n = frame_at(buf_)) {
            emit_piece(n, {});
            continue;
        }
        const Lengths l = lengths(buf_);
        const bool may_grow = l.pending || l.request > buf_.size() || l.reply > buf_.size();
        if (more_to_come && may_grow && buf_.size() < max_rtu)
            return;
        // The front is no frame (or one of a length its code does not
        // tell): up to the next frame that checks.
        if (const qsizetype at = hunt(); at > 0) {
            if (rtu_check(buf_.left(at)))
                emit_piece(at, {});
            else
                emit_piece(at, at < 4 ? QStringLiteral("%1 bytes, too short for a frame").arg(at)
                                      : QStringLiteral("bad CRC"));
            continue;
        }
        if (more_to_come && buf_.size() > 2 * max_rtu)
            emit_piece(buf_.size() - max_rtu, QStringLiteral("no frame in %1 bytes").arg(buf_.size() - max_rtu));
        return;
    }
}

void FrameSplitter::cut_ascii(bool more_to_come)
{
    while (!buf_.isEmpty()) {
        if (buf_[0] != ':') {
            const qsizetype colon = buf_.indexOf(':');
            const qsizetype n = colon < 0 ? buf_.size() : colon;
            emit_piece(n, QStringLiteral("%1 bytes outside a frame").arg(n));
            continue;
        }
        // Hex digits and CR up to the LF.
        qsizetype i = 1;
        while (i < buf_.size() && buf_[i] != '\n' && (hex_value(buf_[i]) >= 0 || buf_[i] == '\r'))
            ++i;
        if (i < buf_.size() && buf_[i] == '\n') {
            QByteArray adu;
            QString why;
            if (ascii_decode(buf_.left(i + 1), &adu, &why))
                emit_piece(i + 1, {});
            else
                emit_piece(i + 1, why);
            continue;
        }
        if (i < buf_.size()) {
            emit_piece(i, buf_[i] == ':' ? QStringLiteral("a frame without its CR LF")
                                         : QStringLiteral("a character that is not a hex digit"));
            continue;
        }
        if (!more_to_come || buf_.size() > max_ascii)
            emit_piece(buf_.size(), QStringLiteral("a frame without its CR LF"));
        return;
    }
}

void FrameSplitter::end_of_frame()
{
    if (ascii_) {
        cut_ascii(false);
        return;
    }
    cut_rtu(false);
    if (buf_.isEmpty())
        return;
    if (rtu_check(buf_)) {
        // A frame whose length its function code does not tell.
        emit_piece(buf_.size(), {});
        return;
    }
    const Lengths l = lengths(buf_);
    const int expected = std::max(l.request > buf_.size() ? l.request : 0, l.reply > buf_.size() ? l.reply : 0);
    if (expected > 0) {
        // Cut short by the silence: its rest may follow.
        cut_front_ = buf_;
        cut_length_ = expected;
        emit_piece(buf_.size(), QStringLiteral("%1 of %2 bytes, then a silence").arg(buf_.size()).arg(expected));
        out_.back().cut = true;
        return;
    }
    emit_piece(buf_.size(), buf_.size() < 4 ? QStringLiteral("%1 bytes, too short for a frame").arg(buf_.size())
                                            : QStringLiteral("bad CRC"));
}

} // namespace relvo::core
