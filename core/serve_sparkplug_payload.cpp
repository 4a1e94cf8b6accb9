// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/serve_sparkplug_payload.h"

#include "sparkplug_b.pb.h"

#include <cmath>

namespace relvo::core::sparkplug {

namespace {

using Pb = relvo::sparkplug::Payload;

// The wire fields hold bare bits, so the declared type alone tells -1 from 4294967295. DateTime
// counts as unsigned here.
bool is_signed(DataType t)
{
    return t == DataType::Int8 || t == DataType::Int16 || t == DataType::Int32 || t == DataType::Int64;
}

// The value into the field its type takes; false when the value does not fit
// the type (it then goes as is_null).
bool put_value(Pb::Metric &pm, DataType type, const QJsonValue &v)
{
    // Nothing is converted between JSON kinds: the text "12" for an Int16 is refused, as is the
    // number 1 for a Boolean.
    switch (type) {
    case DataType::Int8:
    case DataType::Int16:
    case DataType::Int32:
    case DataType::UInt8:
    case DataType::UInt16:
        if (!v.isDouble())
            return false;
        // Signed values go as their two's complement.
        pm.set_int_value(static_cast<quint32>(static_cast<qint32>(std::llround(v.toDouble()))));
        return true;
    // UInt32 goes out in the 64-bit field. value_of() goes by the field that is present, so it
    // reads the type from either width.
    case DataType::UInt32:
    case DataType::Int64:
    case DataType::UInt64:
    case DataType::DateTime:
        if (!v.isDouble())
            return false;
        // Rounded to a signed 64-bit number first, so that -1 keeps its bits and value_of() gets
        // -1 back for Int64. A double holds whole numbers exactly only up to 2^53.
        pm.set_long_value(static_cast<quint64>(std::llround(v.toDouble())));
        return true;
    case DataType::Float:
        if (!v.isDouble())
            return false;
        pm.set_float_value(static_cast<float>(v.toDouble()));
        return true;
    case DataType::Double:
        if (!v.isDouble())
            return false;
        pm.set_double_value(v.toDouble());
        return true;
    case DataType::Boolean:
        if (!v.isBool())
            return false;
        pm.set_boolean_value(v.toBool());
        return true;
    case DataType::String:
    case DataType::Text:
        if (!v.isString())
            return false;
        pm.set_string_value(v.toString().toStdString());
        return true;
    // A type number the enum does not name also ends here as false.
    case DataType::Unknown:
        break;
    }
    return false;
}

// Null for a metric marked is_null, Undefined for one whose value field is absent or of a kind not
// handled here. put_metric() would send both as is_null.
QJsonValue value_of(const Pb::Metric &pm)
{
    const auto type = static_cast<DataType>(pm.datatype());
    if (pm.is_null())
        return QJsonValue(QJsonValue::Null);
    switch (pm.value_case()) {
    case Pb::Metric::kIntValue:
        // 4294967254 is read as -42 when the type is Int8, and as 4294967254 when it is UInt32.
        return is_signed(type) ? double(static_cast<qint32>(pm.int_value())) : double(pm.int_value());
    case Pb::Metric::kLongValue:
        return is_signed(type) ? double(static_cast<qint64>(pm.long_value())) : double(pm.long_value());
    case Pb::Metric::kFloatValue:
        return double(pm.float_value());
    case Pb::Metric::kDoubleValue:
        return pm.double_value();
    case Pb::Metric::kBooleanValue:
        return pm.boolean_value();
    case Pb::Metric::kStringValue:
        return QString::fromStdString(pm.string_value());
    default:
        return QJsonValue(QJsonValue::Undefined);
    }
}

void put_metric(Pb::Metric &pm, const Metric &m)
{
    if (!m.name.isEmpty())
        pm.set_name(m.name.toStdString());
    // Tested for presence, not for zero: alias 0 is a real alias and is sent.
    if (m.alias)
        pm.set_alias(*m.alias);
    if (m.timestamp_ms >= 0)
        pm.set_timestamp(static_cast<quint64>(m.timestamp_ms));
    // Set for a null value too, so the receiver still learns the type.
    pm.set_datatype(static_cast<quint32>(m.type));
    if (m.is_historical)
        pm.set_is_historical(true);
    // The type may refuse the value only inside put_value(), so the null mark is decided after
    // that call. Clearing the value keeps a metric from carrying both a value and is_null.
    if (m.value.isNull() || m.value.isUndefined() || !put_value(pm, m.type, m.value)) {
        pm.clear_value();
        pm.set_is_null(true);
    }
    if (m.unit) {
        Pb::PropertySet *props = pm.mutable_properties();
        // Keys and values are two parallel lists matched by index: each key added needs its value
        // added in the same place.
        props->add_keys("engUnit");
        Pb::PropertyValue *pv = props->add_values();
        pv->set_type(static_cast<quint32>(DataType::String));
        pv->set_string_value(m.unit->toStdString());
    }
}

Metric metric_of(const Pb::Metric &pm)
{
    Metric m;
    m.name = QString::fromStdString(pm.name());
    if (pm.has_alias())
        m.alias = pm.alias();
    if (pm.has_timestamp())
        m.timestamp_ms = static_cast<qint64>(pm.timestamp());
    // The number is not checked against the enum, so a type without a name here keeps its number
    // and its value is still read by field.
    m.type = static_cast<DataType>(pm.datatype());
    m.value = value_of(pm);
    m.is_historical = pm.is_historical();
    const Pb::PropertySet &props = pm.properties();
    // Bounded by the shorter list, since a message may carry lists of unequal length. With engUnit
    // given twice, the last text wins.
    for (int i = 0; i < props.keys_size() && i < props.values_size(); ++i)
        if (props.keys(i) == "engUnit" && props.values(i).has_string_value())
            m.unit = QString::fromStdString(props.values(i).string_value());
    return m;
}

} // namespace

QByteArray encode(const Payload &p)
{
    Pb pb;
    if (p.timestamp_ms >= 0)
        pb.set_timestamp(static_cast<quint64>(p.timestamp_ms));
    // Sequence number 0 is a valid number, so absence is held by the optional and not by a value.
    if (p.seq)
        pb.set_seq(static_cast<quint64>(*p.seq));
    for (const Metric &m : p.metrics)
        put_metric(*pb.add_metrics(), m);
    std::string out;
    pb.SerializeToString(&out);
    return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
}

std::optional<Payload> decode(const QByteArray &bytes)
{
    Pb pb;
    // A failed parse gives nothing at all, never the metrics read up to the fault.
    if (!pb.ParseFromArray(bytes.constData(), static_cast<int>(bytes.size())))
        return std::nullopt;
    Payload p;
    if (pb.has_timestamp())
        p.timestamp_ms = static_cast<qint64>(pb.timestamp());
    // Kept within 0-255, the range of a Sparkplug sequence number: 256 becomes 0.
    if (pb.has_seq())
        p.seq = static_cast<int>(pb.seq() & 0xFF);
    for (const Pb::Metric &pm : pb.metrics())
        p.metrics << metric_of(pm);
    return p;
}

} // namespace relvo::core::sparkplug
