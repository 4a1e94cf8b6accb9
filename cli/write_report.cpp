// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/write_report.h"

#include "catalogue/values.h"
#include "cli/session.h"

#include <QJsonObject>

namespace relvo::cli {

using core::ModuleResult;

namespace {

// Joins what is known, for example "after A, B; not written: C"; with both lists empty it says
// "nothing written".
QString interrupted_detail(const ModuleResult &r)
{
    QStringList parts;
    if (!r.written.isEmpty())
        parts << QStringLiteral("after ") + r.written.join(QStringLiteral(", "));
    if (!r.not_written.isEmpty())
        parts << QStringLiteral("not written: ") + r.not_written.join(QStringLiteral(", "));
    return parts.isEmpty() ? QStringLiteral("nothing written") : parts.join(QStringLiteral("; "));
}

} // namespace

// The order of the tests decides the row: a module not started is reported as such whatever its
// status, and an interrupted one before its model is considered. The result text is also the key
// for counting, which all() and all_but_skipped() compare with, so changing a word here changes
// what they find.
WriteReport::Row WriteReport::row_of(const ModuleResult &r)
{
    Row row;
    if (r.not_started) {
        row.result = QStringLiteral("not started");
        row.json = {{"address", r.address}, {"result", row.result}};
    } else if (r.status == ModuleResult::Status::Stopped) {
        row.result = QStringLiteral("interrupted");
        row.detail = interrupted_detail(r);
        row.json = {{"address", r.address},
                    {"result", row.result},
                    {"written", QJsonArray::fromStringList(r.written)},
                    {"not_written", QJsonArray::fromStringList(r.not_written)}};
    } else if (r.other_model) {
        // Another model is not a failure: a clone passes it by.
        row.result = QStringLiteral("skipped");
        row.detail = QStringLiteral("another model (ORVA %1)").arg(r.other_model->name);
        row.json = {{"address", r.address}, {"result", row.result}, {"detail", row.detail}};
    } else {
        row.result = core::status_name(r.status);
        QStringList which;
        for (const catalogue::Difference &d : r.differences)
            which << d.name;
        // For a module that differs, the detail becomes the names of the differing settings;
        // otherwise it is the module's own text.
        row.detail = r.status == ModuleResult::Status::Differs ? which.join(QStringLiteral(", ")) : r.detail;
        row.json = {{"address", r.address}, {"result", row.result}, {"detail", row.detail}};
    }
    row.shown = row.result;
    return row;
}

void WriteReport::print(int address, const Row &row)
{
    // Both counts rise before the JSON branch returns, so all() gives the same answer in either
    // format. JSON rows are held back until finish().
    counts_[row.result] += 1;
    ++rows_;
    if (inv_.json) {
        json_rows_.append(row.json);
        return;
    }
    out_ << address << "\t" << row.shown << (row.detail.isEmpty() ? "" : "\t") << row.detail << Qt::endl;
}

QString WriteReport::add(const ModuleResult &r)
{
    const Row row = row_of(r);
    print(r.address, row);
    return row.result;
}

// The number of settings stays out of the result, so that every such module is counted under the
// one key "would write". Only the shown text carries it: "would write (1 setting)", "would write
// (3 settings)".
WriteReport::Row WriteReport::would_write_row(int address, int settings)
{
    Row row;
    row.result = QStringLiteral("would write");
    row.shown = QStringLiteral("would write (%1 setting%2)").arg(settings).arg(settings == 1 ? "" : "s");
    row.json = {{"address", address}, {"result", row.result}, {"settings", settings}};
    return row;
}

void WriteReport::would_write(int address, int settings)
{
    print(address, would_write_row(address, settings));
}

// Static and uncounted: it prints the single row directly, with no finish() to follow.
void WriteReport::print_would_write(const Invocation &inv, QTextStream &out, int address, int settings)
{
    const Row row = would_write_row(address, settings);
    if (inv.json)
        print_json(out, row.json);
    else
        out << address << "\t" << row.shown << Qt::endl;
}

void WriteReport::finish()
{
    if (inv_.json) {
        print_json(out_, QJsonObject{{"modules", json_rows_}});
        out_.flush();
        return;
    }
    QStringList summary;
    // QMap iterates in key order, so the summary is sorted by result, not by when each first
    // occurred: "4 modules: 1 skipped, 3 written".
    for (auto it = counts_.begin(); it != counts_.end(); ++it)
        summary << QStringLiteral("%1 %2").arg(it.value()).arg(it.key());
    out_ << rows_ << " modules: " << summary.join(QStringLiteral(", ")) << Qt::endl;
}

void WriteReport::print_restore(const Invocation &inv, QTextStream &out, const ModuleResult &r)
{
    const Row row = row_of(r);
    if (inv.json) {
        QJsonObject o = row.json;
        // An interrupted restore keeps the written and not_written lists from row_of(). Other
        // results get a new object with each difference's file and module values.
        if (r.status != ModuleResult::Status::Stopped) {
            QJsonArray diffs;
            for (const catalogue::Difference &d : r.differences)
                diffs.append(QJsonObject{{"name", d.name}, {"file", d.first}, {"module", d.second}});
            o = {{"address", r.address}, {"result", row.result}, {"detail", r.detail}, {"differences", diffs}};
        }
        print_json(out, o);
        return;
    }
    // Uses the module's own detail, not the joined names of row_of(), because the differences
    // follow one per line.
    const QString detail = r.status == ModuleResult::Status::Stopped ? row.detail : r.detail;
    out << r.address << "\t" << row.shown << (detail.isEmpty() ? "" : "\t") << detail << "\n";
    for (const catalogue::Difference &d : r.differences)
        out << d.name << "\t" << catalogue::display_text(d.first) << "\t" << catalogue::display_text(d.second) << "\n";
    out.flush();
}

} // namespace relvo::cli
