// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cmd_report.h"

#include "cli/command_table.h"
#include "cli/options.h"
#include "cli/session.h"
#include "core/report.h"
#include "core/report_pdf.h"
#include "core/run_record.h"
#include "relvo_version.h"
#include "util/file_io.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QJsonDocument>

namespace relvo::cli {

using namespace catalogue;
using namespace core;

// Builds a site's acceptance report and writes it as a PDF, with HTML and JSON copies on request.
// Before parsing, with_report_json_file uses command_of to find the command among the raw
// arguments and renames report's --json, which takes a file name here. report_options then checks
// the values and output paths, and run_report gathers the data line by line and writes the files.
QString command_of(const QStringList &arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        if (!a.startsWith(u'-') || a == u"-")
            return a;
        const QString name = a.mid(a.startsWith(QStringLiteral("--")) ? 2 : 1).section(u'=', 0, 0);
        const OptionRow *o = find_option(name);
        // An option that takes a value uses up the next argument unless it is joined by "=", so in
        // "-o out.pdf report" the file name is not mistaken for the command.
        if (o && *o->value && !a.contains(u'='))
            ++i;
    }
    return {};
}

QStringList with_report_json_file(const QStringList &arguments)
{
    if (command_of(arguments) != u"report")
        return arguments;
    QStringList out = arguments;
    // The loop stops one short of the end: a --json in last place has no file name after it and is
    // left alone.
    for (qsizetype i = 1; i + 1 < out.size(); ++i)
        if (out.at(i) == u"--json" || out.at(i) == u"-json")
            out[i] = QStringLiteral("--json-file");
    return out;
}

std::optional<QString> report_options(const QCommandLineParser &p, Invocation &inv)
{
    ReportArgs &a = inv.report;
    if (inv.output.isEmpty())
        return QStringLiteral("report writes a PDF: give -o REPORT.pdf");
    a.html = p.value("html");
    a.json = p.value("json-file");
    a.operator_name = p.value("operator");
    if (p.isSet("reads")) {
        bool ok = false;
        a.reads = p.value("reads").trimmed().toInt(&ok);
        if (!ok || a.reads < 0 || a.reads > 10000)
            return QStringLiteral("--reads %1: a number from 0 to 10000").arg(p.value("reads"));
    }
    // Output paths are checked here, before the bus is read, so a bad path does not cost a whole
    // run.
    for (const QString &path : {inv.output, a.html, a.json})
        if (!path.isEmpty())
            if (const auto why = util::check_output_target(path))
                return util::file_text(path, *why);
    return std::nullopt;
}

namespace {

// The report's data: the bus read now, the loop checks and the run records.
Result<Report> gather(const Invocation &inv, QTextStream &err)
{
    QByteArray text;
    const auto site = load_site(inv.args[0], &text);
    if (!site)
        return failure(site.error());
    return gather_report(inv.args[0], text, inv.report.operator_name, QStringLiteral(RELVO_VERSION),
                         [&](const SiteLine &line) {
                             // Each line gets an invocation and a session of its own, which ends
                             // with the callback. A line whose link will not open is entered as
                             // unreached, and the report goes on with the others.
                             const Invocation here = line_invocation(inv, line);
                             Session s(here, err);
                             return s.open() ? read_line_for_report(s.exchanger(), line, inv.report.reads)
                                             : unreached_line(line, QStringLiteral("the line's link could not be opened"));
                         });
}

} // namespace

int run_report(const Invocation &inv, QTextStream &out, QTextStream &err)
{
    const auto r = gather(inv, err);
    if (!r) {
        err << "relvo-cli: " << r.error() << Qt::endl;
        return failed;
    }
    // The files are written in the order PDF, HTML, JSON. The first failure skips the rest, but
    // files written before it stay on disk.
    std::optional<QString> why = write_report_pdf(*r, inv.output);
    if (!why && !inv.report.html.isEmpty())
        if (const auto w = util::write_file(inv.report.html, to_html(*r)))
            why = util::file_text(inv.report.html, *w);
    if (!why && !inv.report.json.isEmpty())
        if (const auto w = util::write_file(inv.report.json, QJsonDocument(to_json(*r)).toJson()))
            why = util::file_text(inv.report.json, *w);
    if (why) {
        err << "relvo-cli: " << *why << Qt::endl;
        return failed;
    }
    // Paths go to standard output once the writing has succeeded, one a line for scripts; the
    // summary goes to standard error.
    for (const QString &path : {inv.output, inv.report.html, inv.report.json})
        if (!path.isEmpty())
            out << path << '\n';
    err << QStringLiteral("%1 modules: %2 matching, %3 differing, %4 missing; loop checks %5 passed, %6 failed: %7")
               .arg(r->planned())
               .arg(r->matching())
               .arg(r->differing())
               .arg(r->missing())
               .arg(r->checks_passed())
               .arg(r->checks_failed())
               .arg(r->accepted() ? QStringLiteral("accepted") : QStringLiteral("not accepted"))
        << Qt::endl;
    // The exit code tells whether the report was written, not its verdict: a site not accepted
    // still returns done.
    return done;
}

} // namespace relvo::cli
