// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/csv_log.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace relvo::core {

namespace {

QString why_not(const QFile &f)
{
    return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(f.fileName()), f.errorString());
}

} // namespace

CsvLog::~CsvLog()
{
    close();
}

QByteArray CsvLog::line(const QStringList &cells)
{
    QByteArray out;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i)
            out += ',';
        QByteArray cell = cells[i].toUtf8();
        if (cell.contains(',') || cell.contains('"') || cell.contains('\n') || cell.contains('\r'))
            cell = '"' + cell.replace("\"", "\"\"") + '"';
        out += cell;
    }
    out += '\n';
    return out;
}

QString CsvLog::part_name(const QString &path, const QDateTime &t)
{
    const QFileInfo chosen(path);
    const QString suffix = chosen.suffix().isEmpty() ? QString() : QStringLiteral(".") + chosen.suffix();
    const QString stem = chosen.suffix().isEmpty() ? chosen.fileName() : chosen.completeBaseName();
    const QDateTime local = t.toOffsetFromUtc(t.offsetFromUtc());
    return chosen.dir().filePath(stem + QStringLiteral("-") + local.toString(QStringLiteral("yyyyMMdd-HHmmss")) + suffix);
}

std::optional<QString> CsvLog::open(const Options &options)
{
    close();
    options_ = options;
    parts_.clear();
    rows_ = 0;
    header_.clear();
    const QFileInfo chosen(options.path);
    if (options.path.isEmpty())
        return QStringLiteral("No file is given for the log");
    const QFileInfo folder(chosen.absolutePath());
    if (!folder.isDir())
        return QStringLiteral("%1: the folder is not there").arg(QDir::toNativeSeparators(folder.filePath()));
    if (!folder.isWritable())
        return QStringLiteral("%1: the folder cannot be written").arg(QDir::toNativeSeparators(folder.filePath()));
    if (options.split == Split::Size && options.max_bytes < 1024)
        return QStringLiteral("A log split at a size needs parts of 1 KB at least");
    if (options.split == Split::None) {
        file_.setFileName(options.path);
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return why_not(file_);
        parts_ << options.path;
        part_rows_ = 0;
        part_bytes_ = 0;
    }
    open_ = true;
    return std::nullopt;
}

void CsvLog::close()
{
    if (file_.isOpen())
        file_.close();
    open_ = false;
}

std::optional<QString> CsvLog::put(const QByteArray &bytes)
{
    if (file_.write(bytes) != bytes.size() || !file_.flush()) {
        const QString why = why_not(file_);
        close();
        return why;
    }
#ifdef Q_OS_UNIX
    // On the disk, not only in the system's cache: a power cut keeps it.
    ::fdatasync(file_.handle());
#endif
    part_bytes_ += bytes.size();
    return std::nullopt;
}

std::optional<QString> CsvLog::begin_part(const QStringList &header, const QDateTime &at)
{
    if (file_.isOpen())
        file_.close();
    QString name = part_name(options_.path, at);
    // Never over a file that is there already (two parts in one second).
    for (int n = 2; QFileInfo::exists(name); ++n) {
        const QFileInfo base(part_name(options_.path, at));
        name = base.dir().filePath(base.completeBaseName() + QStringLiteral("-%1").arg(n)
                                   + (base.suffix().isEmpty() ? QString() : QStringLiteral(".") + base.suffix()));
    }
    file_.setFileName(name);
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        const QString why = why_not(file_);
        close();
        return why;
    }
    parts_ << name;
    header_ = header;
    day_ = at.toOffsetFromUtc(at.offsetFromUtc()).date();
    part_rows_ = 0;
    part_bytes_ = 0;
    return put(line(header));
}

std::optional<QString> CsvLog::write(const QStringList &header, const QDateTime &at, const QStringList &cells)
{
    if (!open_)
        return QStringLiteral("The log is not open");
    const QByteArray row = line(cells);
    bool fresh = header != header_;
    if (!fresh && options_.split == Split::Daily)
        fresh = at.toOffsetFromUtc(at.offsetFromUtc()).date() != day_;
    if (!fresh && options_.split == Split::Size)
        fresh = part_rows_ > 0 && part_bytes_ + row.size() > options_.max_bytes;
    if (fresh) {
        // An unsplit log writes its first part to the file chosen, which is open already.
        const bool named = options_.split == Split::None && rows_ == 0 && header_.isEmpty();
        if (named) {
            header_ = header;
            part_rows_ = 0;
            part_bytes_ = 0;
            day_ = at.toOffsetFromUtc(at.offsetFromUtc()).date();
            if (auto why = put(line(header)))
                return why;
        } else if (auto why = begin_part(header, at)) {
            return why;
        }
    }
    if (auto why = put(row))
        return why;
    ++part_rows_;
    ++rows_;
    return std::nullopt;
}

} // namespace relvo::core
