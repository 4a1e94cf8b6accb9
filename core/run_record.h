// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The record of a run against a site (adopt, check, commission, a dry run
// of one): what was found, what was written and what was read back, with
// the times. One JSON file a run, in the site's run folder ("plant.runs/"
// beside "plant.json"), named by the run's start and kind:
// "20270103T140311.123Z-check.json". The commissioning report reads them.
//
//   { "format": "relvo-run", "version": 1, "kind": "check",
//     "site": "Boiler house", "site_file": "plant.json", "site_sha256": "…",
//     "relvo": "1.0", "started": "…", "ended": "…",
//     "modules": [ { "line", "address", "model", "tag", "status", "found_model",
//                    "name", "firmware", "differences": [ {"name", "site", "module"} ],
//                    "result", "written": [...], "read_back": {...}, "detail" } ] }

#include "core/site_run.h"

#include <QDateTime>
#include <QList>
#include <optional>

namespace relvo::core {

inline const QString run_format = QStringLiteral("relvo-run");
inline constexpr int run_version = 1;

struct RunRecord {
    QString kind;          // "adopt", "check", "commission", "commission-dry-run"
    QString site_name;
    QString site_file;     // as given
    QByteArray site_sha256; // hex
    QDateTime started;
    QDateTime ended;
    QList<ModuleCheck> checks;       // check, adopt
    QList<CommissionResult> results; // commission
};

// "20270103T140311.123Z-check.json": the start in UTC, then the kind.
QString record_file_name(const RunRecord &r);
QByteArray to_json(const RunRecord &r);

// The SHA-256 of a file's bytes, in hex.
QByteArray sha256_hex(const QByteArray &bytes);

} // namespace relvo::core
