// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Backups as files: the name of a module's file in a folder of many, and a
// file written whole or not at all.

#include "catalogue/catalogue.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace relvo::core {

// The file of a module's backup in a folder of many: address and model, the
// address in three digits so that a folder lists them in address order
// ("003-531.json").
QString backup_file_name(int address, const catalogue::Model &model);

// Writes data to path through a temporary file beside it, renamed over it
// once all of it is on the disk; the old file stays as it was otherwise.
// The reason, naming the file, when it could not be written.
std::optional<QString> write_whole_file(const QString &path, const QByteArray &data);

} // namespace relvo::core
