// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/scan_report.h"

#include "core/csv_log.h"

#include <unistd.h>

namespace relvo::cli {

namespace {

QString counted(int n, const char *one, const char *many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

} // namespace

// These names are also the keys found() looks up in the scan object, so renaming one empties its
// column.
const QStringList ScanReport::csv_header = {"address", "baud", "mode", "model", "name", "firmware", "conflict"};

// The terminal test looks at the process's standard error, whatever stream err is. The CSV header
// goes out here, so a scan that finds nothing still writes it.
ScanReport::ScanReport(QTextStream &out, QTextStream &err, int probes, bool csv)
    : out_(out), err_(err), probes_(probes), csv_(csv), terminal_(isatty(STDERR_FILENO) != 0)
{
    clock_.start();
    if (csv_)
        out_ << core::CsvLog::line(csv_header);
}

void ScanReport::probe(int address, const core::ScanPlace &where)
{
    ++asked_;
    if (!terminal_)
        return;
    const double seconds = static_cast<double>(clock_.elapsed()) / 1000.0;
    // The address just counted is still to be answered, so the rate leaves it out and the time
    // left includes it. At 11 of 247 after 1 s: 10 addresses/s, 237 to go, "24 s left". The first
    // call has a rate of 0, hence no estimate.
    const double rate = seconds > 0 ? (asked_ - 1) / seconds : 0;
    const QString left = rate > 0 ? QStringLiteral("%1 s left").arg(std::max(0.0, (probes_ - asked_ + 1) / rate), 0, 'f', 0)
                                  : QStringLiteral("time left not known yet");
    // Carriage return and erase-to-end-of-line let each update overwrite the last, even a longer
    // one.
    err_ << QStringLiteral("\r\x1b[Kscan: address %1 at %2 bps (%3 of %4), %5 addresses/s, %6")
                .arg(address)
                .arg(where.baud)
                .arg(asked_)
                .arg(probes_)
                .arg(rate, 0, 'f', 1)
                .arg(left);
    err_.flush();
    progress_shown_ = true;
}

void ScanReport::clear_progress()
{
    if (progress_shown_)
        err_ << "\r\x1b[K";
    progress_shown_ = false;
}

void ScanReport::found(const core::ScanFinding &f)
{
    (f.kind == core::ScanFinding::Kind::Conflict ? conflicts_ : modules_) += 1;
    // The progress line is wiped and flushed before anything goes to out_, which may share the
    // terminal and would otherwise continue that line.
    clear_progress();
    err_.flush();
    if (!csv_)
        return;
    const QJsonObject o = core::scan_object(f);
    QStringList cells;
    for (const QString &key : csv_header) {
        // A key the object lacks gives an undefined value, which toString() turns into an empty
        // cell, so the columns stay aligned.
        const QJsonValue v = o.value(key);
        // The conflict column holds the conflict's text, empty for a module.
        cells << (v.isBool() ? (v.toBool() ? core::conflict_text : QString())
                  : v.isDouble() ? QString::number(v.toInt())
                                 : v.toString());
    }
    out_ << core::CsvLog::line(cells);
    out_.flush();
}

void ScanReport::finish()
{
    clear_progress();
    err_ << "scan: " << counted(modules_, "module", "modules") << ", " << counted(conflicts_, "conflict", "conflicts")
         << ", " << counted(asked_, "address", "addresses") << " in "
         << QString::number(static_cast<double>(clock_.elapsed()) / 1000.0, 'f', 1) << " s" << Qt::endl;
}

} // namespace relvo::cli
