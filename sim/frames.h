#pragma once
// Request framing as a slave sees it: RTU frames (ended by their length or
// by line silence, checked by CRC), ASCII lines (":" hex LRC CR LF), and the
// encoding of replies.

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

// Total length of an RTU request whose first bytes are in buf, known from
// its function code; 0 when the length is not known (yet).
int rtu_request_length(const QByteArray &buf);
// True when the last two bytes are the CRC of the others (4 bytes at least).
bool rtu_check(const QByteArray &frame);
// adu followed by its CRC (low byte first); `corrupt` spoils the CRC's high byte.
QByteArray rtu_encode(const QByteArray &adu, bool corrupt = false);
// ":" + hex digits of adu and its LRC + CR LF; `corrupt` spoils the LRC.
QByteArray ascii_encode(const QByteArray &adu, bool corrupt = false);
// Decodes one ASCII line (from ":" to LF); false with a reason on error.
bool ascii_decode(const QByteArray &line, QByteArray *adu, QString *error);
// Silence that ends an RTU frame at a baud rate: 3.5 characters, at least 3 ms.
int rtu_gap_ms(int baud);
// The bytes as upper-case hex pairs separated by blanks; ASCII text as text.
QString frame_text(const QByteArray &raw, bool ascii);

// Cuts a byte stream into request frames. A frame is handed on as soon as
// its length is known and its CRC is right, or its ASCII line is complete;
// otherwise after the line has been silent for the gap. Bytes that make no
// frame are handed on as a frame with an error, and dropped.
class FrameAssembler : public QObject {
public:
    using Sink = std::function<void(const Frame &)>;
    FrameAssembler(Sink sink, QObject *parent = nullptr);
    void set_gap_ms(int ms);
    void feed(const QByteArray &bytes);
    void clear();

private:
    void scan();
    void on_gap();
    QByteArray take(int n); // the first n bytes, removed from the buffer
    bool drop_broken_ascii();
    void reject(const QByteArray &raw, const QString &why);
    void emit_rtu(const QByteArray &frame);
    void emit_ascii(const QByteArray &line);

    Sink sink_;
    QByteArray buf_;
    QTimer gap_;
    QTimer ascii_timeout_;
    QElapsedTimer since_last_; // since the last bytes arrived
};

} // namespace relvo::sim
