// SPDX-License-Identifier: GPL-3.0-or-later
#include "framing/framer.h"

#include "framing/codec.h"
#include "framing/framing.h"

#include <algorithm>

namespace relvo {

// Wraps request ADUs for four ways of travel and unwraps receptions. A caller sends encode()'s
// wire bytes, asks complete() as bytes arrive, then hands the reception to decode(), passing the
// same transaction number to both ends for TCP. The two RTU framers share their encoding and
// decoding and differ only in how they detect the end of a reply. The framers hold no state, so
// what has been received so far stays with the caller.
std::optional<TcpHeader> tcp_header(const QByteArray &bytes)
{
    if (bytes.size() < tcp_header_size)
        return std::nullopt;
    const auto be16 = [&bytes](int at) {
        // The casts to uint8_t keep a byte such as F6 from being sign-extended where char is
        // signed, which would spoil the high byte.
        return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) << 8 | static_cast<uint8_t>(bytes[at + 1]));
    };
    return TcpHeader{be16(0), be16(2), be16(4)};
}

QByteArray tcp_frame(const QByteArray &adu, uint16_t transaction)
{
    const auto n = static_cast<int>(adu.size());
    QByteArray out;
    out.reserve(tcp_header_size + n);
    out += static_cast<char>(transaction >> 8);
    out += static_cast<char>(transaction & 0xFF);
    out += QByteArray(2, '\0');
    // The length field has 16 bits, high byte first, so adu must not exceed 65535 bytes.
    out += static_cast<char>((n >> 8) & 0xFF);
    out += static_cast<char>(n & 0xFF);
    return out + adu;
}

namespace {

Encoded rtu_frame(const QByteArray &adu)
{
    Encoded e;
    e.wire = rtu_encode(adu);
    e.check = e.wire.right(2);
    return e;
}

Decoded rtu_reply(const QByteArray &frame)
{
    Decoded d;
    // A reception of 0 or 1 bytes would make this negative; clamped to 0, the CRC is taken over
    // nothing and stays FFFFh.
    const qsizetype covered = std::max<qsizetype>(frame.size() - 2, 0);
    const Crc16 c = crc16(frame.left(covered));
    // Filled in before the test so that a caller also sees the computed CRC when the received one
    // is wrong.
    d.check.append(static_cast<char>(c.lo)).append(static_cast<char>(c.hi));
    // Two bytes may hold the CRC of nothing: a frame, but no reply.
    if (frame.size() < 2 || frame.right(2) != d.check) {
        d.failure = Decoded::Failure::Checksum;
        d.detail = frame.size() < 2 ? QStringLiteral("short frame") : QStringLiteral("bad CRC");
        return d;
    }
    // Set only after the CRC matched; a checksum failure leaves adu empty.
    d.adu = frame.left(covered);
    return d;
}

class RtuFramer final : public Framer {
public:
    Framing framing() const override { return Framing::Rtu; }
    Encoded encode(const QByteArray &adu, uint16_t) const override { return rtu_frame(adu); }
    // Demands the exact length and a good CRC, so a reply with surplus bytes never counts as
    // complete here.
    bool complete(const QByteArray &so_far) const override { return rtu_reply_whole(so_far); }
    Decoded decode(const QByteArray &reception, uint16_t) const override { return rtu_reply(reception); }
};

class AsciiFramer final : public Framer {
public:
    Framing framing() const override { return Framing::Ascii; }
    Encoded encode(const QByteArray &adu, uint16_t) const override
    {
        Encoded e;
        // The LRC covers the binary bytes, not their hex digits, and is then written as two digits
        // like the rest.
        e.check = QByteArray(1, static_cast<char>(lrc8(adu)));
        e.wire = ascii_line(adu + e.check);
        return e;
    }
    bool complete(const QByteArray &so_far) const override { return so_far.endsWith("\r\n"); }
    Decoded decode(const QByteArray &reception, uint16_t) const override
    {
        Decoded d;
        if (!ascii_decode(reception, &d.adu, &d.detail)) {
            d.adu.clear();
            d.failure = Decoded::Failure::Checksum;
        }
        return d;
    }
};

class TcpFramer final : public Framer {
public:
    Framing framing() const override { return Framing::Tcp; }
    Encoded encode(const QByteArray &adu, uint16_t transaction) const override
    {
        return Encoded{tcp_frame(adu, transaction), {}};
    }
    bool complete(const QByteArray &so_far) const override
    {
        const auto h = tcp_header(so_far);
        // With a length field of 5, the reply is whole from 6 + 5 = 11 bytes on.
        return h && so_far.size() >= tcp_header_size + h->length;
    }
    Decoded decode(const QByteArray &reception, uint16_t transaction) const override
    {
        Decoded d;
        const auto h = tcp_header(reception);
        if (!h || reception.size() < tcp_header_size + h->length) {
            d.failure = Decoded::Failure::Incomplete;
            d.detail = QStringLiteral("%1 bytes of a reply, not all of it").arg(reception.size());
            return d;
        }
        // Taken before the checks below, so their failures still carry the ADU. It ends at the
        // header's length, without any surplus bytes.
        d.adu = reception.mid(tcp_header_size, h->length);
        // Tested before the surplus: a frame that is both foreign and too long is reported as
        // Foreign.
        if (h->transaction != transaction || h->protocol != 0) {
            d.failure = Decoded::Failure::Foreign;
            d.detail = h->protocol != 0 ? QStringLiteral("a frame of protocol %1").arg(h->protocol)
                                        : QStringLiteral("the reply of transaction %1 where %2 is awaited")
                                              .arg(h->transaction)
                                              .arg(transaction);
            return d;
        }
        // Cannot be negative after the length test above; 14 bytes with a length field of 5 leave
        // 14 - 6 - 5 = 3.
        const qsizetype beyond = reception.size() - tcp_header_size - h->length;
        if (beyond > 0) {
            d.failure = Decoded::Failure::Excess;
            d.detail = QStringLiteral("%1 bytes more than the header's length of %2").arg(beyond).arg(h->length);
        }
        return d;
    }
};

class RtuOverTcpFramer final : public Framer {
public:
    Framing framing() const override { return Framing::RtuOverTcp; }
    Encoded encode(const QByteArray &adu, uint16_t) const override { return rtu_frame(adu); }
    bool complete(const QByteArray &so_far) const override
    {
        // The length is -1 while too few bytes are there to tell, and 0 for an unknown function,
        // which any size then satisfies. The CRC is left to decode().
        const int expected = rtu_reply_length(so_far);
        return expected >= 0 && so_far.size() >= expected;
    }
    Decoded decode(const QByteArray &reception, uint16_t) const override { return rtu_reply(reception); }
};

} // namespace

const Framer &framer(Framing framing)
{
    // Built on first use and kept until the program ends, so callers may hold on to the returned
    // reference.
    static const RtuFramer rtu;
    static const AsciiFramer ascii;
    static const TcpFramer tcp;
    static const RtuOverTcpFramer rtu_over_tcp;
    switch (framing) {
    case Framing::Ascii: return ascii;
    case Framing::Tcp: return tcp;
    case Framing::RtuOverTcp: return rtu_over_tcp;
    case Framing::Rtu: break;
    }
    // Also reached by a value outside the enumeration.
    return rtu;
}

} // namespace relvo
