// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/commands.h"

#include "cli/command_table.h"
#include "cli/session.h"
#include "core/serial_devices.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

namespace relvo::cli {

namespace {

// Lists the serial devices present with the device behind each COMn, as JSON or as aligned text,
// and starts the command an invocation names. ports() takes one list of the devices and hands it
// to every com_port() lookup, so the two parts of the output rest on the same look at the system.
// The JSON form returns early, and only the text form ends with the latency advice. run_ports()
// gives ports() the signature the command table wants of a handler, and run_command() finds that
// handler by its row.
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
    // Tests whether there is a value, not the value itself: a timer of 0 ms is written as 0, not
    // as null.
    return ms ? QJsonValue(*ms) : QJsonValue();
}

// The devices whose adapter holds replies back (its latency timer above
// 1 ms), each once, with what it costs and how to set it.
void print_latency_advice(const QList<core::SerialDevice> &present, const QList<core::ComPort> &coms, QTextStream &out)
{
    QStringList devices;
    for (const core::SerialDevice &d : present)
        devices << d.device;
    // A port assigned to a device that is not plugged in has no adapter to advise on.
    for (const core::ComPort &c : coms)
        if (!c.missing)
            devices << c.device;
    QStringList seen;
    for (const QString &device : devices) {
        // Symbolic links are resolved for the comparison, so an adapter listed by its path and
        // again behind a COMn under another name gets one line.
        const QString canonical = QFileInfo(device).canonicalFilePath();
        const QString advice = core::latency_advice(device);
        // A device without advice is not noted in seen, which therefore counts the lines printed;
        // the blank line below depends on that.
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
    // COM numbers start at 1, and com_port_count itself is included.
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
    // The column is at least 12 wide and grows with the longest device. Missing ports are left
    // out, as their lines do not use the column: the path of an absent adapter would only push the
    // others apart.
    qsizetype width = 12;
    for (const core::SerialDevice &d : present)
        width = std::max(width, d.device.size());
    for (const core::ComPort &c : coms)
        if (!c.missing)
            width = std::max(width, c.device.size());
    // leftJustified() pads but does not cut, so two spaces or more follow the name: with a longest
    // device of 14 characters the column takes 16.
    const auto column = [width](const QString &text) { return text.leftJustified(width + 2); };
    out << "Serial devices present:" << (present.isEmpty() ? " none" : "") << "\n";
    for (const core::SerialDevice &d : present) {
        const QString summary = d.summary();
        // With neither summary nor by_id the bare name is printed, without the padding.
        out << "  " << (summary.isEmpty() && d.by_id.isEmpty() ? d.device : column(d.device) + summary) << "\n";
        if (!d.by_id.isEmpty())
            out << "  " << column(QString()) << d.by_id << "\n";
    }
    out << "\nCOM ports (--port COMn):\n";
    for (const core::ComPort &c : coms) {
        QString note;
        // The first case that holds gives the note: the environment variable, then a missing
        // assignment, then a present one. A default port has none.
        if (c.source == core::ComPort::Source::Environment)
            note = QStringLiteral("RELVO_COM%1").arg(c.number);
        else if (c.missing)
            note = QStringLiteral("assigned, not plugged in%1")
                       .arg(c.assigned_summary.isEmpty() ? QString() : QStringLiteral(": ") + c.assigned_summary);
        else if (c.source == core::ComPort::Source::Assigned)
            note = QStringLiteral("assigned ") + c.assigned;
        // A missing port already says "not plugged in". Otherwise the words join what is there:
        // "RELVO_COM3, not present", or "not present" alone.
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

int run_ports(const Invocation &inv, QTextStream &out, QTextStream &)
{
    return ports(inv, out);
}

int run_command(const Invocation &inv, QTextStream &out, QTextStream &err)
{
    const Command *c = find_command(inv.command);
    // The parser refuses unknown commands before this; the null case serves an invocation made any
    // other way. run is called unchecked, so each row needs a handler.
    return c ? c->run(inv, out, err) : failed;
}

} // namespace relvo::cli
