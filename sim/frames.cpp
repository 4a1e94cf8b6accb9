#include "sim/frames.h"

#include "link/codec.h"

#include <cmath>

namespace relvo::sim {

namespace {

constexpr int kMaxRtu = 256;   // largest RTU frame
constexpr int kMaxAscii = 513; // largest ASCII line
constexpr int kAsciiTimeoutMs = 1000;

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Length of the start of buf (which begins with ":") that can still be an
// ASCII frame: hex digits and CR. At the returned index stands LF (the
// frame is complete), another character (the frame is broken), or the end.
int ascii_prefix(const QByteArray &buf)
{
    int i = 1;
    while (i < buf.size() && buf[i] != '\n' && (hex_digit(buf[i]) >= 0 || buf[i] == '\r'))
        ++i;
    return i;
}

} // namespace

int rtu_request_length(const QByteArray &buf)
{
    if (buf.size() < 2)
        return 0;
    switch (static_cast<uint8_t>(buf[1])) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 8:
        return 8;
    case 7:
    case 11:
    case 12:
    case 17:
        return 4;
    case 15:
    case 16:
        return buf.size() < 7 ? 0 : 9 + static_cast<uint8_t>(buf[6]);
    default:
        return 0;
    }
}

bool rtu_check(const QByteArray &frame)
{
    if (frame.size() < 4)
        return false;
    const Crc16 c = crc16(frame.left(frame.size() - 2));
    return static_cast<uint8_t>(frame[frame.size() - 2]) == c.lo &&
           static_cast<uint8_t>(frame[frame.size() - 1]) == c.hi;
}

QByteArray rtu_encode(const QByteArray &adu, bool corrupt)
{
    const Crc16 c = crc16(adu);
    QByteArray out = adu;
    out += static_cast<char>(c.lo);
    out += static_cast<char>(corrupt ? c.hi ^ 0xFF : c.hi);
    return out;
}

QByteArray ascii_encode(const QByteArray &adu, bool corrupt)
{
    QByteArray body = adu;
    body += static_cast<char>(lrc8(adu) + (corrupt ? 1 : 0));
    return ':' + body.toHex().toUpper() + "\r\n";
}

bool ascii_decode(const QByteArray &line, QByteArray *adu, QString *error)
{
    if (!line.startsWith(':') || !line.endsWith("\r\n")) {
        *error = QStringLiteral("ASCII frame without CR LF");
        return false;
    }
    const QByteArray hex = line.mid(1, line.size() - 3);
    if (hex.size() % 2 != 0) {
        *error = QStringLiteral("odd number of hex digits");
        return false;
    }
    QByteArray bytes;
    for (int i = 0; i < hex.size(); i += 2) {
        const int h = hex_digit(hex[i]);
        const int l = hex_digit(hex[i + 1]);
        if (h < 0 || l < 0) {
            *error = QStringLiteral("not a hex digit");
            return false;
        }
        bytes += static_cast<char>(h * 16 + l);
    }
    if (bytes.size() < 3) {
        *error = QStringLiteral("short frame");
        return false;
    }
    const QByteArray data = bytes.left(bytes.size() - 1);
    if (lrc8(data) != static_cast<uint8_t>(bytes.back())) {
        *error = QStringLiteral("bad LRC");
        return false;
    }
    *adu = data;
    return true;
}

int rtu_gap_ms(int baud)
{
    if (baud <= 0)
        return 3;
    const int ms = static_cast<int>(std::ceil(3.5 * 11.0 * 1000.0 / baud));
    return std::max(3, ms);
}

QString frame_text(const QByteArray &raw, bool ascii)
{
    if (ascii) {
        QString s = QString::fromLatin1(raw);
        s.replace(QLatin1Char('\r'), QLatin1String("<CR>"));
        s.replace(QLatin1Char('\n'), QLatin1String("<LF>"));
        return s;
    }
    return QString::fromLatin1(raw.toHex(' ').toUpper());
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
    gap_.setInterval(ms);
}

void FrameAssembler::clear()
{
    buf_.clear();
    gap_.stop();
    ascii_timeout_.stop();
}

void FrameAssembler::feed(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    // The line was silent for the gap even if the timer has not run yet.
    if (!buf_.isEmpty() && since_last_.elapsed() >= gap_.interval())
        on_gap();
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
