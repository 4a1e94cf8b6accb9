// SPDX-License-Identifier: GPL-3.0-or-later
#include "framing/identity.h"

#include "util/convert.h"

namespace relvo {

// Turns a module's identity block into an Identity, and its version and name bytes into text. Each
// decode_identity overload gives the shared decode its own way of reading a register's high and
// low byte, so the place of each field is set once for both sources.
QString Identity::name_text() const
{
    QString s;
    for (uint8_t b : name)
        s += from_ansi(b);
    return s;
}

QString Identity::version_text(bool letters) const
{
    QString s;
    for (uint8_t b : version)
        s += letters ? QString(from_ansi(b)) : QString::number(b);
    return s;
}

namespace {

// hi/lo give the two bytes of a register numbered as in the block (40001 ...).
template <typename Hi, typename Lo>
Identity decode(Hi hi, Lo lo, bool whole)
{
    Identity id;
    id.version = {uint8_t(hi(40002)), uint8_t(lo(40002)), uint8_t(hi(40003)), uint8_t(lo(40003))};
    id.name = {uint8_t(lo(40004)), uint8_t(hi(40004)), uint8_t(lo(40005)), uint8_t(hi(40005))};
    id.whole = whole;
    if (whole) {
        id.comm_word = uint8_t(lo(40006));
        id.address = uint8_t(lo(40007));
    }
    return id;
}

} // namespace

Identity decode_identity(const RegisterView &r, int block_first)
{
    // A block read that starts at 40011 gives a shift of 10, so 40002 of the block is looked up as
    // register 40012.
    const int shift = block_first - 40001;
    return decode([&](int reg) { return r.hi(reg + shift); }, [&](int reg) { return r.lo(reg + shift); }, true);
}

std::optional<Identity> decode_identity(const QByteArray &reply_adu)
{
    // Both the bytes present and the byte count must cover the registers: five need 13 bytes and a
    // count of 10.
    const auto held = [&](int registers) {
        return reply_adu.size() >= 3 + 2 * registers && static_cast<uint8_t>(reply_adu[2]) >= 2 * registers;
    };
    if (!held(5))
        return std::nullopt;
    const auto byte = [&](int reg, int which) { return static_cast<uint8_t>(reply_adu[3 + 2 * (reg - 40001) + which]); };
    return decode([&](int reg) { return byte(reg, 0); }, [&](int reg) { return byte(reg, 1); }, held(7));
}

} // namespace relvo
