// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/backup_files.h"

namespace relvo::core {

// Pads the address to three digits, so names sort by address: 7 becomes 007.
QString backup_file_name(int address, const catalogue::Model &model)
{
    return QStringLiteral("%1-%2.json").arg(address, 3, 10, QLatin1Char('0')).arg(model.name);
}

} // namespace relvo::core
