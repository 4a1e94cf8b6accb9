// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/document.h"

#include "catalogue/catalogue.h"

#include <QLocale>
#include <QTextStream>

#include <cmath>

namespace relvo::catalogue {

namespace {

const char *preamble = R"(# The module catalogue

<!-- Generated from catalogue/ by relvo-catalogue-doc; do not edit. -->
This file is generated from the catalogue (`catalogue/`, target
`relvo_catalogue`) and a test fails when it differs from what the generator
prints. Regenerate it with

    cmake --build build --target relvo-catalogue-doc && build/catalogue/relvo-catalogue-doc > docs/catalogue.md

The catalogue is the one description of every model's registers and coils
that the command-line program, the configuration and overview windows and the
traffic monitor draw on. Register numbers are those of the pages (40001 is
protocol address 0); coils are numbered from 1 (coil n is protocol address
n - 1). The 587 shifts its block by a register offset (see its section).

## Classes

| class | what it is |
|---|---|
| setting | persistent configuration that a page writes: name, address, communication word, Rx/Tx delay, watchdog timer and enable, input and output types, masks, thresholds, alarm type, slew rates, power-up and safe values and patterns, offsets, counter options. A snapshot holds every setting; a restore writes them. |
| live | what the module measures or does: readings, output values, output coils, inputs, latches, sync bits, events, counters. Shown, never restored. |
| command | the command register 40001 (Sync, Zero, Span, the 527's K3 command); a command also names a button's own request (Clear Latch, Reset). |
| calibration | a value only a calibration command uses (the 557's 40011, the 527's "K3"). Kept in a snapshot's raw registers, not restored. |
| identity | the firmware version. |
| reserved | inside the map and read, of no meaning for the model: a channel it lacks, bits written as 0. |

**Coils.** A coil whose state the module keeps as configuration is a
setting: the watchdog enable of every model, the 521's power-up and
watchdog-safe output states, its alarm type and alarm enable, the 587's
counter enables and reset-on-read options. A coil that switches an output
or shows an input, a latch, a sync bit or an event is live: switching
outputs and clearing events is operation, and a restore must not switch a
plant's outputs. The 521's free user coil is live too (a flag of the host's,
not the module's configuration).

## Names and values

Setting and live-value names are lower-case ASCII: the common settings
`name`, `baud`, `data_bits`, `parity`, `protocol`, `address`, `delay`,
`wdt_timer`, `wdt_enable`; a channel's as `ch<c>.<what>` (`ch3.type`,
`ch0.power_up`), digital inputs and outputs as `di<k>`, `do<k>`, counters as
`counter<k>`. They are the keys of a snapshot's "settings".

A value in engineering form is what the page shows: a choice by its text
(exactly the page's, `"Tc K"`, `"9600"`, `"0,0625"`); a number as the page
shows it, the unit saying what one step is (`wdt_timer` 20 is 20 × 0.5 s,
`cjc_offset` -150 is -1.50 °C); a flag as true or false; a name as four
characters; a mask or output pattern as two hexadecimal digits (`"0F"`,
bit k for channel or output k). A code that has no text reads as `"code N"`
and `"code N"` writes it back unchanged, so that a restore gives a module
the code it held. Readings are scaled by the decimals of the channel's type,
as the page scales them; output values and power-up/safe values are
thousandths of the unit of the channel's type (V or mA) in a signed 16-bit
register: the catalogue writes -32.768 to 32.767, so that what it writes
reads back the same (the pages show the register signed and write 0 to
65.535).

## Writes

Each setting is carried by one write of its page: function 6 of one
register, function 16 of the name (40004-40005, character 2 then 1 in the
first register's bytes, 4 then 3 in the second) and of the eight channel
types of the 539p and 527 (40011-40012), function 5 of a coil (FF00h on,
0000h off). Settings of one register go out in one write; what the write
carries besides the settings given (the rest of the communication word, the
other channels' types or slew rates) is taken from the module's registers
just read, as the page does; bits no setting holds are written as 0 unless
the page keeps them (marked "keeps"). The writes go out in the order the
page offers them, the coils after the registers. The address and the
communication word are written only when asked for, and last: the module
takes them at its next power-up, so the page goes on talking to it at the
old address and speed until then. RTU takes 8 data bits and parity "n"
(code 3): a write of the word in RTU sets them, as the page does.

## Snapshot file

A snapshot is a JSON object:

| key | value |
|---|---|
| "format" | "relvo-module-config" |
| "version" | 1 |
| "model" | the model's name as in this file ("539", "539p") |
| "firmware" | the version as the page shows it ("2.4H", or "1234" when it is not text) |
| "name" | the module's name when read |
| "address" | the slave address it was read from, 1 to 247 |
| "offset" | the 587's register offset R (the 587 only) |
| "read_at" | when it was read, ISO 8601 with the UTC offset: "2024-05-02T14:03:11+02:00" |
| "settings" | every setting of the model by its name, in engineering form |
| "registers" | the raw value of every register read, by its number in decimal as at offset 0 ("40006": 123) |

Reading a snapshot refuses, with a message that says which and why: text
that is not whole JSON (a file cut short), another "format", a "version"
other than 1, an unknown model, a missing or unknown key, a setting missing,
unknown or not writable (out of range, unknown text, RTU with 7 data bits),
a register missing, outside the model's read or not 0 to 65535, a time
without its UTC offset.
)";

QString field_text(const Field &f)
{
    if (f.width == 16)
        return QString::number(f.reg);
    if (f.width == 8)
        return QStringLiteral("%1 %2").arg(f.reg).arg(f.shift == 0 ? QStringLiteral("L") : QStringLiteral("H"));
    if (f.width == 1)
        return QStringLiteral("%1.%2").arg(f.reg).arg(f.shift);
    return QStringLiteral("%1.%2-%3").arg(f.reg).arg(f.shift).arg(f.shift + f.width - 1);
}

QString place_text(const Item &i)
{
    if (i.coil > 0)
        return QStringLiteral("coil %1 (%2)").arg(i.coil).arg(field_text(i.fields.first()));
    if (i.fields.size() == 2)
        return QStringLiteral("%1, %2").arg(i.fields[0].reg).arg(i.fields[1].reg);
    return field_text(i.fields.first());
}

QString number(double v)
{
    return QString::number(v, 'f', QLocale::FloatingPointShortest);
}

// "÷100 mV": how the readings under an input type are scaled.
QString scaling_text(int decimals, const QString &unit)
{
    QString text = QStringLiteral("÷%1").arg(std::pow(10.0, decimals));
    return unit.isEmpty() ? text : text + QStringLiteral(" ") + unit;
}

QString choices_text(const Enumeration &e, bool scales)
{
    QStringList out;
    for (const Choice &c : e.choices) {
        QString text;
        if (c.code < 0)
            text = QStringLiteral("\"%1\" (no code)").arg(c.text);
        else if (c.use == Choice::ReadOnly)
            text = QStringLiteral("%1 reads \"%2\"").arg(c.code).arg(c.text);
        else if (c.use == Choice::WriteOnly)
            text = QStringLiteral("\"%1\" writes %2").arg(c.text).arg(c.code);
        else
            text = QStringLiteral("\"%1\" %2").arg(c.text).arg(c.code);
        if (scales && c.code >= 0 && c.use == Choice::Both)
            text += QStringLiteral(" (%1)").arg(scaling_text(c.decimals, c.unit));
        out << text;
    }
    if (scales)
        out << QStringLiteral("a code without a text (%1)").arg(scaling_text(e.unknown_decimals, {}));
    return out.join(QStringLiteral(", "));
}

// Whether a setting's choices scale the readings of others.
bool scales_readings(const Model &m, const Item &i)
{
    for (const Item &l : m.live)
        if (l.scale_from == i.name)
            return true;
    return false;
}

QString values_text(const Model &m, const Item &i)
{
    switch (i.kind) {
    case Kind::Choice: {
        if (i.choices)
            return choices_text(*i.choices, scales_readings(m, i));
        QStringList lists;
        const Item *selector = m.setting(i.choices_from);
        for (const auto &[code, e] : i.choices_by_code) {
            QString when = QString::number(code);
            for (const Choice &c : selector->choices->choices)
                if (c.code == code) {
                    when = QStringLiteral("\"%1\"").arg(c.text);
                    break;
                }
            lists << QStringLiteral("with %1 %2: %3").arg(i.choices_from, when, choices_text(*e, false));
        }
        return lists.join(QStringLiteral("; "));
    }
    case Kind::Number: {
        QString range = QStringLiteral("%1 to %2").arg(number(i.min), number(i.max));
        if (i.decimals > 0)
            range += QStringLiteral(", step %1").arg(number(std::pow(10.0, -i.decimals)));
        return range;
    }
    case Kind::Flag:
        return QStringLiteral("true, false");
    case Kind::Text4:
        return QStringLiteral("4 characters");
    case Kind::HexByte:
        return QStringLiteral("\"00\" to \"FF\"");
    default:
        return {};
    }
}

QString unit_text(const Item &i)
{
    if (!i.scale_from.isEmpty())
        return QStringLiteral("of %1").arg(i.scale_from);
    if (!i.unit_from.isEmpty())
        return QStringLiteral("of %1").arg(i.unit_from);
    if (i.kind == Kind::Choice && !i.choices_from.isEmpty()) {
        QStringList units;
        for (const auto &list : i.choices_by_code)
            for (const Choice &c : list.second->choices)
                if (!c.unit.isEmpty() && !units.contains(c.unit))
                    units << c.unit;
        return units.join(QStringLiteral(" or "));
    }
    return i.unit;
}

QString write_text(const Model &m, const Item &i)
{
    if (i.write < 0)
        return QStringLiteral("none");
    const Write &w = m.writes[i.write];
    QString text;
    if (w.function == 5)
        text = QStringLiteral("fn 5 coil %1").arg(w.first);
    else if (w.count == 1)
        text = QStringLiteral("fn %1 %2").arg(w.function).arg(w.first);
    else
        text = QStringLiteral("fn %1 %2-%3").arg(w.function).arg(w.first).arg(w.first + w.count - 1);
    QStringList keeps;
    for (int k = 0; k < w.count; ++k)
        if (w.keep_masks.value(k))
            keeps << QStringLiteral("%1 keeps %2h")
                         .arg(w.first + k)
                         .arg(QStringLiteral("%1").arg(w.keep_masks[k], 4, 16, QChar(u'0')).toUpper());
    if (!keeps.isEmpty())
        text += QStringLiteral(" (%1)").arg(keeps.join(QStringLiteral(", ")));
    text += QStringLiteral(", `%1`").arg(w.name);
    if (w.line)
        text += QStringLiteral(", on request, last");
    return text;
}

QString request_text(const ModbusRequest &r, bool takes_value)
{
    QString text = QStringLiteral("fn %1 ").arg(r.function);
    if (r.function == 5 || r.function == 15)
        text += QStringLiteral("coil %1").arg(r.address + 1);
    else
        text += QString::number(r.address + 40001);
    if (r.count > 1)
        text += QStringLiteral(" ×%1").arg(r.count);
    if (takes_value)
        text += QStringLiteral(" = value");
    else if (r.function == 6)
        text += QStringLiteral(" = %1").arg(r.values.value(0));
    else
        text += QStringLiteral(" = 0");
    if (r.broadcast)
        text += QStringLiteral(" to 255");
    return text;
}

QString cell(QString s)
{
    return s.replace(u'|', QStringLiteral("\\|"));
}

// The model's heading, map, line and version rule.
void model_head(QTextStream &out, const Model &m)
{
    out << "\n## " << m.name << ": " << m.title << "\n\n";
    out << m.description << ". Page `" << m.page << "`, factory name \"" << m.factory_name << "\".\n\n";
    QStringList reads;
    for (const ReadBlock &b : m.reads)
        reads << QStringLiteral("%1-%2").arg(b.first).arg(b.first + b.count - 1);
    out << "- Map: " << m.register_count << " registers from 40001; the page reads "
        << reads.join(QStringLiteral(", then "));
    if (m.counter_read)
        out << QStringLiteral(" (%1-%2 with counting on)")
                   .arg(m.counter_read->first)
                   .arg(m.counter_read->first + m.counter_read->count - 1);
    out << " (function 4).\n";
    out << "- Host watchdog timer: " << m.wdt_register << " L. Coils: " << m.coil_count() << ", in ";
    QStringList status;
    for (int k = 0; k < m.status_registers.size(); ++k)
        status << QStringLiteral("%1 (coils %2-%3)").arg(m.status_registers[k]).arg(16 * k + 1).arg(16 * k + 16);
    out << status.join(QStringLiteral(", ")) << ".\n";
    out << "- Baud rates: " << m.baud_rates.join(QStringLiteral(", ")) << ". Sync: "
        << (m.sync_value < 0 ? QStringLiteral("none") : QStringLiteral("40001 = %1 to 255").arg(m.sync_value)) << ".\n";
    out << "- Firmware shown as text when its last byte is "
        << (m.version_min == m.version_max ? QString::number(m.version_min)
                                           : QStringLiteral("%1 to %2").arg(m.version_min).arg(m.version_max))
        << ", else as four decimal numbers.\n";
    if (!m.notes.isEmpty())
        out << "\n" << m.notes << "\n";
}

// The settings, with their values and writes.
void settings_table(QTextStream &out, const Model &m)
{
    out << "\n### Settings\n\n| name | caption | register | encoding | values | unit | power-up | write | note |\n"
           "|---|---|---|---|---|---|---|---|---|\n";
    const Item *shown = nullptr; // the last setting whose list was written out
    for (const Item &i : m.settings) {
        QString values = values_text(m, i);
        if (i.kind == Kind::Choice && shown && shown->choices == i.choices && shown->choices_by_code == i.choices_by_code)
            values = QStringLiteral("as `%1`").arg(shown->name);
        else if (i.kind == Kind::Choice)
            shown = &i;
        out << "| `" << i.name << "` | " << cell(i.caption) << " | " << place_text(i) << " | " << encoding_name(i) << " | "
            << cell(values) << " | " << unit_text(i) << " | " << (i.at_power_up ? "yes" : "") << " | "
            << cell(write_text(m, i)) << " | " << cell(i.note) << " |\n";
    }
}

// Live values, calibration values and the firmware.
void live_table(QTextStream &out, const Model &m)
{
    out << "\n### Live, calibration and identity\n\n| name | class | caption | register | encoding | scaling | unit |\n"
           "|---|---|---|---|---|---|---|\n";
    for (const QList<Item> *list : {&m.live, &m.other})
        for (const Item &i : *list) {
            QString scaling;
            if (!i.scale_from.isEmpty())
                scaling = QStringLiteral("÷ 10^decimals of %1").arg(i.scale_from);
            else if (i.decimals > 0)
                scaling = QStringLiteral("÷ %1").arg(std::pow(10.0, i.decimals));
            out << "| `" << i.name << "` | " << class_name(i.cls) << " | " << cell(i.caption) << " | " << place_text(i)
                << " | " << encoding_name(i) << " | " << scaling << " | " << unit_text(i) << " |\n";
        }
}

// The commands, when the model has any.
void commands_table(QTextStream &out, const Model &m)
{
    if (!m.commands.isEmpty()) {
        out << "\n### Commands\n\n| name | button | requests | note |\n|---|---|---|---|\n";
        for (const Command &c : m.commands) {
            QStringList requests;
            for (int k = 0; k < c.requests.size(); ++k)
                requests << request_text(c.requests[k], c.takes_value && k == 0);
            out << "| `" << c.name << "` | " << cell(c.caption) << " | " << requests.join(QStringLiteral(", then "))
                << (c.shifted ? " (moves with the offset)" : "") << " | " << cell(c.note) << " |\n";
        }
    }
}

// Every coil; reserved ones in a row on one line.
void coils_table(QTextStream &out, const Model &m)
{
    out << "\n### Coils\n\n| coil | register.bit | class | name | what | a click on its LED writes it |\n"
           "|---|---|---|---|---|---|\n";
    for (int coil = 1; coil <= m.coil_count();) {
        const Use u = *coil_use(m, coil);
        int last = coil;
        // Reserved coils in a row, in one line.
        while (u.cls == Class::Reserved && last < m.coil_count() && coil_use(m, last + 1)->cls == Class::Reserved)
            ++last;
        const Item *i = u.name.isEmpty() ? nullptr : m.item(u.name);
        out << "| " << (last == coil ? QString::number(coil) : QStringLiteral("%1-%2").arg(coil).arg(last)) << " | "
            << (last == coil ? field_text(u.field) : QString()) << " | " << class_name(u.cls) << " | "
            << (i ? QStringLiteral("`%1`").arg(i->name) : QString()) << " | " << cell(u.what) << " | "
            << (i && i->page_writes_coil ? "yes" : "") << " |\n";
        coil = last + 1;
    }
}

// What every register of the map holds.
void registers_table(QTextStream &out, const Model &m)
{
    out << "\n### Registers\n\n| register | bits | class | name | what |\n|---|---|---|---|---|\n";
    QList<int> regs;
    for (int r = 40001; r < 40001 + m.register_count; ++r)
        regs << r;
    for (int r : regs) {
        for (const Use &u : register_uses(m, r)) {
            const Field &f = u.field;
            const QString bits = f.width == 16 ? QStringLiteral("0-15")
                                 : f.width == 1 ? QString::number(f.shift)
                                                : QStringLiteral("%1-%2").arg(f.shift).arg(f.shift + f.width - 1);
            QString what = u.what;
            if (u.coil > 0)
                what = QStringLiteral("coil %1").arg(u.coil) + (what.isEmpty() ? QString() : QStringLiteral(": ") + what);
            out << "| " << r << " | " << bits << " | " << class_name(u.cls) << " | "
                << (u.name.isEmpty() ? QString() : QStringLiteral("`%1`").arg(u.name)) << " | " << cell(what) << " |\n";
        }
    }
}

void model_section(QTextStream &out, const Model &m)
{
    model_head(out, m);
    settings_table(out, m);
    live_table(out, m);
    commands_table(out, m);
    coils_table(out, m);
    registers_table(out, m);
}

} // namespace

QString catalogue_document()
{
    QString text;
    QTextStream out(&text);
    out << preamble;
    out << "\n## Models\n\n| model | title | factory name | page | registers | read | watchdog | coils |\n"
           "|---|---|---|---|---|---|---|---|\n";
    for (const Model &m : models()) {
        QStringList reads;
        for (const ReadBlock &b : m.reads)
            reads << QStringLiteral("%1 ×%2").arg(b.first).arg(b.count);
        out << "| " << m.name << " | " << m.title << " | " << m.factory_name << " | `" << m.page << "` | "
            << m.register_count << " | " << reads.join(QStringLiteral(", ")) << " | " << m.wdt_register << " | "
            << m.coil_count() << " |\n";
    }
    for (const Model &m : models())
        model_section(out, m);
    out.flush();
    return text;
}

} // namespace relvo::catalogue
