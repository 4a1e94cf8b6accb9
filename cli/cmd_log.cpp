// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cmd_log.h"

#include "catalogue/catalogue.h"
#include "cli/interrupts.h"
#include "cli/repeat.h"
#include "cli/link_port.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>


namespace relvo::cli {

using core::BusModule;
using core::BusOverview;
using core::CsvLog;
using core::ModuleState;

namespace {

// Logs the readings of several modules on one link to a CSV file or standard output, one row per
// pass. run_log has log_plan check the arguments, opens the link, lets name_models fill in absent
// models, and then hands the modules to a BusOverview whose signals drive the rest. Each finished
// pass is written and counted, and each change of a module's state is told on err. A deadline, an
// interrupt or a failed write stops the overview, after which the file is closed and summarise
// reports the totals.
constexpr int done = 0;
constexpr int failed = 1;
// One day in milliseconds. It bounds --every directly and --retry-max as 86400 seconds, which also
// keeps the conversion of that ceiling back to milliseconds within an int.
constexpr int longest_period_ms = 86'400'000;

QString now_text()
{
    return core::iso_time_ms(QDateTime::currentDateTime());
}

} // namespace

std::optional<qint64> parse_size(const QString &text)
{
    static const QRegularExpression form(QStringLiteral(R"(^(\d+)\s*([kKmMgG]?)$)"));
    const auto m = form.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const qint64 n = m.captured(1).toLongLong();
    const QChar unit = m.captured(2).isEmpty() ? QChar() : m.captured(2)[0].toLower();
    // The units are powers of 1024, written as shifts: "10M" is 10 << 20, or 10,485,760 bytes.
    // Without a unit the null QChar matches none of them and the number is taken as bytes.
    const int shift = unit == u'k' ? 10 : unit == u'm' ? 20 : unit == u'g' ? 30 : 0;
    // Tested before shifting, so the result never exceeds 2^62 and cannot overflow a qint64. With
    // "G" the largest number accepted is 2^32.
    if (n > (qint64(1) << (62 - shift)))
        return std::nullopt;
    return n << shift;
}


std::variant<LogPlan, QString> log_plan(const Invocation &inv)
{
    // The checks run in order and the first one that fails is the answer, so the caller gets
    // either a complete plan or a single reason.
    LogPlan plan;
    for (const QString &arg : inv.args) {
        BusModule m;
        const QString address = arg.section(u':', 0, 0);
        bool ok = false;
        m.address = address.trimmed().toInt(&ok);
        if (!ok || m.address < 1 || m.address > 247)
            return QStringLiteral("address %1 is not from 1 to 247").arg(address);
        if (arg.contains(u':')) {
            // Everything after the first colon is the model, so a further colon stays in its name
            // and does not get lost.
            const QString model = arg.section(u':', 1);
            m.model = catalogue::find_model(model.trimmed());
            if (!m.model)
                return QStringLiteral("%1: no model \"%2\"").arg(arg, model);
        } else {
            // This may still be null, which is allowed here: name_models asks the module for its
            // name once the link is open.
            m.model = inv.model;
        }
        // Each address may appear once only; the later code tells modules apart by their position
        // in this list.
        for (const BusModule &before : plan.modules)
            if (before.address == m.address)
                return QStringLiteral("address %1 is given twice").arg(m.address);
        plan.modules << m;
    }
    if (inv.every.isEmpty()) {
        plan.every_ms = 1000;
    } else {
        bool ok = false;
        plan.every_ms = inv.every.trimmed().toInt(&ok);
        // 0 is accepted as a period; only negative values and those above a day are refused.
        if (!ok || plan.every_ms < 0 || plan.every_ms > longest_period_ms)
            return QStringLiteral("--every %1: the period is whole milliseconds from 0 to %2").arg(inv.every).arg(longest_period_ms);
    }
    if (!inv.duration.isEmpty()) {
        const auto ms = parse_duration(inv.duration);
        if (!ms)
            return QStringLiteral("--for %1: a duration is like 6s, 10m, 2h or a number of seconds").arg(inv.duration);
        plan.for_ms = *ms;
    }
    if (inv.output.isEmpty())
        return QStringLiteral("log writes a CSV file: give -o FILE.csv");
    plan.file.path = inv.output;
    plan.file.append = inv.append;
    // The path is "-" as well in this case, but run_log then neither checks nor opens the CsvLog,
    // so no file of that name is made.
    plan.to_stdout = inv.output == u"-";
    if (plan.to_stdout && !inv.split.isEmpty())
        return QStringLiteral("--split makes files: -o - writes to standard output");
    if (!inv.retry_max.isEmpty()) {
        bool ok = false;
        const int s = inv.retry_max.trimmed().toInt(&ok);
        if (!ok || s < 1 || s > longest_period_ms / 1000)
            return QStringLiteral("--retry-max %1: the ceiling is whole seconds from 1 to %2")
                .arg(inv.retry_max)
                .arg(longest_period_ms / 1000);
        plan.retry_limit_ms = s * 1000;
    }
    if (!inv.split.isEmpty()) {
        if (inv.split.trimmed().compare(QStringLiteral("daily"), Qt::CaseInsensitive) == 0) {
            plan.file.split = CsvLog::Split::Daily;
        } else {
            const auto size = parse_size(inv.split);
            // "1k" is exactly 1024 and passes, while "1023" is refused. "daily" was tried before
            // this, in any letter case.
            if (!size || *size < 1024)
                return QStringLiteral("--split %1: daily, or a size of 1k or more (like 500k, 10M, 1G)").arg(inv.split);
            plan.file.split = CsvLog::Split::Size;
            plan.file.max_bytes = *size;
        }
    }
    return plan;
}

// Modules without a model are asked for their factory name first; why one
// cannot be logged.
std::optional<QString> name_models(const Invocation &inv, LinkPort &port, QList<BusModule> &modules)
{
    // Changes the modules in place and stops at the first one that cannot be named. When it
    // succeeds each module has a model, which summarise and tell_state depend on, as they
    // dereference it without a test.
    core::ModuleConfig config(port.exchanger());
    for (BusModule &m : modules) {
        // The offset applies only to models marked as shifted; the others keep theirs, even when
        // --offset was given.
        if (m.model && m.model->shifted)
            m.offset = inv.offset;
        if (m.model)
            continue;
        const auto model = config.model_of(m.address, nullptr, inv.offset);
        if (!model)
            return QStringLiteral("%1 (say which model it is: %2:MODEL or --model)").arg(model.error()).arg(m.address);
        m.model = *model;
        // A model learnt from the module itself follows the same rule, although the offset was
        // already used in asking for the name.
        m.offset = m.model->shifted ? inv.offset : 0;
    }
    return std::nullopt;
}

// Each module's readings as the file holds them (a pass cut by the end is
// not in it), and the files written; false when no module ever answered.
bool summarise(const Invocation &inv, const BusOverview &overview, const CsvLog &log, const QList<int> &logged,
               QTextStream &out, QTextStream &err)
{
    bool answered = false;
    QJsonArray rows;
    for (int i = 0; i < overview.rows().size(); ++i) {
        const core::ModuleRow &r = overview.rows()[i];
        // Whether a module answered is judged by the overview's own count, not by the rows logged,
        // so a reading from a pass that never reached the file still counts as an answer.
        answered = answered || r.reads > 0;
        err << "relvo-cli: address " << r.module.address << " (" << r.module.model->name << "): " << logged.value(i)
            << " reads, " << r.failures << " failures, " << core::state_name(r.state) << Qt::endl;
        rows.append(QJsonObject{{"address", r.module.address},
                                {"model", r.module.model->name},
                                {"state", core::state_name(r.state)},
                                {"reads", logged.value(i)},
                                {"failures", r.failures}});
    }
    if (inv.json) {
        out << QJsonDocument(QJsonObject{{"passes", overview.passes()},
                                         {"rows", log.rows()},
                                         {"files", QJsonArray::fromStringList(log.parts())},
                                         {"modules", rows}})
                   .toJson(QJsonDocument::Indented);
    } else if (log.is_open() || !log.parts().isEmpty()) {
        for (const QString &file : log.parts())
            out << file << "\n";
    }
    out.flush();
    if (!answered)
        err << "relvo-cli: no module ever answered" << Qt::endl;
    return answered;
}

namespace {

// What changes of a module is told on standard error as it happens.
void tell_state(const core::ModuleRow &r, ModuleState &told, QTextStream &err)
{
    // told holds the state last reported for this row and is updated through the reference, so
    // repeated signals in one state print a single line. A change of the detail alone is not told.
    if (r.state == told)
        return;
    told = r.state;
    err << "relvo-cli: " << now_text() << " address " << r.module.address << " (" << r.module.model->name
        << "): " << core::state_name(r.state);
    // The detail is left out when it would only repeat the state's name, letter case aside.
    if (!r.detail.isEmpty() && r.detail.compare(core::state_name(r.state), Qt::CaseInsensitive) != 0)
        err << " (" << r.detail << ")";
    err << Qt::endl;
}

} // namespace

int run_log(const Invocation &inv, QTextStream &out, QTextStream &err)
{
    const auto planned = log_plan(inv);
    if (const QString *why = std::get_if<QString>(&planned)) {
        err << "relvo-cli: " << *why << Qt::endl;
        return failed;
    }
    LogPlan plan = std::get<LogPlan>(planned);
    // A file that would be refused is refused before a module is read.
    if (const auto why = plan.to_stdout ? std::nullopt : CsvLog::refusal(plan.file)) {
        err << "relvo-cli: " << *why << Qt::endl;
        return failed;
    }
    LinkPort port;
    // From here on the order matters: naming the models needs the open link, and set_modules needs
    // the named models. The log is opened only after all of these have succeeded.
    if (const auto why = port.open(inv.link)) {
        err << "relvo-cli: " << *why << Qt::endl;
        return failed;
    }
    if (const auto why = name_models(inv, port, plan.modules)) {
        err << "relvo-cli: " << *why << Qt::endl;
        return failed;
    }

    Link &link = relvo::link();
    BusOverview overview(link);
    if (const auto why = overview.set_modules(plan.modules)) {
        err << "relvo-cli: " << *why << Qt::endl;
        return failed;
    }
    overview.set_period_ms(plan.every_ms);
    overview.set_retry(BusOverview::default_retry_first_ms, plan.retry_limit_ms);
    CsvLog log;
    if (const auto why = plan.to_stdout ? std::nullopt : log.open(plan.file)) {
        err << "relvo-cli: " << *why << Qt::endl;
        return failed;
    }
    int status = done;
    QList<int> logged(plan.modules.size(), 0); // each module's readings in the file
    CsvOut csv_out;
    Overruns overruns(plan.every_ms);
    // The row is written before its readings are counted, and a failed write returns early, so
    // logged holds only what was written. That failure also sets the exit status and stops the
    // overview.
    QObject::connect(&overview, &BusOverview::pass_done, [&](const core::Pass &pass) {
        overruns.add(pass, err);
        if (plan.to_stdout)
            csv_out.write(out, overview.log_header(), overview.log_row(pass));
        else if (const auto why = log.write(overview.log_header(), pass.at, overview.log_row(pass))) {
            err << "relvo-cli: " << *why << Qt::endl;
            status = failed;
            overview.stop();
            return;
        }
        // Bounded by both lists, and a module not read in this pass adds nothing.
        for (int i = 0; i < pass.modules.size() && i < logged.size(); ++i)
            logged[i] += pass.modules[i].read ? 1 : 0;
    });
    // One entry per module, in the order of the overview's rows. Starting from Unread means a
    // module is first mentioned when it leaves that state.
    QList<ModuleState> told(plan.modules.size(), ModuleState::Unread);
    QObject::connect(&overview, &BusOverview::row_changed, [&](int i) { tell_state(overview.rows()[i], told[i], err); });
    err << "relvo-cli: logging " << plan.modules.size() << (plan.modules.size() == 1 ? " module" : " modules")
        << " on " << inv.link.describe() << " every " << plan.every_ms << " ms to "
        << (plan.to_stdout ? QStringLiteral("standard output") : plan.file.path)
        << (plan.for_ms ? QStringLiteral(" for %1 s").arg(plan.for_ms / 1000.0) : QStringLiteral(" until interrupted"))
        << Qt::endl;

    // Ctrl-C and SIGTERM end the log after its row.
    const Interrupts interrupts([&] { overview.stop(); });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&] { overview.stop(); });
    // QTimer takes an int, so longer durations are held at 2,147,483,647 ms, about 24.8 days,
    // instead of wrapping round. With for_ms at 0 the timer never starts.
    if (plan.for_ms)
        deadline.start(static_cast<int>(std::min<qint64>(plan.for_ms, std::numeric_limits<int>::max())));
    link.stop_flag = 0;
    overview.run();
    // Closed before the summary, which still reads the row count and the list of files from the
    // log object.
    log.close();
    overruns.finish(err);

    // With -o - standard output holds the rows only.
    return summarise(inv, overview, log, logged, plan.to_stdout ? err : out, err) ? status : failed;
}

} // namespace relvo::cli
