// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/run_record.h"

#include "catalogue/snapshot.h"
#include "relvo_version.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace relvo::core {

using namespace catalogue;

namespace {

// A missing model becomes JSON null instead of an empty string, so the key stays in the record and
// "no model" can be told from a model's name.
QJsonValue model_name(const Model *m)
{
    return m ? QJsonValue(m->name) : QJsonValue(QJsonValue::Null);
}

// second is the key that each difference's other value goes under: "module" for what a check
// found, "read_back" for what was read after a write. An undefined value is turned into null
// first, because a QJsonObject drops a key whose value is undefined.
QJsonArray differences_json(const QList<Difference> &ds, const char *second)
{
    QJsonArray out;
    for (const Difference &d : ds)
        out.append(QJsonObject{{QStringLiteral("name"), d.name},
                               {QStringLiteral("site"), d.first.isUndefined() ? QJsonValue() : d.first},
                               {QLatin1String(second), d.second.isUndefined() ? QJsonValue() : d.second}});
    return out;
}

// The part that checks and commission results share; result_json builds on this object. The keys
// in the initial list are there even when empty, while "detail" and "settings" appear only when
// there is something to say.
QJsonObject check_json(const ModuleCheck &c)
{
    QJsonObject o{{QStringLiteral("line"), c.line},
                  {QStringLiteral("address"), c.address},
                  {QStringLiteral("model"), model_name(c.model)},
                  {QStringLiteral("tag"), c.tag},
                  {QStringLiteral("status"), status_name(c.status)},
                  {QStringLiteral("found_model"), model_name(c.found_model)},
                  {QStringLiteral("name"), c.found_name},
                  {QStringLiteral("firmware"), c.firmware},
                  {QStringLiteral("differences"), differences_json(c.differences, "module")}};
    if (!c.detail.isEmpty())
        o.insert(QStringLiteral("detail"), c.detail);
    // Registers can be decoded only against a model. When decoding fails, "settings" is left out
    // and the rest of the entry stands.
    if (c.model && !c.registers.isEmpty()) {
        if (const auto s = decode_settings(*c.model, c.registers)) {
            QJsonObject as_found;
            for (auto it = s->begin(); it != s->end(); ++it)
                as_found.insert(it.key(), it.value());
            o.insert(QStringLiteral("settings"), as_found);
        }
    }
    return o;
}

// Starts from the check's own object and adds the outcome, so an entry with a "result" key comes
// from a commission result and one without from a plain check.
QJsonObject result_json(const CommissionResult &r)
{
    QJsonObject o = check_json(r.check);
    o.insert(QStringLiteral("result"), result_text(r));
    o.insert(QStringLiteral("written"), QJsonArray::fromStringList(r.written));
    if (!r.after.isEmpty())
        o.insert(QStringLiteral("differs_after"), differences_json(r.after, "read_back"));
    // Left out when zero.
    if (r.replaced_from)
        o.insert(QStringLiteral("replaced_from"), r.replaced_from);
    // The planned requests as spaced hex, in order; an empty array when nothing was planned.
    QJsonArray frames;
    for (const PlannedWrite &w : r.writes)
        frames.append(QString::fromLatin1(w.request.adu.toHex(' ')));
    o.insert(QStringLiteral("writes"), frames);
    // Same key as the check's detail: the result's text replaces it, and an empty one leaves the
    // check's in place.
    if (!r.detail.isEmpty())
        o.insert(QStringLiteral("detail"), r.detail);
    return o;
}

} // namespace

// UTC with fixed-width fields makes the names sort by start time, whatever the local zone: a check
// started at 15:03:11.123 in UTC+1 gives "20270103T140311.123Z-check.json". The quoted T and Z are
// literal letters, not format codes.
QString record_file_name(const RunRecord &r)
{
    return r.started.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'-")) + r.kind + QStringLiteral(".json");
}

QByteArray sha256_hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray to_json(const RunRecord &r)
{
    QJsonArray modules;
    for (const ModuleCheck &c : r.checks)
        modules.append(check_json(c));
    for (const CommissionResult &c : r.results)
        modules.append(result_json(c));
    // QJsonObject keeps its keys sorted, so the file's order is alphabetical, not the order
    // written here.
    const QJsonObject o{{QStringLiteral("format"), run_format},
                        {QStringLiteral("version"), run_version},
                        {QStringLiteral("kind"), r.kind},
                        {QStringLiteral("site"), r.site_name},
                        {QStringLiteral("site_file"), r.site_file},
                        {QStringLiteral("site_sha256"), QString::fromLatin1(r.site_sha256)},
                        {QStringLiteral("relvo"), QStringLiteral(RELVO_VERSION)},
                        {QStringLiteral("started"), iso_time(r.started)},
                        {QStringLiteral("ended"), iso_time(r.ended)},
                        {QStringLiteral("modules"), modules}};
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

} // namespace relvo::core
