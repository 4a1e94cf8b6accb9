// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/backup_files.h"

#include <QDir>
#include <QSaveFile>

namespace relvo::core {

QString backup_file_name(int address, const catalogue::Model &model)
{
    return QStringLiteral("%1-%2.json").arg(address, 3, 10, QLatin1Char('0')).arg(model.name);
}

std::optional<QString> write_whole_file(const QString &path, const QByteArray &data)
{
    QSaveFile f(path);
    const auto refused = [&] {
        const QString why = f.errorString();
        f.cancelWriting();
        return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), why);
    };
    if (!f.open(QIODevice::WriteOnly))
        return refused();
    // commit() may say true of data that never reached the disk: the flush
    // and the error come first.
    if (f.write(data) != data.size() || !f.flush() || f.error() != QFileDevice::NoError)
        return refused();
    if (!f.commit())
        return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), f.errorString());
    return std::nullopt;
}

} // namespace relvo::core
