// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The module catalogue: what relvo knows of every model's registers and
// coils, in one place. For each model: its read blocks, its watchdog and
// status registers, and every register field and coil classed as a setting
// (persistent configuration the pages write), a live value, a command or a
// calibration value, with its encoding, range, enumeration texts, unit and
// the write that carries it. Qt Core only: the command-line program, the
// configuration and overview windows and the traffic monitor all draw on it.
//
// Register numbers are those of the pages (40001, 40002, ...) with the 587's
// register offset at 0; a 587 read or written at offset R uses protocol
// address R + n for register 40001 + n (but 40001 itself and the counter
// reset, which never move). Coils are numbered from 1 (coil n travels as
// address n - 1) and never move.

#include "catalogue/result.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace relvo::catalogue {

// What a register field or a coil holds.
enum class Class {
    Setting,     // persistent configuration that a page writes (or shows, for the 521's hysteresis)
    Live,        // readings, output values, output coils, inputs, latches, events, counters
    Command,     // the command register 40001
    Calibration, // values that only a calibration command uses (557 40011, 527 "K3")
    Identity,    // the firmware version
    Reserved,    // inside the map, of no meaning for this model (a channel it lacks, bits written as 0)
};
QString class_name(Class c); // "setting", "live", ...

// Bits shift to shift + width - 1 of one register, numbered as at offset 0.
struct Field {
    int reg = 0;
    int shift = 0;
    int width = 16;

    int mask() const { return ((1 << width) - 1) << shift; }
};

// How a value looks in engineering form (in JSON and on the command line).
enum class Kind {
    Choice,  // one text of an enumeration (a JSON string)
    Number,  // raw / 10^decimals (a JSON number)
    Flag,    // a bit or a coil (JSON true / false)
    Text4,   // four single-byte characters over two registers (a JSON string)
    HexByte, // a byte as two hexadecimal digits, as the pages show it ("0F")
    Float32, // IEEE 754 single over two registers, most significant half first
    Version, // the four firmware bytes, as the page of the model shows them
};

// One text of an enumeration and the code it stands for.
struct Choice {
    enum Use {
        Both,      // shown for the code when read, and written as it
        ReadOnly,  // shown for the code when read; another choice of the same text is written
        WriteOnly, // accepted and written as the code, which reads back as another text
    };
    int code = 0; // -1: the text has no code; a write of it is refused
    QString text{};
    Use use = Both;
    int decimals = 0; // decimals of the readings under this input type
    QString unit{};     // unit of those readings, or of the values that follow this type
};

struct Enumeration {
    QString what{};              // "input type of the 539", for messages
    QList<Choice> choices{};     // in the order the page lists them
    int unknown_decimals = 0;  // decimals of the readings under a code without a text
    bool quantities = false;   // the texts are amounts in the choices' unit (slew rates)
};

// A setting, live value, calibration value or identity field. A code of an
// enumeration without a text reads as "code N", and "code N" writes it back.
struct Item {
    QString name{};     // the catalogue name: "ch3.type", a JSON key of snapshots
    QString caption{};  // the text the page labels it with
    Class cls = Class::Setting;
    Kind kind = Kind::Number;
    QList<Field> fields{}; // one; Text4: 40004, 40005; Float32: most significant half, then least
    int coil = 0;        // the coil (from 1) when the item is a coil
    int channel = -1;
    // Choice: its enumeration, or the one that the code of another setting selects.
    const Enumeration *choices = nullptr;
    QString choices_from{};
    QList<std::pair<int, const Enumeration *>> choices_by_code{};
    // Number: value = raw / 10^decimals; raw is signed when is_signed. min
    // and max bound what a write accepts.
    int decimals = 0;
    bool is_signed = false;
    double min = 0;
    double max = 0;
    QString unit{};
    // The unit (and with scale_from the decimals too) comes from the choice
    // that this setting shows (the input or output type of the channel).
    QString unit_from{};
    QString scale_from{};
    int write = -1;           // index of the model's write that carries it; -1: none
    bool at_power_up = false; // the module takes it at its next power-up
    bool page_writes_coil = false; // a click on its LED writes the coil (function 5)
    QString note{};
};

// A read as the page sends it: function 4 from first (as at offset 0).
struct ReadBlock {
    int first = 40001;
    int count = 0;
};

// A request of a write or command: what goes to the module after the slave
// address. address is the protocol address (register - 40001 + offset, or
// coil - 1). values: function 6 and 16 the register values; function 5 one
// value, FF00h or 0; function 15 one 0 or 1 per coil; function 4 none.
struct ModbusRequest {
    int function = 0;
    int address = 0;
    int count = 0; // registers or coils
    QList<int> values{};
    bool broadcast = false; // to the broadcast address, no reply
    QString what{};         // what it carries ("name", "ch3.type, ch2.type", "sync")
};

// One write of the page: the registers (or the coil) it sends together.
// A register's bits that no setting of the model holds are sent as 0,
// except those of keep_masks, which the page takes from the module first.
struct Write {
    int function = 6;   // 5, 6 or 16
    int first = 0;      // register as at offset 0, or coil
    int count = 1;
    QList<int> keep_masks{}; // per register
    bool line = false;     // the address and the communication word: on request only, and last
    QString name{};        // what it sends: its one setting ("address"), or the set ("communication", "types")
};

// A command: what a page button sends that is not a setting.
struct Command {
    QString name{};    // "sync", "zero.ch3", "clear_latch"
    QString caption{}; // the button's text
    QList<ModbusRequest> requests{}; // addresses as at offset 0
    bool shifted = false;   // the 587's Clear Latch moves with the offset
    bool takes_value = false; // the first request's value comes from the caller (× 10^decimals)
    int decimals = 0;
    QString note{};
};

// A register the page never reads but the map holds (the 539p's offsets).
struct Unread {
    int first = 0;
    int count = 0;
    Class cls = Class::Reserved;
    QString what{};
};

struct Model {
    QString name{};          // "539p"
    QString title{};         // "ORVA 539p"
    QString factory_name{};  // the name a new module carries: "M531", "539P"
    QString page{};          // "frm_539"
    QString description{};   // "8 Tc/mV inputs, one type per channel"
    int register_count = 0; // the map from 40001 (what the module answers)
    QList<ReadBlock> reads{};  // the page's Read
    std::optional<ReadBlock> counter_read{}; // the 587's Read with counting on
    int wdt_register = 0;
    QList<int> status_registers{}; // coils 1-16 in the first, 17-32 in the next, ...
    bool coils_in_bit_order = false; // 551: coil n is bit n - 1; else coils 1-8 bits 8-15, 9-16 bits 0-7
    bool shifted = false;      // 587: the block moves with a register offset
    int max_offset = 0;
    int sync_value = -1;       // the value Sync broadcasts to 40001; -1: no Sync
    QStringList baud_rates{};
    int version_min = 72, version_max = 72; // last version byte within: shown as text
    QList<Item> settings{};
    QList<Item> live{};
    QList<Item> other{};   // calibration values and the firmware version
    QList<Command> commands{};
    QList<Write> writes{}; // in the order the page offers them
    QList<Unread> unread{};
    QString notes{};       // said once in the generated document

    // The version shows as four characters when its last byte is within the model's range.
    bool version_is_text(int last_byte) const { return last_byte >= version_min && last_byte <= version_max; }
    int coil_count() const { return 16 * static_cast<int>(status_registers.size()); }
    // The register and bit of coil n (from 1); nothing when the model has none.
    std::optional<Field> coil_field(int coil) const;
    const Item *setting(const QString &name) const;
    const Item *live_value(const QString &name) const;
    // Any item: setting, live, calibration or identity.
    const Item *item(const QString &name) const;
    const Command *command(const QString &name) const;
    bool in_reads(int reg) const;
};

// Every model, in the order of the menus: 531 533 537 539 539p 521 525 527
// 581 583 587 589 551 553 557 559.
const QList<Model> &models();
// Their names in that order, one text: "531 533 ... 559".
QString model_names();
// The model of that name ("539", "539p", "539P"); nothing when none.
const Model *find_model(const QString &name);
// The one model whose factory name this is ("M531", "539P"); nothing when none.
const Model *find_by_factory_name(const QString &name);

// What a register or coil holds for a model: a row per field. Bits no item
// describes come out as Reserved.
struct Use {
    Field field{};
    int coil = 0;
    Class cls = Class::Reserved;
    QString name{};  // catalogue name of the item; empty for a reserved field
    QString what{};  // caption or description
};
QList<Use> register_uses(const Model &m, int reg);
std::optional<Use> coil_use(const Model &m, int coil);

// "u16", "s16", "low byte", "bits 4-5", "nibble 2", "bit 3", "text4", "float32".
QString encoding_name(const Item &item);

} // namespace relvo::catalogue
