// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/csv_log.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace relvo::core {

namespace {

using util::file_text;

// The parts of a split log beside path, oldest first.
QStringList parts_beside(const QString &path)
{
    const QFileInfo chosen(path);
    // The name is cut at its last dot, as part_name does, so both agree on the form: "log.csv"
    // gives stem "log" and suffix ".csv". Stem and suffix are escaped because a file name may hold
    // characters that mean something in a pattern.
    const QString suffix = chosen.suffix().isEmpty() ? QString() : QStringLiteral(".") + chosen.suffix();
    const QString stem = chosen.suffix().isEmpty() ? chosen.fileName() : chosen.completeBaseName();
    const QRegularExpression form(QStringLiteral("^%1-(\\d{8}-\\d{6})(?:-(\\d+))?%2$")
                                      .arg(QRegularExpression::escape(stem), QRegularExpression::escape(suffix)));
    QList<std::pair<std::pair<QString, int>, QString>> found;
    for (const QString &name : chosen.dir().entryList(QDir::Files | QDir::System | QDir::Hidden)) {
        const auto m = form.match(name);
        // A part without a number is the first of its second and counts as 1. The number is
        // compared as a number, so "-10" sorts after "-2", which it would not as text.
        if (m.hasMatch())
            found.append({{m.captured(1), m.captured(2).isEmpty() ? 1 : m.captured(2).toInt()}, chosen.dir().filePath(name)});
    }
    std::sort(found.begin(), found.end());
    QStringList out;
    for (const auto &f : found)
        out << f.second;
    return out;
}

// The file a log of these options continues: the chosen one, or the newest part.
QString continued_path(const CsvLog::Options &o)
{
    if (o.split == CsvLog::Split::None)
        return o.path;
    // Empty when there is no part yet; the callers take that as nothing to continue.
    const QStringList parts = parts_beside(o.path);
    return parts.isEmpty() ? QString() : parts.last();
}

// The first line of a file that is there (with its line feed), and whether
// its last line is whole; the reason when it cannot be read.
std::optional<QString> look_into(const QString &path, QByteArray *first_line, bool *whole)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return file_text(path, f.errorString());
    *first_line = f.readLine(qint64(1) << 20);
    *whole = f.size() == 0;
    if (f.size() > 0 && f.seek(f.size() - 1))
        *whole = f.read(1) == "\n";
    return std::nullopt;
}

} // namespace

CsvLog::~CsvLog()
{
    close();
}

// One CSV row in UTF-8, ended by a line feed. A cell with a comma, quote or line break is put in
// quotes and its own quotes are doubled: a"b becomes "a""b". header_refusal compares these very
// bytes, so a change of the quoting here would refuse logs written before it.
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
    // Fixes the time at its own offset from UTC, so the name shows the wall clock of the row:
    // 23:59:58 on 31 January 2024 makes "log-20240131-235958.csv" of "log.csv". The form must stay
    // the one parts_beside and continue_file look for.
    const QDateTime local = t.toOffsetFromUtc(t.offsetFromUtc());
    return chosen.dir().filePath(stem + QStringLiteral("-") + local.toString(QStringLiteral("yyyyMMdd-HHmmss")) + suffix);
}

// Tells why a log of these options could not begin, without opening it for writing or changing
// anything. open() asks it first.
std::optional<QString> CsvLog::refusal(const Options &options)
{
    if (options.path.isEmpty())
        return QStringLiteral("No file is given for the log");
    const QFileInfo folder(QFileInfo(options.path).absolutePath());
    if (!folder.isDir())
        return QStringLiteral("%1: the folder is not there").arg(QDir::toNativeSeparators(folder.filePath()));
    if (!folder.isWritable())
        return QStringLiteral("%1: the folder cannot be written").arg(QDir::toNativeSeparators(folder.filePath()));
    if (options.split == Split::Size && options.max_bytes < 1024)
        return QStringLiteral("A log split at a size needs parts of 1 KB at least");
    // Split, a log begins new parts unless it continues the newest.
    if (options.split != Split::None && !options.append)
        return std::nullopt;
    const QString path = continued_path(options);
    const QFileInfo there(util::link_target(path));
    if (path.isEmpty() || !there.exists())
        return std::nullopt;
    if (!there.isFile())
        return file_text(path, util::not_regular_text);
    // Only an unsplit log gets here without append, since a split one has returned above.
    if (!options.append)
        return file_text(path, QStringLiteral("the file is there already, and a log never overwrites one: "
                                              "give --append to continue it, or another name"));
    QByteArray first;
    bool whole = false;
    if (const auto why = look_into(path, &first, &whole))
        return why;
    // A new row would be joined to the end of the broken one.
    if (!whole)
        return file_text(path, QStringLiteral("its last line is not whole: the log is not continued"));
    return std::nullopt;
}

std::optional<QString> CsvLog::header_refusal(const QStringList &header) const
{
    // Nothing to compare when the log began new, when the continued file was empty, or once the
    // first write has matched the header. The comparison is byte for byte, line feed included, so
    // a header ended by CR LF does not match.
    if (continued_header_.isEmpty() || line(header) == continued_header_)
        return std::nullopt;
    return file_text(parts_.value(0), QStringLiteral("its header is not this log's (other columns): the log is not continued"));
}

// Takes over an existing file and rebuilds from it the state that write() decides by. The header
// is kept aside in continued_header_, because this log's own columns are known only with its first
// row.
std::optional<QString> CsvLog::continue_file(const QString &path)
{
    bool whole = false;
    if (const auto why = look_into(path, &continued_header_, &whole))
        return why;
    if (const auto why = file_.open(path, util::RowFile::Mode::Continue))
        return file_text(path, *why);
    parts_ << path;
    part_bytes_ = file_.size();
    // Not a count of the rows: 1 just says that something follows the header, which is all the
    // size split asks.
    part_rows_ = part_bytes_ > continued_header_.size() ? 1 : 0;
    // A part's name tells the day of its first row.
    static const QRegularExpression stamp(QStringLiteral("-(\\d{8})-\\d{6}(?:-\\d+)?(?:\\.[^./]*)?$"));
    if (const auto m = stamp.match(path); m.hasMatch())
        day_ = QDate::fromString(m.captured(1), QStringLiteral("yyyyMMdd"));
    return std::nullopt;
}

std::optional<QString> CsvLog::open(const Options &options)
{
    close();
    options_ = options;
    parts_.clear();
    rows_ = 0;
    header_.clear();
    continued_header_.clear();
    part_rows_ = 0;
    part_bytes_ = 0;
    if (const auto why = refusal(options))
        return why;
    // Appending to a file that is not there falls through to a new log.
    const QString path = options.append ? continued_path(options) : QString();
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        if (const auto why = continue_file(path)) {
            close();
            return why;
        }
    } else if (options.split == Split::None) {
        if (const auto why = file_.open(options.path, util::RowFile::Mode::New))
            return file_text(options.path, *why);
        parts_ << options.path;
    }
    open_ = true;
    return std::nullopt;
}

// Leaves parts_ and rows_ as they were; open() clears them for the next log.
void CsvLog::close()
{
    file_.close();
    open_ = false;
}

std::optional<QString> CsvLog::put(const QByteArray &bytes)
{
    // A failed write closes the log, so later calls to write() are refused instead of adding rows
    // after a gap. The bytes are counted only when written.
    if (const auto why = file_.append(bytes)) {
        close();
        return file_text(file_.path(), *why);
    }
    part_bytes_ += bytes.size();
    return std::nullopt;
}

std::optional<QString> CsvLog::begin_part(const QStringList &header, const QDateTime &at)
{
    file_.close();
    QString name = part_name(options_.path, at);
    // Never over a file that is there already (two parts in one second).
    for (int n = 2; QFileInfo::exists(name); ++n) {
        // Each try starts again from the plain name, so the numbers do not pile up: "-2", then
        // "-3", not "-2-3".
        const QFileInfo base(part_name(options_.path, at));
        name = base.dir().filePath(base.completeBaseName() + QStringLiteral("-%1").arg(n)
                                   + (base.suffix().isEmpty() ? QString() : QStringLiteral(".") + base.suffix()));
    }
    if (const auto why = file_.open(name, util::RowFile::Mode::New)) {
        close();
        return file_text(name, *why);
    }
    parts_ << name;
    // header_, day_ and the counters are set before the header line is put, as put() adds its
    // length to part_bytes_: the header counts towards the part's size.
    header_ = header;
    day_ = at.toOffsetFromUtc(at.offsetFromUtc()).date();
    part_rows_ = 0;
    part_bytes_ = 0;
    return put(line(header));
}

// Writes one row, first beginning a part where one is due. The header comes with every row, so a
// change of columns is noticed here and never mixes two layouts in one file, even in an unsplit
// log, which then goes on in a dated part beside the chosen file.
std::optional<QString> CsvLog::write(const QStringList &header, const QDateTime &at, const QStringList &cells)
{
    if (!open_)
        return QStringLiteral("The log is not open");
    // Made before the choice of part, which needs its length.
    const QByteArray row = line(cells);
    if (!continued_header_.isEmpty()) {
        // The file continued: its header is this log's, or the log stops.
        if (const auto why = header_refusal(header)) {
            close();
            return why;
        }
        continued_header_.clear();
        header_ = header;
    }
    bool fresh = header != header_;
    // The day is taken at the row's own offset from UTC, as in the part names.
    if (!fresh && options_.split == Split::Daily)
        fresh = at.toOffsetFromUtc(at.offsetFromUtc()).date() != day_;
    if (!fresh && options_.split == Split::Size)
        fresh = part_rows_ > 0 && part_bytes_ + row.size() > options_.max_bytes;
    if (fresh) {
        // An unsplit log writes its first part to the file chosen, which is open already.
        const bool named = file_.is_open() && part_bytes_ == 0 && header_.isEmpty();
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
