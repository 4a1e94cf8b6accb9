// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The commissioning report: the site as its bus shows it at hand-over, with
// the loop checks and the history of its runs. First gathered (the bus read
// once per module, then N reads each for the round trip), then written as
// JSON (docs/report.schema.json), as one self-contained HTML file, or as a
// PDF (core/report_pdf.h). A module that does not answer is a row that says
// so.

#include "core/loopcheck.h"
#include "core/site_run.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace relvo::core {

struct SettingRow {
    QString name;
    QString site;   // "-" when the site plans none
    QString module; // "-" when not read
    QString unit;
    bool differs = false;
};

struct ValueRow {
    QString name;
    QString value;
    QString unit;
};

struct ModuleReport {
    QString line;
    int address = 0;
    QString tag;
    QString model;
    QString firmware;
    QString name;          // the name the module carries
    QString line_settings; // "9600,n,8 RTU" or the TCP link
    QString state;         // "ok", "differs", "missing", ...
    QString detail;
    int reads = 0;
    int failures = 0;
    double p50_ms = 0;
    double p99_ms = 0;
    QList<SettingRow> settings;
    QList<ValueRow> live;
};

struct HistoryRow {
    QString file;
    QByteArray sha256;
    QString kind;
    QDateTime started;
    QString written;  // "10: mask, delay; 11: type"
    QString differed; // what still differed after the run
};

// An as-found check and the as-left of the same channel beside it.
struct LoopPair {
    std::optional<LoopCheck> found;
    std::optional<LoopCheck> left;
};

struct Report {
    QString site;
    QString site_file;
    QByteArray site_sha256;
    QString operator_name;
    QDateTime time;
    QString relvo_version;
    QList<ModuleReport> modules;
    QList<LoopPair> loopchecks;
    QList<HistoryRow> history;

    int planned() const;
    int present() const;
    int matching() const;
    int differing() const;
    int missing() const;
    int checks_passed() const;
    int checks_failed() const;
    // Every planned module there and as planned, and no loop check failed
    // as left (or as found, where none was left).
    bool accepted() const;
};

// The module's report from its check: settings planned against read, live
// values; reads and round trips are added by the caller.
ModuleReport module_report(const SiteLine &line, const SiteModule &planned, const ModuleCheck &c);
// The round trips of exchanges (microseconds): p50 and p99 in ms.
void add_round_trips(ModuleReport &r, const QList<qint64> &round_trips_us, int failures);

// Each planned module of the line checked against the bus, then read
// `reads` times for the round trip (a module that did not answer is not).
QList<ModuleReport> read_line_for_report(const Exchanger &exchange, const SiteLine &line, int reads);

// The rows of a line that could not be reached: each module missing, why.
QList<ModuleReport> unreached_line(const SiteLine &line, const QString &why);
// The report of the site file at site_path (text: its bytes): each line read
// by read_line, then the site's loop checks and run records.
Result<Report> gather_report(const QString &site_path, const QByteArray &text, const QString &operator_name,
                             const QString &version, const std::function<QList<ModuleReport>(const SiteLine &)> &read_line);

// The latest record of each channel and phase, as-found beside as-left.
QList<LoopPair> pair_loopchecks(const QList<LoopCheck> &all);
// The history of the site's run folder: its check and commission runs, in
// time order, each with its file's SHA-256. Files that are not run records
// are left out.
QList<HistoryRow> read_history(const QString &site_path);

QJsonObject to_json(const Report &r);
// One self-contained HTML file.
QByteArray to_html(const Report &r);

// The report's sections as blocks, for the HTML file and the PDF's pages:
// a heading, text, and a table whose header is repeated on each page.
struct ReportRow {
    QStringList cells; // HTML
    bool marked = false; // highlighted (a setting that differs, a check that failed)
};
struct ReportBlock {
    QString heading;     // HTML
    int level = 2;       // 1: the report's title
    QString text;        // HTML below the heading
    QList<int> widths;   // the columns' widths in percent
    QStringList header;  // the table's header cells; empty: no table
    QList<ReportRow> rows;
};
QList<ReportBlock> report_blocks(const Report &r);
// The HTML of a block's heading and text, of a table with header and rows.
QString block_head_html(const ReportBlock &b);
QString table_html(const ReportBlock &b, bool with_header, const QList<ReportRow> &rows);
// The style sheet the blocks are written for.
QString report_css();
// The footer of every page: "page n of m", the site's name and hash.
QString footer_text(const Report &r, int page, int pages);

} // namespace relvo::core
