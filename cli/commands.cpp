// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/commands.h"

#include "catalogue/values.h"
#include "cli/cmd_listen.h"
#include "cli/cmd_log.h"
#include "core/module_config.h"
#include "core/serial_devices.h"
#include "framing/codec.h"
#include "framing/framing.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace relvo::cli {

using namespace catalogue;
using core::ModuleConfig;
using core::ModuleResult;

namespace {

constexpr int done = 0;
constexpr int failed = 1;

QString parity_text(const Identity &id)
{
    static const char *codes[] = {"m", "e", "o"};
    const int p = id.parity_code();
    return p < 3 ? QString::fromLatin1(codes[p]) : id.rtu() ? QStringLiteral("n") : QStringLiteral("s");
}

void print_json(QTextStream &out, const QJsonValue &v)
{
    const QJsonDocument doc = v.isArray() ? QJsonDocument(v.toArray()) : QJsonDocument(v.toObject());
    out << doc.toJson(QJsonDocument::Indented);
}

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

Result<Snapshot> load_snapshot(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return failure(QStringLiteral("%1: %2").arg(path, f.errorString()));
    const auto s = parse_snapshot(f.readAll());
    if (!s)
        return failure(QStringLiteral("%1: %2").arg(path, s.error()));
    return s;
}

class Session {
public:
    Session(const Invocation &inv, QTextStream &out, QTextStream &err) : inv_(inv), out_(out), err_(err) {}

    // Opens the link; false after saying why.
    bool open()
    {
        if (const auto why = port_.open(inv_.link)) {
            err_ << "relvo-cli: " << *why << Qt::endl;
            return false;
        }
        return true;
    }
    ModuleConfig &config() { return config_; }

    int fail(const QString &why)
    {
        err_ << "relvo-cli: " << why << Qt::endl;
        return failed;
    }

private:
    const Invocation &inv_;
    QTextStream &out_;
    QTextStream &err_;
    LinkPort port_;
    ModuleConfig config_{port_.exchanger()};
};

int address_arg(const QString &text)
{
    return text.trimmed().toInt();
}

int identify(const Invocation &inv, Session &s, QTextStream &out)
{
    const int address = address_arg(inv.args[0]);
    const auto id = s.config().identify(address, inv.offset);
    if (!id)
        return s.fail(id.error());
    const Identity &i = id->identity;
    const Model *m = inv.model ? inv.model : id->model;
    const int baud = comm_baud_rates[i.baud_code()];
    if (inv.json) {
        QJsonObject o{{"address", address},
                      {"model", m ? QJsonValue(m->name) : QJsonValue()},
                      {"name", i.name_text()},
                      {"firmware", id->firmware},
                      {"module_address", i.address},
                      {"communication_word", i.comm_word},
                      {"baud", baud},
                      {"data_bits", i.eight_bits() ? 8 : 7},
                      {"parity", parity_text(i)},
                      {"protocol", i.rtu() ? "RTU" : "ASCII"}};
        print_json(out, o);
    } else {
        out << "address " << address << "\n"
            << "model " << (m ? m->name : QStringLiteral("unknown (its name is no model's factory name)")) << "\n"
            << "name " << i.name_text() << "\n"
            << "firmware " << id->firmware << "\n"
            << "module address " << i.address << "\n"
            << "communication " << baud << "," << parity_text(i) << "," << (i.eight_bits() ? 8 : 7) << " "
            << (i.rtu() ? "RTU" : "ASCII") << QStringLiteral(" (word %1h)").arg(i.comm_word, 2, 16, QChar(u'0')).toUpper()
            << "\n";
    }
    return done;
}

int read_live(const Invocation &inv, Session &s, QTextStream &out)
{
    const int address = address_arg(inv.args[0]);
    const auto m = s.config().model_of(address, inv.model, inv.offset);
    if (!m)
        return s.fail(m.error());
    const auto regs = s.config().read_registers(**m, address, inv.offset, true);
    if (!regs)
        return s.fail(regs.error());
    const QList<LiveValue> values = decode_live(**m, *regs);
    if (inv.json) {
        QJsonArray a;
        for (const LiveValue &v : values)
            a.append(QJsonObject{{"name", v.item->name}, {"value", v.value}, {"unit", v.unit}});
        print_json(out, QJsonObject{{"address", address}, {"model", (*m)->name}, {"values", a}});
    } else {
        for (const LiveValue &v : values)
            out << v.item->name << "\t" << display_text(v.value, v.unit) << "\n";
    }
    return done;
}

int backup(const Invocation &inv, Session &s, QTextStream &out, QTextStream &err)
{
    const int address = address_arg(inv.args[0]);
    const auto m = s.config().model_of(address, inv.model, inv.offset);
    if (!m)
        return s.fail(m.error());
    const auto snap = s.config().backup(**m, address, inv.offset);
    if (!snap)
        return s.fail(snap.error());
    const QByteArray text = to_json(*snap);
    if (inv.output.isEmpty()) {
        out << text;
        return done;
    }
    QSaveFile f(inv.output);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size() || !f.commit())
        return s.fail(QStringLiteral("%1: %2").arg(inv.output, f.errorString()));
    err << "relvo-cli: " << (*m)->name << " at address " << address << " backed up to " << inv.output << Qt::endl;
    return done;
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

const char *source_name(core::ComPort::Source s)
{
    switch (s) {
    case core::ComPort::Source::Environment: return "environment";
    case core::ComPort::Source::Assigned: return "assigned";
    case core::ComPort::Source::Default: return "default";
    }
    return "";
}

// An adapter's latency timer in ms, null when the device has none.
QJsonValue latency_json(const QString &device)
{
    const std::optional<int> ms = core::latency_timer(device);
    return ms ? QJsonValue(*ms) : QJsonValue();
}

// The devices whose adapter holds replies back (its latency timer above
// 1 ms), each once, with what it costs and how to set it.
void print_latency_advice(const QList<core::SerialDevice> &present, const QList<core::ComPort> &coms, QTextStream &out)
{
    QStringList devices;
    for (const core::SerialDevice &d : present)
        devices << d.device;
    for (const core::ComPort &c : coms)
        if (!c.missing)
            devices << c.device;
    QStringList seen;
    for (const QString &device : devices) {
        const QString canonical = QFileInfo(device).canonicalFilePath();
        const QString advice = core::latency_advice(device);
        if (advice.isEmpty() || seen.contains(canonical))
            continue;
        seen << canonical;
        out << (seen.size() == 1 ? "\n" : "") << device << ": " << advice << "\n";
    }
}

// The serial devices present and what each COMn opens.
int ports(const Invocation &inv, QTextStream &out)
{
    const core::SerialDevices &devices = core::serial_devices();
    const QList<core::SerialDevice> present = devices.devices();
    QList<core::ComPort> coms;
    for (int n = 1; n <= core::com_port_count; ++n)
        coms << devices.com_port(n, present);
    if (inv.json) {
        QJsonArray list;
        for (const core::SerialDevice &d : present)
            list.append(QJsonObject{{"device", d.device},
                                    {"by_id", d.by_id},
                                    {"description", d.description},
                                    {"manufacturer", d.manufacturer},
                                    {"serial_number", d.serial_number},
                                    {"latency_timer_ms", latency_json(d.device)}});
        QJsonArray com;
        for (const core::ComPort &c : coms)
            com.append(QJsonObject{{"port", QStringLiteral("COM%1").arg(c.number)},
                                   {"device", c.device},
                                   {"source", source_name(c.source)},
                                   {"assigned", c.assigned},
                                   {"available", c.available},
                                   {"missing", c.missing},
                                   {"latency_timer_ms", latency_json(c.device)}});
        print_json(out, QJsonObject{{"devices", list}, {"com_ports", com}});
        return done;
    }
    qsizetype width = 12;
    for (const core::SerialDevice &d : present)
        width = std::max(width, d.device.size());
    for (const core::ComPort &c : coms)
        if (!c.missing)
            width = std::max(width, c.device.size());
    const auto column = [width](const QString &text) { return text.leftJustified(width + 2); };
    out << "Serial devices present:" << (present.isEmpty() ? " none" : "") << "\n";
    for (const core::SerialDevice &d : present) {
        const QString summary = d.summary();
        out << "  " << (summary.isEmpty() && d.by_id.isEmpty() ? d.device : column(d.device) + summary) << "\n";
        if (!d.by_id.isEmpty())
            out << "  " << column(QString()) << d.by_id << "\n";
    }
    out << "\nCOM ports (--port COMn):\n";
    for (const core::ComPort &c : coms) {
        QString note;
        if (c.source == core::ComPort::Source::Environment)
            note = QStringLiteral("RELVO_COM%1").arg(c.number);
        else if (c.missing)
            note = QStringLiteral("assigned, not plugged in%1")
                       .arg(c.assigned_summary.isEmpty() ? QString() : QStringLiteral(": ") + c.assigned_summary);
        else if (c.source == core::ComPort::Source::Assigned)
            note = QStringLiteral("assigned ") + c.assigned;
        if (!c.available && !c.missing)
            note += note.isEmpty() ? QStringLiteral("not present") : QStringLiteral(", not present");
        const QString device = c.missing ? c.device + QStringLiteral("  ") : column(c.device);
        out << "  " << QStringLiteral("COM%1").arg(c.number).leftJustified(7) << (note.isEmpty() ? c.device : device + note)
            << "\n";
    }
    print_latency_advice(present, coms, out);
    return done;
}

} // namespace

int run_command(const Invocation &inv, QTextStream &out, QTextStream &err)
{
    const QString &c = inv.command;
    if (c == u"listen")
        return run_listen(inv, out, err);
    if (c == u"ports")
        return ports(inv, out);
    if (c == u"log")
        return run_log(inv, out, err);
    // Files are read, and refused, before the link is opened.
    std::optional<Snapshot> snap;
    if (c == u"restore" || c == u"clone") {
        const auto s = load_snapshot(inv.args[0]);
        if (!s) {
            err << "relvo-cli: " << s.error() << Qt::endl;
            return failed;
        }
        if (inv.model && inv.model != s->model) {
            err << "relvo-cli: the snapshot is of a " << s->model->name << ", not of a " << inv.model->name << Qt::endl;
            return failed;
        }
        snap = *s;
    }
    if (c == u"diff") {
        for (const QString &file : diff_with_module(inv.args[1]) ? inv.args.mid(0, 1) : inv.args) {
            const auto s = load_snapshot(file);
            if (!s) {
                err << "relvo-cli: " << s.error() << Qt::endl;
                return failed;
            }
        }
        if (!diff_with_module(inv.args[1]))
            return diff_command(inv, nullptr, out, err);
    }
    // A COMn whose assigned adapter is not plugged in is named, not just
    // reported as a missing file.
    if (const auto n = inv.link.tcp() ? std::nullopt : com_number(inv.link.port_given)) {
        if (const core::ComPort port = core::serial_devices().com_port(*n); port.missing) {
            err << "relvo-cli: " << inv.link.port_given << " is " << port.not_plugged_in() << Qt::endl;
            return failed;
        }
    }
    if (c == u"scan")
        return run_scan(inv, out, err);
    Session s(inv, out, err);
    if (!s.open())
        return failed;
    if (c == u"identify")
        return identify(inv, s, out);
    if (c == u"read")
        return read_live(inv, s, out);
    if (c == u"backup")
        return backup(inv, s, out, err);
    if (c == u"diff")
        return diff_command(inv, &s, out, err);
    if (c == u"restore")
        return restore(inv, s, *snap, out, err);
    if (c == u"clone")
        return clone(inv, s, *snap, out, err);
    return failed;
}

} // namespace relvo::cli
