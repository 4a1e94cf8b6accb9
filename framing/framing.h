// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Modbus RTU, ASCII and TCP framing as pure functions, shared by the link
// (the master side) and relvo-sim (the slave side): check bytes, the frame
// around an ADU (slave address + PDU), and how long a request or a reply is
// by its function code.

#include "framing/codec.h"

#include <QByteArray>
#include <QString>

namespace relvo {

// adu followed by its CRC-16 (low byte first); `corrupt` spoils the CRC's
// high byte (fault injection of the simulator).
QByteArray rtu_encode(const QByteArray &adu, bool corrupt = false);
// True when the last two bytes are the CRC of the others (4 bytes at least).
bool rtu_check(const QByteArray &frame);

// ":" + upper-case hex digits of adu and its LRC + CR LF; `corrupt` spoils
// the LRC.
QByteArray ascii_encode(const QByteArray &adu, bool corrupt = false);
// ":" + upper-case hex digits of bytes (the LRC included) + CR LF.
QByteArray ascii_line(const QByteArray &bytes);
// Decodes one ASCII line (from ":" to LF, either case of hex digit) into its
// ADU; false with a reason on a malformed line or a wrong LRC.
bool ascii_decode(const QByteArray &line, QByteArray *adu, QString *error);

// An ASCII reply read pair by pair, as the windows show it and store it in
// their reply buffer: the pairs of hex digits from the second character on,
// the LRC last among them. ascii_decode is this reading, held to a whole line.
struct AsciiReading {
    QByteArray pairs;   // the bytes read, up to the first pair that is not two hex digits
    int count = 0;      // the pairs the line's length holds (a half rounded to even), the LRC included
    int bad_pair = -1;  // the first pair with a character that is no hex digit; -1: none
    char bad_char = 0;  // that character
    bool cr = false;    // the line's last but one character is CR
    bool lf = false;    // and its last is LF
    uint8_t lrc = 0;    // the LRC of the pairs before the last one
    bool lrc_ok = false; // the last pair is that LRC
};
// upper_only: a lower-case digit is no hex digit (the modules send upper case).
AsciiReading read_ascii(const QByteArray &line, bool upper_only);

// The 6-byte Modbus TCP header (transaction and protocol identifiers 0, the
// length of adu) and adu; without the header, the RTU frame of adu
// (framing/framer.h has the framers of each kind).
QByteArray tcp_encode(const QByteArray &adu, bool header);

// Total length of an RTU request whose first bytes are in buf, known from its
// function code; 0 when it is not known (yet).
int rtu_request_length(const QByteArray &buf);
// Total length, CRC included, of an RTU reply whose first bytes are in buf:
// -1 while the bytes so far do not tell it yet, 0 for a function whose reply
// length is not known from its code.
int rtu_reply_length(const QByteArray &buf);

// Value of one hex digit, either case; -1 for any other character.
int hex_value(char c);

// True when frame is one whole RTU reply: exactly as long as its function
// code (or its exception form) says, with a good CRC.
bool rtu_reply_whole(const QByteArray &frame);

// True while so_far is shorter than the RTU reply (CRC included) that the
// request (an ADU) asks for, and agrees with it so far: its slave address,
// its function code or that code's exception form, the byte count
// (functions 1 to 4), the echoed address and value or quantity (5, 6, 15,
// 16). False for a function whose reply length its code does not tell.
bool rtu_reply_may_go_on(const QByteArray &request, const QByteArray &so_far);

// The silence that ends an RTU frame and must come before the next one, in
// microseconds: 3.5 characters of 11 bits at the baud rate, fixed at 1750 us
// above 19200 baud. A baud rate of 0 or less counts as 9600.
int rtu_gap_us(int baud);
// rtu_gap_us rounded up to whole milliseconds, for timers.
int rtu_gap_ms(int baud);

// What a Modbus exception code means ("illegal data address"); "unknown
// exception" for a code without a standard meaning.
QString exception_name(int code);

// The bytes as upper-case hex pairs separated by blanks; ASCII text as text
// with <CR> and <LF> shown.
QString frame_text(const QByteArray &raw, bool ascii);

// A character of a frame as a message shows it: as it is when printable, CR
// and LF as <CR> and <LF>, any other control character as its code (<1B>).
QString visible_char(char c);

} // namespace relvo
