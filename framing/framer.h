// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One framer for each way a Modbus ADU (slave address + PDU) travels: RTU on
// a serial line, ASCII on a serial line, Modbus TCP with its 6-byte header,
// and RTU frames over TCP. A framer puts a request ADU into its frame, says
// when the bytes received so far hold a whole reply, and turns a reception
// into the reply's ADU or a named failure. The link, relvo-sim's TCP side,
// the traffic window and the fuzz targets all frame through these.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace relvo {

enum class Framing : uint8_t { Rtu, Ascii, Tcp, RtuOverTcp };

// The 6-byte header of Modbus TCP: transaction and protocol identifiers and
// the length of what follows (the unit identifier and the PDU).
inline constexpr int tcp_header_size = 6;
struct TcpHeader {
    uint16_t transaction = 0;
    uint16_t protocol = 0;
    int length = 0;
};
// The header at the front of bytes; none while fewer than 6 bytes are there.
std::optional<TcpHeader> tcp_header(const QByteArray &bytes);
// The header of adu for a transaction (protocol identifier 0), and adu.
QByteArray tcp_frame(const QByteArray &adu, uint16_t transaction);

// A request in its frame.
struct Encoded {
    QByteArray wire;  // the frame as it goes on the wire
    QByteArray check; // its check bytes: CRC low and high (RTU), the LRC (ASCII); none with the TCP header
};

// A reception as a reply.
struct Decoded {
    enum class Failure : uint8_t {
        None,
        Incomplete, // not all of a frame (the TCP header's length is not met)
        Checksum,   // the CRC or LRC is wrong, or an ASCII line is not one
        Excess,     // bytes beyond the TCP header's length
        Foreign,    // the TCP header of another transaction, or of a protocol other than 0
    };
    QByteArray adu;   // slave address and PDU, without check bytes or header (also of a
                      // TCP frame that is Foreign or has Excess)
    Failure failure = Failure::None;
    QString detail;   // the failure, named
    QByteArray check; // the check bytes computed over the reception (RTU: CRC low, high; ASCII: the LRC)
    bool ok() const { return failure == Failure::None; }
};

class Framer {
public:
    virtual ~Framer() = default;
    virtual Framing framing() const = 0;
    // The request's frame; transaction only in the TCP header.
    virtual Encoded encode(const QByteArray &adu, uint16_t transaction = 0) const = 0;
    // True when so_far holds a whole reply: RTU when it is exactly as long as
    // its function code (or its exception form) says with a good CRC; ASCII
    // at its CR LF; TCP when the header's length is met; RTU over TCP when
    // it is as long as its function code says (at its first piece for a
    // function whose reply length is not known from its code).
    virtual bool complete(const QByteArray &so_far) const = 0;
    // The reply in a reception, or why there is none: in TCP a header whose
    // transaction identifier is not `transaction` is Foreign.
    virtual Decoded decode(const QByteArray &reception, uint16_t transaction = 0) const = 0;
};

const Framer &framer(Framing framing);

} // namespace relvo
