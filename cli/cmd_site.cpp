// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cmd_site.h"

#include "catalogue/values.h"
#include "cli/interrupts.h"
#include "cli/options.h"
#include "cli/session.h"
#include "core/bus_scan.h"
#include "core/run_record.h"
#include "core/site.h"
#include "core/site_run.h"
#include "util/file_io.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

namespace relvo::cli {

using namespace catalogue;
using namespace core;

namespace {

// Runs the three commands over a site file: one makes a new site from a bus, one compares a bus
// with a site, one writes what differs. site_options must run first: it fills inv.site and refuses
// bad combinations, and the run functions rely on its ranges. run_check and run_commission load
// the site, then for each line build an Invocation, open a Session and hand a SiteRun its stop
// hook and its scan. run_adopt goes the other way, from scan to site file. SIGINT or SIGTERM sets
// just a flag, so results gathered so far still reach the run record, which is written last and
// whose failure fails the run.
std::optional<int> whole_in(const QString &text, int lo, int hi)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    return ok && v >= lo && v <= hi ? std::optional<int>(v) : std::nullopt;
}

// Splits each --model at its first colon, so 5:539 plans model 539 at address 5. A refusal ends
// the loop at the first bad value; an address given twice keeps its last model.
std::optional<QString> adopt_models(const QCommandLineParser &p, SiteArgs &a)
{
    for (const QString &given : p.values("model")) {
        const int colon = static_cast<int>(given.indexOf(u':'));
        // Without a colon left(-1) gives the whole text, so a bare 5 would pass as an address; the
        // colon > 0 test below leaves the model null and has it refused.
        const auto address = whole_in(given.left(colon), 1, 247);
        const Model *m = colon > 0 ? find_model(given.mid(colon + 1).trimmed()) : nullptr;
        if (!address || !m)
            return QStringLiteral("--model %1: give ADDRESS:MODEL, like 5:539").arg(given);
        a.models.insert(*address, m);
    }
    return std::nullopt;
}

// Leaves *to untouched when the option is not given, so the default set in SiteArgs stands, and
// also when the value is refused.
std::optional<QString> numbered(const QCommandLineParser &p, const char *name, int lo, int hi, int *to)
{
    if (!p.isSet(QLatin1String(name)))
        return std::nullopt;
    const auto v = whole_in(p.value(QLatin1String(name)), lo, hi);
    if (!v)
        return QStringLiteral("--%1 %2: a number from %3 to %4").arg(QLatin1String(name), p.value(QLatin1String(name))).arg(lo).arg(hi);
    *to = *v;
    return std::nullopt;
}

// The scan of the line the session has open.
LineScan line_scan(Session &s, const LinkOptions &l, int turnaround_ms, bool quick = true)
{
    // The scan keeps a reference to the session, so it must not be called after that Session is
    // gone. The callers make both in the same scope.
    return core::line_scan([&s](const Request &r, const ExchangeOptions &o) { return s.exchange(r, o); }, l.baud,
                           l.ascii, l.tcp(), turnaround_ms, quick);
}

// A value that is absent and one that is JSON null both print as a dash, which keeps the
// tab-separated columns in place.
QString value_text(const QJsonValue &v)
{
    return v.isUndefined() || v.isNull() ? QStringLiteral("-") : display_text(v);
}

// The four leading columns that check and commission share; a module without a model gets a dash,
// so the tag stays in column four.
QString module_columns(const ModuleCheck &c)
{
    return QStringLiteral("%1\t%2\t%3\t%4").arg(c.line).arg(c.address).arg(c.model ? c.model->name : QStringLiteral("-"), c.tag);
}

void print_check(QTextStream &out, const ModuleCheck &c)
{
    QString detail = c.detail;
    // For a wrong model the useful detail is what was found: the model if its name told one, else
    // the name itself. A module the site does not plan keeps its own detail when its model is
    // known.
    if (c.status == ModuleCheck::Status::WrongModel || (c.status == ModuleCheck::Status::NotInSite && !c.found_model))
        detail = c.found_model ? c.found_model->name : QStringLiteral("its name is \"%1\"").arg(c.found_name);
    out << module_columns(c) << '\t' << status_name(c.status);
    if (!detail.isEmpty() && c.status != ModuleCheck::Status::Ok)
        out << '\t' << detail;
    out << '\n';
    for (const Difference &d : c.differences)
        out << c.line << '\t' << c.address << "\tsetting\t" << d.name << '\t' << value_text(d.first) << '\t'
            << value_text(d.second) << '\n';
    out.flush();
}

// The first value of a difference is the site's and the second the module's, the same order
// print_check uses for its columns. Unknown models become null, not an empty string.
QJsonObject check_object(const ModuleCheck &c)
{
    QJsonArray ds;
    for (const Difference &d : c.differences)
        ds.append(QJsonObject{{"name", d.name}, {"site", d.first}, {"module", d.second}});
    return QJsonObject{{"line", c.line},
                       {"address", c.address},
                       {"model", c.model ? QJsonValue(c.model->name) : QJsonValue()},
                       {"tag", c.tag},
                       {"status", status_name(c.status)},
                       {"found_model", c.found_model ? QJsonValue(c.found_model->name) : QJsonValue()},
                       {"differences", ds}};
}

// The record of the run beside the site file; false after saying why.
bool keep_record(const Invocation &inv, RunRecord r, QTextStream &err)
{
    // A record that is not wanted counts as kept, so --no-record does not fail the run.
    if (!inv.site.record)
        return true;
    // r is the function's own copy, so the caller's record stays without an end time.
    r.ended = QDateTime::currentDateTime();
    const QString folder = runs_folder(inv.args[0]);
    const QString path = QDir(folder).filePath(record_file_name(r));
    // mkpath also makes missing parent folders and succeeds when the folder is already there, so
    // the second run of a site passes here too.
    if (!QDir().mkpath(folder)) {
        err << "relvo-cli: " << folder << ": the run folder cannot be made" << Qt::endl;
        return false;
    }
    if (const auto why = util::write_file(path, to_json(r))) {
        err << "relvo-cli: " << util::file_text(path, *why) << Qt::endl;
        return false;
    }
    return true;
}

// Call it before the bus is touched: the start time is taken here. The hash is over the bytes as
// read, so it names the exact site text the run worked from.
RunRecord record_of(const Invocation &inv, const Site &site, const QByteArray &text, const QString &kind)
{
    RunRecord r;
    r.kind = kind;
    r.site_name = site.name;
    r.site_file = inv.args[0];
    r.site_sha256 = sha256_hex(text);
    r.started = QDateTime::currentDateTime();
    return r;
}

// The site, its text and the lines to run on, or the exit status of a refusal.
struct SiteToRun {
    Site site;
    QByteArray text;
    QList<SiteLine> lines;
};
// The int alternative is the exit status, with its reason already written to err, so a caller just
// returns it.
std::variant<SiteToRun, int> site_to_run(const Invocation &inv, QTextStream &err)
{
    QByteArray text;
    const auto site = load_site(inv.args[0], &text);
    if (!site) {
        err << "relvo-cli: " << site.error() << Qt::endl;
        return failed;
    }
    const auto lines = lines_of(*site, inv.site);
    if (!lines) {
        err << "relvo-cli: " << lines.error() << Qt::endl;
        return failed;
    }
    return SiteToRun{*site, text, *lines};
}

} // namespace

// The site file, read whole and bounded, and its text; or why not.
Result<Site> load_site(const QString &path, QByteArray *text)
{
    if (const auto why = util::read_file(path, text))
        return failure(util::file_text(path, *why));
    const auto site = parse_site(*text);
    if (!site)
        return failure(util::file_text(path, site.error()));
    return site;
}

// The lines the command runs on: the one --line names, or every one.
Result<QList<SiteLine>> lines_of(const Site &site, const SiteArgs &a)
{
    if (a.line.isEmpty())
        return site.lines;
    if (const SiteLine *l = site.line(a.line))
        return QList<SiteLine>{*l};
    // The refusal lists the lines the site does have, each in quotes since a name may hold spaces.
    QStringList names;
    for (const SiteLine &l : site.lines)
        names << QStringLiteral("\"%1\"").arg(l.name);
    return failure(QStringLiteral("--line %1: the site has no such line (%2)").arg(a.line, names.join(u' ')));
}

// The line's link, with the link options of the command line over it.
Invocation line_invocation(const Invocation &inv, const SiteLine &line)
{
    // Works on a copy, so nothing of one line's link carries over to the next line.
    Invocation out = inv;
    LinkOptions &l = out.link;
    const SiteLink &s = line.link;
    const QStringList &set = inv.site.link_set;
    // A port or a TCP host on the command line replaces the whole route to the bus; the other link
    // options replace single values.
    const bool own_link = set.contains(u"port") || set.contains(u"tcp");
    if (!own_link) {
        // Clears the command line's link too, which is why the values below are read from inv.link
        // and not from l.
        l = LinkOptions{};
        if (s.is_tcp()) {
            // The last colon parts host from port, so gateway:502 gives gateway and 502, and a
            // host that itself holds colons keeps them.
            const int colon = static_cast<int>(s.tcp.lastIndexOf(u':'));
            l.host = s.tcp.left(colon);
            l.tcp_port = static_cast<quint16>(s.tcp.mid(colon + 1).toInt());
            l.rtu_over_tcp = s.rtu_over_tcp;
        } else {
            l.port_given = s.port;
            l.port = resolve_port(s.port);
        }
    }
    // Asked once the route is settled, as serial settings have no use over TCP. Each comes from
    // the command line just when it was given there; otherwise a command-line default would
    // displace the site's own rate.
    if (!l.tcp()) {
        l.baud = set.contains(u"baud") ? inv.link.baud : s.baud;
        l.parity = set.contains(u"parity") ? inv.link.parity : s.parity;
        l.bits = set.contains(u"bits") ? inv.link.bits : s.bits;
        l.ascii = set.contains(u"ascii") ? inv.link.ascii : s.ascii;
    }
    // 0 stands for no timeout given by either side.
    l.timeout_s = set.contains(u"timeout") ? inv.link.timeout_s : s.timeout.value_or(0);
    // The command line can turn fast replies on for a line but not off.
    l.fast = set.contains(u"fast") || s.fast.value_or(false);
    return out;
}

std::optional<QString> site_options(const QCommandLineParser &p, Invocation &inv)
{
    SiteArgs &a = inv.site;
    // Remembers which link options were really typed, since inv.link alone cannot tell a given
    // 9600 from the default. line_invocation decides by this list.
    for (const char *n : {"port", "tcp", "baud", "parity", "bits", "ascii", "timeout", "fast", "rtu-over-tcp"})
        if (p.isSet(QLatin1String(n)))
            a.link_set << QLatin1String(n);
    a.line = p.value("line");
    a.scan = p.isSet("scan");
    a.record = !p.isSet("no-record");
    a.replace = p.isSet("replace");
    a.quick = p.isSet("quick");
    a.name = p.value("name");
    a.line_name = p.isSet("line-name") ? p.value("line-name") : QStringLiteral("line1");
    if (p.isSet("factory-address") && !a.replace)
        return QStringLiteral("--factory-address goes with --replace");
    // The first value out of range ends the loop with its reason. --address and --factory-address
    // start at 1, so their default 0 can mean not given.
    for (const auto &[name, lo, hi, to] : {std::tuple{"address", 1, 247, &a.address},
                                           std::tuple{"factory-address", 1, 247, &a.factory_address},
                                           std::tuple{"from", 1, 247, &a.from}, std::tuple{"to", 1, 247, &a.to},
                                           std::tuple{"turnaround", 0, 1000, &a.turnaround_ms}})
        if (const auto why = numbered(p, name, lo, hi, to))
            return why;
    // Compared after both are read, so a lone --from is held against the default 247. Equal ends
    // pass and scan one address.
    if (a.from > a.to)
        return QStringLiteral("--from %1 --to %2: the range goes from the lower address up").arg(a.from).arg(a.to);
    if (inv.command == u"adopt") {
        if (inv.output.isEmpty())
            return QStringLiteral("adopt writes a new site file: give -o SITE");
        if (a.name.trimmed().isEmpty())
            return QStringLiteral("adopt needs the site's name: give --name NAME");
        // Refused while the options are read, before the bus is scanned, so a long scan is not
        // lost to a file that is in the way.
        if (QFileInfo::exists(inv.output))
            return QStringLiteral("%1 exists: adopt writes a new site file").arg(inv.output);
        if (const auto why = util::check_output_target(inv.output))
            return util::file_text(inv.output, *why);
        return adopt_models(p, a);
    }
    return std::nullopt;
}

int run_check(const Invocation &inv, QTextStream &out, QTextStream &err)
{
    const auto loaded = site_to_run(inv, err);
    if (std::holds_alternative<int>(loaded))
        return std::get<int>(loaded);
    const auto &[site, text, lines] = std::get<0>(loaded);
    RunRecord record = record_of(inv, site, text, QStringLiteral("check"));
    bool stopped = false;
    // The handler sets a flag and no more; the hook given to SiteRun reads it, and so does the
    // loop between lines. stopped is declared first so that it outlives the handler.
    Interrupts interrupts([&stopped] { stopped = true; });
    QJsonArray all;
    bool clean = true;
    for (const SiteLine &line : lines) {
        const Invocation here = line_invocation(inv, line);
        Session s(here, err);
        // A line that cannot be opened fails the run but does not keep the other lines from being
        // checked.
        if (!s.open()) {
            clean = false;
            continue;
        }
        SiteRun run(s.exchanger());
        run.set_hooks({[&stopped] { return stopped; }, {}});
        // A line without its own turnaround gets 50 ms, and the scan is quick by default.
        run.set_scan(line_scan(s, here.link, line.link.turnaround.value_or(50)));
        for (const ModuleCheck &c : run.check_line(line, inv.site.address, inv.site.scan)) {
            // Once false it stays false: a later module that is ok cannot hide an earlier one that
            // is not.
            clean = clean && c.status == ModuleCheck::Status::Ok;
            // JSON has to be one array, so its objects wait until the lines are done, while text
            // is printed line by line.
            inv.json ? all.append(check_object(c)) : print_check(out, c);
            record.checks << c;
        }
        if (stopped)
            break;
    }
    if (inv.json)
        print_json(out, all);
    // Done before the return expression, where a false clean would short-circuit and skip the
    // record.
    const bool kept = keep_record(inv, record, err);
    return clean && kept && !stopped ? done : failed;
}

namespace {

// The frames of a dry run go to err, so out carries result lines alone. A replacement's text takes
// the place of the wrong-model detail, and a stopped module tells its detail unless it is just
// "not started".
void print_result(QTextStream &out, QTextStream &err, const CommissionResult &r, bool dry_run)
{
    if (dry_run)
        for (const PlannedWrite &w : r.writes)
            err << "would send to " << r.check.address << " (" << w.what.what << "): "
                << QString::fromLatin1(w.request.adu.toHex(' ')).toUpper() << '\n';
    QString detail = r.check.status == ModuleCheck::Status::WrongModel && r.check.found_model
                         ? r.check.found_model->name
                         : QString();
    if (r.status == CommissionResult::Status::Replaced)
        detail = QStringLiteral("the %1 found at %2 takes address %3 and its line at its next power-up; "
                                "commission again after it to check it")
                     .arg(r.check.model->name)
                     .arg(r.replaced_from)
                     .arg(r.check.address);
    else if (r.status == CommissionResult::Status::Would && r.replaced_from)
        detail = QStringLiteral("to the %1 found at %2").arg(r.check.model->name).arg(r.replaced_from);
    else if (r.status == CommissionResult::Status::Stopped && r.detail != u"not started")
        detail = r.detail;
    out << module_columns(r.check) << '\t' << result_text(r) << (detail.isEmpty() ? QString() : u'\t' + detail) << '\n';
    out.flush();
}

// "16 modules: 14 unchanged, 1 written, 1 missing".
QString summary(const QList<CommissionResult> &results)
{
    QMap<QString, int> counts;
    // The map sorts its keys, so this list keeps the kinds in the order they first came up.
    QStringList order;
    for (const CommissionResult &r : results) {
        // Cuts the text at the first colon and then at the first " (", so "written (3 settings)"
        // and "written (1 setting)" both count as "written". Two unchanged modules and one of
        // these give "3 modules: 2 unchanged, 1 written".
        QString kind = result_text(r).section(u':', 0, 0).section(QStringLiteral(" ("), 0, 0);
        if (!counts.contains(kind))
            order << kind;
        ++counts[kind];
    }
    QStringList parts;
    for (const QString &k : order)
        parts << QStringLiteral("%1 %2").arg(counts.value(k)).arg(k);
    return QStringLiteral("%1 module%2: %3").arg(results.size()).arg(results.size() == 1 ? "" : "s").arg(parts.join(QStringLiteral(", ")));
}

// A replaced module does not count, as it takes its address at its next power-up, nor does a dry
// run's "would", so such runs end with failed.
bool matches(const CommissionResult &r)
{
    return r.status == CommissionResult::Status::Unchanged || r.status == CommissionResult::Status::Written;
}

} // namespace

int run_commission(const Invocation &inv, QTextStream &out, QTextStream &err)
{
    const auto loaded = site_to_run(inv, err);
    if (std::holds_alternative<int>(loaded))
        return std::get<int>(loaded);
    const auto &[site, text, lines] = std::get<0>(loaded);
    RunRecord record = record_of(inv, site, text, inv.dry_run ? QStringLiteral("commission-dry-run") : QStringLiteral("commission"));
    bool stopped = false;
    Interrupts interrupts([&stopped] { stopped = true; });
    // The options are the same for each line, so they are built once before the loop.
    const CommissionOptions o{.dry_run = inv.dry_run, .replace = inv.site.replace, .factory_address = inv.site.factory_address};
    for (const SiteLine &line : lines) {
        const Invocation here = line_invocation(inv, line);
        Session s(here, err);
        if (!s.open())
            continue;
        SiteRun run(s.exchanger());
        run.set_hooks({[&stopped] { return stopped; }, {}});
        run.set_scan(line_scan(s, here.link, line.link.turnaround.value_or(50)));
        // The callback prints a result; the returned list goes into the record, from which the
        // summary and the exit status are taken.
        record.results << run.commission_line(line, o, inv.site.address,
                                              [&](const CommissionResult &r) { print_result(out, err, r, inv.dry_run); });
        if (stopped)
            break;
    }
    err << summary(record.results) << Qt::endl;
    const bool kept = keep_record(inv, record, err);
    // all_of is true for an empty list, so the return line asks for isEmpty as well.
    const bool all_match = std::all_of(record.results.begin(), record.results.end(), matches);
    return all_match && kept && !stopped && !record.results.isEmpty() ? done : failed;
}

int run_adopt(const Invocation &inv, QTextStream &out, QTextStream &err)
{
    // There is no site yet, so the session runs on the command line's link as it stands.
    Session s(inv, err);
    if (!s.open())
        return failed;
    const SiteArgs &a = inv.site;
    QList<int> addresses;
    // Models given by address replace the range altogether: --from and --to then have no effect.
    // The map's keys come in ascending order.
    if (!a.models.isEmpty())
        addresses = a.models.keys();
    else
        for (int i = a.from; i <= a.to; ++i)
            addresses << i;
    RunRecord record;
    record.kind = QStringLiteral("adopt");
    record.started = QDateTime::currentDateTime();
    const QList<Present> found = line_scan(s, inv.link, a.turnaround_ms, a.quick)(addresses);
    SiteLink link;
    // The port is stored as it was typed, not as resolved, so a COMn stays a COMn in the site
    // file.
    link.port = inv.link.port_given;
    link.baud = inv.link.baud;
    link.parity = inv.link.parity;
    link.bits = inv.link.bits;
    link.ascii = inv.link.ascii;
    if (inv.link.tcp()) {
        link.tcp = QStringLiteral("%1:%2").arg(inv.link.host).arg(inv.link.tcp_port);
        link.rtu_over_tcp = inv.link.rtu_over_tcp;
    }
    QStringList warnings;
    Site site;
    site.name = a.name;
    site.lines << adopt_line(s.config(), a.line_name, link, found, a.models, &warnings, &record.checks);
    for (const QString &w : warnings)
        err << "relvo-cli: warning: " << w << Qt::endl;
    const QByteArray text = to_json(site);
    if (const auto why = util::write_file(inv.output, text))
        return s.fail(util::file_text(inv.output, *why));
    record.site_name = site.name;
    record.site_file = inv.output;
    // Hashes the same bytes that were just written, so the record matches the file.
    record.site_sha256 = sha256_hex(text);
    for (const SiteModule &m : site.lines.first().modules)
        out << site.lines.first().name << '\t' << m.address << '\t' << (m.model ? m.model->name : QStringLiteral("-")) << '\n';
    // keep_record finds the run folder from args[0], but adopt names its site with -o, so the
    // record is kept under a copy whose first argument is the new file.
    Invocation recorded = inv;
    recorded.args = {inv.output};
    return keep_record(recorded, record, err) ? done : failed;
}

} // namespace relvo::cli
