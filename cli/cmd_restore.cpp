// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cmd_restore.h"

#include "catalogue/values.h"
#include "cli/interrupts.h"
#include "cli/session.h"
#include "cli/write_report.h"
#include "framing/codec.h"
#include "framing/framing.h"

#include <QJsonArray>
#include <QJsonObject>

namespace relvo::cli {

using namespace catalogue;
using core::ModuleResult;

namespace {

// The bytes of a request as they would cross this link.
QByteArray on_the_wire(const LinkOptions &l, const QByteArray &adu)
{
    // TCP is decided first, so the ASCII option plays no part there; the second argument tells
    // tcp_encode whether the connection carries RTU frames.
    if (l.tcp())
        return tcp_encode(adu, !l.rtu_over_tcp);
    if (!l.ascii)
        return rtu_encode(adu);
    // The link sends the byte count of a long request doubled over ASCII
    // (the modules take it as the number of hex characters that follow).
    QByteArray sent = adu;
    // Byte 6 is a byte count only in the multiple-write requests. A single write (function 5 or 6)
    // is six bytes long, so the size test leaves it alone, and function 15 keeps its count as it
    // is. With function 16, one register's count of 2 goes out as 4, and three registers' 6 as 12.
    // The change is made on a copy, so the planned request stays as it was.
    if (sent.size() >= 7 && static_cast<uint8_t>(sent[1]) != 15)
        sent[6] = static_cast<char>(static_cast<uint8_t>(sent[6]) * 2);
    return ascii_encode(sent);
}

// An ASCII frame is already made of printable characters and is shown as text; turning its bytes
// into hex would encode it a second time.
QString hex_of(const QByteArray &b, bool ascii_text)
{
    return ascii_text ? frame_text(b, true) : hex_display(b).trimmed();
}

// The names in first and second are used only as JSON keys. They must differ from each other and
// from "name", or QJsonObject would keep just one of the values.
void print_differences(const Invocation &inv, QTextStream &out, const QList<Difference> &diffs, const char *first,
                       const char *second)
{
    // With no differences this still prints an array, an empty one, so a JSON reader gets a
    // document in either case; the text form prints nothing.
    if (inv.json) {
        QJsonArray a;
        for (const Difference &d : diffs)
            a.append(QJsonObject{{"name", d.name}, {first, d.first}, {second, d.second}});
        print_json(out, a);
        return;
    }
    for (const Difference &d : diffs)
        out << d.name << "\t" << display_text(d.first) << "\t" << display_text(d.second) << "\n";
}

} // namespace

// Encodes each write of the plan for the link in inv without sending it. The result is done
// whatever the plan holds, so callers decide the exit status themselves.
int print_frames(const Invocation &inv, QTextStream &out, const core::RestorePlan &plan)
{
    QJsonArray a;
    for (const core::PlannedWrite &w : plan.writes) {
        const QByteArray wire = on_the_wire(inv.link, w.request.adu);
        // This condition has to agree with the branch on_the_wire took: only there is the frame
        // ASCII text.
        const QString hex = hex_of(wire, inv.link.ascii && !inv.link.tcp());
        QStringList values;
        for (int v : w.what.values)
            values << QString::number(v);
        // Protocol addresses count from 0 and the printed numbers from 1, with 40001 as the first
        // holding register. Address 12 is shown as coil 13 for functions 5 and 15, and as register
        // 40013 for the others.
        const int reg = w.what.function == 5 || w.what.function == 15 ? w.what.address + 1 : 40001 + w.what.address;
        if (inv.json) {
            QJsonArray vs;
            for (int v : w.what.values)
                vs.append(v);
            a.append(QJsonObject{{"address", plan.address}, {"function", w.what.function},
                                 {w.what.function == 5 || w.what.function == 15 ? "coil" : "register", reg},
                                 {"values", vs}, {"what", w.what.what}, {"hex", hex}});
        } else {
            out << plan.address << "\tfunction " << w.what.function << "\t"
                << (w.what.function == 5 || w.what.function == 15 ? "coil " : "register ") << reg << "\t"
                << values.join(u',') << "\t" << w.what.what << "\t" << hex << "\n";
        }
    }
    // The objects are collected over the whole loop and printed once, so that one plan gives one
    // JSON array.
    if (inv.json)
        print_json(out, a);
    return done;
}

namespace {

// The differences but those of the settings --ignore names.
QList<Difference> without_ignored(const Invocation &inv, const QList<Difference> &diffs)
{
    QList<Difference> out;
    for (const Difference &d : diffs)
        if (!inv.ignore.contains(d.name))
            out << d;
    return out;
}

// Compares a snapshot with a module when s is set, or with a second snapshot when s is null. The
// module path reports through s->fail, the file path writes to err itself.
int diff_command(const Invocation &inv, Session *s, QTextStream &out, QTextStream &err)
{
    const auto first = load_snapshot(inv.args[0]);
    // run_diff has already loaded this file once and reported a failure, so without a session
    // nothing more is said here.
    if (!first)
        return s ? s->fail(first.error()) : failed;
    // The names are checked against the first snapshot's model before any comparison: a mistyped
    // --ignore ends with 2 instead of silently hiding nothing.
    for (const QString &name : inv.ignore)
        if (!first->model->setting(name)) {
            err << "relvo-cli: --ignore " << name << ": the " << first->model->name << " has no setting of that name"
                << Qt::endl;
            return 2;
        }
    QList<Difference> diffs;
    if (s) {
        const int address = address_arg(inv.args[1]);
        // A model given on the command line is checked before the module is asked, so this
        // mismatch costs no exchange on the bus.
        if (inv.model && inv.model != first->model)
            return s->fail(QStringLiteral("the snapshot is of a %1, not of a %2").arg(first->model->name, inv.model->name));
        const auto id = s->config().identify(address, inv.offset);
        if (!id)
            return s->fail(id.error());
        // An identity without a known model passes this test; only a module recognised as another
        // model is refused here.
        if (id->model && id->model != first->model)
            return s->fail(QStringLiteral("address %1: the module is a %2, the snapshot is of a %3")
                               .arg(address)
                               .arg(id->model->name, first->model->name));
        const auto d = s->config().compare(*first, address, inv.offset);
        if (!d)
            return s->fail(d.error());
        diffs = without_ignored(inv, *d);
        print_differences(inv, out, diffs, "file", "module");
    } else {
        const auto second = load_snapshot(inv.args[1]);
        if (!second)
            return failed;
        const auto d = diff(*first, *second);
        if (!d) {
            err << "relvo-cli: " << d.error() << Qt::endl;
            return failed;
        }
        diffs = without_ignored(inv, *d);
        print_differences(inv, out, diffs, "first", "second");
    }
    // The exit status tells whether differences remain after --ignore: two sides that differ only
    // in ignored settings count as equal.
    return diffs.isEmpty() ? done : failed;
}

// Holds what restore and clone have in common. with_name is not set here; clone adds it to its own
// copy.
core::RestoreOptions restore_options(const Invocation &inv)
{
    core::RestoreOptions o;
    o.dry_run = inv.dry_run;
    o.with_address = inv.with_address;
    o.offset = inv.offset;
    o.model = inv.model;
    return o;
}

// A module that is spoken to no more once a signal came: the exchange in
// flight completes, the next is not sent.
void stop_on_signal(Session &s, const Interrupts &interrupts)
{
    // The hook keeps a reference to interrupts, so that object must outlive every exchange made
    // through this session while the hook is in place.
    core::Hooks hooks;
    hooks.stop = [&interrupts] { return interrupts.raised(); };
    s.config().set_hooks(hooks);
}

// Plans first, reports what the plan will change or leave out, then either prints the frames or
// carries the plan out. The notes go to err before the dry-run branch, so both kinds of run show
// them.
int restore(const Invocation &inv, Session &s, const Snapshot &snap, QTextStream &out, QTextStream &err)
{
    const int address = address_arg(inv.args[1]);
    const Interrupts interrupts;
    stop_on_signal(s, interrupts);
    const auto plan = s.config().plan_restore(snap, address, restore_options(inv));
    if (!plan) {
        // A signal during planning also arrives as a plan error. It is turned into a module result
        // so that it is reported as a stopped restore; other errors go through the session's
        // failure path.
        const ModuleResult r = s.config().failed_plan(address, plan.error());
        if (r.status != ModuleResult::Status::Stopped)
            return s.fail(plan.error());
        WriteReport::print_restore(inv, out, r);
        return failed;
    }
    for (const QString &change : plan->line_changes)
        err << "relvo-cli: address " << address << ": " << change << Qt::endl;
    for (const QString &name : plan->not_written)
        err << "relvo-cli: " << name << " is not written (no page writes it); the module keeps its own" << Qt::endl;
    if (inv.dry_run) {
        // The frames go to err, which leaves out for the one result, as in a real run.
        print_frames(inv, err, *plan);
        WriteReport::print_would_write(inv, out, address, static_cast<int>(plan->settings.size()));
        return done;
    }
    const ModuleResult r = s.config().carry_out(snap, *plan, inv.offset);
    WriteReport::print_restore(inv, out, r);
    // Said only after a completed write: after a stopped or failed one the new settings may not be
    // in the module.
    if (r.status == ModuleResult::Status::Written && !plan->line_changes.isEmpty())
        err << "relvo-cli: the address and communication settings take effect at the module's next power-up" << Qt::endl;
    return r.status == ModuleResult::Status::Written ? done : failed;
}

// A clone's dry run: each module planned, its frames on stderr, its result
// named as the real run would.
int clone_dry_run(const Invocation &inv, Session &s, const Snapshot &snap, const core::RestoreOptions &o,
                  const Interrupts &interrupts, QTextStream &out, QTextStream &err)
{
    WriteReport report(inv, out);
    // The list is dereferenced without a test, so the address argument must be one that parses.
    const auto targets = core::parse_address_list(inv.args[1]);
    for (int address : *targets) {
        // After a signal the loop goes on without touching the bus, so each remaining target still
        // gets its entry, marked as stopped and not started.
        if (interrupts.raised()) {
            ModuleResult r;
            r.address = address;
            r.status = ModuleResult::Status::Stopped;
            r.not_started = true;
            report.add(r);
            continue;
        }
        const auto plan = s.config().plan_restore(snap, address, o);
        if (!plan) {
            // A module that cannot be planned is entered in the report and the loop moves on to
            // the next address.
            report.add(s.config().failed_plan(address, plan.error()));
            continue;
        }
        print_frames(inv, err, *plan);
        report.would_write(address, static_cast<int>(plan->settings.size()));
    }
    report.finish();
    return report.all_but_skipped(QStringLiteral("would write"), inv.strict) ? done : failed;
}

// Hands the target list to the module configuration and reports each module as its result arrives.
// The interrupt hook is set before the dry-run branch because planning talks to the modules too.
int clone(const Invocation &inv, Session &s, const Snapshot &snap, QTextStream &out, QTextStream &err)
{
    core::RestoreOptions o = restore_options(inv);
    o.with_name = inv.with_name;
    const Interrupts interrupts;
    stop_on_signal(s, interrupts);
    if (inv.dry_run)
        return clone_dry_run(inv, s, snap, o, interrupts, out, err);
    WriteReport report(inv, out);
    const auto targets = core::parse_address_list(inv.args[1]);
    s.config().clone(snap, *targets, o, [&](int n, int total, const ModuleResult &r) {
        // report.add gives back the wording of the result, which the progress line reuses so that
        // both say the same. The second of five modules is announced as [2/5].
        const QString result = report.add(r);
        err << QStringLiteral("relvo-cli: [%1/%2] address %3: %4").arg(n).arg(total).arg(r.address).arg(result)
            << Qt::endl;
    });
    report.finish();
    return report.all_but_skipped(QStringLiteral("written"), inv.strict) ? done : failed;
}

// The snapshot of restore and clone, read and checked before the link is
// opened.
std::optional<Snapshot> snapshot_to_write(const Invocation &inv, QTextStream &err)
{
    const auto s = load_snapshot(inv.args[0]);
    if (!s) {
        err << "relvo-cli: " << s.error() << Qt::endl;
        return std::nullopt;
    }
    // Only a model named on the command line is compared here; whether the module itself matches
    // can be known only once the link is open.
    if (inv.model && inv.model != s->model) {
        err << "relvo-cli: the snapshot is of a " << s->model->name << ", not of a " << inv.model->name << Qt::endl;
        return std::nullopt;
    }
    return *s;
}

// The snapshot read and checked, then the link opened, then the writes.
int write_snapshot(const Invocation &inv, QTextStream &out, QTextStream &err,
                   int (*writes)(const Invocation &, Session &, const Snapshot &, QTextStream &, QTextStream &))
{
    // A bad file or a wrong model ends the command here, before the port or connection is touched.
    // The snapshot stays alive in this function while writes uses it by reference.
    const auto snap = snapshot_to_write(inv, err);
    if (!snap)
        return failed;
    Session s(inv, err);
    return s.open() ? writes(inv, s, *snap, out, err) : failed;
}

} // namespace

int run_diff(const Invocation &inv, QTextStream &out, QTextStream &err)
{
    // Files are read, and refused, before the link is opened.
    const bool with_module = diff_with_module(inv.args[1]);
    // With a module as the second argument only the first one is a file, so the list is cut to it.
    // diff_command loads the files again for the comparison itself.
    for (const QString &file : with_module ? inv.args.mid(0, 1) : inv.args) {
        const auto s = load_snapshot(file);
        if (!s) {
            err << "relvo-cli: " << s.error() << Qt::endl;
            return failed;
        }
    }
    if (!with_module)
        return diff_command(inv, nullptr, out, err);
    Session s(inv, err);
    return s.open() ? diff_command(inv, &s, out, err) : failed;
}

int run_restore(const Invocation &inv, QTextStream &out, QTextStream &err)
{
    return write_snapshot(inv, out, err, restore);
}

int run_clone(const Invocation &inv, QTextStream &out, QTextStream &err)
{
    return write_snapshot(inv, out, err, clone);
}

} // namespace relvo::cli
