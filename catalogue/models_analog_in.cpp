// SPDX-License-Identifier: GPL-3.0-or-later
// The analog input models: 531, 533, 537, 539 (page frm_539), 539p, 521,
// 525 and 527.

#include "catalogue/builder.h"
#include "catalogue/families.h"

#include <functional>

namespace relvo::catalogue {

using namespace build;

namespace {

// Builds the models of the analog input family as plain data. A model function starts from
// model(), sets the register blocks to read, adds settings, live items and commands, calls
// finish() and returns the Model by value. A setting is tied to the write that sends it, and an
// integer reading names the type setting whose table entry scales it. Models keep the addresses of
// the type tables, so the tables must outlive them. Globals of one source file are initialised
// from top to bottom, so the unit strings must stay above the tables that copy them.
const QString mV = QStringLiteral("mV");
const QString V = QStringLiteral("V");
const QString mA = QStringLiteral("mA");
const QString degC = QStringLiteral("°C");
const QString ohm = QStringLiteral("Ohm");

// The thermocouple types J, K, T, E, R, S, B, N with codes from first.
QList<Choice> thermocouples(int first)
{
    QList<Choice> out;
    // The parameter is the running code, so the order of the letters fixes the codes: from 14, J
    // is 14, K is 15 and N is 21; from 8, N is 15. Inserting or moving a letter would give the
    // types after it another code.
    for (const char *t : {"J", "K", "T", "E", "R", "S", "B", "N"})
        out.append({first++, QStringLiteral("Tc %1").arg(QLatin1String(t)), Choice::Both, 1, degC});
    return out;
}

// Code 5 has no entry and 20 mA is 6, while the 539p has 20 mA at 5 and its thermocouples from 8
// instead of 14. The two tables are therefore not interchangeable, though their texts look alike.
const Enumeration types_539 = {
    QStringLiteral("input types"),
    QList<Choice>{{1, QStringLiteral("50 mV"), Choice::Both, 2, mV},
                  {2, QStringLiteral("100 mV"), Choice::Both, 2, mV},
                  {3, QStringLiteral("250 mV"), Choice::Both, 2, mV},
                  {4, QStringLiteral("1000 mV"), Choice::Both, 1, mV},
                  {6, QStringLiteral("20 mA"), Choice::Both, 3, mA}}
        + thermocouples(14),
    1,
};

// A channel has four bits for its type in channel_types(), so a code must stay within 0 to 15. The
// thermocouples start at 8 and end at 15, which uses up the range: a further type would have no
// code left.
const Enumeration types_539p = {
    QStringLiteral("input types"),
    QList<Choice>{{1, QStringLiteral("50 mV"), Choice::Both, 2, mV},
                  {2, QStringLiteral("100 mV"), Choice::Both, 2, mV},
                  {3, QStringLiteral("250 mV"), Choice::Both, 2, mV},
                  {4, QStringLiteral("1000 mV"), Choice::Both, 1, mV},
                  // Written as the code of 1000 mV, which is what a Read shows.
                  {4, QStringLiteral("10 V"), Choice::WriteOnly, 0, V},
                  {5, QStringLiteral("20 mA"), Choice::Both, 3, mA}}
        + thermocouples(8) + QList<Choice>{{0, QStringLiteral("Disabled"), Choice::Both, 0, {}}},
    0,
};

const Enumeration types_521 = {
    QStringLiteral("input types"),
    QList<Choice>{{1, QStringLiteral("25 mV"), Choice::Both, 3, mV},
                  {2, QStringLiteral("100 mV"), Choice::Both, 2, mV},
                  {3, QStringLiteral("250 mV"), Choice::Both, 2, mV},
                  {4, QStringLiteral("1000 mV"), Choice::Both, 1, mV},
                  {5, QStringLiteral("10 V"), Choice::Both, 3, V},
                  {6, QStringLiteral("20 mA"), Choice::Both, 3, mA},
                  {7, QStringLiteral("Res.H"), Choice::Both, 1, ohm},
                  {8, QStringLiteral("Res.L"), Choice::Both, 1, ohm}}
        + thermocouples(14)
        + QList<Choice>{{23, QStringLiteral("Pt100"), Choice::Both, 1, degC},
                        {24, QStringLiteral("Ni100"), Choice::Both, 1, degC},
                        {25, QStringLiteral("Pt1000"), Choice::Both, 1, degC},
                        {26, QStringLiteral("Ni1000"), Choice::Both, 1, degC}},
    1,
};

// The list texts, then the texts a Read shows for the potentiometers.
const Enumeration types_525 = {
    QStringLiteral("input types"),
    {{7, QStringLiteral("0..2 KOhm"), Choice::Both, 1, ohm},
     {8, QStringLiteral("0..500 Ohm"), Choice::Both, 1, ohm},
     {23, QStringLiteral("Pt100"), Choice::Both, 1, degC},
     {24, QStringLiteral("Ni100"), Choice::Both, 1, degC},
     {25, QStringLiteral("Pt1000"), Choice::Both, 1, degC},
     {26, QStringLiteral("Ni1000"), Choice::Both, 1, degC},
     {27, QStringLiteral("500 Ohm Pot."), Choice::WriteOnly, 1, ohm},
     {28, QStringLiteral("2 KOhm Pot."), Choice::WriteOnly, 1, ohm},
     {27, QStringLiteral("0..500 Ohm Pot."), Choice::Both, 1, ohm},
     {28, QStringLiteral("0..2 KOhm Pot."), Choice::Both, 1, ohm}},
    1,
};

// The entries do not follow their codes (NTC 10K is 14 and stands before NTC 3988, 13), so a type
// must be looked up by code and never by its place in the list. The -1 entries have no code that a
// four-bit field could hold.
const Enumeration types_527 = {
    QStringLiteral("input types"),
    {{1, QStringLiteral("500 Ohm"), Choice::Both, 1, ohm},
     {2, QStringLiteral("2K Ohm"), Choice::Both, 1, ohm},
     {-1, QStringLiteral("Pot 500"), Choice::Both, 0, {}},
     {-1, QStringLiteral("Pot 2K"), Choice::Both, 0, {}},
     {5, QStringLiteral("Pt100"), Choice::Both, 1, degC},
     {6, QStringLiteral("Ni100"), Choice::Both, 1, degC},
     {7, QStringLiteral("Pt1000"), Choice::Both, 1, degC},
     {8, QStringLiteral("Ni1000"), Choice::Both, 1, degC},
     {10, QStringLiteral("NTC 1K"), Choice::Both, 2, degC},
     {14, QStringLiteral("NTC 10K"), Choice::Both, 2, degC},
     {13, QStringLiteral("NTC 3988"), Choice::Both, 2, degC},
     {0, QStringLiteral("Disabled"), Choice::Both, 0, {}}},
    1,
};

// The codes are the two states of coil 5 of the 521, which is shown as a list: 1 is Moment, 0 is
// Latch.
const Enumeration alarm_types = {QStringLiteral("threshold alarm types"),
                                 {{1, QStringLiteral("Moment")}, {0, QStringLiteral("Latch")}}};

Item cold_junction(int reg, const QString &caption)
{
    // signed_word() also makes settings, such as the offset of the cold junction, so the class is
    // set to Live here. With one decimal a raw 253 is 25.3 °C and a raw -15 is -1.5 °C.
    Item t = signed_word(QStringLiteral("cjc"), caption, reg, degC);
    t.cls = Class::Live;
    t.decimals = 1;
    return t;
}

// The readings and synchronised readings of channels 0 to channels - 1,
// scaled by the type setting of each (type_of(c)).
void readings(Model &m, int channels, const QString &input_caption, const std::function<QString(int)> &type_of)
{
    // Two loops rather than one, so that the inputs of all channels stand in m.live before the
    // first synchronised reading.
    for (int c = 0; c < channels; ++c)
        m.live.append(reading(QStringLiteral("ch%1.input").arg(c), input_caption, 40015 + c, type_of(c), c));
    // The synchronised readings start at 40023 whatever the number of channels. Eight channels
    // fill 40015-40022 and 40023-40030, which ends on the last register of a 30-register read from
    // 40001; four channels leave 40019-40022 and 40027-40030 without an item.
    for (int c = 0; c < channels; ++c)
        m.live.append(reading(QStringLiteral("ch%1.sync").arg(c), QStringLiteral("Sync"), 40023 + c, type_of(c), c));
}

Model multi_input(const QString &name, const QString &what, int channels, bool cold_junction_group)
{
    // The name is used for both title and identifier: "533" gives "ORVA 533 - 4 Tc/mV Inputs" and
    // "M533". The two-argument arg() replaces both marks in one pass, so a percent mark inside the
    // first text is not taken for a place to fill.
    Model m = model(name, QStringLiteral("ORVA %1 - %2").arg(name, what), QStringLiteral("M") + name,
                    QStringLiteral("frm_539"), what, 30, 40009, false);
    m.reads = {{40001, 30}};
    m.version_min = 65;
    m.version_max = 255;
    // The same 10 is passed to sync() further down; change the two together.
    m.sync_value = 10;
    common_block(m);
    // The setting is the low byte of 40011: first bit 0, eight bits. add() returns a reference to
    // the stored item, through which the note is set at once. Do not keep such a reference across
    // another add(), as a growing list may move its items.
    add(m.settings, choice(QStringLiteral("type"), QStringLiteral("Input Type"), {40011, 0, 8}, &types_539),
        write_register(m, 40011, QStringLiteral("type")))
        .note = QStringLiteral("one type for every channel; the page writes the whole register");
    // A mask of 0x0F enables channels 0 to 3. The field has eight bits on the four-channel models
    // too.
    add(m.settings, hex_byte(QStringLiteral("mask"), QStringLiteral("En.Ch"), {40012, 0, 8}),
        write_register(m, 40012, QStringLiteral("mask")))
        .note = QStringLiteral("bit c set: channel c enabled");
    // Without the group neither 40013 nor 40014 gets an item, although both lie inside the block
    // that is read.
    if (cold_junction_group) {
        add(m.settings, signed_word(QStringLiteral("cjc_offset"), QStringLiteral("Offset CJC (x0.01°C)"), 40013,
                                    QStringLiteral("x0.01 °C")),
            write_register(m, 40013, QStringLiteral("cjc_offset")));
        m.live.append(cold_junction(40014, QStringLiteral("CJC (°C)")));
    }
    analog_status(m, channels);
    // The channel number is ignored because one type setting scales all channels; compare the
    // 539p, where each channel names its own.
    readings(m, channels, QStringLiteral("Int"), [](int) { return QStringLiteral("type"); });
    m.commands.append(sync(10));
    finish(m);
    // This assignment replaces the notes, so it must come before the text that is appended for
    // four-channel models.
    if (!cold_junction_group)
        m.notes = QStringLiteral("The page hides the cold-junction group for this model: 40013 and 40014 are "
                                 "read and are not the model's.");
    // The joining space is added only when a note is already there: the 531 gets both sentences,
    // the 533 just this one, with "channels 4 to 7".
    if (channels < 8)
        m.notes += (m.notes.isEmpty() ? QString() : QStringLiteral(" "))
                   + QStringLiteral("The page hides channels %1 to 7, whose registers and open-input bits it still "
                                    "reads.")
                         .arg(channels);
    return m;
}

// 539p and 527: eight channels with a type each, packed four bits a channel
// into 40011 (channels 0-3) and 40012 (4-7) and written together.
void channel_types(Model &m, const Enumeration *types)
{
    // One write of function 16 covers both registers, and its index is shared by the eight
    // settings below. Changing one channel therefore sends the types of all eight, and each of
    // them needs a valid code.
    const int w = add_write(m, {.function = 16, .first = 40011, .count = 2, .name = QStringLiteral("types")});
    for (int c = 0; c < 8; ++c) {
        // Channel 6, for example, lands in 40011 + 6 / 4 = 40012 at bit 4 * (6 % 4) = 8, four bits
        // wide. The name "ch6.type" is what the reading of that channel refers to, so the pattern
        // must match the one given to readings().
        Item &t = add(m.settings, choice(QStringLiteral("ch%1.type").arg(c), QStringLiteral("Input Type"),
                                         {40011 + c / 4, 4 * (c % 4), 4}, types),
                      w);
        t.channel = c;
    }
}

Model model_539p()
{
    Model m = model(QStringLiteral("539p"), QStringLiteral("ORVA 539p"), QStringLiteral("539P"), QStringLiteral("frm_539p"),
                    QStringLiteral("8 Tc/mV inputs, one input type per channel, calibration"), 38, 40009, true);
    // The block ends at 40030, just before the channel offsets, which are declared as unread
    // below.
    m.reads = {{40001, 30}};
    m.version_min = 65;
    m.version_max = 255;
    m.sync_value = 10;
    common_block(m);
    channel_types(m, &types_539p);
    add(m.settings, signed_word(QStringLiteral("cjc_offset"), QStringLiteral("Offset CJC (x0.01°C)"), 40013,
                                QStringLiteral("x0.01 °C")),
        write_register(m, 40013, QStringLiteral("cjc_offset")));
    analog_status(m, 8);
    m.live.append(cold_junction(40014, QStringLiteral("CJC (°C)")));
    // Each reading is scaled by the type of its own channel, under the name that channel_types()
    // gave it.
    readings(m, 8, QStringLiteral("Input"), [](int c) { return QStringLiteral("ch%1.type").arg(c); });
    m.commands.append(sync(10));
    zero_span(m, 8);
    // 40031 to 40038, one register a channel. With the 30 registers of the read they make up the
    // 38 passed to model().
    m.unread.append({40031, 8, Class::Setting,
                     QStringLiteral("channel offsets, signed: the page's offset column is inert, so they are "
                                    "neither read nor written and stay out of snapshots")});
    finish(m);
    m.notes = QStringLiteral("Zero and Span answer only while \"Enable Cal.\" is ticked.");
    return m;
}

Model model_521()
{
    Model m = model(QStringLiteral("521"), QStringLiteral("ORVA 521"), QStringLiteral("M521"), QStringLiteral("frm_521"),
                    QStringLiteral("1 universal input, threshold alarm, 1 digital input, 2 digital outputs"), 20,
                    40014, false);
    m.reads = {{40001, 20}};
    m.sync_value = 10;
    common_block(m);
    add(m.settings, choice(QStringLiteral("type"), QStringLiteral("Input Type"), {40018, 0, 8}, &types_521),
        write_register(m, 40018, QStringLiteral("type")));
    // With the 20 mA type, which has three decimals, a threshold of 12.5 mA is the raw value
    // 12500. Changing the type leaves the raw number as it is, so the same threshold then means
    // another quantity.
    const QString raw = QStringLiteral("raw counts of the integer reading, not scaled by the type");
    add(m.settings, signed_word(QStringLiteral("high_threshold"), QStringLiteral("HI Threshold"), 40015),
        write_register(m, 40015, QStringLiteral("high_threshold")))
        .note = raw;
    add(m.settings, signed_word(QStringLiteral("low_threshold"), QStringLiteral("LO Threshold"), 40016),
        write_register(m, 40016, QStringLiteral("low_threshold")))
        .note = raw;
    add(m.settings, signed_word(QStringLiteral("cjc_offset"), QStringLiteral("Offset CJC"), 40017),
        write_register(m, 40017, QStringLiteral("cjc_offset")));
    // add() gets no write here, unlike for the settings above, so the item can be read but has no
    // request that sends it. It is the low byte of 40020, hence the range 0 to 255.
    add(m.settings, number(QStringLiteral("hysteresis"), QStringLiteral("Hysteresis"), {40020, 0, 8}, 0, 255))
        .note = QStringLiteral("shown by the page, written by none: a write plan leaves it out");

    // One register has 16 bits, which is as many as the coils in the table below. It is set before
    // coil() is handed the model; keep that order.
    m.status_registers = {40019};
    // Coils are numbered from 1. The class decides the list an item goes to: 1 to 7 are settings,
    // 8 to 16 are live.
    const struct {
        int coil;
        Class cls;
        const char *name;
        const char *caption;
    } coils[] = {
        {1, Class::Setting, "do0.safe", "DO[0] Safe"},
        {2, Class::Setting, "do1.safe", "DO[1] Safe"},
        {3, Class::Setting, "do0.power_up", "DO[0] PowerUp"},
        {4, Class::Setting, "do1.power_up", "DO[1] PowerUp"},
        {5, Class::Setting, "alarm_type", "Threshold Alarm Type"},
        {6, Class::Setting, "alarm_enable", "Threshold Alarm Enable"},
        {7, Class::Setting, "wdt_enable", "WDT Enable"},
        {8, Class::Live, "free", "Free User Coil"},
        {9, Class::Live, "do0", "Digital Output[0]"},
        {10, Class::Live, "do1", "Digital Output[1]"},
        {11, Class::Live, "di", "Digital Input"},
        {12, Class::Live, "open", "Open"},
        {13, Class::Live, "wdt_event", "WDT Event"},
        {14, Class::Live, "power_up_event", "PowerUp Event"},
        {15, Class::Live, "alarm_high", "H"},
        {16, Class::Live, "alarm_low", "L"},
    };
    for (const auto &c : coils) {
        // The last argument is false just for coil 5, which is turned into a choice below instead
        // of staying a plain coil.
        Item i = coil(m, c.coil, c.cls, QLatin1String(c.name), QString::fromUtf8(c.caption), c.coil != 5);
        if (c.coil == 5) {
            // Written from a list, not from an LED.
            i.kind = Kind::Choice;
            i.choices = &alarm_types;
        }
        (c.cls == Class::Setting ? m.settings : m.live).append(i);
    }
    // The float spans two registers, given as 40010 and then 40009. The order is not ascending and
    // decides how the two halves are joined, so it must not be sorted.
    Item value =
        item(QStringLiteral("input_float"), QStringLiteral("Float"), Kind::Float32, {{40010}, {40009}}, Class::Live);
    // The float takes just its unit from the type, while the two integer readings below are scaled
    // by it as well.
    value.unit_from = QStringLiteral("type");
    m.live.append(value);
    // The single input belongs to no numbered channel, hence -1.
    m.live.append(reading(QStringLiteral("input"), QStringLiteral("Int"), 40011, QStringLiteral("type"), -1));
    m.live.append(reading(QStringLiteral("sync"), QStringLiteral("Sync"), 40012, QStringLiteral("type"), -1));
    m.live.append(cold_junction(40013, QStringLiteral("CJC")));

    m.commands.append(sync(10));
    // Coil addresses in a request count from 0, so address 14 with count 2 is coils 15 and 16, the
    // high and low alarm. Both are written as 0 in one request.
    m.commands.append({.name = QStringLiteral("clear_latch"), .caption = QStringLiteral("Clear Latch"),
                       .requests = {{.function = 15, .address = 14, .count = 2, .values = {0, 0},
                                     .what = QStringLiteral("alarm_high, alarm_low")}}});
    finish(m);
    m.notes = QStringLiteral("The page writes the address with no range test; the catalogue keeps to 1-247.");
    return m;
}

Model model_525()
{
    Model m = model(QStringLiteral("525"), QStringLiteral("ORVA525"), QStringLiteral("M525"), QStringLiteral("frm_525"),
                    QStringLiteral("4 resistive and resistance-thermometer inputs"), 30, 40009, true);
    m.reads = {{40001, 30}};
    m.sync_value = 10;
    common_block(m);
    // One decimal holds for any choice because each entry of types_525 has 1 there; an entry with
    // another count would make the note untrue.
    add(m.settings, choice(QStringLiteral("type"), QStringLiteral("Input Type"), {40011, 0, 8}, &types_525),
        write_register(m, 40011, QStringLiteral("type")))
        .note = QStringLiteral("one type for every channel; readings always with 1 decimal");
    add(m.settings, hex_byte(QStringLiteral("mask"), QStringLiteral("Ab.Ch"), {40012, 0, 8}),
        write_register(m, 40012, QStringLiteral("mask")))
        .note = QStringLiteral("bit c set: channel c enabled");
    analog_status(m, 4);
    // Four channels use 40015-40018 and 40023-40026 of the 30 registers read.
    readings(m, 4, QStringLiteral("Int"), [](int) { return QStringLiteral("type"); });
    m.commands.append(sync(10));
    finish(m);
    m.notes = QStringLiteral("No cold junction: 40013 and 40014 are read and hold nothing. The page shows the "
                             "open-input bits of channels 4 to 7 too.");
    return m;
}

Model model_527()
{
    Model m = model(QStringLiteral("527"), QStringLiteral("ORVA 527"), QStringLiteral("M527"), QStringLiteral("frm_527"),
                    QStringLiteral("8 resistive, resistance-thermometer and NTC inputs, one type per channel"), 38,
                    40009, true);
    // Two adjoining blocks, 40001-40030 and 40031-40038: the offsets are read in a request of
    // their own.
    m.reads = {{40001, 30}, {40031, 8}};
    m.sync_value = 10;
    common_block(m);
    channel_types(m, &types_527);
    for (int c = 0; c < 8; ++c) {
        // Each offset has its own single-register write, so one channel can be changed without
        // sending the others, which the packed types do not allow.
        Item &o = add(m.settings, signed_word(QStringLiteral("ch%1.offset").arg(c), QStringLiteral("Offset"), 40031 + c),
                      write_register(m, 40031 + c, QStringLiteral("ch%1.offset").arg(c)));
        o.channel = c;
    }
    // 40013 is K3 on this model, where the 533, 539 and 539p have the offset of the cold junction.
    // It goes to m.other as a calibration item, so it is not among the settings.
    Item k3 = signed_word(QStringLiteral("k3"), QStringLiteral("K3"), 40013);
    k3.cls = Class::Calibration;
    k3.note = QStringLiteral("hidden on the page; taken by the module on command 39");
    m.other.append(k3);
    analog_status(m, 8);
    m.live.append(cold_junction(40014, QStringLiteral("CJC (°C)")));
    readings(m, 8, QStringLiteral("Input"), [](int c) { return QStringLiteral("ch%1.type").arg(c); });
    m.commands.append(sync(10));
    zero_span(m, 8);
    // Requests carry addresses counted from 0, so register 40013 is address 12.
    ModbusRequest value = {.function = 6, .address = 40013 - 40001, .count = 1, .values = {0}, .what = QStringLiteral("k3")};
    // The order of the two requests matters: command 39 takes what 40013 holds, so the value has
    // to be there first.
    m.commands.append({.name = QStringLiteral("k3"), .caption = QStringLiteral("K3"),
                       .requests = {value, command_write(39, QStringLiteral("k3"))}, .takes_value = true,
                       .note = QStringLiteral("40013 = the value, then command 39 takes it")});
    finish(m);
    m.notes = QStringLiteral("Zero, Span and K3 answer only while \"Enable Cal.\" is ticked. \"Pot 500\" and "
                             "\"Pot 2K\" have no type code: a set of types holding one is not written.");
    return m;
}

} // namespace

QList<Model> analog_input_models()
{
    // The last argument tells whether the cold-junction group is shown: the 531 and 537 go without
    // it. Each call builds the models anew.
    return {multi_input(QStringLiteral("531"), QStringLiteral("4 Analog Inputs"), 4, false),
            multi_input(QStringLiteral("533"), QStringLiteral("4 Tc/mV Inputs"), 4, true),
            multi_input(QStringLiteral("537"), QStringLiteral("8 Analog Inputs"), 8, false),
            multi_input(QStringLiteral("539"), QStringLiteral("8 Tc/mV Inputs"), 8, true),
            model_539p(),
            model_521(),
            model_525(),
            model_527()};
}

} // namespace relvo::catalogue
