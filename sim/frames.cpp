// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/frames.h"

#include <cmath>

namespace relvo::sim {

namespace {

constexpr int kMaxRtu = 256;   // largest RTU frame
constexpr int kMaxAscii = 513; // largest ASCII line
constexpr int kAsciiTimeoutMs = 1000;

// Length of the start of buf (which begins with ":") that can still be an
// ASCII frame: hex digits and CR. At the returned index stands LF (the
// frame is complete), another character (the frame is broken), or the end.
int ascii_prefix(const QByteArray &buf)
{
    int i = 1;
    while (i < buf.size() && buf[i] != '\n' && (hex_value(buf[i]) >= 0 || buf[i] == '\r'))
        ++i;
    return i;
}

} // namespace

bool take_mbap_frames(QByteArray &buf, const MbapSink &sink)
{
    while (buf.size() > tcp_header_size) {
        const TcpHeader h = *tcp_header(buf);
        if (h.length < 2 || h.length > 254) {
            Frame f;
            f.raw = std::exchange(buf, QByteArray());
            f.error = QStringLiteral("bad header length %1, connection closed").arg(h.length);
            sink(f, 0);
            return false;
        }
        if (buf.size() < tcp_header_size + h.length)
            break;
        Frame f;
        f.raw = buf.left(tcp_header_size + h.length);
        buf.remove(0, tcp_header_size + h.length);
        if (h.protocol != 0)
            f.error = QStringLiteral("protocol identifier not 0");
        else
            f.adu = f.raw.mid(tcp_header_size);
        sink(f, h.transaction);
    }
    return true;
}

FrameAssembler::FrameAssembler(Sink sink, QObject *parent) : QObject(parent), sink_(std::move(sink))
{
    gap_.setSingleShot(true);
    gap_.setInterval(3);
    gap_.setTimerType(Qt::PreciseTimer);
    ascii_timeout_.setSingleShot(true);
    ascii_timeout_.setInterval(kAsciiTimeoutMs);
    connect(&gap_, &QTimer::timeout, this, [this] { on_gap(); });
    connect(&ascii_timeout_, &QTimer::timeout, this, [this] {
        const QByteArray raw = take(static_cast<int>(buf_.size()));
        if (rtu_check(raw))
            emit_rtu(raw); // a frame from address 58 (":") after all
        else if (!raw.isEmpty())
            reject(raw, QStringLiteral("ASCII frame not ended"));
    });
}

void FrameAssembler::set_gap_ms(int ms)
{
    set_gap_us(ms * 1000);
}

void FrameAssembler::set_gap_us(int us)
{
    gap_us_ = us;
    gap_.setInterval((us + 999) / 1000);
}

void FrameAssembler::line_sent(int64_t busy_us)
{
    since_sent_.start();
    sent_busy_us_ = busy_us;
}

bool FrameAssembler::gap_passed(const QElapsedTimer &since, int64_t busy_us) const
{
    return !since.isValid() || since.nsecsElapsed() >= (qint64{gap_us_} + busy_us) * 1000;
}

void FrameAssembler::clear()
{
    buf_.clear();
    run_on_ = false;
    gap_.stop();
    ascii_timeout_.stop();
}

void FrameAssembler::feed(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    // The line was silent for the gap even if the timer has not run yet.
    if (!buf_.isEmpty() && gap_passed(since_last_))
        on_gap();
    // An RTU frame that starts without the silence before it.
    if (buf_.isEmpty() && bytes[0] != ':' && !gap_passed(since_sent_, sent_busy_us_))
        run_on_ = true;
    since_last_.start();
    buf_ += bytes;
    scan();
}

QByteArray FrameAssembler::take(int n)
{
    const QByteArray out = buf_.left(n);
    buf_.remove(0, n);
    return out;
}

void FrameAssembler::reject(const QByteArray &raw, const QString &why)
{
    Frame f;
    f.ascii = raw.startsWith(':');
    f.raw = raw;
    f.error = why;
    sink_(f);
}

void FrameAssembler::emit_rtu(const QByteArray &frame)
{
    Frame f;
    f.raw = frame;
    f.adu = frame.left(frame.size() - 2);
    sink_(f);
}

void FrameAssembler::emit_ascii(const QByteArray &line)
{
    Frame f;
    f.ascii = true;
    f.raw = line;
    ascii_decode(line, &f.adu, &f.error);
    if (!f.error.isEmpty())
        f.adu.clear();
    sink_(f);
}

bool FrameAssembler::drop_broken_ascii()
{
    // An ASCII frame holds hex digits up to its CR LF; anything else (a new
    // ":" included) ends the attempt, so that a stray ":" does not hold up
    // the RTU frames behind it.
    const int bad = ascii_prefix(buf_);
    if (bad >= buf_.size() || buf_[bad] == '\n')
        return false;
    reject(take(bad), QStringLiteral("broken ASCII frame"));
    return true;
}

void FrameAssembler::scan()
{
    if (run_on_) {
        if (buf_.size() > kMaxRtu)
            reject(take(static_cast<int>(buf_.size())), QStringLiteral("oversized frame"));
        gap_.start(); // the rest is dropped at the next silence
        return;
    }
    while (!buf_.isEmpty()) {
        const int n = rtu_request_length(buf_);
        if (n > 0 && buf_.size() >= n && rtu_check(buf_.left(n))) {
            emit_rtu(take(n));
            continue;
        }
        if (buf_[0] == ':') {
            if (drop_broken_ascii())
                continue;
            const int lf = static_cast<int>(buf_.indexOf('\n'));
            if (lf >= 0) {
                emit_ascii(take(lf + 1));
                continue;
            }
            if (buf_.size() > kMaxAscii)
                reject(take(static_cast<int>(buf_.size())), QStringLiteral("oversized ASCII frame"));
            break;
        }
        if (buf_.size() > kMaxRtu)
            reject(take(static_cast<int>(buf_.size())), QStringLiteral("oversized frame"));
        break;
    }
    if (buf_.isEmpty()) {
        gap_.stop();
        ascii_timeout_.stop();
    } else if (buf_.startsWith(':')) {
        // An ASCII frame in progress has until its own timeout.
        gap_.stop();
        if (!ascii_timeout_.isActive())
            ascii_timeout_.start();
    } else {
        gap_.start();
        ascii_timeout_.stop();
    }
}

void FrameAssembler::on_gap()
{
    gap_.stop();
    if (run_on_) {
        run_on_ = false;
        if (!buf_.isEmpty())
            reject(take(static_cast<int>(buf_.size())), QStringLiteral("no silence of 3.5 characters before the frame"));
        return;
    }
    if (rtu_check(buf_)) {
        // A frame whose length its function code does not tell.
        ascii_timeout_.stop();
        emit_rtu(take(static_cast<int>(buf_.size())));
        return;
    }
    // All of this came before the silence: drop what cannot become an
    // ASCII frame any more, keep an ASCII frame in progress.
    while (!buf_.isEmpty()) {
        const int colon = static_cast<int>(buf_.indexOf(':'));
        if (colon != 0) {
            const QByteArray junk = take(colon > 0 ? colon : static_cast<int>(buf_.size()));
            reject(junk, junk.size() < 4 ? QStringLiteral("short frame") : QStringLiteral("bad CRC"));
        } else if (!drop_broken_ascii()) {
            break;
        }
    }
    scan();
}

} // namespace relvo::sim
