// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// relvo-cli report: the commissioning report of a site, its bus read at the
// time of the report, as a PDF, and as HTML and JSON when asked.

#include <QString>
#include <QStringList>
#include <QTextStream>
#include <optional>

class QCommandLineParser;

namespace relvo::cli {

struct Invocation;

struct ReportArgs {
    QString html;          // --html FILE
    QString json;          // --json FILE
    QString operator_name; // --operator NAME
    int reads = 20;        // --reads N
};

// The command a command line names (its first argument that is neither an
// option nor an option's value); empty when none.
QString command_of(const QStringList &arguments);
// report's --json names a file: the command line with it as --json-file.
QStringList with_report_json_file(const QStringList &arguments);

std::optional<QString> report_options(const QCommandLineParser &p, Invocation &inv);
int run_report(const Invocation &inv, QTextStream &out, QTextStream &err);

} // namespace relvo::cli
