// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/file_io.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace relvo::util {

namespace {

// A path's state as the system tells it, links followed; no file is opened.
QFileInfo looked_at(const QString &path)
{
    QFileInfo info(path);
    info.setCaching(false);
    return info;
}

} // namespace

QString file_text(const QString &path, const QString &reason)
{
    return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), reason);
}

QString link_target(const QString &path)
{
    QFileInfo info = looked_at(path);
    for (int depth = 0; depth < 128 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.filePath();
}

std::optional<QString> check_output_target(const QString &path)
{
    if (path.isEmpty())
        return QStringLiteral("no file name is given");
    const QFileInfo target = looked_at(link_target(path));
    if (target.exists() && !target.isFile())
        return not_regular_text;
    // The file is written beside itself first: that must be possible.
    QTemporaryFile probe(target.absoluteDir().filePath(QStringLiteral(".relvo-probe-XXXXXX")));
    if (!probe.open())
        return QStringLiteral("no temporary file can be made in %1: %2")
            .arg(QDir::toNativeSeparators(target.absolutePath()), probe.errorString());
    return std::nullopt;
}

std::optional<QString> write_file(const QString &path, const QByteArray &bytes)
{
    if (const auto why = check_output_target(path))
        return why;
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return f.errorString();
    // commit() may report success for bytes that never reached the disk:
    // every write and the flush are checked before it.
    if (f.write(bytes) != bytes.size() || !f.flush() || f.error() != QFileDevice::NoError) {
        const QString why = f.errorString();
        f.cancelWriting();
        return why;
    }
    if (!f.commit())
        return f.errorString();
    return std::nullopt;
}

std::optional<QString> read_file(const QString &path, QByteArray *bytes, qint64 limit)
{
    bytes->clear();
    const QFileInfo info = looked_at(path);
    if (info.exists() && !info.isFile())
        return not_regular_text;
    if (info.exists() && info.size() > limit)
        return too_large_text;
    QFile f(path);
#ifdef Q_OS_UNIX
    // Opened without waiting (a FIFO put in its place meanwhile would
    // block), then looked at again through the open file.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return qt_error_string(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return not_regular_text;
    }
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return f.errorString();
    }
#else
    if (!f.open(QIODevice::ReadOnly))
        return f.errorString();
#endif
    // Read by the file's size, not by the bound (which would take the
    // bound's whole size in memory first), then what it has beyond that.
    *bytes = f.read(std::min(limit, f.size()) + 1);
    while (bytes->size() <= limit && f.error() == QFileDevice::NoError) {
        const QByteArray more = f.read(std::min<qint64>(limit + 1 - bytes->size(), 1 << 16));
        if (more.isEmpty())
            break;
        *bytes += more;
    }
    if (f.error() != QFileDevice::NoError) {
        bytes->clear();
        return f.errorString();
    }
    if (bytes->size() > limit) {
        bytes->clear();
        return too_large_text;
    }
    return std::nullopt;
}

// ---- a file of rows ---------------------------------------------------------------------

std::optional<QString> RowFile::open(const QString &path, Mode mode)
{
    close();
    file_.setFileName(path);
    const QFileInfo info = looked_at(path);
    if (mode == Mode::Continue && info.exists() && !info.isFile())
        return not_regular_text;
    const QIODevice::OpenMode how = mode == Mode::New ? QIODevice::WriteOnly | QIODevice::NewOnly
                                                      : QIODevice::WriteOnly | QIODevice::Append;
    if (!file_.open(how | QIODevice::Unbuffered))
        return file_.errorString();
    size_ = file_.size();
    return std::nullopt;
}

std::optional<QString> RowFile::fail(const QString &why)
{
    // Cut off what reached the file of the row.
    file_.resize(size_);
    file_.close();
    return why;
}

std::optional<QString> RowFile::append(const QByteArray &row)
{
    if (!file_.isOpen())
        return QStringLiteral("the file is not open");
#ifdef Q_OS_UNIX
    // Written here, not through QFile: a write cut short by a full disk
    // must give the system's reason, which QFile leaves unset then.
    for (qint64 written = 0; written < row.size();) {
        const ssize_t n = ::write(file_.handle(), row.constData() + written, static_cast<size_t>(row.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(n < 0 ? qt_error_string(errno) : QStringLiteral("a row was cut short"));
        written += n;
    }
    // On the disk, not only in the system's cache: a power cut keeps it.
    if (::fdatasync(file_.handle()) != 0 && errno != EINVAL)
        return fail(qt_error_string(errno));
#else
    if (file_.write(row) != row.size())
        return fail(file_.errorString());
#endif
    size_ += row.size();
    return std::nullopt;
}

void RowFile::close()
{
    if (file_.isOpen())
        file_.close();
}

} // namespace relvo::util
