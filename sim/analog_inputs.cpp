// SPDX-License-Identifier: GPL-3.0-or-later
// The analog input families: the 531/537 (current) and 533/539
// (thermocouple) with one input type for every channel, the 539p with a type
// per channel, the 525 and 527 (resistance), and the 521 (one universal
// input with thresholds, a digital input and two outputs).

#include "sim/families.h"
#include "sim/family_parts.h"

#include <array>
#include <cstring>
#include <span>

namespace relvo::sim {

namespace {

using namespace parts;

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

struct InputCalibration {
    static constexpr double kSpanCounts = 10000.0;
    int zero = 0;
    double gain = 1.0;

    int16_t apply(int raw) const { return clamp16((raw - zero) * gain); }
    bool can_span(int raw) const { return raw != zero; }
    void set_zero(int raw) { zero = raw; }
    void set_span(int raw) { gain = kSpanCounts / (raw - zero); }
};


// How the models of one analog input family differ.
struct InputFamily {
    std::span<const Range> ranges;
    // A 4-bit type per channel in 40011-40012 (with these defaults); else
    // one type for every channel in 40011 (default_type) and the channel
    // mask in 40012.
    bool per_channel_types;
    uint16_t types[2];
    uint16_t default_type;
    bool cjc;        // cold-junction temperature in 40014
    bool cjc_offset; // 40013 moves it (else 40013 is "K3", taken by command 39)
};

// 531, 537: 4-20 mA.
constexpr InputFamily kCurrentInputs{kMultiRanges, false, {}, 6, true, true};
// 533, 539: Tc K.
constexpr InputFamily kThermocoupleInputs{kMultiRanges, false, {}, 15, true, true};
// 539p: channels 0-3 Tc K, 4-5 20 mA, 6 50 mV, 7 disabled.
constexpr InputFamily kTypedInputs{kTypedRanges, true, {0x9999, 0x0155}, 0, true, true};
// 525: Pt100.
constexpr InputFamily kResistiveInputs{kResistiveRanges, false, {}, 23, false, false};
// 527: channels 0-3 Pt100, 4 500 Ohm, 5 2K Ohm, 6 NTC 1K, 7 NTC 10K.
constexpr InputFamily kResistiveInputs8{kResistive8Ranges, true, {0x5555, 0xEA21}, 0, true, false};

// ---------------------------------------------------------------------------
// Analog input modules with up to 8 channels: 531, 533, 537, 539, 539p, 525, 527.
class AnalogInput : public Module {
public:
    AnalogInput(const ModelInfo &m, const LineSettings &line, const InputFamily &f) : Module(m, line)
    {
        ranges_ = f.ranges;
        per_channel_types_ = f.per_channel_types;
        has_mask_ = !f.per_channel_types;
        has_cjc_ = f.cjc;
        cjc_offset_ = f.cjc_offset;
        has_k3_ = f.cjc && !f.cjc_offset;
        has_offsets_ = m.registers >= 38;

        // 40010: open inputs (bits 8-15), watchdog enable, event, power-up (bits 0-2).
        define(kStatusAnalog, Access::Status, 0, 0x0001, 0x0006);
        wdt_enable_ = {kStatusAnalog, 0};
        wdt_event_ = {kStatusAnalog, 1};
        power_up_ = {kStatusAnalog, 2};

        if (per_channel_types_) {
            define(10, Access::Setting, f.types[0]);
            define(11, Access::Setting, f.types[1]);
        } else {
            define(10, Access::Setting, f.default_type);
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

    int analog_inputs() const override { return model().channels; }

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

    Universal(const ModelInfo &m, const LineSettings &line) : Module(m, line)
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

    int digital_inputs() const override { return 1; }
    int analog_inputs() const override { return 1; }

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

} // namespace

namespace family {

std::unique_ptr<Module> current_inputs(const ModelInfo &m, const LineSettings &line)
{
    return std::make_unique<AnalogInput>(m, line, kCurrentInputs);
}

std::unique_ptr<Module> thermocouple_inputs(const ModelInfo &m, const LineSettings &line)
{
    return std::make_unique<AnalogInput>(m, line, kThermocoupleInputs);
}

std::unique_ptr<Module> typed_inputs(const ModelInfo &m, const LineSettings &line)
{
    return std::make_unique<AnalogInput>(m, line, kTypedInputs);
}

std::unique_ptr<Module> resistive_inputs(const ModelInfo &m, const LineSettings &line)
{
    return std::make_unique<AnalogInput>(m, line, kResistiveInputs);
}

std::unique_ptr<Module> resistive_inputs8(const ModelInfo &m, const LineSettings &line)
{
    return std::make_unique<AnalogInput>(m, line, kResistiveInputs8);
}

std::unique_ptr<Module> universal_input(const ModelInfo &m, const LineSettings &line)
{
    return std::make_unique<Universal>(m, line);
}

} // namespace family

} // namespace relvo::sim
