// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which line setting fits bytes that make no frame at the setting listened
// with. A UART set to another rate or framing than the line's does not read
// the line's bytes wrongly by a fixed table: it starts a character at every
// falling edge it sees while idle, samples the line at the middles of its
// own bits, and hands over a character whose stop bit reads 0 (or whose
// parity is wrong) as 00. So:
//
// - A line slower than the listener (by any ratio): every character starts
//   on an edge of the line, which falls on one of the line's bit
//   boundaries, so each sample lands at a known place in the line's bits:
//   the first ones in the 0 that made the edge, two samples in the same
//   line bit read the same, and a stop sample in a 0 gives 00. Only some of
//   the 256 byte values can come out. Bytes that all lie within that set
//   point at that rate; which line bytes they came from cannot be told
//   (a character read as 00 loses its bits, and where each of the
//   listener's characters starts in the line's is not known), so no frame
//   can be rebuilt, and where the sets of two rates are the same (at 10 or
//   more times slower the listener reads every 0 as one 00) the slower ones
//   are named together.
// - The same rate with other data bits or parity: the samples fall on the
//   line's own bits, so each line byte reads as a known byte (or as 00).
//   Where that reading can be undone, the bytes are read back and split
//   into frames, and frames that check confirm the setting.
// - A line faster than the listener: each of the listener's samples falls
//   in another line bit and most of the line's bits are never sampled, so
//   any byte can come out and nothing points at a rate. Listening at a
//   higher rate (115200) makes any slower rate tell.

#include <QByteArray>
#include <QString>
#include <optional>

namespace relvo::core {

struct LineSetting {
    int baud = 9600;
    char parity = 'n'; // n e o m s
    int bits = 8;      // data bits, 7 or 8
    int stop = 1;      // stop bits
    bool ascii = false;

    // "9600,n,8,1"
    QString text() const;
    bool operator==(const LineSetting &o) const
    {
        return baud == o.baud && parity == o.parity && bits == o.bits && stop == o.stop;
    }
};

struct RateFit {
    LineSetting line;   // the setting that fits
    bool or_slower = false; // slower rates fit as well as line.baud
    int bytes = 0;      // bytes tried
    int fitting = 0;    // of which the reading of that setting can give
    int values = 0;     // how many of the 256 byte values that reading can give
    int frames = 0;     // frames that check once read back (same rate only)

    // "9600 baud", "9600 baud or slower", "7 data bits, parity e"
    QString setting_text(const LineSetting &listened) const;
    // What shows it: "178 of 180 bytes are values a UART at 19200 reads from
    // a line at 9600 (32 of the 256 can come out)".
    QString evidence(const LineSetting &listened) const;
};

// The line setting that best explains bytes read at `listened`, or nothing
// when none of the candidates does (or there are too few bytes to tell).
std::optional<RateFit> fit_line(const QByteArray &bytes, const LineSetting &listened);

// The byte values a UART at `reader` can read from a line at `line`, any
// content (a bit per value). Exposed for the tests.
struct ByteSet {
    bool has[256] = {};
    int count() const;
};
ByteSet readable(const LineSetting &line, const LineSetting &reader);

} // namespace relvo::core
