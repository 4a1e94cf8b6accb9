// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Building blocks of the model tables (models_*.cpp): the common block every
// model has, items of each kind, coils placed by the model's coil layout,
// and the writes that carry them.

#include "catalogue/catalogue.h"

namespace relvo::catalogue::build {

// A model with its identity and layout; the common block follows with common_block().
Model model(const QString &name, const QString &title, const QString &factory_name, const QString &page,
            const QString &description, int register_count, int wdt_register, bool eight_baud_rates);

// Name, firmware version, communication word, address, delay and host
// watchdog timer, with the writes "name", "communication", "address",
// "delay" and "wdt_timer".
void common_block(Model &m);

Item item(const QString &name, const QString &caption, Kind kind, QList<Field> fields, Class cls = Class::Setting);
Item number(const QString &name, const QString &caption, Field f, double min, double max, const QString &unit = {},
            int decimals = 0);
// A signed 16-bit register, -32768 to 32767.
Item signed_word(const QString &name, const QString &caption, int reg, const QString &unit = {});
// Thousandths of a volt or milliampere in a signed 16-bit register, -32.768
// to 32.767: what is written reads back the same (the pages show the
// register signed and write 0 to 65.535). The unit follows the type setting
// unit_from.
Item thousandths(const QString &name, const QString &caption, int reg, const QString &unit_from);
Item choice(const QString &name, const QString &caption, Field f, const Enumeration *e);
Item hex_byte(const QString &name, const QString &caption, Field f);
// A reading scaled by the type setting scale_from (decimals and unit).
Item reading(const QString &name, const QString &caption, int reg, const QString &scale_from, int channel);

// A coil of the model (placed by its status registers).
Item coil(const Model &m, int coil, Class cls, const QString &name, const QString &caption, bool page_writes = true);

// Adds a write and returns its index.
int add_write(Model &m, Write w);
// Function 6 of one register, named by what it writes.
int write_register(Model &m, int reg, const QString &name, int keep_mask = 0);

// Adds the item with its write.
Item &add(QList<Item> &list, Item item, int write = -1);

// The analog input pages' status register 40010: open inputs of channels
// 0 to channels - 1 (coils 1-8), watchdog enable, event and power-up event
// (coils 9-11).
void analog_status(Model &m, int channels);
// The watchdog enable setting, watchdog event and power-up event as coils
// first, first + 1, first + 2 with their captions.
void watchdog_coils(Model &m, int first, const QStringList &captions);

// Sync: the value broadcast to 40001.
Command sync(int value);
// 40001 = value, to the module.
ModbusRequest command_write(int value, const QString &what);
// Zero and span commands 21 + c and 31 + c of channels 0 to channels - 1.
void zero_span(Model &m, int channels);

// After the tables: a function 5 write for every coil setting, in coil
// order, named as the setting.
void finish(Model &m);

// The baud rates of a model's list.
const Enumeration &baud_rates(bool eight);

} // namespace relvo::catalogue::build
