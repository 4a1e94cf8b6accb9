// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue against the modules' register maps, copied here by hand:
// relvo-sim takes its models from the catalogue, so only an independent list
// catches a register, a bit or a block that the catalogue gets wrong.

#include "catalogue/catalogue.h"

#include <QtTest>

using namespace relvo::catalogue;

namespace {

// What each model's map says of its page's Read, its watchdog timer, its
// first coil status register and its highest baud rate.
struct ModelRow {
    // The model's name as find_model() takes it; it also names the test row.
    const char *model;
    // Compared as one string, so the order of the blocks counts and no space may follow a comma:
    // the 527's "40001x30,40031x8" means 40001 to 40030, then 40031 to 40038.
    const char *reads; // "first x count", comma separated
    int wdt;
    // Only the first status register is held here; a model with several has the others unchecked
    // by this table.
    int status;
    int top_baud;
};
// The 587 has no row; counter_block() checks its layout instead.
const ModelRow model_rows[] = {
    {"531", "40001x30", 40009, 40010, 38400},          {"533", "40001x30", 40009, 40010, 38400},
    {"537", "40001x30", 40009, 40010, 38400},          {"539", "40001x30", 40009, 40010, 38400},
    {"539p", "40001x30", 40009, 40010, 115200},        {"521", "40001x20", 40014, 40019, 38400},
    {"525", "40001x30", 40009, 40010, 115200},         {"527", "40001x30,40031x8", 40009, 40010, 115200},
    {"581", "40001x13", 40013, 40009, 115200},         {"583", "40001x13", 40013, 40009, 115200},
    {"589", "40001x13", 40013, 40009, 115200},         {"551", "40001x17", 40009, 40017, 38400},
    {"553", "40001x31", 40009, 40010, 115200},         {"557", "40001x31", 40009, 40010, 115200},
    {"559", "40001x31", 40009, 40010, 115200},
};

// Where a value sits: register, first bit, bits. A coil's field is its bit
// in the status register.
struct FieldRow {
    const char *model;
    const char *item;
    // The register's number in the 40001-based numbering, not a zero-based address.
    int reg;
    // Counted from the least significant bit, so shift 8 with width 8 is the high byte.
    int shift;
    int width;
};
// A sample, not the whole map: a run of channels is mostly pinned at its ends, which catches a
// wrong base or step. The 539's inputs run from 40015 to 40022, one register a channel. Types of
// four bits pack four channels to a register, so the 539p's ch3 sits at shift 12 of 40011 and ch4
// starts again at shift 0 of 40012.
const FieldRow field_rows[] = {
    // The common block.
    {"539", "name", 40004, 0, 16},
    {"539", "baud", 40006, 0, 3},
    {"539", "data_bits", 40006, 3, 1},
    {"539", "parity", 40006, 4, 2},
    {"539", "protocol", 40006, 6, 1},
    {"539", "address", 40007, 0, 8},
    {"539", "delay", 40008, 0, 8},
    // Multi-channel inputs.
    {"539", "wdt_timer", 40009, 0, 8},
    {"539", "ch0.open", 40010, 8, 1},
    {"539", "ch7.open", 40010, 15, 1},
    {"539", "wdt_enable", 40010, 0, 1},
    {"539", "wdt_event", 40010, 1, 1},
    {"539", "power_up_event", 40010, 2, 1},
    {"539", "type", 40011, 0, 8},
    {"539", "mask", 40012, 0, 8},
    {"539", "cjc_offset", 40013, 0, 16},
    {"539", "cjc", 40014, 0, 16},
    {"539", "ch0.input", 40015, 0, 16},
    {"539", "ch7.input", 40022, 0, 16},
    {"539", "ch0.sync", 40023, 0, 16},
    {"539", "ch7.sync", 40030, 0, 16},
    {"531", "ch3.input", 40018, 0, 16},
    {"525", "type", 40011, 0, 8},
    {"525", "mask", 40012, 0, 8},
    {"525", "ch3.sync", 40026, 0, 16},
    // Types per channel, four bits each.
    {"539p", "ch0.type", 40011, 0, 4},
    {"539p", "ch3.type", 40011, 12, 4},
    {"539p", "ch4.type", 40012, 0, 4},
    {"539p", "ch7.type", 40012, 12, 4},
    {"539p", "cjc_offset", 40013, 0, 16},
    {"527", "ch1.type", 40011, 4, 4},
    {"527", "ch0.offset", 40031, 0, 16},
    {"527", "ch7.offset", 40038, 0, 16},
    // The universal input.
    {"521", "input", 40011, 0, 16},
    {"521", "sync", 40012, 0, 16},
    {"521", "cjc", 40013, 0, 16},
    {"521", "wdt_timer", 40014, 0, 8},
    {"521", "high_threshold", 40015, 0, 16},
    {"521", "low_threshold", 40016, 0, 16},
    {"521", "cjc_offset", 40017, 0, 16},
    {"521", "type", 40018, 0, 8},
    {"521", "wdt_enable", 40019, 14, 1},
    {"521", "wdt_event", 40019, 4, 1},
    {"521", "power_up_event", 40019, 5, 1},
    {"521", "hysteresis", 40020, 0, 8},
    // Digital I/O.
    {"583", "di0", 40009, 8, 1},
    {"583", "di3", 40009, 11, 1},
    {"583", "di0.latch_l", 40009, 12, 1},
    {"583", "di0.latch_h", 40009, 0, 1},
    {"583", "di0.sync", 40009, 4, 1},
    {"583", "do0", 40010, 8, 1},
    {"583", "do7", 40010, 15, 1},
    {"583", "wdt_enable", 40011, 8, 1},
    {"583", "wdt_event", 40011, 9, 1},
    {"583", "power_up_event", 40011, 10, 1},
    {"583", "power_up", 40012, 8, 8},
    {"583", "safe", 40012, 0, 8},
    {"583", "wdt_timer", 40013, 0, 8},
    {"589", "di7", 40009, 15, 1},
    {"589", "do7", 40010, 15, 1},
    {"589", "power_up", 40012, 8, 8},
    {"589", "wdt_timer", 40013, 0, 8},
    // The single output.
    {"551", "wdt_timer", 40009, 0, 8},
    {"551", "output", 40010, 0, 16},
    {"551", "power_up", 40011, 0, 16},
    {"551", "safe", 40012, 0, 16},
    {"551", "temperature", 40013, 0, 16},
    {"551", "read_back", 40014, 0, 16},
    {"551", "slew", 40016, 8, 8},
    {"551", "type", 40016, 0, 8},
    {"551", "wdt_enable", 40017, 8, 1},
    {"551", "power_up_event", 40017, 10, 1},
    // Multi-channel outputs.
    {"557", "wdt_enable", 40010, 0, 1},
    {"557", "wdt_event", 40010, 1, 1},
    {"557", "power_up_event", 40010, 2, 1},
    {"557", "calibration_value", 40011, 0, 16},
    {"557", "ch0.slew", 40012, 0, 4},
    {"557", "ch3.slew", 40012, 12, 4},
    {"559", "ch4.slew", 40013, 0, 4},
    {"557", "ch0.type", 40014, 0, 1},
    {"557", "ch3.type", 40014, 3, 1},
    {"557", "ch0.output", 40015, 0, 16},
    {"559", "ch7.output", 40022, 0, 16},
    {"557", "ch0.power_up", 40023, 0, 16},
    {"559", "ch7.power_up", 40030, 0, 16},
};

} // namespace

// Qt Test runs each slot once for every row its "_data" partner adds, so one wrong entry fails
// under its own name and the other rows still run.
class TstCatalogueRegisters : public QObject {
    Q_OBJECT

private slots:
    void models_data()
    {
        // Only the index travels through the test data; the test looks the row up again in the
        // table.
        QTest::addColumn<int>("row");
        // The index stays an int because the value streamed into a row must have the column's
        // declared type.
        for (int k = 0; k < int(std::size(model_rows)); ++k)
            QTest::newRow(model_rows[k].model) << k;
    }
    // Inside this class the slot's name hides the catalogue's models(), so a call to that one
    // needs its namespace.
    void models()
    {
        QFETCH(int, row);
        const ModelRow &r = model_rows[row];
        const Model *m = find_model(QString::fromLatin1(r.model));
        // A failed QVERIFY returns from the slot, so an unknown model is reported before the
        // pointer is used.
        QVERIFY(m);
        // Writes the catalogue's blocks in the table's notation, so one comparison covers their
        // number, order, starts and lengths.
        QStringList reads;
        for (const ReadBlock &b : m->reads)
            reads << QStringLiteral("%1x%2").arg(b.first).arg(b.count);
        QCOMPARE(reads.join(u','), QString::fromLatin1(r.reads));
        QCOMPARE(m->wdt_register, r.wdt);
        // value(0) gives 0 for an empty list, which fails the comparison instead of reading past
        // the end.
        QCOMPARE(m->status_registers.value(0), r.status);
        // Takes the last rate as the highest, so this also relies on the list being in ascending
        // order.
        QCOMPARE(m->baud_rates.last().toInt(), r.top_baud);
    }

    void fields_data()
    {
        QTest::addColumn<int>("row");
        // The row's name joins model and item, as in "539 ch0.open", since the same item occurs
        // under several models.
        for (int k = 0; k < int(std::size(field_rows)); ++k)
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(field_rows[k].model, field_rows[k].item))) << k;
    }
    void fields()
    {
        QFETCH(int, row);
        const FieldRow &r = field_rows[row];
        const Model *m = find_model(QString::fromLatin1(r.model));
        QVERIFY(m);
        const Item *i = m->item(QString::fromLatin1(r.item));
        // Names the item in the failure message when the model has none by that name.
        QVERIFY2(i, r.item);
        // Only the first field is compared; an item made of several fields has the rest unchecked
        // here.
        const Field &f = i->fields.first();
        QCOMPARE(f.reg, r.reg);
        QCOMPARE(f.shift, r.shift);
        QCOMPARE(f.width, r.width);
    }

    // The 587's block, at offset 0.
    void counter_block()
    {
        const Model *m = find_model(QStringLiteral("587"));
        // The null test comes first, so shifted is read only from a model that was found.
        QVERIFY(m && m->shifted);
        // Counted from 40001, 14 registers end at 40014, just before the first counter.
        QCOMPARE(m->reads.first().count, 14);
        // The 22 are those 14 and the eight counters, 40015 to 40022.
        QCOMPARE(m->counter_read->count, 22);
        QCOMPARE(m->wdt_register, 40009);
        QCOMPARE(m->item(QStringLiteral("counter0"))->fields.first().reg, 40015);
        QCOMPARE(m->item(QStringLiteral("counter7"))->fields.first().reg, 40022);
    }
};

// Runs on a QCoreApplication, so the test needs no display; nothing here creates a widget.
QTEST_GUILESS_MAIN(TstCatalogueRegisters)
#include "tst_catalogue_registers.moc"
