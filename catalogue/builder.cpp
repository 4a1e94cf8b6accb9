// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/builder.h"

#include "framing/comm_word.h"

#include <algorithm>

namespace relvo::catalogue::build {

namespace {

// Fills the tables of a device model step by step. model() must come first, because common_block()
// takes the watchdog register and the size of the baud rate list from it. The item functions each
// build on item() and return a value, and add() then puts that value in a list together with the
// index of the write that carries it. Coils are placed through the model's status registers, so
// those must be set before a coil is built. finish() comes last and gives the coil settings their
// writes.
Enumeration make_baud_rates(bool eight)
{
    const QStringList rates = rate_texts(comm_baud_rates);
    Enumeration e;
    e.what = QStringLiteral("baud rates");
    for (int code = 0; code < 8; ++code) {
        if (eight || code <= 5)
            e.choices.append({code, rates[code]});
        else
            // A list of six rates shows codes 6 and 7 as its last rate.
            e.choices.append({code, rates[5], Choice::ReadOnly});
    }
    return e;
}

// A field of the communication word 40006.
Field comm_field(CommField f)
{
    // Only the place of the field within the word varies, so the four settings built from it all
    // point at the same register.
    return {40006, f.shift, f.width};
}

// Items keep a pointer to an enumeration, not a copy, so these lists live at namespace scope for
// the whole run.
const Enumeration data_bits = {QStringLiteral("numbers of data bits"),
                               {{0, QStringLiteral("7")}, {1, QStringLiteral("8")}}};

// Parity code 3 stands for "s" and for "n": the page shows "s" in ASCII and
// "n" in RTU, and writes either as 3.
Enumeration parity(bool rtu)
{
    Enumeration e;
    e.what = QStringLiteral("parities");
    for (int code = 0; code < 3; ++code)
        e.choices.append({code, parity_letter(code, rtu)});
    // Code 3 goes in twice, and just one of the two entries is Both. In the ASCII list that is
    // "s", with "n" accepted for writing only; the RTU list turns the two round. Reading code 3
    // therefore gives one letter, while either letter can be written.
    e.choices.append({3, parity_letter(3, false), rtu ? Choice::WriteOnly : Choice::Both});
    e.choices.append({3, parity_letter(3, true), rtu ? Choice::Both : Choice::WriteOnly});
    return e;
}
const Enumeration parity_ascii = parity(false);
const Enumeration parity_rtu = parity(true);

const Enumeration protocols = {QStringLiteral("protocols"), {{0, QStringLiteral("ASCII")}, {1, QStringLiteral("RTU")}}};

} // namespace

// Both lists are built on the first call and never move, so the address handed out can be stored
// in an item. Being local statics, they are also ready when another file's static initialisation
// asks for them.
const Enumeration &baud_rates(bool eight)
{
    static const Enumeration six = make_baud_rates(false);
    static const Enumeration all = make_baud_rates(true);
    return eight ? all : six;
}

Model model(const QString &name, const QString &title, const QString &factory_name, const QString &page,
            const QString &description, int register_count, int wdt_register, bool eight_baud_rates)
{
    Model m;
    m.name = name;
    m.title = title;
    m.factory_name = factory_name;
    m.page = page;
    m.description = description;
    m.register_count = register_count;
    m.wdt_register = wdt_register;
    // The read-only entries for codes 6 and 7 are left out, so the list has six or eight texts.
    // common_block() relies on that size to pick the same enumeration again.
    for (const Choice &c : baud_rates(eight_baud_rates).choices)
        if (c.use == Choice::Both)
            m.baud_rates << c.text;
    return m;
}

void common_block(Model &m)
{
    m.other.append(item(QStringLiteral("firmware"), QStringLiteral("Module ID"), Kind::Version, {{40002}, {40003}},
                        Class::Identity));
    // The name fills two registers and goes out as one function 16 write. add_write() grows
    // m.writes and not m.settings, so it can run inside the arguments of add().
    add(m.settings, item(QStringLiteral("name"), QStringLiteral("Module Name"), Kind::Text4, {{40004}, {40005}}),
        add_write(m, {.function = 16, .first = 40004, .count = 2, .name = QStringLiteral("name")}));

    // Baud rate, data bits, parity and protocol share one register, so a single write is added and
    // its index is given to all four items.
    const int word = add_write(m, {.first = 40006, .line = true, .name = QStringLiteral("communication")});
    Item baud = choice(QStringLiteral("baud"), QStringLiteral("Baud-Rate"), comm_field(comm_field::baud),
                       &baud_rates(m.baud_rates.size() == 8));
    Item bits = choice(QStringLiteral("data_bits"), QStringLiteral("Bit"), comm_field(comm_field::data_bits), &data_bits);
    Item par = choice(QStringLiteral("parity"), QStringLiteral("Par"), comm_field(comm_field::parity), nullptr);
    // There is no fixed list for parity: the code of the "protocol" setting chooses it. The keys
    // must match the protocols enumeration, so 0 picks the ASCII letters and 1 the RTU ones.
    par.choices_from = QStringLiteral("protocol");
    par.choices_by_code = {{0, &parity_ascii}, {1, &parity_rtu}};
    Item protocol = choice(QStringLiteral("protocol"), QStringLiteral("Protocol"), comm_field(comm_field::protocol), &protocols);
    for (Item *i : {&baud, &bits, &par, &protocol}) {
        i->at_power_up = true;
        add(m.settings, *i, word);
    }
    // last() is the protocol item only because the loop above adds it last; another order would
    // put the note on a different setting.
    m.settings.last().note = QStringLiteral("RTU takes 8 data bits and parity \"n\"");

    // The address sits in the low byte, and 1 to 247 is the range Modbus allows for a single
    // device.
    Item address = number(QStringLiteral("address"), QStringLiteral("Address"), {40007, 0, 8}, 1, 247);
    address.at_power_up = true;
    add(m.settings, address, add_write(m, {.first = 40007, .line = true, .name = QStringLiteral("address")}));
    add(m.settings,
        number(QStringLiteral("delay"), QStringLiteral("Delay (x1 ms)"), {40008, 0, 8}, 0, 255, QStringLiteral("ms")),
        write_register(m, 40008, QStringLiteral("delay")));
    // The register differs between models, so it comes from model(). The value counts half
    // seconds: 10 is 5 s, and 255 is 127.5 s.
    add(m.settings,
        number(QStringLiteral("wdt_timer"), QStringLiteral("WDT (x0.5s)"), {m.wdt_register, 0, 8}, 0, 255,
               QStringLiteral("x0.5 s")),
        write_register(m, m.wdt_register, QStringLiteral("wdt_timer")));
}

Item item(const QString &name, const QString &caption, Kind kind, QList<Field> fields, Class cls)
{
    Item i;
    i.name = name;
    i.caption = caption;
    i.cls = cls;
    i.kind = kind;
    i.fields = std::move(fields);
    return i;
}

Item number(const QString &name, const QString &caption, Field f, double min, double max, const QString &unit,
            int decimals)
{
    Item i = item(name, caption, Kind::Number, {f});
    i.min = min;
    i.max = max;
    i.unit = unit;
    i.decimals = decimals;
    return i;
}

Item signed_word(const QString &name, const QString &caption, int reg, const QString &unit)
{
    Item i = number(name, caption, {reg}, -32768, 32767, unit);
    i.is_signed = true;
    return i;
}

// The limits are in scaled units and not in register counts: with three decimals, -32768 in the
// register is -32.768. The fixed unit stays empty because unit_from names the setting that decides
// it.
Item thousandths(const QString &name, const QString &caption, int reg, const QString &unit_from)
{
    Item i = number(name, caption, {reg}, -32.768, 32.767, {}, 3);
    i.is_signed = true;
    i.unit_from = unit_from;
    return i;
}

// Only the pointer is stored, so the enumeration must outlive the model. It may be null when the
// list depends on another setting, as for parity in common_block().
Item choice(const QString &name, const QString &caption, Field f, const Enumeration *e)
{
    Item i = item(name, caption, Kind::Choice, {f});
    i.choices = e;
    return i;
}

Item hex_byte(const QString &name, const QString &caption, Field f)
{
    return item(name, caption, Kind::HexByte, {f});
}

// Starts as a signed word, which has the class of a setting, and is then moved to Live. The limits
// stay those of the raw register.
Item reading(const QString &name, const QString &caption, int reg, const QString &scale_from, int channel)
{
    Item i = signed_word(name, caption, reg);
    i.cls = Class::Live;
    i.scale_from = scale_from;
    i.channel = channel;
    return i;
}

// value() throws when the model's layout has no such coil, so a wrong number or a status register
// not yet set shows up while the tables are built.
Item coil(const Model &m, int coil, Class cls, const QString &name, const QString &caption, bool page_writes)
{
    Item i = item(name, caption, Kind::Flag, {m.coil_field(coil).value()}, cls);
    i.coil = coil;
    i.page_writes_coil = page_writes;
    return i;
}

// Brings keep_masks up to one entry per register, with 0 for those not given: a write of two
// registers without masks gets {0, 0}. Writes are only appended here, so an index returned earlier
// stays valid.
int add_write(Model &m, Write w)
{
    while (w.keep_masks.size() < w.count)
        w.keep_masks.append(0);
    m.writes.append(w);
    return static_cast<int>(m.writes.size()) - 1;
}

int write_register(Model &m, int reg, const QString &name, int keep_mask)
{
    return add_write(m, {.function = 6, .first = reg, .count = 1, .keep_masks = {keep_mask}, .name = name});
}

// The reference points into the list, and a later append may move the elements, so use it before
// adding another item.
Item &add(QList<Item> &list, Item item, int write)
{
    item.write = write;
    list.append(std::move(item));
    return list.last();
}

void analog_status(Model &m, int channels)
{
    // Must precede the coil() calls below, which look up their bit through this list. Channel c
    // takes coil 1 + c, so more than eight channels would run into the watchdog coils that start
    // at 9.
    m.status_registers = {40010};
    for (int c = 0; c < channels; ++c) {
        Item open = coil(m, 1 + c, Class::Live, QStringLiteral("ch%1.open").arg(c), QStringLiteral("Open"));
        open.channel = c;
        m.live.append(open);
    }
    watchdog_coils(m, 9, {QStringLiteral("WDT Enable"), QStringLiteral("WDT Event"), QStringLiteral("PowerUp Event")});
}

// Needs three captions. The enable coil is added without a write and gets one in finish(); the two
// events are live values and get none.
void watchdog_coils(Model &m, int first, const QStringList &captions)
{
    add(m.settings, coil(m, first, Class::Setting, QStringLiteral("wdt_enable"), captions[0]));
    m.live.append(coil(m, first + 1, Class::Live, QStringLiteral("wdt_event"), captions[1]));
    m.live.append(coil(m, first + 2, Class::Live, QStringLiteral("power_up_event"), captions[2]));
}

// Address 0 is register 40001, as Modbus counts addresses from zero on the wire.
ModbusRequest command_write(int value, const QString &what)
{
    return {.function = 6, .address = 0, .count = 1, .values = {value}, .what = what};
}

Command sync(int value)
{
    ModbusRequest r = command_write(value, QStringLiteral("sync"));
    r.broadcast = true;
    return {.name = QStringLiteral("sync"), .caption = QStringLiteral("Sync"), .requests = {r},
            .note = QStringLiteral("broadcast: every module takes it, none answers")};
}

// Channel 3, for example, gets 24 for zero and 34 for span. The codes stay distinct up to ten
// channels; an eleventh zero would be 31, the span of channel 0.
void zero_span(Model &m, int channels)
{
    for (int c = 0; c < channels; ++c)
        m.commands.append({.name = QStringLiteral("zero.ch%1").arg(c), .caption = QStringLiteral("Zero"),
                           .requests = {command_write(21 + c, QStringLiteral("zero.ch%1").arg(c))}});
    for (int c = 0; c < channels; ++c)
        m.commands.append({.name = QStringLiteral("span.ch%1").arg(c), .caption = QStringLiteral("Span"),
                           .requests = {command_write(31 + c, QStringLiteral("span.ch%1").arg(c))}});
}

// Call it once, after the last setting is added: a second call would append the writes again. The
// pointers into m.settings stay good through the sort and the loop because add_write() touches
// only m.writes.
void finish(Model &m)
{
    QList<Item *> coils;
    for (Item &i : m.settings)
        if (i.coil > 0)
            coils.append(&i);
    std::sort(coils.begin(), coils.end(), [](const Item *a, const Item *b) { return a->coil < b->coil; });
    for (Item *i : coils)
        i->write = add_write(m, {.function = 5, .first = i->coil, .count = 1, .name = i->name});
}

} // namespace relvo::catalogue::build
