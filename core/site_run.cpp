// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/site_run.h"

#include "catalogue/snapshot.h"
#include "core/bus_scan.h"

namespace relvo::core {

using namespace catalogue;

namespace {

// Compares planned modules with what answers on a line and, when asked, writes what differs.
// check() classifies one module; commission_line() turns each status into a result, sending
// differing modules through write_differences() and missing ones, if allowed, through replace().
// Both build a Snapshot and a plan and end in carry_out(), which orders the writes and passes them
// to config_. Failures come back as statuses, so one silent module does not end the loop. The stop
// hook and the optional scan are shared state, to be set before a run.
constexpr int default_factory_address = 1;

// Names a module for messages. Tag "TT-101", model name "539" and address 3 give "TT-101 (the 539
// at 3)"; without the tag it is "the 539 at 3".
QString tag_or_model(const SiteModule &m)
{
    const QString model = m.model ? m.model->name : QStringLiteral("module of unknown model");
    return m.tag.isEmpty() ? QStringLiteral("the %1 at %2").arg(model).arg(m.address)
                           : QStringLiteral("%1 (the %2 at %3)").arg(m.tag, model).arg(m.address);
}

CommissionResult as_found(const ModuleCheck &found, CommissionResult::Status status)
{
    CommissionResult r;
    r.check = found;
    r.status = status;
    return r;
}

// The items a write carries, by the names in its description.
QList<const Item *> carried(const Model &m, const PlannedWrite &w)
{
    // The description must separate names with exactly a comma and a space. Parts that are no
    // setting of the model are dropped, so such a write takes no part in the ordering.
    QList<const Item *> out;
    for (const QString &n : w.what.what.split(QStringLiteral(", ")))
        if (const Item *i = m.setting(n))
            out << i;
    return out;
}

// A write whose values a setting of the other scales, names or chooses from.
bool depends_on(const Model &m, const PlannedWrite &later, const PlannedWrite &earlier)
{
    // True when a later item refers to an earlier one through scale_from, unit_from or
    // choices_from. An item that names itself is passed over, since it cannot be put before
    // itself.
    const QList<const Item *> first = carried(m, earlier);
    for (const Item *i : carried(m, later))
        for (const Item *e : first)
            if (e != i && (i->scale_from == e->name || i->unit_from == e->name || i->choices_from == e->name))
                return true;
    return false;
}

// The writes with every type before the values it scales; otherwise in the
// page's order.
QList<PlannedWrite> in_dependency_order(const Model &m, QList<PlannedWrite> writes)
{
    // Each move puts a write before one that needs it; a cycle (none in the
    // catalogue) would stop at the bound and keep the page's order there.
    qsizetype moves = writes.size() * writes.size();
    // For each place i, whatever the write there needs is pulled in front of it. With A needing B
    // and B needing C, the order A, B, C becomes B, A, C and then C, B, A. Three writes allow at
    // most nine moves.
    for (qsizetype i = 0; i < writes.size(); ++i)
        for (qsizetype j = i + 1; j < writes.size() && moves > 0; ++j)
            if (depends_on(m, writes[i], writes[j])) {
                writes.move(j, i);
                // The write now at i is a different one and may have needs of its own, so the
                // search restarts right after i.
                j = i;
                --moves;
            }
    return writes;
}

QStringList names_of(const QList<Difference> &ds)
{
    QStringList out;
    for (const Difference &d : ds)
        out << d.name;
    return out;
}

} // namespace

QString status_name(ModuleCheck::Status s)
{
    switch (s) {
    case ModuleCheck::Status::Ok: return QStringLiteral("ok");
    case ModuleCheck::Status::Differs: return QStringLiteral("differs");
    case ModuleCheck::Status::Missing: return QStringLiteral("missing");
    case ModuleCheck::Status::WrongModel: return QStringLiteral("wrong model");
    case ModuleCheck::Status::ModelUnknown: return QStringLiteral("model unknown");
    case ModuleCheck::Status::NotInSite: return QStringLiteral("not in site");
    }
    return {};
}

QString result_text(const CommissionResult &r)
{
    using S = CommissionResult::Status;
    const auto settings = [](qsizetype n) { return n == 1 ? QStringLiteral("1 setting") : QStringLiteral("%1 settings").arg(n); };
    switch (r.status) {
    case S::Unchanged: return QStringLiteral("unchanged");
    // Counts settings, not writes: one write that carries three settings reads "written (3
    // settings)".
    case S::Written: return QStringLiteral("written (%1)").arg(settings(r.written.size()));
    case S::Would: return QStringLiteral("would write (%1)").arg(settings(r.written.size()));
    case S::DiffersAfterWrite: return QStringLiteral("differs after write: ") + names_of(r.after).join(QStringLiteral(", "));
    case S::Missing: return QStringLiteral("missing");
    case S::WrongModel: return QStringLiteral("wrong model");
    case S::Replaced: return QStringLiteral("replaced: power it up again");
    case S::Refused: return QStringLiteral("refused: ") + r.detail;
    case S::Stopped:
        // Only "not started" is shown as it stands. Any other detail, such as "nothing written",
        // appears as "interrupted" and stays readable in r.detail.
        return r.detail == u"not started" ? r.detail : QStringLiteral("interrupted");
    }
    return {};
}

// exchange_ is declared before config_, so it is copied before the argument is moved into config_.
// Swapping the two members in the class would copy from an emptied function.
SiteRun::SiteRun(Exchanger exchange) : exchange_(exchange), config_(std::move(exchange)) {}

void SiteRun::set_hooks(Hooks hooks)
{
    // The copy has to come before the move below, so that stopping() and config_ work with the
    // same hooks.
    hooks_ = hooks;
    config_.set_hooks(std::move(hooks));
}

bool SiteRun::stopping()
{
    return hooks_.stop && hooks_.stop();
}

// Runs from cheap to costly: identity first, registers only when there are settings to compare.
// The status starts as Ok and each step may replace it, so an early return without a new status
// means the module matches as far as the plan asks.
ModuleCheck SiteRun::check(const SiteLine &line, const SiteModule &planned)
{
    ModuleCheck c;
    c.line = line.name;
    c.address = planned.address;
    c.model = planned.model;
    c.tag = planned.tag;
    const auto id = config_.identify(planned.address, planned.offset);
    if (!id) {
        c.status = ModuleCheck::Status::Missing;
        c.detail = id.error();
        return c;
    }
    c.found_model = id->model;
    c.found_name = id->identity.name_text();
    c.firmware = id->firmware;
    if (!planned.model) {
        c.status = ModuleCheck::Status::ModelUnknown;
        return c;
    }
    // A name that stands for no known model leaves id->model null. That is not a wrong model: the
    // check goes on with the planned model's registers.
    if (id->model && id->model != planned.model) {
        c.status = ModuleCheck::Status::WrongModel;
        return c;
    }
    if (!planned.settings)
        return c;
    const auto regs = config_.read_registers(*planned.model, planned.address, planned.offset);
    // Missing also covers a module that gave its identity but whose registers could not be read
    // or, below, decoded. found_name and firmware are then filled in and detail holds the error.
    if (!regs) {
        c.status = ModuleCheck::Status::Missing;
        c.detail = regs.error();
        return c;
    }
    c.registers = *regs;
    const auto held = decode_settings(*planned.model, *regs);
    if (!held) {
        c.status = ModuleCheck::Status::Missing;
        c.detail = held.error();
        return c;
    }
    // Only the names in the plan are taken from the module. If the site plans two settings, the
    // module's others never show up as differences and so are never written by
    // write_differences().
    Settings module;
    for (auto it = planned.settings->begin(); it != planned.settings->end(); ++it)
        module.insert(it.key(), held->value(it.key()));
    c.differences = diff(*planned.model, *planned.settings, module);
    if (!c.differences.isEmpty())
        c.status = ModuleCheck::Status::Differs;
    return c;
}

// A stop returns the checks finished so far, without the scan. With only set, the planned modules
// are filtered but the scan still covers the whole line.
QList<ModuleCheck> SiteRun::check_line(const SiteLine &line, int only, bool with_scan)
{
    QList<ModuleCheck> out;
    for (const SiteModule &m : line.modules) {
        if (only && m.address != only)
            continue;
        if (stopping())
            return out;
        const ModuleCheck c = check(line, m);
        // A check cut short by a stop is no finding.
        if (c.status == ModuleCheck::Status::Missing && stopping())
            return out;
        out << c;
    }
    if (!with_scan || !scan_ || stopping())
        return out;
    QList<int> unplanned;
    // 1 to 247 is the Modbus range for single slaves. Planned addresses are left out because the
    // loop above deals with them.
    for (int a = 1; a <= 247; ++a)
        if (!line.module(a))
            unplanned << a;
    const QList<Present> found = scan_(unplanned);
    for (const Present &p : found) {
        ModuleCheck c;
        c.line = line.name;
        c.address = p.address;
        c.model = p.model;
        c.found_model = p.model;
        c.found_name = p.name;
        c.status = ModuleCheck::Status::NotInSite;
        out << c;
    }
    // Runs after the scan because a replacement can only be named once all the strangers are
    // known. The first module of the same model wins, so two missing modules of one model get the
    // same hint. c.model is not null here, hence neither is a matching p.model.
    for (ModuleCheck &c : out) {
        if (c.status != ModuleCheck::Status::Missing || !c.model)
            continue;
        for (const Present &p : found)
            if (p.model == c.model) {
                c.detail = QStringLiteral("likely replaced by the %1 at %2").arg(p.model->name).arg(p.address);
                break;
            }
    }
    return out;
}

// Works through commission_line() by address, so the module must be among line.modules; otherwise
// a default CommissionResult comes back.
CommissionResult SiteRun::commission(const SiteLine &line, const SiteModule &planned, const CommissionOptions &o)
{
    const QList<CommissionResult> r = commission_line(line, o, planned.address);
    return r.isEmpty() ? CommissionResult{} : r.first();
}

QList<CommissionResult> SiteRun::commission_line(const SiteLine &line, const CommissionOptions &o, int only,
                                                 const std::function<void(const CommissionResult &)> &progress)
{
    QList<CommissionResult> out;
    for (const SiteModule &planned : line.modules) {
        if (only && planned.address != only)
            continue;
        CommissionResult r;
        // Unlike check_line(), a stop does not leave the loop: each remaining module still gets a
        // result and a progress call, marked "not started".
        if (stopping()) {
            r.check.line = line.name;
            r.check.address = planned.address;
            r.check.model = planned.model;
            r.check.tag = planned.tag;
            r.status = CommissionResult::Status::Stopped;
            r.detail = QStringLiteral("not started");
        } else {
            ModuleCheck found = check(line, planned);
            using S = ModuleCheck::Status;
            // A check cut short by a stop is no finding.
            if (found.status == S::Missing && stopping()) {
                r = as_found(found, CommissionResult::Status::Stopped);
                r.detail = QStringLiteral("nothing written");
                out << r;
                if (progress)
                    progress(r);
                continue;
            }
            switch (found.status) {
            case S::Ok: r = as_found(found, CommissionResult::Status::Unchanged); break;
            case S::Differs: r = write_differences(line, planned, found, o); break;
            case S::WrongModel: r = as_found(found, CommissionResult::Status::WrongModel); break;
            case S::ModelUnknown:
                r = as_found(found, CommissionResult::Status::Refused);
                r.detail = QStringLiteral("model unknown");
                break;
            // check() does not return NotInSite, so in practice this branch handles Missing.
            // Without the replace option nothing is looked for.
            case S::Missing:
            case S::NotInSite:
                r = o.replace ? replace(line, planned, found, o) : as_found(found, CommissionResult::Status::Missing);
                break;
            }
        }
        out << r;
        if (progress)
            progress(r);
    }
    return out;
}

CommissionResult SiteRun::write_differences(const SiteLine &, const SiteModule &planned, ModuleCheck found,
                                            const CommissionOptions &o)
{
    // Reached only for Differs, which check() sets only when the plan has both a model and
    // settings; that is why both are dereferenced here without a test.
    CommissionResult r;
    r.check = found;
    Snapshot s;
    s.model = planned.model;
    s.address = planned.address;
    s.offset = planned.offset;
    // The snapshot holds just the differing settings. If ten are planned and two differ, the plan
    // is made for those two, against the registers check() has already read.
    for (const Difference &d : found.differences)
        s.settings.insert(d.name, planned.settings->value(d.name));
    RestoreOptions ro;
    ro.dry_run = o.dry_run;
    ro.offset = planned.offset;
    ro.model = planned.model;
    const auto plan = config_.plan_from(s, planned.address, found.registers, ro);
    if (!plan) {
        r.status = CommissionResult::Status::Refused;
        r.detail = plan.error();
        return r;
    }
    return carry_out(r, s, *plan, planned, o, CommissionResult::Status::Written);
}

CommissionResult SiteRun::carry_out(CommissionResult r, const Snapshot &s, const RestorePlan &plan,
                                    const SiteModule &planned, const CommissionOptions &o,
                                    CommissionResult::Status written)
{
    RestorePlan ordered = plan;
    ordered.writes = in_dependency_order(*planned.model, plan.writes);
    r.writes = ordered.writes;
    // Filled in before anything is sent. After a dry run, a stop or a refusal it therefore lists
    // what was planned, not what reached the module.
    r.written = plan.settings.keys();
    if (o.dry_run) {
        r.status = CommissionResult::Status::Would;
        return r;
    }
    const ModuleResult done = config_.carry_out(s, ordered, planned.offset, hooks_.stop);
    r.read_back = done.read_back;
    switch (done.status) {
    // The caller picks the word for success: Written for a module in its place, Replaced for one
    // that was given a new address.
    case ModuleResult::Status::Written: r.status = written; break;
    case ModuleResult::Status::Differs:
        r.status = CommissionResult::Status::DiffersAfterWrite;
        r.after = done.differences;
        break;
    case ModuleResult::Status::Stopped:
        r.status = CommissionResult::Status::Stopped;
        r.detail = done.detail;
        break;
    default:
        r.status = CommissionResult::Status::Refused;
        r.detail = done.detail;
        break;
    }
    return r;
}

Settings with_line_settings(const SiteLine &line, const SiteModule &planned)
{
    // Works on a copy, so the plan keeps its own settings. The inserts below replace entries of
    // the same name: the line's link wins.
    Settings s = planned.settings.value_or(Settings{});
    s.insert(QStringLiteral("address"), planned.address);
    // Behind a gateway the modules' own line is not the site's to say.
    if (line.link.is_tcp())
        return s;
    s.insert(QStringLiteral("baud"), QString::number(line.link.baud));
    s.insert(QStringLiteral("data_bits"), QString::number(line.link.bits));
    s.insert(QStringLiteral("parity"), QString(QChar::fromLatin1(line.link.parity)));
    s.insert(QStringLiteral("protocol"), line.link.ascii ? QStringLiteral("ASCII") : QStringLiteral("RTU"));
    return s;
}

// Returns the new module, or nothing. An empty refusal then means none was found, a filled one
// that the choice would be ambiguous or the address is taken.
std::optional<Present> SiteRun::find_replacement(const SiteLine &line, const SiteModule &planned,
                                                 const CommissionOptions &o, QString *refusal)
{
    // Identity of the objects is compared, so planned must refer to an element of line.modules; a
    // copy would count as another missing module. Each other module of the same model is asked on
    // the bus, since with two gone a spare could belong to either.
    for (const SiteModule &other : line.modules)
        if (&other != &planned && other.model == planned.model && !config_.identify(other.address, other.offset)) {
            *refusal = QStringLiteral("%1 and %2 are both missing: which one is the new module?")
                           .arg(tag_or_model(planned), tag_or_model(other));
            return std::nullopt;
        }
    const int factory = o.factory_address ? o.factory_address : default_factory_address;
    if (const SiteModule *there = line.module(factory); there && there != &planned) {
        *refusal = QStringLiteral("the factory address %1 is that of %2 in the site, not free for %3")
                       .arg(factory)
                       .arg(tag_or_model(*there), tag_or_model(planned));
        return std::nullopt;
    }
    // When the planned address is itself the factory address, check() has already asked there and
    // got no usable answer.
    if (factory != planned.address) {
        const auto id = config_.identify(factory, planned.offset);
        if (id && id->model == planned.model)
            return Present{factory, id->model, id->identity.name_text()};
    }
    if (!scan_ || stopping())
        return std::nullopt;
    // The factory address is left out as it has just been asked, and planned addresses because the
    // modules there have places of their own.
    QList<int> unplanned;
    for (int a = 1; a <= 247; ++a)
        if (!line.module(a) && a != factory)
            unplanned << a;
    for (const Present &p : scan_(unplanned))
        if (p.model == planned.model)
            return p;
    return std::nullopt;
}

CommissionResult SiteRun::replace(const SiteLine &line, const SiteModule &planned, const ModuleCheck &found,
                                  const CommissionOptions &o)
{
    CommissionResult r = as_found(found, CommissionResult::Status::Missing);
    if (!planned.model)
        return r;
    QString refusal;
    const auto spare = find_replacement(line, planned, o, &refusal);
    if (!spare) {
        if (!refusal.isEmpty()) {
            r.status = CommissionResult::Status::Refused;
            r.detail = refusal;
        }
        return r;
    }
    Snapshot s;
    s.model = planned.model;
    s.address = planned.address;
    s.offset = planned.offset;
    s.settings = with_line_settings(line, planned);
    RestoreOptions ro;
    ro.dry_run = o.dry_run;
    // The new module still answers at the spare's address, so the address has to be part of the
    // restore for it to take over the planned one.
    ro.with_address = true;
    ro.offset = planned.offset;
    ro.model = planned.model;
    const auto plan = config_.plan_restore(s, spare->address, ro);
    // Set before the plan is tested, so a refused replacement also says where the new module was
    // found.
    r.replaced_from = spare->address;
    if (!plan) {
        r.status = CommissionResult::Status::Refused;
        r.detail = QStringLiteral("the %1 at %2: %3").arg(planned.model->name).arg(spare->address).arg(plan.error());
        return r;
    }
    return carry_out(r, s, *plan, planned, o, CommissionResult::Status::Replaced);
}

LineScan line_scan(ProbeExchanger exchange, int baud, bool ascii, bool tcp, int turnaround_ms, bool quick)
{
    return [exchange = std::move(exchange), baud, ascii, tcp, turnaround_ms, quick](const QList<int> &addresses) {
        ExchangeOptions o;
        o.fast = quick;
        // Otherwise timeout_ms keeps its default: over TCP, or when the scan is not quick, the
        // wait is not worked out from the baud rate.
        if (quick && !tcp)
            o.timeout_ms = quick_timeout_ms(baud, ascii ? Framing::Ascii : Framing::Rtu, turnaround_ms);
        QList<Present> out;
        for (int a : addresses) {
            const Exchange x = exchange(Request::read_input(static_cast<uint8_t>(a), 0, 7), o);
            if (!x.ok())
                continue;
            const auto id = decode_identity(x.reply);
            // An incomplete identity is skipped like no answer. A complete one is reported even if
            // its name matches no model; the model is then null.
            if (id && id->whole)
                out << Present{a, find_by_factory_name(id->name_text()), id->name_text()};
        }
        return out;
    };
}

SiteLine adopt_line(ModuleConfig &config, const QString &name, const SiteLink &link, const QList<Present> &found,
                    const QMap<int, const Model *> &given, QStringList *warnings, QList<ModuleCheck> *as_found)
{
    SiteLine line;
    line.name = name;
    line.link = link;
    for (const Present &p : found) {
        SiteModule m;
        m.address = p.address;
        // A model given for the address overrides the one its name suggests. warnings must not be
        // null, as it is written to without a test.
        m.model = given.value(p.address, p.model);
        if (!m.model) {
            *warnings << QStringLiteral("%1: model unknown (its name is \"%2\"; give --model %1:MODEL)").arg(p.address).arg(p.name);
            line.modules << m;
            continue;
        }
        const auto snapshot = config.backup(*m.model, p.address);
        // The module is still adopted with its model but without settings, so a later check covers
        // only presence and model.
        if (!snapshot) {
            *warnings << QStringLiteral("%1: settings not read: %2").arg(p.address).arg(snapshot.error());
        } else {
            Settings s = snapshot->settings;
            // A site file does not hold these per module: the module's address and the line's link
            // already state them.
            for (const QString &n : line_setting_names())
                s.remove(n);
            m.settings = s;
            if (as_found) {
                ModuleCheck c;
                c.line = name;
                c.address = p.address;
                c.model = m.model;
                // Keeps the model the scan found, which can differ from c.model when one was given
                // by hand.
                c.found_model = p.model;
                c.found_name = snapshot->name;
                c.firmware = snapshot->firmware;
                c.registers = snapshot->registers;
                *as_found << c;
            }
        }
        line.modules << m;
    }
    return line;
}

} // namespace relvo::core
