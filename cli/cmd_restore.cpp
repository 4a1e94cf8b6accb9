// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cmd_restore.h"

#include "catalogue/values.h"
#include "cli/session.h"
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
    if (l.tcp())
        return tcp_encode(adu, !l.rtu_over_tcp);
    return l.ascii ? ascii_encode(adu) : rtu_encode(adu);
}

QString hex_of(const QByteArray &b, bool ascii_text)
{
    return ascii_text ? frame_text(b, true) : hex_display(b).trimmed();
}

void print_differences(const Invocation &inv, QTextStream &out, const QList<Difference> &diffs, const char *first,
                       const char *second)
{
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

int print_frames(const Invocation &inv, QTextStream &out, const core::RestorePlan &plan)
{
    QJsonArray a;
    for (const core::PlannedWrite &w : plan.writes) {
        const QByteArray wire = on_the_wire(inv.link, w.request.adu);
        const QString hex = hex_of(wire, inv.link.ascii && !inv.link.tcp());
        QStringList values;
        for (int v : w.what.values)
            values << QString::number(v);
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
    if (inv.json)
        print_json(out, a);
    return done;
}

int diff_command(const Invocation &inv, Session *s, QTextStream &out, QTextStream &err)
{
    const auto first = load_snapshot(inv.args[0]);
    if (!first)
        return s ? s->fail(first.error()) : failed;
    QList<Difference> diffs;
    if (s) {
        const int address = address_arg(inv.args[1]);
        if (inv.model && inv.model != first->model)
            return s->fail(QStringLiteral("the snapshot is of a %1, not of a %2").arg(first->model->name, inv.model->name));
        const auto id = s->config().identify(address, inv.offset);
        if (!id)
            return s->fail(id.error());
        if (id->model && id->model != first->model)
            return s->fail(QStringLiteral("address %1: the module is a %2, the snapshot is of a %3")
                               .arg(address)
                               .arg(id->model->name, first->model->name));
        const auto d = s->config().compare(*first, address, inv.offset);
        if (!d)
            return s->fail(d.error());
        diffs = *d;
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
        diffs = *d;
        print_differences(inv, out, diffs, "first", "second");
    }
    return diffs.isEmpty() ? done : failed;
}

core::RestoreOptions restore_options(const Invocation &inv)
{
    core::RestoreOptions o;
    o.dry_run = inv.dry_run;
    o.with_address = inv.with_address;
    o.offset = inv.offset;
    o.model = inv.model;
    return o;
}

int restore(const Invocation &inv, Session &s, const Snapshot &snap, QTextStream &out, QTextStream &err)
{
    const int address = address_arg(inv.args[1]);
    core::RestoreOptions o = restore_options(inv);
    const auto plan = s.config().plan_restore(snap, address, o);
    if (!plan)
        return s.fail(plan.error());
    for (const QString &change : plan->line_changes)
        err << "relvo-cli: address " << address << ": " << change << Qt::endl;
    for (const QString &name : plan->not_written)
        err << "relvo-cli: " << name << " is not written (no page writes it); the module keeps its own" << Qt::endl;
    if (inv.dry_run)
        return print_frames(inv, out, *plan);
    const ModuleResult r = s.config().carry_out(snap, *plan, inv.offset);
    if (inv.json) {
        QJsonArray diffs;
        for (const Difference &d : r.differences)
            diffs.append(QJsonObject{{"name", d.name}, {"file", d.first}, {"module", d.second}});
        print_json(out, QJsonObject{{"address", address}, {"result", core::status_name(r.status)}, {"detail", r.detail},
                                    {"differences", diffs}});
    } else {
        out << address << "\t" << core::status_name(r.status) << (r.detail.isEmpty() ? "" : "\t") << r.detail << "\n";
        for (const Difference &d : r.differences)
            out << d.name << "\t" << display_text(d.first) << "\t" << display_text(d.second) << "\n";
    }
    if (r.status == ModuleResult::Status::Written && !plan->line_changes.isEmpty())
        err << "relvo-cli: the address and communication settings take effect at the module's next power-up" << Qt::endl;
    return r.status == ModuleResult::Status::Written ? done : failed;
}

int clone(const Invocation &inv, Session &s, const Snapshot &snap, QTextStream &out, QTextStream &err)
{
    const auto targets = core::parse_address_list(inv.args[1]);
    core::RestoreOptions o = restore_options(inv);
    o.with_name = inv.with_name;
    if (inv.dry_run) {
        int status = done;
        for (int address : *targets) {
            const auto plan = s.config().plan_restore(snap, address, o);
            if (!plan) {
                out << address << "\trefused\t" << plan.error() << "\n";
                status = failed;
                continue;
            }
            print_frames(inv, out, *plan);
        }
        return status;
    }
    QJsonArray rows;
    QMap<QString, int> counts;
    const auto rows_of = s.config().clone(snap, *targets, o, [&](int n, int total, const ModuleResult &r) {
        err << QStringLiteral("relvo-cli: [%1/%2] address %3: %4").arg(n).arg(total).arg(r.address).arg(core::status_name(r.status))
            << Qt::endl;
    });
    for (const ModuleResult &r : rows_of) {
        counts[core::status_name(r.status)] += 1;
        QStringList which;
        for (const Difference &d : r.differences)
            which << d.name;
        const QString detail = r.status == ModuleResult::Status::Differs ? which.join(QStringLiteral(", ")) : r.detail;
        if (inv.json)
            rows.append(QJsonObject{{"address", r.address}, {"result", core::status_name(r.status)}, {"detail", detail}});
        else
            out << r.address << "\t" << core::status_name(r.status) << (detail.isEmpty() ? "" : "\t") << detail << "\n";
    }
    QStringList summary;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        summary << QStringLiteral("%1 %2").arg(it.value()).arg(it.key());
    if (inv.json)
        print_json(out, QJsonObject{{"modules", rows}});
    else
        out << rows_of.size() << " modules: " << summary.join(QStringLiteral(", ")) << "\n";
    return counts.value(QStringLiteral("written")) == rows_of.size() ? done : failed;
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
    if (inv.model && inv.model != s->model) {
        err << "relvo-cli: the snapshot is of a " << s->model->name << ", not of a " << inv.model->name << Qt::endl;
        return std::nullopt;
    }
    return *s;
}

} // namespace

int run_diff(const Invocation &inv, QTextStream &out, QTextStream &err)
{
    // Files are read, and refused, before the link is opened.
    const bool with_module = diff_with_module(inv.args[1]);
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
    const auto snap = snapshot_to_write(inv, err);
    if (!snap)
        return failed;
    Session s(inv, err);
    return s.open() ? restore(inv, s, *snap, out, err) : failed;
}

int run_clone(const Invocation &inv, QTextStream &out, QTextStream &err)
{
    const auto snap = snapshot_to_write(inv, err);
    if (!snap)
        return failed;
    Session s(inv, err);
    return s.open() ? clone(inv, s, *snap, out, err) : failed;
}

} // namespace relvo::cli
