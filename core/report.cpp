// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/report.h"

#include "core/run_record.h"
#include "core/site.h"
#include "util/file_io.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace relvo::core {

using namespace catalogue;

namespace {

// Matches the state text exactly. A module whose status_name gives some other text is in none of
// the ok, differs and missing counts, though it still counts as planned and present.
int count_state(const QList<ModuleReport> &ms, const QString &state)
{
    return static_cast<int>(std::count_if(ms.begin(), ms.end(), [&](const ModuleReport &m) { return m.state == state; }));
}

// The check that counts for a channel: as left, else as found.
const LoopCheck *last_word(const LoopPair &p)
{
    // The pointer points into the pair, so it must not outlive it; null means the pair holds
    // neither check.
    return p.left ? &*p.left : p.found ? &*p.found : nullptr;
}

} // namespace

int Report::planned() const { return static_cast<int>(modules.size()); }
// Derived by subtraction, so a module in an error state still counts as present: 10 planned with 1
// missing gives 9, whatever the other 9 report.
int Report::present() const { return planned() - missing(); }
int Report::matching() const { return count_state(modules, QStringLiteral("ok")); }
int Report::differing() const { return count_state(modules, QStringLiteral("differs")); }
int Report::missing() const { return count_state(modules, QStringLiteral("missing")); }

int Report::checks_passed() const
{
    return static_cast<int>(std::count_if(loopchecks.begin(), loopchecks.end(), [](const LoopPair &p) {
        const LoopCheck *c = last_word(p);
        return c && c->pass;
    }));
}

// The complement of checks_passed, so a pair counts as failed unless its deciding check passed. A
// channel that failed as found but passed as left is not counted here.
int Report::checks_failed() const
{
    return static_cast<int>(loopchecks.size()) - checks_passed();
}

// A site with no modules is not accepted, while a site with no loop checks can be, since zero
// checks give zero failures.
bool Report::accepted() const
{
    return planned() > 0 && matching() == planned() && checks_failed() == 0;
}

ModuleReport module_report(const SiteLine &line, const SiteModule &planned, const ModuleCheck &c)
{
    ModuleReport r;
    r.line = line.name;
    r.address = planned.address;
    r.tag = planned.tag;
    r.model = planned.model ? planned.model->name : QStringLiteral("-");
    r.firmware = c.firmware;
    r.name = c.found_name;
    r.line_settings = line.link.describe();
    r.state = status_name(c.status);
    r.detail = c.detail;
    const Model *m = planned.model;
    // Without a model there is no register map to decode by, and without registers nothing to
    // decode. The row then keeps its identity and state, with empty settings and live lists.
    if (!m || c.registers.isEmpty())
        return r;
    const auto read = decode_settings(*m, c.registers);
    // Registers that do not decode leave this empty: the rows below are still made, with the
    // planned values beside "-" in the module column.
    const Settings module = read ? *read : Settings{};
    // The differs flag is taken from the check's own list of differences, not from comparing the
    // two display texts, so a row follows the check even where both texts look alike.
    QStringList differing;
    for (const Difference &d : c.differences)
        differing << d.name;
    for (const Item &item : m->settings) {
        if (line_setting_names().contains(item.name))
            continue;
        // A setting the site is silent on still gets a row, with "-" as its planned text, so what
        // the module holds is shown too.
        const bool planned_here = planned.settings && planned.settings->contains(item.name);
        SettingRow s{item.name, planned_here ? display_text(planned.settings->value(item.name)) : QStringLiteral("-"),
                     module.contains(item.name) ? display_text(module.value(item.name)) : QStringLiteral("-"),
                     unit_of(*m, item, module, c.registers), differing.contains(item.name)};
        r.settings << s;
    }
    for (const LiveValue &v : decode_live(*m, c.registers))
        r.live << ValueRow{v.item->name, display_text(v.value), v.unit};
    return r;
}

// The list holds the successful exchanges and failures the rest: 8 round trips and 2 failures make
// 10 reads. With no success p50 and p99 stay 0, which ms_text prints as "-".
void add_round_trips(ModuleReport &r, const QList<qint64> &round_trips_us, int failures)
{
    r.reads = static_cast<int>(round_trips_us.size()) + failures;
    r.failures = failures;
    if (round_trips_us.isEmpty())
        return;
    QList<qint64> sorted = round_trips_us;
    std::sort(sorted.begin(), sorted.end());
    // Nearest-rank percentile, an actual sample rather than an interpolated one. With 20 samples,
    // 0.50 gives ceil(10) - 1 = index 9 and 0.99 gives ceil(19.8) - 1 = index 19, the slowest.
    // Below 100 samples p99 is therefore the maximum. Dividing by 1000 turns microseconds into
    // milliseconds.
    const auto at = [&](double q) {
        const auto i = static_cast<qsizetype>(std::ceil(q * static_cast<double>(sorted.size()))) - 1;
        return static_cast<double>(sorted.at(std::clamp<qsizetype>(i, 0, sorted.size() - 1))) / 1000.0;
    };
    r.p50_ms = at(0.50);
    r.p99_ms = at(0.99);
}

// Pairs come out in the order their channels first appear. A later check of the same channel and
// phase overwrites the earlier one by its place in the list, not by a time stamp, so the input
// must run from oldest to newest.
QList<LoopPair> pair_loopchecks(const QList<LoopCheck> &all)
{
    QList<LoopPair> out;
    QStringList keys;
    for (const LoopCheck &c : all) {
        // The tabs keep the parts apart: run together, line "A1" with address 2 and line "A" with
        // address 12 would both begin "A12".
        const QString key = QStringLiteral("%1\t%2\t%3").arg(c.line).arg(c.address).arg(c.channel);
        // keys and out grow together, so an index into one is the index of the same pair in the
        // other. Each pair gets a check as soon as it is made, a phase other than as_left going to
        // found; loopcheck_block relies on that.
        qsizetype i = keys.indexOf(key);
        if (i < 0) {
            keys << key;
            out << LoopPair{};
            i = out.size() - 1;
        }
        (c.phase == as_left ? out[i].left : out[i].found) = c;
    }
    return out;
}

namespace {

// "10: mask, delay" for each module of a run record that lists them.
QString per_module(const QJsonArray &modules, const std::function<QString(const QJsonObject &)> &what)
{
    QStringList parts;
    for (const QJsonValue &v : modules) {
        const QJsonObject m = v.toObject();
        // An empty answer leaves the module out: with "mask, delay" for module 10 and nothing for
        // 11, the text is "10: mask, delay". If no module has an answer it is "-".
        const QString w = what(m);
        if (!w.isEmpty())
            parts << QStringLiteral("%1: %2").arg(m.value("address").toInt()).arg(w);
    }
    return parts.isEmpty() ? QStringLiteral("-") : parts.join(QStringLiteral("; "));
}

std::optional<HistoryRow> history_row(const QString &path)
{
    QByteArray bytes;
    // read_file returns a value when it fails, so a true result here means the file could not be
    // read.
    if (util::read_file(path, &bytes))
        return std::nullopt;
    // Bytes that are not valid JSON give an empty object, so they meet the same format test as a
    // JSON file of another kind.
    const QJsonObject o = QJsonDocument::fromJson(bytes).object();
    if (o.value("format").toString() != run_format)
        return std::nullopt;
    // The hash is taken over the bytes as read, not over JSON written out again, so it can be
    // compared with the file on disk. kind has to be set here because the differed lambda below
    // reads it.
    HistoryRow h{QFileInfo(path).fileName(), sha256_hex(bytes), o.value("kind").toString(),
                 QDateTime::fromString(o.value("started").toString(), Qt::ISODateWithMs), {}, {}};
    const QJsonArray modules = o.value("modules").toArray();
    h.written = per_module(modules, [](const QJsonObject &m) {
        QStringList w;
        for (const QJsonValue &n : m.value("written").toArray())
            w << n.toString();
        return w.join(QStringLiteral(", "));
    });
    // Commission records carry a result per module, other kinds a status. A result that begins
    // with "unchanged" or "written" means nothing is left to report, whatever text follows;
    // otherwise the result itself is shown.
    h.differed = per_module(modules, [&h](const QJsonObject &m) {
        if (h.kind.startsWith(QStringLiteral("commission"))) {
            const QString result = m.value("result").toString();
            return result.startsWith(QStringLiteral("unchanged")) || result.startsWith(QStringLiteral("written"))
                       ? QString()
                       : result;
        }
        const QString status = m.value("status").toString();
        return status == u"ok" ? QString() : status;
    });
    return h;
}

} // namespace

// A missing folder gives an empty list. Records are listed by file name first and the sort is
// stable, so runs with the same start time stay in name order.
QList<HistoryRow> read_history(const QString &site_path)
{
    QList<HistoryRow> out;
    const QDir folder(runs_folder(site_path));
    for (const QString &name : folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
        if (const auto h = history_row(folder.filePath(name)))
            out << *h;
    std::stable_sort(out.begin(), out.end(), [](const HistoryRow &a, const HistoryRow &b) { return a.started < b.started; });
    return out;
}

namespace {

// p50_ms and p99_ms are written as 0 when no read succeeded, so a reader of the JSON has to
// compare reads with failures before using them.
QJsonObject module_json(const ModuleReport &m)
{
    QJsonArray settings;
    for (const SettingRow &s : m.settings)
        settings.append(QJsonObject{{"name", s.name}, {"site", s.site}, {"module", s.module}, {"unit", s.unit},
                                    {"differs", s.differs}});
    QJsonArray live;
    for (const ValueRow &v : m.live)
        live.append(QJsonObject{{"name", v.name}, {"value", v.value}, {"unit", v.unit}});
    return QJsonObject{{"line", m.line},         {"address", m.address},   {"tag", m.tag},
                       {"model", m.model},       {"firmware", m.firmware}, {"name", m.name},
                       {"line_settings", m.line_settings}, {"state", m.state}, {"detail", m.detail},
                       {"reads", m.reads},       {"failures", m.failures}, {"p50_ms", m.p50_ms},
                       {"p99_ms", m.p99_ms},     {"settings", settings},   {"live", live}};
}

// An absent check becomes JSON null, so both the as_found and as_left keys are present in each
// entry.
QJsonValue check_json(const std::optional<LoopCheck> &c)
{
    return c ? QJsonValue(to_json(*c)) : QJsonValue();
}

} // namespace

QJsonObject to_json(const Report &r)
{
    QJsonArray modules, checks, history;
    for (const ModuleReport &m : r.modules)
        modules.append(module_json(m));
    for (const LoopPair &p : r.loopchecks)
        checks.append(QJsonObject{{"as_found", check_json(p.found)}, {"as_left", check_json(p.left)}});
    for (const HistoryRow &h : r.history)
        history.append(QJsonObject{{"file", h.file}, {"sha256", QString::fromLatin1(h.sha256)}, {"kind", h.kind},
                                   {"started", h.started.toString(Qt::ISODateWithMs)}, {"written", h.written},
                                   {"differed", h.differed}});
    const QJsonObject summary{{"planned", r.planned()},   {"present", r.present()},
                              {"matching", r.matching()}, {"differing", r.differing()},
                              {"missing", r.missing()},   {"checks_passed", r.checks_passed()},
                              {"checks_failed", r.checks_failed()}, {"verdict", r.accepted() ? "accepted" : "not accepted"}};
    // The time is converted to a fixed offset before printing because Qt's ISO text of a plain
    // local time carries no offset; this way it ends in one, such as +02:00.
    return QJsonObject{{"format", "relvo-report"},
                       {"version", 1},
                       {"site", r.site},
                       {"site_file", r.site_file},
                       {"site_sha256", QString::fromLatin1(r.site_sha256)},
                       {"operator", r.operator_name},
                       {"time", r.time.toOffsetFromUtc(r.time.offsetFromUtc()).toString(Qt::ISODateWithMs)},
                       {"relvo", r.relvo_version},
                       {"summary", summary},
                       {"modules", modules},
                       {"loopchecks", checks},
                       {"history", history}};
}

// Each module goes through the check, an optional extra register read, the report row and then the
// timed reads, one module after the other in the site's order.
QList<ModuleReport> read_line_for_report(const Exchanger &exchange, const SiteLine &line, int reads)
{
    SiteRun run(exchange);
    QList<ModuleReport> out;
    for (const SiteModule &planned : line.modules) {
        // A copy that can be changed, because the registers may be filled in below before
        // module_report decodes them. If that extra read fails the module stays "ok" but shows no
        // settings.
        ModuleCheck c = run.check(line, planned);
        // A module the site plans no settings for is read all the same.
        if (c.registers.isEmpty() && c.status == ModuleCheck::Status::Ok && planned.model)
            if (const auto regs = ModuleConfig(exchange).read_registers(*planned.model, planned.address, planned.offset))
                c.registers = *regs;
        ModuleReport r = module_report(line, planned, c);
        if (c.status != ModuleCheck::Status::Missing) {
            QList<qint64> trips;
            int failures = 0;
            // Models marked as shifted are read from the module's own offset; other models, and
            // modules without one, from 0.
            const int first = planned.model && planned.model->shifted ? planned.offset : 0;
            for (int i = 0; i < reads; ++i) {
                const Exchange x = exchange(Request::read_input(static_cast<uint8_t>(planned.address), first, 7));
                // Only successful exchanges add a round trip, so failed ones do not distort the
                // percentiles. The void casts give both branches the same type.
                x.result == ExchangeResult::Ok ? void(trips << x.round_trip_us()) : void(++failures);
            }
            add_round_trips(r, trips, failures);
        }
        out << r;
    }
    return out;
}

// The checks carry no registers, so module_report stops before decoding and the rows keep the
// planned address, tag and model. The bus table prints why after "missing: ".
QList<ModuleReport> unreached_line(const SiteLine &line, const QString &why)
{
    QList<ModuleReport> out;
    for (const SiteModule &m : line.modules) {
        ModuleCheck c;
        c.status = ModuleCheck::Status::Missing;
        c.detail = why;
        out << module_report(line, m, c);
    }
    return out;
}

// The site and its loop checks are parsed before read_line is first called, so an error in either
// returns before a line is read. The hash is taken from the same text that is parsed, which ties
// the report to exactly those bytes.
Result<Report> gather_report(const QString &site_path, const QByteArray &text, const QString &operator_name,
                             const QString &version, const std::function<QList<ModuleReport>(const SiteLine &)> &read_line)
{
    const auto site = parse_site(text);
    if (!site)
        return failure(util::file_text(site_path, site.error()));
    const auto checks = read_loopchecks(site_path);
    if (!checks)
        return failure(checks.error());
    Report r;
    r.site = site->name;
    r.site_file = QFileInfo(site_path).fileName();
    r.site_sha256 = sha256_hex(text);
    r.operator_name = operator_name;
    // Stamped before the lines are read, so it marks the start of gathering rather than its end.
    r.time = QDateTime::currentDateTime();
    r.relvo_version = version;
    for (const SiteLine &line : site->lines)
        r.modules << read_line(line);
    r.loopchecks = pair_loopchecks(*checks);
    r.history = read_history(site_path);
    return r;
}

// The name and hash go in through one arg call, so a "%4" inside a site name stays as it is.
// to_html cuts this text at the first " · " to drop the page part; keep that separator if the
// wording changes.
QString footer_text(const Report &r, int page, int pages)
{
    return QStringLiteral("page %1 of %2 · %3 · SHA-256 %4").arg(page).arg(pages).arg(r.site, QString::fromLatin1(r.site_sha256));
}

} // namespace relvo::core
