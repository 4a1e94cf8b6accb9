// SPDX-License-Identifier: GPL-3.0-or-later
// The analog output families: the 551 (one output with read-back) and the
// 553/557/559 (up to 8 outputs).

#include "sim/families.h"
#include "sim/family_parts.h"

namespace relvo::sim {

namespace {

using namespace parts;

// ---------------------------------------------------------------------------
// 551: one analog output with read-back and temperature.
class SingleOut : public Module {
public:
    static constexpr int kOutput = 9, kPowerUp = 10, kSafe = 11, kTemp = 12, kReadBack = 13, kMode = 15,
                         kStatus = 16;

    SingleOut(const ModelInfo &m, const LineSettings &line) : Module(m, line)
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

    MultiOut(const ModelInfo &m, const LineSettings &line) : Module(m, line)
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

namespace family {

std::unique_ptr<Module> single_output(const ModelInfo &m, const LineSettings &line)
{
    return std::make_unique<SingleOut>(m, line);
}

std::unique_ptr<Module> multi_output(const ModelInfo &m, const LineSettings &line)
{
    return std::make_unique<MultiOut>(m, line);
}

} // namespace family

} // namespace relvo::sim
