// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rows of the Site window's settings grid: every setting of a module's
// model with the site's value beside the module's, its unit and its status
// (not read, equal, differs, read error, write error, written). Texts only:
// the window lays them out.

#include "catalogue/values.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace relvo {

enum class SettingStatus { None, NotRead, Equal, Differs, ReadError, WriteError, Written };
// "not read", "equal", ...; empty for None (a setting the site leaves open).
QString status_text(SettingStatus s);

struct SiteRow {
    QString name;
    QString caption;
    QString site;   // the site's value; empty when the site does not plan it
    QString module; // the module's value as read; empty when not read
    QString unit;
    SettingStatus status = SettingStatus::None;
};

// What is known of a module: its registers as read, whether the read
// failed, what a commission wrote and what did not take.
struct ModuleFindings {
    catalogue::Registers registers;
    bool read_failed = false;
    QStringList written;
    QStringList write_failed;
};

// One row per setting of m but the address and the communication settings
// (those are the module's address and its line's), in catalogue order.
QList<SiteRow> site_rows(const catalogue::Model &m, const catalogue::Settings *site, const ModuleFindings &found);

// The value typed into the Site column, as the site keeps it; empty text:
// the site leaves the setting open. Refused with the reason.
catalogue::Result<QJsonValue> site_value(const catalogue::Model &m, const catalogue::Item &item, const QString &text,
                                         const catalogue::Settings &settings);

// The texts a setting's Site cell offers (a choice's texts), empty for a
// value typed.
QStringList site_choices(const catalogue::Item &item);

} // namespace relvo
