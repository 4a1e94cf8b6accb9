// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rows of the module configuration window's settings table: every
// setting of a model, as the module read holds it and as a file holds it,
// with its unit, register and raw value, and whether the two differ. Texts
// only: the window lays them out.

#include "catalogue/snapshot.h"

#include <QList>
#include <QSet>
#include <QString>

namespace relvo {

struct SettingRow {
    QString name;    // the catalogue name ("ch3.type"), the file's key
    QString caption; // the page's label
    QString module;  // the value the module holds; empty when no module was read
    QString file;    // the value the file holds; empty when no file is open
    QString unit;
    QString reg;     // "40006", "40004-40005", "coil 9"
    QString raw;     // the register values the value comes from ("123", "13645, 12595"), a coil 0 or 1
    bool power_up = false; // the module takes it at its next power-up
    bool differs = false;
};

// One row per setting of m, in catalogue order. module: the registers of a
// Read (as at offset 0), or null; file: a snapshot of m, or null. Raw values
// are the module's when it was read, else the file's.
QList<SettingRow> setting_rows(const catalogue::Model &m, const catalogue::Registers *module,
                               const catalogue::Snapshot *file);

// The names of the settings that differ between a module's registers and a
// snapshot of the same model (as written to the module).
QSet<QString> differing(const catalogue::Model &m, const catalogue::Registers &module,
                        const catalogue::Snapshot &file);

// "ORVA 539"
QString model_title(const catalogue::Model &m);

// "No setting differs", "1 setting differs", "3 settings differ".
QString differences_text(int count);

} // namespace relvo
