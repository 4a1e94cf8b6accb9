// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A module of the bus overview's list, and the plant file that keeps a list:
//   { "format": "relvo-plant", "version": 1,
//     "modules": [ { "address": 21, "model": "521" }, { "address": 87, "model": "587", "offset": 4 } ] }
// "offset" only for a model that takes one, and only when not 0.

#include "catalogue/values.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace relvo::catalogue {
struct Model;
} // namespace relvo::catalogue

namespace relvo::core {

// A module of the list: where it answers and what it is.
struct BusModule {
    int address = 1;                          // 1 to 247
    const catalogue::Model *model = nullptr;
    int offset = 0;                           // the 587's register offset

    bool operator==(const BusModule &o) const = default;
};

inline const QString plant_format = QStringLiteral("relvo-plant");
inline constexpr int plant_version = 1;
QByteArray plant_to_json(const QList<BusModule> &modules);
// The modules of a file's text, or why it is not a plant file: malformed
// JSON, another format or version, a module without address or model, an
// unknown model, an address outside 1-247 or given twice, an offset the
// model cannot take.
catalogue::Result<QList<BusModule>> parse_plant(const QByteArray &text);
// The modules of a plant file (a regular file of at most 16 MiB), or why
// not, the file named.
catalogue::Result<QList<BusModule>> read_plant(const QString &path);

} // namespace relvo::core
