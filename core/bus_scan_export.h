// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a search found, kept: one row per module, suspected address conflict
// and gateway, written as CSV or JSON (the search window's Export...), and
// the rows relvo-cli's scan prints.

#include "core/bus_scan.h"
#include "core/gateway_discovery.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace relvo::catalogue {
struct Model;
} // namespace relvo::catalogue

namespace relvo::core {

// What the tree and relvo-cli say of a suspected conflict.
inline const QString conflict_text = QStringLiteral("replies garbled — two modules at this address?");

struct ScanFinding {
    enum class Kind { Module, Conflict, Gateway };
    Kind kind = Kind::Module;
    // A module or conflict: where it answered.
    QString port;
    int baud = 0;
    Framing framing = Framing::Rtu;
    // The slave address it answered at; a gateway's Modbus address (an
    // ORVA950 may send none: -1).
    int address = -1;
    // A module: the model its name is the factory name of (null for a name
    // of the user's own), its name and firmware as the tree lists them.
    const catalogue::Model *model = nullptr;
    QString name;
    QString firmware;
    // A gateway: its kind ("ORVA950", "ORVA595-MBTCP"), IP and MAC address.
    QString gateway_kind;
    QString ip;
    QString mac;
};

ScanFinding finding_of(const FoundModule &m);
ScanFinding finding_of(const ScanConflict &c);
ScanFinding finding_of(const Gateway &g);

enum class ExportFormat { Csv, Json };

// CSV: a header line, then one line per finding (kind, port, baud, mode,
// address, model, name, firmware, ip, mac, note). JSON: an object with the
// lists "modules", "conflicts" and "gateways".
QByteArray export_findings(const QList<ScanFinding> &findings, ExportFormat format);

// relvo-cli's scan: a module or conflict as a line (address, baud rate,
// mode, model, name and firmware, tab-separated; a conflict's text in place
// of the module's fields) and as an object (address, baud, mode, model,
// name, firmware, conflict).
QString scan_line(const ScanFinding &f);
QJsonObject scan_object(const ScanFinding &f);

} // namespace relvo::core
