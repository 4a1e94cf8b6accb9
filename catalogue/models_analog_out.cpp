// SPDX-License-Identifier: GPL-3.0-or-later
// The analog output models: 551, and 553, 557, 559 (page frm_557).

#include "catalogue/builder.h"
#include "catalogue/families.h"

#include <cmath>

namespace relvo::catalogue {

using namespace build;

namespace {

// Builds the models of the analog output family. The 551 has one output whose type and slew rate
// share a register; the others come from one function that repeats each item for its channels.
// Output values are held in thousandths and take their unit from a type setting, which they refer
// to by name. The slew-rate tables are filled by small functions while the program starts, and the
// models keep pointers to them. Several settings may share one write, so changing one sends the
// register that holds the others too.
const Enumeration types_551 = {QStringLiteral("output types"),
                               {{0, QStringLiteral("0..10 V"), Choice::Both, 3, QStringLiteral("V")},
                                {1, QStringLiteral("0..20 mA"), Choice::Both, 3, QStringLiteral("mA")}}};

// The slew rates of the 551's list for an output type: the code is the item.
Enumeration slew_list(const QStringList &texts, const QString &unit)
{
    Enumeration e;
    e.what = QStringLiteral("slew rates");
    // The code is the index in texts, so the order of the texts is the coding. The texts are
    // stored as given, decimal comma included, and are not parsed here.
    for (int code = 0; code < texts.size(); ++code)
        e.choices.append({code, texts[code], Choice::Both, 0, unit});
    e.quantities = true;
    return e;
}
const Enumeration slew_volts = slew_list({"Immed.", "0,0625", "0,125", "0,250", "0,500", "1,000", "2,000", "4,000",
                                          "8,000", "16,00", "32,00", "64,00", "128,0"},
                                         QStringLiteral("V/s"));
// The same code is twice the figure of the volt list: code 4 is 0,500 V/s there and 1,000 mA/s
// here. A slew code kept while the output type changes therefore means another rate.
const Enumeration slew_milliamperes = slew_list({"Immed.", "0,125", "0,250", "0,500", "1,000", "2,000", "4,000",
                                                 "8,000", "16,00", "32,00", "64,00", "128,0", "256,0"},
                                                QStringLiteral("mA/s"));

// The coding is the reverse of types_551: 0 is mA and 1 is V here, so the two tables must not be
// swapped.
const Enumeration types_557 = {QStringLiteral("output types"),
                               {{0, QStringLiteral("mA"), Choice::Both, 3, QStringLiteral("mA")},
                                {1, QStringLiteral("V"), Choice::Both, 3, QStringLiteral("V")}}};

// Item k of the list is code 12 - k: code c (0 to 11) is the rate 0.069 × 2^c,
// 12 an immediate step; 13 to 15 read as an immediate step too.
Enumeration slew_557()
{
    Enumeration e;
    e.what = QStringLiteral("slew rates");
    e.choices.append({12, QStringLiteral("immed.")});
    // Counting down puts the fastest rate right after the immediate step: code 11 gives 0.069 ×
    // 2048 = 141.312, code 3 gives 0.552 and code 0 gives 0.069.
    for (int code = 11; code >= 0; --code)
        e.choices.append({code, QString::number(0.069 * std::pow(2.0, code), 'f', 3)});
    // ReadOnly keeps these three out of what can be chosen, yet any value of the four-bit field
    // still finds a text when read.
    for (int code = 13; code <= 15; ++code)
        e.choices.append({code, QStringLiteral("immed."), Choice::ReadOnly});
    return e;
}
const Enumeration slew_rates_557 = slew_557();

Model model_551()
{
    Model m = model(QStringLiteral("551"), QStringLiteral("ORVA 551"), QStringLiteral("M551"), QStringLiteral("frm_551"),
                    QStringLiteral("1 analog output, 0..10 V or 0..20 mA"), 17, 40009, false);
    m.reads = {{40001, 17}};
    m.status_registers = {40017};
    // The flag and the status register are set before watchdog_coils() is handed the model; keep
    // them ahead of it.
    m.coils_in_bit_order = true;
    common_block(m);
    // The type is the low byte and the slew rate the high byte of 40016, so both settings share
    // this write. Type 1 (mA) with slew code 4 makes 4 * 256 + 1 = 1025.
    const int mode = write_register(m, 40016, QStringLiteral("type_and_slew"));
    add(m.settings, choice(QStringLiteral("type"), QStringLiteral("Output Type"), {40016, 0, 8}, &types_551), mode);
    // There is no fixed list, hence the null pointer: the value of "type" picks one of two tables
    // through choices_by_code. A new output type needs an entry there as well.
    Item slew = choice(QStringLiteral("slew"), QStringLiteral("Slew-Rate"), {40016, 8, 8}, nullptr);
    slew.choices_from = QStringLiteral("type");
    slew.choices_by_code = {{0, &slew_volts}, {1, &slew_milliamperes}};
    slew.note = QStringLiteral("the list and its unit follow the output type; the code is the item");
    add(m.settings, slew, mode);
    const QString type = QStringLiteral("type");
    // Held in thousandths: 7.5 V is the raw 7500, and the unit is the one of the chosen type.
    add(m.settings, thousandths(QStringLiteral("power_up"), QStringLiteral("PowerUp Value"), 40011, type),
        write_register(m, 40011, QStringLiteral("power_up")));
    add(m.settings, thousandths(QStringLiteral("safe"), QStringLiteral("WDT Safe Value"), 40012, type),
        write_register(m, 40012, QStringLiteral("safe")));

    Item output = thousandths(QStringLiteral("output"), QStringLiteral("OUT"), 40010, type);
    output.cls = Class::Live;
    output.note = QStringLiteral("written from its box and by the slider");
    m.live.append(output);
    Item temperature = signed_word(QStringLiteral("temperature"), QStringLiteral("Temp"), 40013, QStringLiteral("°C"));
    temperature.cls = Class::Live;
    // One decimal: a raw 412 is 41.2 °C.
    temperature.decimals = 1;
    m.live.append(temperature);
    Item read_back = thousandths(QStringLiteral("read_back"), QStringLiteral("ReadBack"), 40014, type);
    read_back.cls = Class::Live;
    m.live.append(read_back);
    watchdog_coils(m, 9, {QStringLiteral("WDT Enable"), QStringLiteral("WDT Event"), QStringLiteral("PowerUp Event")});
    finish(m);
    m.notes = QStringLiteral(
        "Coil n is bit n - 1 of 40017: the watchdog coils 9 to 11 are bits 0 to 2 of its high byte. 40015 is read "
        "and not used. The page writes the address with no range test; the catalogue keeps to 1-247. It has no "
        "Sync.");
    return m;
}

Model multi_output(const QString &name, int channels)
{
    const QString what = QStringLiteral("%1 Analog Outputs").arg(channels);
    Model m = model(name, QStringLiteral("ORVA %1 - %2").arg(name, what), QStringLiteral("M") + name,
                    QStringLiteral("frm_557"), what, 31, 40009, true);
    m.reads = {{40001, 31}};
    common_block(m);
    // Output types: the page reads 40014 and changes the channel's bit only.
    const int types = write_register(m, 40014, QStringLiteral("types"), 0x00FF);
    for (int c = 0; c < channels; ++c) {
        // Channel c has bit c of 40014, so the eight possible channels fill the low byte, which is
        // the 0x00FF given to the write.
        Item &t = add(m.settings, choice(QStringLiteral("ch%1.type").arg(c), QStringLiteral("Type"), {40014, c, 1},
                                         &types_557),
                      types);
        t.channel = c;
    }
    for (int c = 0; c < channels; ++c) {
        // One register a channel from 40023 on, each with its own write, so a single channel can
        // be sent alone.
        Item &p = add(m.settings,
                      thousandths(QStringLiteral("ch%1.power_up").arg(c), QStringLiteral("PowerUp / Safe"), 40023 + c,
                                  QStringLiteral("ch%1.type").arg(c)),
                      write_register(m, 40023 + c, QStringLiteral("ch%1.power_up").arg(c)));
        p.channel = c;
    }
    // Slew rates: the page reads 40012-40013 and changes the channel's four bits only.
    for (int reg = 40012; reg < 40012 + (channels + 3) / 4; ++reg) {
        // The name counts four channels a register, "slews.ch0-3" and "slews.ch4-7", even on the
        // two-channel 553.
        const int w = write_register(m, reg, QStringLiteral("slews.ch%1-%2").arg(4 * (reg - 40012)).arg(4 * (reg - 40012) + 3),
                                   0xFFFF);
        // Two and four channels need 40012 alone; eight need 40013 too, where c runs from 4 to 7.
        // Channel 5 is in 40013 at bit 4 * (5 % 4) = 4. The min() stops at the last channel of a
        // model with fewer than four.
        for (int c = 4 * (reg - 40012); c < std::min(channels, 4 * (reg - 40011)); ++c) {
            Item &s = add(m.settings,
                          choice(QStringLiteral("ch%1.slew").arg(c), QStringLiteral("SlewRate"), {reg, 4 * (c % 4), 4},
                                 &slew_rates_557),
                          w);
            s.channel = c;
        }
    }
    for (int c = 0; c < channels; ++c) {
        // The eight possible outputs take 40015 to 40022, directly below the power-up values.
        Item o = thousandths(QStringLiteral("ch%1.output").arg(c), QStringLiteral("Output"), 40015 + c,
                             QStringLiteral("ch%1.type").arg(c));
        o.cls = Class::Live;
        o.channel = c;
        m.live.append(o);
    }
    // One register serves the calibration of all channels, so it has no channel and no type to
    // take a unit from.
    Item calibration = thousandths(QStringLiteral("calibration_value"), QStringLiteral("Zero / Span"), 40011, {});
    calibration.cls = Class::Calibration;
    calibration.note = QStringLiteral("the value the next zero or span command calibrates at");
    m.other.append(calibration);

    m.status_registers = {40010};
    watchdog_coils(m, 9, {QStringLiteral("WDT Enable"), QStringLiteral("WDT Event"), QStringLiteral("PowerUp Event")});
    // The number is that of channel 0 and the channel is added: zero uses 21 to 28 and span 31 to
    // 38 with eight channels, so the two ranges do not meet.
    for (const auto &[kind, command, caption] : {std::tuple{"zero", 21, "Zero"}, std::tuple{"span", 31, "Span"}}) {
        for (int c = 0; c < channels; ++c) {
            const QString n = QStringLiteral("%1.ch%2").arg(QLatin1String(kind)).arg(c);
            // The value goes to 40011 before the command that calibrates at it. Span of channel 2
            // thus writes 40011 and then sends command 31 + 2 = 33.
            m.commands.append({.name = n, .caption = QLatin1String(caption),
                               .requests = {{.function = 6, .address = 40011 - 40001, .count = 1, .values = {0},
                                             .what = QStringLiteral("calibration_value")},
                                            command_write(command + c, n)},
                               .takes_value = true, .decimals = 3,
                               .note = QStringLiteral("40011 = the value × 1000, then the command")});
        }
    }
    finish(m);
    m.notes = QStringLiteral("No Read follows a write of a channel row. The page has no Sync.");
    // For the 553 the text reads "channels 2 to 7". It is appended, so the assignment above has to
    // come first.
    if (channels < 8)
        m.notes += QStringLiteral(" The page hides channels %1 to 7, whose registers it still reads; a write of "
                                  "a type or slew-rate register keeps their bits as the module holds them.")
                       .arg(channels);
    return m;
}

} // namespace

QList<Model> analog_output_models()
{
    return {model_551(), multi_output(QStringLiteral("553"), 2), multi_output(QStringLiteral("557"), 4),
            multi_output(QStringLiteral("559"), 8)};
}

} // namespace relvo::catalogue
