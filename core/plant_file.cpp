// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/plant_file.h"

#include "catalogue/catalogue.h"
#include "catalogue/plan.h"
#include "util/file_io.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace relvo::core {

using namespace catalogue;

// Builds the text by hand because QJsonObject would sort the keys. Model names go in unescaped, so
// this relies on catalogue names without quotes or backslashes. A module with a null model is
// written with an empty name.
QByteArray plant_to_json(const QList<BusModule> &modules)
{
    // Keys in this order, a module a line: a person reads the file too.
    QByteArray out = "{\n  \"format\": \"" + plant_format.toUtf8() + "\",\n  \"version\": "
                     + QByteArray::number(plant_version) + ",\n  \"modules\": [";
    for (qsizetype i = 0; i < modules.size(); ++i) {
        const BusModule &m = modules[i];
        // The comma goes before each entry but the first, so none trails the last one, which JSON
        // would refuse.
        out += i ? ",\n    " : "\n    ";
        out += "{\"address\": " + QByteArray::number(m.address) + ", \"model\": \""
               + (m.model ? m.model->name.toUtf8() : QByteArray()) + "\"";
        // An offset of 0 is left out; parse_plant then keeps BusModule's default of 0, so the list
        // reads back the same.
        if (m.offset)
            out += ", \"offset\": " + QByteArray::number(m.offset);
        out += "}";
    }
    // An empty list closes on the same line, as "modules": [].
    out += modules.isEmpty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

Result<QList<BusModule>> parse_plant(const QByteArray &text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        return failure(QStringLiteral("not JSON (%1 at character %2)").arg(error.errorString()).arg(error.offset));
    const QJsonObject o = doc.object();
    if (!doc.isObject() || o.value("format").toString() != plant_format)
        return failure(QStringLiteral("not a plant file (its \"format\" is not \"%1\")").arg(plant_format));
    // A version that is missing, not a number or not whole becomes -1 here, so it is refused like
    // an unknown one.
    if (o.value("version").toInt(-1) != plant_version)
        return failure(QStringLiteral("version %1 of the plant file is not known (this program reads version %2)")
                           .arg(o.value("version").toVariant().toString())
                           .arg(plant_version));
    if (!o.value("modules").isArray())
        return failure(QStringLiteral("the file has no \"modules\" list"));
    QList<BusModule> out;
    const QJsonArray list = o.value("modules").toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        // An entry that is not an object turns into an empty one and fails the address check
        // below.
        const QJsonObject e = list[i].toObject();
        const QString where = QStringLiteral("module %1").arg(i + 1);
        const QJsonValue address = e.value("address");
        // The comparison with floor refuses 21.5. A number too large for an int makes toInt give
        // 0, which the lower bound refuses.
        if (!address.isDouble() || address.toDouble() != std::floor(address.toDouble()) || address.toInt() < 1
            || address.toInt() > 247)
            return failure(QStringLiteral("%1: the address must be a number from 1 to 247").arg(where));
        BusModule m;
        m.address = address.toInt();
        m.model = find_model(e.value("model").toString());
        // Must come before the offset check, which dereferences the model.
        if (!m.model)
            return failure(QStringLiteral("%1 (address %2): no model \"%3\"").arg(where).arg(m.address).arg(e.value("model").toString()));
        const QJsonValue offset = e.value("offset");
        // Only a missing key means 0: "offset": null is present but not a number, so it is
        // refused.
        if (!offset.isUndefined()) {
            // Checked as a number before it is made an int: 4294967296 is not 0.
            if (!offset.isDouble() || offset.toDouble() != std::floor(offset.toDouble()) || offset.toDouble() < 0
                || offset.toDouble() > 65535)
                return failure(QStringLiteral("%1 (address %2): the offset must be a whole number from 0 to 65535").arg(where).arg(m.address));
            m.offset = offset.toInt();
        }
        // Also asked when the file gives no offset, with 0.
        if (const auto why = offset_refusal(*m.model, m.offset))
            return failure(QStringLiteral("%1 (address %2): %3").arg(where).arg(m.address).arg(*why));
        // Looks only at modules already accepted, so the message names the later of the two.
        // Unique addresses from 1 to 247 also keep the list to 247 entries at most.
        for (const BusModule &before : out)
            if (before.address == m.address)
                return failure(QStringLiteral("%1: address %2 is given twice").arg(where).arg(m.address));
        out << m;
    }
    return out;
}

Result<QList<BusModule>> read_plant(const QString &path)
{
    QByteArray text;
    if (const auto why = util::read_file(path, &text))
        return failure(util::file_text(path, *why));
    // parse_plant knows only the text, so the path is added to its error here.
    auto plant = parse_plant(text);
    if (!plant)
        return failure(util::file_text(path, plant.error()));
    return plant;
}

} // namespace relvo::core
