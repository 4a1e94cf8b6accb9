// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A CSV log written row by row: each file begins with exactly one header
// line naming every column, then one line a row. Every row is on the disk
// (flushed and synced) before write() returns, so a crash or a power cut
// loses at most the row being written.
//
// The log may be split into parts: daily (a row of another day than the
// part's first row begins a new part) or at a size (a row that would take
// the part beyond it begins a new part; a part holds at least one row). A
// part is named by the time of its first row beside the file the user
// chose: "plant.csv" gives "plant-20240502-140311.csv", then
// "plant-20240503-000000.csv", ... Unsplit, the rows go to the file chosen.
// A row whose header differs from the part's (a module added, a channel's
// unit changed) begins a new part, named by its time, with the new header.
//
// Cells are quoted where they hold a comma, a quote or a line break.
//
// A log never overwrites a file. A file that is there is continued only
// when asked (append): its header must be the log's and its last line
// whole. Split, the newest part is continued. Each row reaches the disk
// whole or not at all: a row that cannot be written (a full disk) is cut
// off again, and the log stops with the system's reason.

#include "util/file_io.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace relvo::core {

class CsvLog {
public:
    enum class Split { None, Daily, Size };
    struct Options {
        QString path;         // the file chosen
        Split split = Split::None;
        qint64 max_bytes = 0; // Split::Size: the largest part
        bool append = false;  // continue the file (the newest part) that is there
    };

    CsvLog() = default;
    ~CsvLog();
    CsvLog(const CsvLog &) = delete;
    CsvLog &operator=(const CsvLog &) = delete;

    // Why a log of these options cannot be written (a folder that is not
    // there or not writable, a file that is there and is not a regular file
    // or is not to be continued, a last line that is not whole, a size of
    // less than one row); nothing is created or opened.
    static std::optional<QString> refusal(const Options &options);
    // A log: refusal(), then, unsplit, the file is created or continued at
    // once. A file continued must have the header of the first row written
    // (its columns follow from what the modules answer).
    std::optional<QString> open(const Options &options);
    bool is_open() const { return open_; }
    // One row whose first cell is the time at; the reason when it could not
    // be written (the log is closed then).
    std::optional<QString> write(const QStringList &header, const QDateTime &at, const QStringList &cells);
    void close();

    const Options &options() const { return options_; }
    // The files written so far, in order; the last is the one written now.
    const QStringList &parts() const { return parts_; }
    qint64 rows() const { return rows_; }
    // Bytes of the part written now.
    qint64 part_bytes() const { return part_bytes_; }

    // One line of the file: the cells, quoted where needed, and a line feed.
    static QByteArray line(const QStringList &cells);
    // The name of a part that begins at t, beside path ("plant-20240502-140311.csv").
    static QString part_name(const QString &path, const QDateTime &t);

private:
    std::optional<QString> begin_part(const QStringList &header, const QDateTime &at);
    std::optional<QString> put(const QByteArray &bytes);
    std::optional<QString> continue_file(const QString &path);
    std::optional<QString> header_refusal(const QStringList &header) const;

    Options options_;
    bool open_ = false;
    util::RowFile file_;
    QByteArray continued_header_; // the header line of the file continued, until the first row
    QStringList header_;   // of the part written now
    QDate day_;            // of its first row
    qint64 part_rows_ = 0;
    qint64 part_bytes_ = 0;
    qint64 rows_ = 0;
    QStringList parts_;
};

} // namespace relvo::core
