// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/bus_scan_export.h"

#include "catalogue/catalogue.h"
#include "util/convert.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

namespace relvo::core {

namespace {

// Turns what a search met into flat ScanFinding records and writes these as text. The finding_of
// overloads make the records: a module's or conflict's place comes from the scan through
// serial_finding, a gateway's details from discovery. From there two ways part: export_findings
// gives a whole list as one CSV or JSON document, while scan_line and scan_object give one module
// or conflict at a time. Nothing is kept between calls, so the order of the findings is the order
// of the rows.
const char *kind_name(ScanFinding::Kind k)
{
    switch (k) {
    case ScanFinding::Kind::Module: return "module";
    case ScanFinding::Kind::Conflict: return "conflict";
    case ScanFinding::Kind::Gateway: return "gateway";
    }
    return "";
}

QString model_name(const ScanFinding &f)
{
    return f.model ? f.model->name : QString();
}

// Null tells a reader that no value is known, where an empty string could pass for a real one.
QJsonValue text_or_null(const QString &s)
{
    return s.isEmpty() ? QJsonValue() : QJsonValue(s);
}

QByteArray csv(const QList<ScanFinding> &findings)
{
    QStringList lines{QStringLiteral("kind,port,baud,mode,address,model,name,firmware,ip,mac,note")};
    for (const ScanFinding &f : findings) {
        const bool serial = f.kind != ScanFinding::Kind::Gateway;
        // The order must be that of the header line above, eleven cells in every row. A gateway
        // has no port, baud rate or mode, so those cells stay empty instead of showing the
        // defaults (baud 0), and its kind goes into the model column. An address of -1 becomes an
        // empty cell.
        const QStringList fields = {
            QString::fromLatin1(kind_name(f.kind)),
            serial ? f.port : QString(),
            serial ? QString::number(f.baud) : QString(),
            serial ? framing_name(f.framing) : QString(),
            f.address >= 0 ? QString::number(f.address) : QString(),
            serial ? model_name(f) : f.gateway_kind,
            f.name,
            f.firmware,
            f.ip,
            f.mac,
            f.kind == ScanFinding::Kind::Conflict ? conflict_text : QString(),
        };
        QStringList out;
        for (const QString &field : fields)
            out << csv_field(field);
        lines << out.join(u',');
    }
    // CR LF ends every line, the last one too; with no findings the header line alone remains.
    return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

QByteArray json(const QList<ScanFinding> &findings)
{
    QJsonArray modules;
    QJsonArray conflicts;
    QJsonArray gateways;
    for (const ScanFinding &f : findings) {
        switch (f.kind) {
        case ScanFinding::Kind::Module:
            // An unknown model is null, but the name and firmware stay strings even when empty.
            modules.append(QJsonObject{{"port", f.port},
                                       {"baud", f.baud},
                                       {"mode", framing_name(f.framing)},
                                       {"address", f.address},
                                       {"model", text_or_null(model_name(f))},
                                       {"name", f.name},
                                       {"firmware", f.firmware}});
            break;
        case ScanFinding::Kind::Conflict:
            conflicts.append(QJsonObject{{"port", f.port},
                                         {"baud", f.baud},
                                         {"mode", framing_name(f.framing)},
                                         {"address", f.address},
                                         {"text", conflict_text}});
            break;
        case ScanFinding::Kind::Gateway:
            gateways.append(QJsonObject{{"kind", f.gateway_kind},
                                        {"name", f.name},
                                        {"ip", f.ip},
                                        {"mac", f.mac},
                                        {"address", f.address >= 0 ? QJsonValue(f.address) : QJsonValue()}});
            break;
        }
    }
    // All three lists are there even when empty, so a reader need not test for the keys.
    const QJsonObject all{{"modules", modules}, {"conflicts", conflicts}, {"gateways", gateways}};
    return QJsonDocument(all).toJson(QJsonDocument::Indented);
}

// A module or conflict where the scan met it.
ScanFinding serial_finding(ScanFinding::Kind kind, const ScanPlace &where, int address)
{
    ScanFinding f;
    f.kind = kind;
    f.port = where.port;
    f.baud = where.baud;
    f.framing = where.framing;
    f.address = address;
    return f;
}

} // namespace

ScanFinding finding_of(const FoundModule &m)
{
    // The address is the one the scan asked, not the one inside the identity. The model is looked
    // up by the module's name, so a renamed module has none and is exported by its name alone.
    ScanFinding f = serial_finding(ScanFinding::Kind::Module, m.where, m.probed);
    f.name = m.identity.name_text();
    f.model = catalogue::find_by_factory_name(f.name);
    f.firmware = listed_version(m.identity);
    return f;
}

ScanFinding finding_of(const ScanConflict &c)
{
    return serial_finding(ScanFinding::Kind::Conflict, c.where, c.address);
}

ScanFinding finding_of(const Gateway &g)
{
    ScanFinding f;
    f.kind = ScanFinding::Kind::Gateway;
    f.gateway_kind = g.kind;
    f.name = g.name;
    f.ip = g.ip;
    f.mac = g.mac;
    // -1 stands for no address; 0 could not, as it is a valid one.
    f.address = g.addr.value_or(-1);
    return f;
}

QByteArray export_findings(const QList<ScanFinding> &findings, ExportFormat format)
{
    return format == ExportFormat::Csv ? csv(findings) : json(findings);
}

QString scan_line(const ScanFinding &f)
{
    // Conflicts give four fields and modules six: a module at address 5 begins "5", "19200",
    // "RTU", and an unknown model leaves an empty field, so the later ones keep their places.
    QStringList fields = {QString::number(f.address), QString::number(f.baud), framing_name(f.framing)};
    if (f.kind == ScanFinding::Kind::Conflict)
        fields << conflict_text;
    else
        fields << model_name(f) << f.name << f.firmware;
    return fields.join(u'\t');
}

// Modules and conflicts get the same seven keys. A conflict has null for name and firmware, and
// for the model too, since finding_of sets none for it.
QJsonObject scan_object(const ScanFinding &f)
{
    const bool conflict = f.kind == ScanFinding::Kind::Conflict;
    return QJsonObject{{"address", f.address},
                       {"baud", f.baud},
                       {"mode", framing_name(f.framing)},
                       {"model", text_or_null(model_name(f))},
                       {"name", conflict ? QJsonValue() : QJsonValue(f.name)},
                       {"firmware", conflict ? QJsonValue() : QJsonValue(f.firmware)},
                       {"conflict", conflict}};
}

} // namespace relvo::core
