// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The registers of a read reply as the pages decode them: a view over the
// windows' buff_rx that knows which register the read started at. For a read that
// starts at register F, register F + a sits at buff_rx(3 + 2a) (high byte)
// and buff_rx(4 + 2a) (low byte). An element outside the buffer is a
// RuntimeError, which the pages' Read trap reports.

#include "util/buffer.h"
#include "util/convert.h"

#include <cstdint>

namespace relvo {

class RegisterView {
public:
    RegisterView(const CheckedBuffer<int16_t> &rx, int first_register) : rx_(rx), first_(first_register) {}

    int first_register() const { return first_; }

    int hi(int reg) const { return rx_[3 + 2 * (reg - first_)]; }
    int lo(int reg) const { return rx_[4 + 2 * (reg - first_)]; }
    // Unsigned (0..65535) and signed 16-bit values.
    int u16(int reg) const { return to_uint16(hi(reg), lo(reg)); }
    int16_t s16(int reg) const { return to_int16(hi(reg), lo(reg)); }
    // Bit n (0 = least significant) of the 16-bit register.
    bool bit(int reg, int n) const { return (u16(reg) >> n) & 1; }
    // Two registers as one 32-bit value or IEEE 754 single: hi_reg holds the
    // most significant 16 bits.
    uint32_t u32(int hi_reg, int lo_reg) const
    {
        return static_cast<uint32_t>(u16(hi_reg)) << 16 | static_cast<uint32_t>(u16(lo_reg));
    }
    float f32(int hi_reg, int lo_reg) const { return to_float32(hi(hi_reg), lo(hi_reg), hi(lo_reg), lo(lo_reg)); }

private:
    const CheckedBuffer<int16_t> &rx_;
    int first_;
};

} // namespace relvo
