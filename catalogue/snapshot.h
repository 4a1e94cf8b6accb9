// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The snapshot file of a module's configuration, as relvo-cli writes and
// reads it:
//
//   {
//     "format": "relvo-module-config",
//     "version": 1,
//     "model": "539",
//     "firmware": "2.4H",
//     "name": "M539",
//     "address": 39,              the slave address it was read from
//     "offset": 0,                the 587 only: its register offset
//     "read_at": "2024-05-02T14:03:11+02:00",
//     "settings": { "address": 39, "baud": "9600", "ch0.type": ..., ... },
//     "registers": { "40001": 0, "40002": 12846, ... }
//   }
//
// "settings" holds every setting of the model by its catalogue name in
// engineering form; "registers" the raw value of every register read, by
// its number in decimal as at offset 0.

#include "catalogue/values.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>

namespace relvo::catalogue {

inline const QString snapshot_format = QStringLiteral("relvo-module-config");
inline constexpr int snapshot_version = 1;

struct Snapshot {
    const Model *model = nullptr;
    QString firmware;
    QString name;
    int address = 0;
    int offset = 0;
    QDateTime read_at;
    Settings settings;
    Registers registers;
};

// A snapshot of the registers a Read of the module returned (every register
// of the model's read blocks). Refused: a register missing or outside the
// blocks, a setting that could not be written back as read (a name with a
// control character, RTU with 7 data bits), an address outside 1-247, an
// offset the model cannot take.
Result<Snapshot> make_snapshot(const Model &m, int address, int offset, const Registers &registers,
                               const QDateTime &read_at);

// The file's text: keys in the order above, settings in catalogue order.
QByteArray to_json(const Snapshot &s);

// Where the communication settings and register 40006 say different lines:
// "parity is o in its settings and e in register 40006 (5Bh)"; nothing when
// they agree or the register is not there.
std::optional<QString> line_disagreement(const Model &m, const Settings &settings, const Registers &registers);
// The snapshot of a file's text, or why it is not one: malformed or cut-off
// JSON, another format or version, an unknown model, a missing or unknown
// key, a setting missing, unknown or out of range, a register missing,
// outside the read or not 0-65535, a time without its UTC offset.
// A JSON text that is one object, or why it is not.
Result<QJsonObject> parse_json_object(const QByteArray &text);
Result<Snapshot> parse_snapshot(const QByteArray &text);
// The snapshot in a file (a regular file of at most 16 MiB), or why not,
// the file named: "b.json: not a regular file".
Result<Snapshot> read_snapshot(const QString &path);

// ISO 8601 with the UTC offset: "2024-05-02T14:03:11+02:00".
QString iso_time(const QDateTime &t);

struct Difference {
    QString name;
    QJsonValue first;  // undefined when the first set lacks it
    QJsonValue second;
};
// One entry per setting whose values differ (as written to the module:
// 2.5 and 2.500 are the same), in catalogue order.
QList<Difference> diff(const Model &m, const Settings &first, const Settings &second);
// The settings of two snapshots; refused when they are of different models.
Result<QList<Difference>> diff(const Snapshot &first, const Snapshot &second);

} // namespace relvo::catalogue
