// SPDX-License-Identifier: GPL-3.0-or-later
// The digital I/O models: 581 and 583 (page frm_583), 587 and 589.

#include "catalogue/builder.h"
#include "catalogue/families.h"

namespace relvo::catalogue {

using namespace build;

namespace {

// Builds the models of the digital family, which consist mostly of coils carried in status
// registers, 16 to a register. A model sets its status registers, then adds rows of coils through
// coil_row() and the watchdog coils, whose captions are in this list in coil order. Two models
// share one function; the others have coil maps of their own. The output patterns are a register
// setting and not coils. Clearing latches is a single request that writes zeros over neighbouring
// coils or registers.
const QStringList digital_watchdog = {QStringLiteral("En"), QStringLiteral("wdt"), QStringLiteral("pup")};

// Live coils first .. first + count - 1 of inputs or outputs k = 0 .. count - 1.
void coil_row(Model &m, int first, int count, const QString &name, const QString &caption, bool page_writes = true)
{
    for (int k = 0; k < count; ++k) {
        // name and caption must contain %1, which becomes k: first 5 with "di%1.latch_l" gives
        // coil 5 as di0.latch_l up to coil 8 as di3.latch_l.
        Item i = coil(m, first + k, Class::Live, QString(name).arg(k), QString(caption).arg(k), page_writes);
        i.channel = k;
        m.live.append(i);
    }
}

// The power-up and watchdog-safe output patterns of 40012, written together.
void output_patterns(Model &m)
{
    // Both bytes share this write, so changing one pattern sends the other too. Power-up 0x0F with
    // safe 0x01 makes 0x0F01.
    const int w = write_register(m, 40012, QStringLiteral("patterns"));
    add(m.settings, hex_byte(QStringLiteral("power_up"), QStringLiteral("PowerUp"), {40012, 8, 8}), w).note =
        QStringLiteral("outputs at power-up, bit k = output k");
    add(m.settings, hex_byte(QStringLiteral("safe"), QStringLiteral("Safe"), {40012, 0, 8}), w).note =
        QStringLiteral("outputs on a watchdog timeout, bit k = output k");
}

Model digital_io(const QString &name, const QString &what, int outputs)
{
    Model m = model(name, QStringLiteral("ORVA %1 - %2").arg(name, what), QStringLiteral("M") + name,
                    QStringLiteral("frm_583"), what, 13, 40013, true);
    m.reads = {{40001, 13}};
    m.sync_value = 0;
    common_block(m);
    output_patterns(m);
    // Three registers carry coils 1 to 48: 1 to 16 are the inputs with their latches and sync
    // bits, 17 to 32 the outputs, and the watchdog starts the third at 33.
    m.status_registers = {40009, 40010, 40011};
    coil_row(m, 1, 4, QStringLiteral("di%1"), QStringLiteral("Input [%1]"));
    coil_row(m, 5, 4, QStringLiteral("di%1.latch_l"), QStringLiteral("Input [%1] Latch L"));
    coil_row(m, 9, 4, QStringLiteral("di%1.latch_h"), QStringLiteral("Input [%1] Latch H"));
    coil_row(m, 13, 4, QStringLiteral("di%1.sync"), QStringLiteral("Input [%1] Sync"));
    // The number of outputs is the one difference in the coil map of the two models: the 581 ends
    // at coil 20, the 583 at coil 24.
    coil_row(m, 17, outputs, QStringLiteral("do%1"), QStringLiteral("Output [%1]"));
    watchdog_coils(m, 33, digital_watchdog);
    m.commands.append(sync(0));
    // Address 4 counts from 0 and is coil 5; eight coils reach coil 12. That is both latch rows,
    // and the sync coils from 13 on stay as they are.
    m.commands.append({.name = QStringLiteral("clear_latch"), .caption = QStringLiteral("Clear Latch"),
                       .requests = {{.function = 15, .address = 4, .count = 8, .values = QList<int>(8, 0),
                                     .what = QStringLiteral("latch L and latch H of inputs 0-3")}}});
    finish(m);
    m.notes = QStringLiteral("No Read follows a write of this page.");
    if (outputs < 8)
        m.notes += QStringLiteral(" The page hides outputs 4 to 7, whose bits it still reads.");
    return m;
}

Model model_589()
{
    Model m = model(QStringLiteral("589"), QStringLiteral("ORVA 589"), QStringLiteral("M589"), QStringLiteral("frm_589"),
                    QStringLiteral("8 digital inputs, 8 digital outputs"), 13, 40013, true);
    m.reads = {{40001, 13}};
    common_block(m);
    output_patterns(m);
    m.status_registers = {40009, 40010, 40011};
    // The inputs run through coils 1 to 8, where the 581 and 583 have latches from coil 5 on, so
    // digital_io() cannot build this model.
    coil_row(m, 1, 8, QStringLiteral("di%1"), QStringLiteral("Input [%1]"));
    coil_row(m, 17, 8, QStringLiteral("do%1"), QStringLiteral("Output [%1]"));
    watchdog_coils(m, 33, digital_watchdog);
    // Coil 36 follows directly on the three watchdog coils 33 to 35.
    m.live.append(coil(m, 36, Class::Live, QStringLiteral("output_alarm"), QStringLiteral("Output Alarm")));
    finish(m);
    m.notes = QStringLiteral("No Read follows a write of this page; it has no Sync and no Clear Latch.");
    return m;
}

Model model_587()
{
    Model m = model(QStringLiteral("587"), QStringLiteral("ORVA 587 - 8/12 Digital Inputs"), QStringLiteral("M587"),
                    QStringLiteral("frm_587"), QStringLiteral("12 digital inputs with latches, 8 counters"), 22, 40009,
                    true);
    m.reads = {{40001, 14}};
    // The longer block is the normal one plus the eight counter registers 40015 to 40022.
    m.counter_read = ReadBlock{40001, 22};
    m.shifted = true;
    // At the highest offset, 65514, the last of 22 registers lies at 65514 + 21 = 65535, the end
    // of the 16-bit address range.
    m.max_offset = 65536 - 22;
    m.version_min = 65;
    m.version_max = 80;
    m.sync_value = 0;
    common_block(m);
    m.status_registers = {40010, 40011, 40012, 40013, 40014};
    watchdog_coils(m, 1, digital_watchdog);
    // Five coils, 4 to 8, fit before the enable coils start at 9, so counters 5 to 7 get no such
    // setting.
    for (int k = 0; k < 5; ++k) {
        Item &i = add(m.settings, coil(m, 4 + k, Class::Setting, QStringLiteral("counter%1.reset_on_read").arg(k),
                                       QStringLiteral("Reset on Read")));
        i.channel = k;
    }
    for (int k = 0; k < 8; ++k) {
        Item &i = add(m.settings, coil(m, 9 + k, Class::Setting, QStringLiteral("counter%1.enable").arg(k),
                                       QStringLiteral("Enable")));
        i.channel = k;
    }
    // The page shows these bits and a click on their LEDs sends nothing.
    coil_row(m, 17, 12, QStringLiteral("di%1"), QStringLiteral("Input %1"), false);
    // The rows start 16 coils apart, each at the beginning of a status register, and use 12 of its
    // bits. Coil 33 is thus the lowest coil of 40012.
    coil_row(m, 33, 12, QStringLiteral("di%1.rising"), QStringLiteral("Latch ^ %1"), false);
    coil_row(m, 49, 12, QStringLiteral("di%1.falling"), QStringLiteral("Latch v %1"), false);
    coil_row(m, 65, 12, QStringLiteral("di%1.sync"), QStringLiteral("Sync %1"), false);
    for (int k = 0; k < 8; ++k) {
        // The full unsigned range of a 16-bit register, so a count above 32767 is not shown as
        // negative.
        Item c = number(QStringLiteral("counter%1").arg(k), QStringLiteral("Value"), {40015 + k}, 0, 65535);
        c.cls = Class::Live;
        c.channel = k;
        c.note = QStringLiteral("read with counting on only");
        m.live.append(c);
    }
    m.commands.append(sync(0));
    // Registers 40012 and 40013 hold the rising and falling latches, so they are cleared as
    // registers. The request moves with the offset: with R = 100 the address 11 becomes 111.
    m.commands.append({.name = QStringLiteral("clear_latch"), .caption = QStringLiteral("Clear"),
                       .requests = {{.function = 16, .address = 40012 - 40001, .count = 2, .values = {0, 0},
                                     .what = QStringLiteral("rising and falling latches")}},
                       .shifted = true});
    // Not marked as shifted: with R = 100 this still writes addresses 14 to 21, while the counters
    // are read from 114 to 121.
    m.commands.append({.name = QStringLiteral("reset_counters"), .caption = QStringLiteral("Reset"),
                       .requests = {{.function = 16, .address = 40015 - 40001, .count = 8, .values = QList<int>(8, 0),
                                     .what = QStringLiteral("counters 0-7")}},
                       .note = QStringLiteral("40015-40022 whatever the offset")});
    finish(m);
    m.notes = QStringLiteral(
        "The block from 40002 on moves with the register offset R the page is given (0 to 65514): register "
        "40001 + n is read and written at protocol address R + n. 40001, the counter reset and the coils do "
        "not move. The page reads 14 registers, 22 with counting on (the counters). Coils 17 to 80 are the bits of "
        "40011-40014 (inputs, latches, sync bits), as the next registers of every digital module carry coils; the "
        "page writes coils 1 to 16 only. No Read follows a write.");
    return m;
}

} // namespace

QList<Model> digital_models()
{
    // The 581 and 583 differ just in name, text and number of outputs.
    return {digital_io(QStringLiteral("581"), QStringLiteral("4 Digital Inputs / 4 Relay Outputs"), 4),
            digital_io(QStringLiteral("583"), QStringLiteral("4 Digital Inputs / 8 NPN Transistor Outputs"), 8),
            model_587(), model_589()};
}

} // namespace relvo::catalogue
