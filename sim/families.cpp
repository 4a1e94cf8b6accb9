// The register maps and behaviour of each model family.

#include "sim/module.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <span>

namespace relvo::sim {

namespace {

// An input range: type code, decimals of the integer reading, and the
// engineering value around which a simulated reading moves.
struct Range {
    int code;
    int decimals;
    double centre;
    double amplitude;
};

constexpr Range kTc{0, 1, 22.0, 1.5};       // thermocouples and resistance thermometers, degrees C
constexpr Range kNtc{0, 2, 25.0, 2.0};      // NTC thermistors, 0.01 degrees C
constexpr Range kOhm2k{0, 1, 1200.0, 150.0};
constexpr Range kOhm500{0, 1, 300.0, 40.0};

constexpr Range with_code(Range r, int code)
{
    r.code = code;
    return r;
}

// 531, 533, 537, 539: one code for all channels.
constexpr Range kMultiRanges[] = {
    {1, 2, 20.0, 5.0},   {2, 2, 45.0, 10.0},  {3, 2, 120.0, 30.0}, {4, 1, 480.0, 60.0},
    {5, 3, 5.0, 1.0},    {6, 3, 12.0, 3.0},   with_code(kTc, 14),  with_code(kTc, 15),
    with_code(kTc, 16),  with_code(kTc, 17),  with_code(kTc, 18),  with_code(kTc, 19),
    with_code(kTc, 20),  with_code(kTc, 21),
};
// 539p: 4-bit code per channel.
constexpr Range kTypedRanges[] = {
    {1, 2, 20.0, 5.0},  {2, 2, 45.0, 10.0}, {3, 2, 120.0, 30.0}, {4, 1, 480.0, 60.0},
    {5, 3, 12.0, 3.0},  with_code(kTc, 8),  with_code(kTc, 9),   with_code(kTc, 10),
    with_code(kTc, 11), with_code(kTc, 12), with_code(kTc, 13),  with_code(kTc, 14),
    with_code(kTc, 15),
};
// 521.
constexpr Range kUniversalRanges[] = {
    {1, 3, 12.0, 3.0},       {2, 2, 45.0, 10.0},      {3, 2, 120.0, 30.0},     {4, 1, 480.0, 60.0},
    {5, 3, 5.0, 1.0},        {6, 3, 12.0, 3.0},       with_code(kOhm2k, 7),    with_code(kOhm500, 8),
    with_code(kTc, 14),      with_code(kTc, 15),      with_code(kTc, 16),      with_code(kTc, 17),
    with_code(kTc, 18),      with_code(kTc, 19),      with_code(kTc, 20),      with_code(kTc, 21),
    with_code(kTc, 23),      with_code(kTc, 24),      with_code(kTc, 25),      with_code(kTc, 26),
};
// 525.
constexpr Range kResistiveRanges[] = {
    with_code(kOhm2k, 7), with_code(kOhm500, 8), with_code(kTc, 23),  with_code(kTc, 24),
    with_code(kTc, 25),   with_code(kTc, 26),    {27, 1, 250.0, 100.0}, {28, 1, 1000.0, 400.0},
};
// 527: 4-bit code per channel.
constexpr Range kResistive8Ranges[] = {
    with_code(kOhm500, 1), with_code(kOhm2k, 2), with_code(kTc, 5),   with_code(kTc, 6),
    with_code(kTc, 7),     with_code(kTc, 8),    with_code(kNtc, 10), with_code(kNtc, 13),
    with_code(kNtc, 14),
};

const Range *find_range(std::span<const Range> ranges, int code)
{
    for (const Range &r : ranges) {
        if (r.code == code)
            return &r;
    }
    return nullptr;
}

// A value that moves slowly around its centre, differently on each channel.
double wave(double centre, double amplitude, int channel, qint64 t_ms)
{
    const double period_s = 40.0 + 7.0 * channel;
    const double phase = 2.0 * std::numbers::pi * (static_cast<double>(t_ms) / 1000.0) / period_s;
    return centre * (1.0 + 0.06 * channel) + amplitude * std::sin(phase + 0.9 * channel);
}

uint16_t scaled(double value, int decimals)
{
    double v = std::round(value * std::pow(10.0, decimals));
    v = std::clamp(v, -32768.0, 32767.0);
    return static_cast<uint16_t>(static_cast<int16_t>(v));
}

// A digital input that toggles every half_period_ms, staggered by index.
bool square(qint64 t_ms, qint64 half_period_ms, int index)
{
    return ((t_ms / half_period_ms) + index) % 2 == 1;
}

// Bit of input j in a 16-bit register ordered as the coils: inputs 0-7 in
// bits 8-15, inputs 8-15 in bits 0-7.
int input_bit(int j)
{
    return j < 8 ? 8 + j : j - 8;
}

// Cold-junction temperature in 0.1 degrees C, moved by an offset in 0.01 degrees C.
uint16_t cold_junction(qint64 t_ms, int16_t offset_centi)
{
    return scaled(wave(24.5, 0.6, 3, t_ms) + offset_centi / 100.0, 1);
}

constexpr int kStatusAnalog = 9; // 40010

int16_t clamp16(double v)
{
    return static_cast<int16_t>(std::clamp(std::round(v), -32768.0, 32767.0));
}

// Reading of an open input: a broken sensor wire drives it to the top.
constexpr int16_t kOpenReading = 32767;

// Calibration commands of 40001: 20 and 30 zero and span every channel,
// 21 + c and 31 + c channel c, 39 takes the "K3" value where a model has one.
struct CalCommand {
    enum Kind { None, Zero, Span, K3 } kind = None;
    int channel = -1; // -1: every channel
};

CalCommand calibration_command(uint16_t v)
{
    if (v == 20 || v == 30)
        return {v == 20 ? CalCommand::Zero : CalCommand::Span, -1};
    if (v >= 21 && v <= 28)
        return {CalCommand::Zero, v - 21};
    if (v >= 31 && v <= 38)
        return {CalCommand::Span, v - 31};
    if (v == 39)
        return {CalCommand::K3, -1};
    return {};
}

// 0, or exception 3 for a channel the model does not have (or a K3 command
// on a model without K3).
uint8_t refuse_channel(const CalCommand &cmd, int channels, bool has_k3)
{
    if (cmd.kind == CalCommand::K3 && !has_k3)
        return IllegalDataValue;
    if (cmd.channel >= channels)
        return IllegalDataValue;
    return 0;
}

QString channel_text(int channel)
{
    return channel < 0 ? QStringLiteral("every channel") : QStringLiteral("channel %1").arg(channel);
}

// Zero and span of one analog input channel, as the module keeps them: Zero
// takes the present input as 0, Span makes the present input (measured from
// the zero) read kSpanCounts.
struct InputCalibration {
    static constexpr double kSpanCounts = 10000.0;
    int zero = 0;
    double gain = 1.0;

    int16_t apply(int raw) const { return clamp16((raw - zero) * gain); }
    bool can_span(int raw) const { return raw != zero; }
    void set_zero(int raw) { zero = raw; }
    void set_span(int raw) { gain = kSpanCounts / (raw - zero); }
};

// ---------------------------------------------------------------------------
// Analog input modules with up to 8 channels: 531, 533, 537, 539, 539p, 525, 527.
class AnalogInput : public Module {
public:
    AnalogInput(const ModelInfo &m, int address, int baud, bool ascii) : Module(m, address, baud, ascii)
    {
        const Family f = m.family;
        per_channel_types_ = f == Family::TypedInput || f == Family::Resistive8;
        has_mask_ = f == Family::MultiInput || f == Family::Resistive;
        has_cjc_ = f != Family::Resistive;
        cjc_offset_ = f == Family::MultiInput || f == Family::TypedInput;
        has_k3_ = f == Family::Resistive8;
        has_offsets_ = m.registers >= 38;
        switch (f) {
        case Family::MultiInput:
            ranges_ = kMultiRanges;
            break;
        case Family::TypedInput:
            ranges_ = kTypedRanges;
            break;
        case Family::Resistive:
            ranges_ = kResistiveRanges;
            break;
        default:
            ranges_ = kResistive8Ranges;
            break;
        }

        // 40010: open inputs (bits 8-15), watchdog enable, event, power-up (bits 0-2).
        define(kStatusAnalog, Access::Status, 0, 0x0001, 0x0006);
        wdt_enable_ = {kStatusAnalog, 0};
        wdt_event_ = {kStatusAnalog, 1};
        power_up_ = {kStatusAnalog, 2};

        if (per_channel_types_) {
            // 539p: channels 0-3 Tc K, 4-5 20 mA, 6 50 mV, 7 disabled.
            // 527: channels 0-3 Pt100, 4 500 Ohm, 5 2K Ohm, 6 NTC 1K, 7 NTC 10K.
            const bool is527 = f == Family::Resistive8;
            define(10, Access::Setting, is527 ? 0x5555 : 0x9999);
            define(11, Access::Setting, is527 ? 0xEA21 : 0x0155);
        } else {
            const bool tc = m.name == QLatin1String("533") || m.name == QLatin1String("539");
            const uint16_t type = f == Family::Resistive ? 23 : (tc ? 15 : 6);
            define(10, Access::Setting, type);
            define(11, Access::Setting, static_cast<uint16_t>((1u << m.channels) - 1));
        }
        if (has_cjc_) {
            define(12, Access::Setting, 0); // cold-junction offset ("K3" on the 527)
            define(13, Access::ReadOnly);   // cold-junction temperature
        }
        for (int c = 0; c < 8; ++c) {
            define(14 + c, Access::ReadOnly); // readings
            define(22 + c, Access::ReadOnly); // synchronised readings
        }
        if (has_offsets_) {
            for (int c = 0; c < 8; ++c)
                define(30 + c, Access::Setting, 0);
        }
    }

    bool set_open(int channel, bool open) override
    {
        if (channel < 0 || channel >= model().channels)
            return false;
        open_ = open ? (open_ | (1u << channel)) : (open_ & ~(1u << channel));
        resimulate();
        return true;
    }

protected:
    uint8_t refuse_command(uint16_t value) const override
    {
        const CalCommand cmd = calibration_command(value);
        if (const uint8_t code = refuse_channel(cmd, model().channels, has_k3_))
            return code;
        // A span needs a signal above the zero on the channel.
        if (cmd.kind == CalCommand::Span && cmd.channel >= 0 && !cal_[cmd.channel].can_span(raw_[cmd.channel]))
            return DeviceFailure;
        return 0;
    }

    void command(uint16_t value) override
    {
        if (value == 10) {
            for (int c = 0; c < 8; ++c)
                set(22 + c, reg(14 + c));
            return;
        }
        const CalCommand cmd = calibration_command(value);
        switch (cmd.kind) {
        case CalCommand::Zero:
        case CalCommand::Span:
            for (int c = 0; c < model().channels; ++c) {
                if (cmd.channel >= 0 && c != cmd.channel)
                    continue;
                if (cmd.kind == CalCommand::Zero)
                    cal_[c].set_zero(raw_[c]);
                else if (cal_[c].can_span(raw_[c]))
                    cal_[c].set_span(raw_[c]);
            }
            note(QStringLiteral("%1 of %2")
                     .arg(cmd.kind == CalCommand::Zero ? QStringLiteral("zero") : QStringLiteral("span"),
                          channel_text(cmd.channel)));
            break;
        case CalCommand::K3:
            k3_ = signed_reg(12);
            note(QStringLiteral("K3 %1 taken").arg(k3_));
            break;
        case CalCommand::None:
            break;
        }
    }

    void simulate(qint64 t) override
    {
        for (int c = 0; c < 8; ++c) {
            const int code = per_channel_types_ ? (reg(10 + c / 4) >> (4 * (c % 4))) & 0xF : reg(10) & 0xFF;
            const bool enabled = c < model().channels && (!has_mask_ || ((reg(11) >> c) & 1));
            const Range *r = enabled ? find_range(ranges_, code) : nullptr;
            raw_[c] = r ? static_cast<int16_t>(scaled(wave(r->centre, r->amplitude, c, t), r->decimals)) : 0;
            int value = r ? cal_[c].apply(raw_[c]) : 0;
            if (has_offsets_ && r)
                value = std::clamp(value + signed_reg(30 + c), -32768, 32767);
            const bool open = (open_ >> c) & 1;
            if (open && r)
                value = kOpenReading;
            drive(14 + c, static_cast<uint16_t>(value));
            drive_bit(kStatusAnalog, 8 + c, open);
        }
        if (has_cjc_) {
            const int cjc = static_cast<int16_t>(cold_junction(t, cjc_offset_ ? signed_reg(12) : 0));
            drive(13, static_cast<uint16_t>(clamp16(cjc + k3_)));
        }
    }

private:
    std::span<const Range> ranges_;
    bool per_channel_types_ = false;
    bool has_mask_ = false;
    bool has_cjc_ = false;
    bool cjc_offset_ = false;
    bool has_k3_ = false;
    bool has_offsets_ = false;
    std::array<int, 8> raw_{};              // readings before calibration
    std::array<InputCalibration, 8> cal_{};
    uint8_t open_ = 0;                      // channels with an open input
    int k3_ = 0;                            // "K3" taken by command 39, in 0.1 degrees C
};

// ---------------------------------------------------------------------------
// 521: one universal input with float and integer readings, thresholds, one
// digital input and two digital outputs, all coils in 40019.
class Universal : public Module {
public:
    static constexpr int kStatus = 18; // 40019
    static constexpr int kHigh = 14, kLow = 15, kOffset = 16, kType = 17, kHysteresis = 19;
    static constexpr int kInputBit = 2, kOpenBit = 3;

    Universal(const ModelInfo &m, int address, int baud, bool ascii) : Module(m, address, baud, ascii)
    {
        define(8, Access::ReadOnly);  // float, low half
        define(9, Access::ReadOnly);  // float, high half
        define(10, Access::ReadOnly); // integer reading
        define(11, Access::ReadOnly); // synchronised reading
        define(12, Access::ReadOnly); // cold junction
        define(kHigh, Access::Setting, 300);
        define(kLow, Access::Setting, 150);
        define(kOffset, Access::Setting, 0);
        define(kType, Access::Setting, 15); // Tc K
        // Coils 1-8 (bits 8-15): safe states, power-up states, alarm type,
        // alarm enable, watchdog enable, free coil; coils 9-10 (bits 0-1)
        // outputs; 11-12 input and open input (read only); 13-16 watchdog
        // event, power-up event, high and low alarm (cleared only).
        define(kStatus, Access::Status, 0x1000, 0xFF03, 0x00F0);
        define(kHysteresis, Access::Setting, 5);
        wdt_enable_ = {kStatus, 14};
        wdt_event_ = {kStatus, 4};
        power_up_ = {kStatus, 5};
    }

    bool input_state(int j, bool *on) const override
    {
        if (j != 0)
            return false;
        *on = bit(kStatus, kInputBit);
        return true;
    }
    bool drive_input(int j, bool on) override
    {
        if (j != 0)
            return false;
        wired_ = true;
        drive_bit(kStatus, kInputBit, on);
        return true;
    }
    bool set_open(int channel, bool open) override
    {
        if (channel != 0)
            return false;
        open_ = open;
        resimulate();
        return true;
    }

protected:
    uint8_t refuse_command(uint16_t value) const override
    {
        const CalCommand cmd = calibration_command(value);
        if (const uint8_t code = refuse_channel(cmd, 1, false))
            return code;
        if (cmd.kind == CalCommand::Span && !cal_.can_span(raw_))
            return DeviceFailure;
        return 0;
    }

    void command(uint16_t value) override
    {
        if (value == 10) {
            set(11, reg(10));
            return;
        }
        const CalCommand cmd = calibration_command(value);
        if (cmd.kind == CalCommand::Zero) {
            cal_.set_zero(raw_);
            note(QStringLiteral("zero of channel 0"));
        } else if (cmd.kind == CalCommand::Span && cal_.can_span(raw_)) {
            cal_.set_span(raw_);
            note(QStringLiteral("span of channel 0"));
        }
    }

    void powered_off() override { set(kStatus, reg(kStatus) & ~0x00C0); } // alarm flags
    void powered_up() override
    {
        set_bit(kStatus, 0, bit(kStatus, 10));
        set_bit(kStatus, 1, bit(kStatus, 11));
    }

    void watchdog_expired() override
    {
        set_bit(kStatus, 0, bit(kStatus, 8));
        set_bit(kStatus, 1, bit(kStatus, 9));
    }

    void simulate(qint64 t) override
    {
        const Range *r = find_range(kUniversalRanges, reg(kType) & 0xFF);
        const int decimals = r ? r->decimals : 1;
        raw_ = r ? static_cast<int16_t>(scaled(wave(r->centre, r->amplitude, 0, t), r->decimals)) : 0;
        drive(10, static_cast<uint16_t>(!r ? 0 : open_ ? kOpenReading : cal_.apply(raw_)));
        const float value = static_cast<float>(signed_reg(10) / std::pow(10.0, decimals));
        uint32_t raw = 0;
        std::memcpy(&raw, &value, sizeof raw);
        drive(8, static_cast<uint16_t>(raw & 0xFFFF));
        drive(9, static_cast<uint16_t>(raw >> 16));
        drive(12, cold_junction(t, signed_reg(kOffset)));
        if (!wired_)
            drive_bit(kStatus, kInputBit, square(t, 3000, 0));
        drive_bit(kStatus, kOpenBit, open_);
        alarms();
    }

private:
    // Threshold alarm on the integer reading, with hysteresis. "Moment"
    // (coil 5 set) follows the reading; "Latch" keeps a flag until cleared.
    void alarms()
    {
        if (!bit(kStatus, 13))
            return;
        const bool moment = bit(kStatus, 12);
        const int v = signed_reg(10);
        const int hyst = reg(kHysteresis) & 0xFF;
        const int high = signed_reg(kHigh);
        const int low = signed_reg(kLow);
        if (v > high)
            set_bit(kStatus, 6, true);
        else if (moment && v < high - hyst)
            set_bit(kStatus, 6, false);
        if (v < low)
            set_bit(kStatus, 7, true);
        else if (moment && v > low + hyst)
            set_bit(kStatus, 7, false);
    }

    int raw_ = 0; // reading before calibration
    InputCalibration cal_;
    bool open_ = false;
    bool wired_ = false;
};

// ---------------------------------------------------------------------------
// Digital modules: inputs that toggle slowly unless something outside drives
// them, with the edges seen by the model (latches, counters).
class DigitalBase : public Module {
public:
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

    DigitalIo(const ModelInfo &m, int address, int baud, bool ascii) : DigitalBase(m, address, baud, ascii)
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

    DigitalIo8(const ModelInfo &m, int address, int baud, bool ascii) : DigitalBase(m, address, baud, ascii)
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

    Counter(const ModelInfo &m, int address, int baud, bool ascii, int offset)
        : DigitalBase(m, address, baud, ascii, offset)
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

// ---------------------------------------------------------------------------
// 551: one analog output with read-back and temperature.
class SingleOut : public Module {
public:
    static constexpr int kOutput = 9, kPowerUp = 10, kSafe = 11, kTemp = 12, kReadBack = 13, kMode = 15,
                         kStatus = 16;

    SingleOut(const ModelInfo &m, int address, int baud, bool ascii) : Module(m, address, baud, ascii)
    {
        define(kOutput, Access::Setting, 0);
        define(kPowerUp, Access::Setting, 0);
        define(kSafe, Access::Setting, 0);
        define(kTemp, Access::ReadOnly);
        define(kReadBack, Access::ReadOnly);
        define(kMode, Access::Setting, 0); // high byte slew code, low byte type (0 V, 1 mA)
        define(kStatus, Access::Status, 0, 0x0100, 0x0600);
        wdt_enable_ = {kStatus, 8};
        wdt_event_ = {kStatus, 9};
        power_up_ = {kStatus, 10};
    }

protected:
    // Coil k+1 is bit k of 40017, so coils 9-11 are the watchdog bits 8-10
    // that the read shows.
    bool coil_location(int coil_index, int *index, int *bit_no) const override
    {
        if (coil_index < 0 || coil_index > 15)
            return false;
        *index = kStatus;
        *bit_no = coil_index;
        return true;
    }
    void powered_up() override
    {
        set(kOutput, reg(kPowerUp));
        readback_ = signed_reg(kOutput);
    }
    void watchdog_expired() override { set(kOutput, reg(kSafe)); }

    void simulate(qint64 t) override
    {
        drive(kTemp, scaled(wave(31.5, 1.2, 1, t), 1));
        const double target = signed_reg(kOutput);
        const int code = reg(kMode) >> 8;
        const qint64 dt = t - last_t_;
        last_t_ = t;
        if (code == 0 || code > 12 || t == 0) {
            readback_ = target;
        } else {
            // Rate in V/s or mA/s; the registers count thousandths.
            const double unit = (reg(kMode) & 0xFF) == 1 ? 0.125 : 0.0625;
            const double step = unit * std::pow(2.0, code - 1) * static_cast<double>(dt);
            readback_ = readback_ < target ? std::min(target, readback_ + step) : std::max(target, readback_ - step);
        }
        drive(kReadBack, static_cast<uint16_t>(static_cast<int16_t>(std::lround(readback_))));
    }

private:
    double readback_ = 0.0;
    qint64 last_t_ = 0;
};

// 553, 557, 559: up to 8 analog outputs with power-up/safe values. A zero or
// span command drives the channel to the calibration point written to 40011
// just before: the module calibrates the channel at that point.
class MultiOut : public Module {
public:
    static constexpr int kStatus = 9, kCalibration = 10, kOutputs = 14, kPowerUp = 22;

    MultiOut(const ModelInfo &m, int address, int baud, bool ascii) : Module(m, address, baud, ascii)
    {
        define(kStatus, Access::Status, 0, 0x0001, 0x0006);
        define(kCalibration, Access::Setting, 0);
        define(11, Access::Setting, 0xCCCC); // slew codes of channels 0-3 (12 = immediate)
        define(12, Access::Setting, 0xCCCC); // slew codes of channels 4-7
        define(13, Access::Setting, 0);      // output types (bit set = V)
        for (int c = 0; c < 8; ++c) {
            define(kOutputs + c, Access::Setting, 0);
            define(kPowerUp + c, Access::Setting, 0);
        }
        wdt_enable_ = {kStatus, 0};
        wdt_event_ = {kStatus, 1};
        power_up_ = {kStatus, 2};
    }

protected:
    uint8_t refuse_command(uint16_t value) const override
    {
        return refuse_channel(calibration_command(value), model().channels, false);
    }
    void command(uint16_t value) override
    {
        const CalCommand cmd = calibration_command(value);
        if (cmd.kind != CalCommand::Zero && cmd.kind != CalCommand::Span)
            return;
        for (int c = 0; c < model().channels; ++c) {
            if (cmd.channel < 0 || c == cmd.channel)
                set(kOutputs + c, reg(kCalibration));
        }
        note(QStringLiteral("%1 of %2 at %3")
                 .arg(cmd.kind == CalCommand::Zero ? QStringLiteral("zero") : QStringLiteral("span"),
                      channel_text(cmd.channel))
                 .arg(signed_reg(kCalibration)));
    }
    void powered_up() override { safe_outputs(); }
    void watchdog_expired() override { safe_outputs(); }

private:
    void safe_outputs()
    {
        for (int c = 0; c < 8; ++c)
            set(kOutputs + c, reg(kPowerUp + c));
    }
};

} // namespace

std::unique_ptr<Module> Module::create(const ModelInfo &model, int address, int baud, bool ascii, int offset)
{
    std::unique_ptr<Module> m;
    switch (model.family) {
    case Family::MultiInput:
    case Family::TypedInput:
    case Family::Resistive:
    case Family::Resistive8:
        m = std::make_unique<AnalogInput>(model, address, baud, ascii);
        break;
    case Family::Universal:
        m = std::make_unique<Universal>(model, address, baud, ascii);
        break;
    case Family::DigitalIo:
        m = std::make_unique<DigitalIo>(model, address, baud, ascii);
        break;
    case Family::DigitalIo8:
        m = std::make_unique<DigitalIo8>(model, address, baud, ascii);
        break;
    case Family::Counter:
        m = std::make_unique<Counter>(model, address, baud, ascii, offset);
        break;
    case Family::SingleOut:
        m = std::make_unique<SingleOut>(model, address, baud, ascii);
        break;
    case Family::MultiOut:
        m = std::make_unique<MultiOut>(model, address, baud, ascii);
        break;
    }
    m->start();
    return m;
}

} // namespace relvo::sim
