// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Files as the program writes and reads them.
//
// A file is written whole or not at all: the bytes go to a temporary file
// beside the target, which is renamed over it only when every byte was
// written and flushed. A failure leaves the old file as it was. A symbolic
// link is followed and the file it names is replaced. A target that is
// there and is not a regular file (a device, a FIFO, a folder) is refused
// before anything else happens, and so is a folder where no temporary file
// can be made.
//
// A log grows by whole rows: a row that could not be written whole is cut
// off again, so the file ends with a whole row.
//
// Only regular files are read, and at most max_read_bytes of them.
//
// Each function gives the system's reason when it fails ("No space left on
// device", "not a regular file"); the caller names the file.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <optional>

namespace relvo::util {

inline constexpr qint64 max_read_bytes = qint64(16) << 20;

inline const QString not_regular_text = QStringLiteral("not a regular file");
inline const QString too_large_text = QStringLiteral("larger than 16 MiB");

// The file a path names, with its symbolic links followed (a link whose
// file is not there yet names that new file).
QString link_target(const QString &path);

// Why path cannot be written whole (not a regular file, no temporary file
// can be made beside it); nothing when it can. Callers ask this before they
// read what they will write, so that nothing is read for a file that would
// be refused.
std::optional<QString> check_output_target(const QString &path);

// Writes bytes to path whole or not at all; the reason when it could not.
std::optional<QString> write_file(const QString &path, const QByteArray &bytes);

// "PATH: REASON", as messages name a file.
QString file_text(const QString &path, const QString &reason);

// The bytes of a regular file of at most limit bytes; the reason otherwise.
// A FIFO or a device is never opened.
std::optional<QString> read_file(const QString &path, QByteArray *bytes, qint64 limit = max_read_bytes);

// A file that grows by whole rows (a log).
class RowFile {
public:
    enum class Mode { New, Continue };

    RowFile() = default;
    RowFile(const RowFile &) = delete;
    RowFile &operator=(const RowFile &) = delete;

    // New: a file that is not there yet (one that is there is refused).
    // Continue: a regular file that is there, written on at its end.
    std::optional<QString> open(const QString &path, Mode mode);
    bool is_open() const { return file_.isOpen(); }
    // Appends row, and puts it on the disk; when it cannot be written whole
    // the file is cut back to its length before it, and closed.
    std::optional<QString> append(const QByteArray &row);
    qint64 size() const { return size_; }
    QString path() const { return file_.fileName(); }
    void close();

private:
    std::optional<QString> fail(const QString &why);

    QFile file_;
    qint64 size_ = 0;
};

} // namespace relvo::util
