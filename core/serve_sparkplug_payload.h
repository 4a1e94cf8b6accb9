// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sparkplug B payloads as plain values: what the publisher fills in and reads
// back, encoded to and decoded from the protobuf wire form here only, so that
// nothing else sees the generated code.

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

namespace relvo::core::sparkplug {

// The data types of a metric, by their numbers on the wire.
enum class DataType : quint32 {
    Unknown = 0,
    Int8 = 1,
    Int16 = 2,
    Int32 = 3,
    Int64 = 4,
    UInt8 = 5,
    UInt16 = 6,
    UInt32 = 7,
    UInt64 = 8,
    Float = 9,
    Double = 10,
    Boolean = 11,
    String = 12,
    DateTime = 13,
    Text = 14,
};

struct Metric {
    Metric() = default;
    Metric(QString n, std::optional<quint64> a, qint64 at, DataType t, QJsonValue v)
        : name(std::move(n)), alias(a), timestamp_ms(at), type(t), value(std::move(v))
    {
    }

    QString name;                 // empty: named by its alias only
    std::optional<quint64> alias;
    qint64 timestamp_ms = -1;     // -1: none
    DataType type = DataType::Unknown;
    // A number, true or false, or a text; null (or undefined): is_null.
    QJsonValue value;
    bool is_historical = false;
    std::optional<QString> unit;  // the property engUnit
};

struct Payload {
    qint64 timestamp_ms = -1;     // -1: none
    std::optional<int> seq;
    QList<Metric> metrics;
};

QByteArray encode(const Payload &p);
// Nothing when the bytes are not a Sparkplug B payload.
std::optional<Payload> decode(const QByteArray &bytes);

} // namespace relvo::core::sparkplug
