// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Backups as files: the name of a module's file in a folder of many.

#include "catalogue/catalogue.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace relvo::core {

// The file of a module's backup in a folder of many: address and model, the
// address in three digits so that a folder lists them in address order
// ("003-531.json").
QString backup_file_name(int address, const catalogue::Model &model);

} // namespace relvo::core
