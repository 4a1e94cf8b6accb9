// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a command that writes to modules (restore, clone) reports: one result
// line per module on standard output as each one ends (or one JSON document
// at the end), the summary, and the rows of a run ended by a signal: the
// module cut in the middle "interrupted" with what was and was not written,
// the modules after it "not started".

#include "cli/options.h"
#include "core/module_config.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QTextStream>

namespace relvo::cli {

class WriteReport {
public:
    WriteReport(const Invocation &inv, QTextStream &out) : inv_(inv), out_(out) {}

    // A module's result, printed at once (text) and counted; the result as
    // counted ("written", "interrupted", "not started"...).
    QString add(const core::ModuleResult &r);
    // A dry run's module that would be written with this many settings.
    void would_write(int address, int settings);
    // The modules counted, the summary line (or the JSON document of them all).
    void finish();
    // Every module ended as `result` ("written", "would write").
    bool all(const QString &result) const { return counts_.value(result) == rows_; }
    // Every module ended as `result` or skipped (another model), and none
    // was skipped when strict.
    bool all_but_skipped(const QString &result, bool strict) const
    {
        const int skipped = counts_.value(QStringLiteral("skipped"));
        return counts_.value(result) + skipped == rows_ && (!strict || skipped == 0);
    }

    // A restore's one result, with its differences; no summary.
    static void print_restore(const Invocation &inv, QTextStream &out, const core::ModuleResult &r);
    // A restore's dry run: the module would be written with this many settings.
    static void print_would_write(const Invocation &inv, QTextStream &out, int address, int settings);

private:
    struct Row {
        QString result;  // as counted: "written", "interrupted", "would write"...
        QString shown;   // as the line shows it: "would write (3 settings)"
        QString detail;
        QJsonObject json;
    };
    static Row row_of(const core::ModuleResult &r);
    static Row would_write_row(int address, int settings);
    void print(int address, const Row &row);

    const Invocation &inv_;
    QTextStream &out_;
    QJsonArray json_rows_;
    QMap<QString, int> counts_;
    int rows_ = 0;
};

} // namespace relvo::cli
