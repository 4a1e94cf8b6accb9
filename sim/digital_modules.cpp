// SPDX-License-Identifier: GPL-3.0-or-later
// The digital families: the 581/583 (4 inputs with latches and sync, 4 or 8
// outputs), the 589 (8 inputs, 8 outputs) and the 587 (12 inputs, latches,
// sync and 8 counters, its block at a register offset).

#include "sim/families.h"
#include "sim/family_parts.h"

namespace relvo::sim {

namespace {

using namespace parts;

// Bit of input j in a 16-bit register ordered as the coils: inputs 0-7 in
// bits 8-15, inputs 8-15 in bits 0-7.
int input_bit(int j)
{
    return j < 8 ? 8 + j : j - 8;
}

// ---------------------------------------------------------------------------
// Digital modules: inputs that toggle slowly unless something outside drives
// them, with the edges seen by the model (latches, counters).
class DigitalBase : public Module {
public:
    int digital_inputs() const override { return model().channels; }

    bool input_state(int j, bool *on) const override
    {
        if (j < 0 || j >= model().channels)
            return false;
        *on = bit(input_ref(j));
        return true;
    }
    bool drive_input(int j, bool on) override
    {
        if (j < 0 || j >= model().channels)
            return false;
        wired_ |= 1u << j;
        set_input(j, on, true);
        return true;
    }

protected:
    using Module::Module;

    // Where input j shows in the registers.
    virtual BitRef input_ref(int j) const = 0;
    // Input j has just risen (or fallen).
    virtual void edge(int /*j*/, bool /*rising*/) {}

    // The simulation's own inputs: input j toggles every base + step * j ms.
    // No edge is seen on the first pass after power-up.
    void simulate_inputs(qint64 t, int base_ms, int step_ms)
    {
        for (int j = 0; j < model().channels; ++j) {
            if (!((wired_ >> j) & 1))
                set_input(j, square(t, base_ms + step_ms * j, j), primed_);
        }
        primed_ = true;
    }

private:
    void set_input(int j, bool on, bool edges)
    {
        const BitRef r = input_ref(j);
        const bool before = bit(r);
        drive_bit(r.index, r.bit, on);
        const bool after = bit(r);
        if (edges && before != after)
            edge(j, after);
    }

    uint32_t wired_ = 0; // inputs driven from outside
    bool primed_ = false;
};

// 581, 583: 40009 inputs, latches and sync; 40010 outputs; 40011 watchdog;
// 40012 power-up and safe output patterns.
class DigitalIo : public DigitalBase {
public:
    static constexpr int kInputs = 8, kOutputs = 9, kWatch = 10, kPatterns = 11;

    DigitalIo(const ModelInfo &m, const LineSettings &line) : DigitalBase(m, line)
    {
        output_mask_ = static_cast<uint8_t>((1u << m.outputs) - 1);
        // Inputs (bits 8-11) are read only; latch L (12-15), latch H (0-3)
        // and sync (4-7) can be cleared.
        define(kInputs, Access::Status, 0, 0, 0xF0FF);
        define(kOutputs, Access::Status, 0, static_cast<uint16_t>(output_mask_ << 8), 0);
        define(kWatch, Access::Status, 0, 0x0100, 0x0600);
        define(kPatterns, Access::Setting, 0);
        wdt_enable_ = {kWatch, 8};
        wdt_event_ = {kWatch, 9};
        power_up_ = {kWatch, 10};
    }

protected:
    BitRef input_ref(int j) const override { return {kInputs, 8 + j}; }
    void edge(int j, bool rising) override { set_bit(kInputs, rising ? j : 12 + j, true); } // latch H or L

    void command(uint16_t value) override
    {
        if (value == 0 || value == 10) {
            for (int k = 0; k < 4; ++k)
                set_bit(kInputs, 4 + k, bit(kInputs, 8 + k));
        }
    }
    void powered_off() override { set(kInputs, reg(kInputs) & 0x0F00); } // latches and sync
    void powered_up() override { outputs(reg(kPatterns) >> 8); }
    void watchdog_expired() override { outputs(reg(kPatterns) & 0xFF); }
    void simulate(qint64 t) override { simulate_inputs(t, 1500, 1000); }

private:
    void outputs(int pattern)
    {
        set(kOutputs, static_cast<uint16_t>((reg(kOutputs) & 0x00FF) | ((pattern & output_mask_) << 8)));
    }
    uint8_t output_mask_ = 0xFF;
};

// 589: 8 inputs (40009), 8 outputs (40010), watchdog and output alarm (40011).
class DigitalIo8 : public DigitalBase {
public:
    static constexpr int kInputs = 8, kOutputs = 9, kWatch = 10, kPatterns = 11;

    DigitalIo8(const ModelInfo &m, const LineSettings &line) : DigitalBase(m, line)
    {
        define(kInputs, Access::Status, 0, 0, 0);
        define(kOutputs, Access::Status, 0, 0xFF00, 0);
        define(kWatch, Access::Status, 0, 0x0900, 0x0600); // bit 11: output alarm (coil 36)
        define(kPatterns, Access::Setting, 0);
        wdt_enable_ = {kWatch, 8};
        wdt_event_ = {kWatch, 9};
        power_up_ = {kWatch, 10};
    }

protected:
    BitRef input_ref(int j) const override { return {kInputs, 8 + j}; }
    void powered_up() override { outputs(reg(kPatterns) >> 8); }
    void watchdog_expired() override { outputs(reg(kPatterns) & 0xFF); }
    void simulate(qint64 t) override { simulate_inputs(t, 1000, 500); }

private:
    void outputs(int pattern)
    {
        set(kOutputs, static_cast<uint16_t>((reg(kOutputs) & 0x00FF) | ((pattern & 0xFF) << 8)));
    }
};

// 587: 12 inputs with rising and falling latches and sync bits, 8 counters.
// With an offset R the block from the version on (40002-40022 at R = 0)
// moves to protocol addresses R+1 to R+21; the command register stays at
// 40001 and address R reads 0.
class Counter : public DigitalBase {
public:
    static constexpr int kOptions = 9, kInputs = 10, kRising = 11, kFalling = 12, kSync = 13,
                         kCounters = 14;

    Counter(const ModelInfo &m, const LineSettings &line) : DigitalBase(m, line)
    {
        // 40010: watchdog enable (bit 8), event (9), power-up (10), reset on
        // read of counters 0-4 (11-15), counter enables (0-7; all on).
        define(kOptions, Access::Status, 0x00FF, 0xF9FF, 0x0600);
        define(kInputs, Access::Status, 0, 0, 0);
        define(kRising, Access::Status, 0, 0, 0xFF0F);
        define(kFalling, Access::Status, 0, 0, 0xFF0F);
        define(kSync, Access::Status, 0, 0, 0xFF0F);
        for (int k = 0; k < 8; ++k)
            define(kCounters + k, Access::Counter, 0);
        wdt_enable_ = {kOptions, 8};
        wdt_event_ = {kOptions, 9};
        power_up_ = {kOptions, 10};
    }

    bool takes_offset() const override { return true; }

protected:
    int index_of(int address, uint8_t function, int first, int count) const override
    {
        const int r = offset();
        if (r == 0 || address == 0)
            return Module::index_of(address, function, first, count);
        // The counter reset writes 40015-40022 whatever the offset.
        if (function == 16 && first == kCounters && count == 8)
            return address;
        if (address == r)
            return kBlank;
        if (address > r && address - r < size())
            return address - r;
        return kNone;
    }

    BitRef input_ref(int j) const override { return {kInputs, input_bit(j)}; }
    void edge(int j, bool rising) override
    {
        set_bit(rising ? kRising : kFalling, input_bit(j), true);
        if (rising && j < 8 && bit(kOptions, j))
            drive(kCounters + j, static_cast<uint16_t>(reg(kCounters + j) + 1));
    }

    void command(uint16_t value) override
    {
        if (value == 0 || value == 10)
            set(kSync, reg(kInputs));
    }
    void powered_off() override
    {
        for (int index : {kRising, kFalling, kSync})
            set(index, 0);
    }
    void simulate(qint64 t) override { simulate_inputs(t, 500, 250); }

    void after_read(int index) override
    {
        const int k = index - kCounters;
        if (k >= 0 && k < 5 && bit(kOptions, 11 + k))
            set(index, 0);
    }
};

} // namespace

namespace family {

std::unique_ptr<Module> digital_io(const ModelInfo &m, const LineSettings &line)
{
    return std::make_unique<DigitalIo>(m, line);
}

std::unique_ptr<Module> digital_io8(const ModelInfo &m, const LineSettings &line)
{
    return std::make_unique<DigitalIo8>(m, line);
}

std::unique_ptr<Module> counter(const ModelInfo &m, const LineSettings &line)
{
    return std::make_unique<Counter>(m, line);
}

} // namespace family

} // namespace relvo::sim
