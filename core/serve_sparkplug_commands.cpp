// SPDX-License-Identifier: GPL-3.0-or-later
// What comes to the Sparkplug edge node: the primary host's STATE, NCMD
// Node Control/Rebirth and the DCMD writes. Whatever arrives, nothing is
// written that the scope does not allow, and the service goes on.
#include "core/serve_sparkplug.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

namespace relvo::core {

using namespace catalogue;
using sparkplug::DataType;
using sparkplug::Metric;
using sparkplug::Payload;

namespace {

// A metric's value as the texts a JSON command would carry.
QList<QJsonValue> metric_values(const QJsonValue &v)
{
    if (v.isBool())
        return command_values(v.toBool() ? "true" : "false");
    if (v.isDouble())
        return command_values(QByteArray::number(v.toDouble(), 'g', 15));
    if (v.isString())
        return command_values(v.toString().toUtf8());
    return {};
}

} // namespace

void SparkplugPublisher::on_message(const QString &topic, const QByteArray &payload)
{
    if (!ids_.primary_host.isEmpty() && topic == QStringLiteral("spBv1.0/STATE/%1").arg(ids_.primary_host))
        return on_host_state(payload);
    if (!log_)
        return;
    if (payload.size() > max_payload_bytes)
        return log_(QStringLiteral("%1: refused: the payload is %2 bytes long, at most %3")
                        .arg(topic)
                        .arg(payload.size())
                        .arg(max_payload_bytes));
    if (topic == sparkplug_topic(ids_, "NCMD"))
        return on_node_command(topic, payload);
    if (topic.startsWith(sparkplug_topic(ids_, "DCMD") + u'/'))
        return on_device_command(topic, payload);
}

// {"online": true|false, "timestamp": ms}; an older one than the last taken
// is stale.
void SparkplugPublisher::on_host_state(const QByteArray &payload)
{
    const QJsonObject o = QJsonDocument::fromJson(payload).object();
    if (!o.value("online").isBool())
        return;
    const qint64 stamp = qint64(o.value("timestamp").toDouble(-1));
    if (stamp >= 0 && stamp < host_stamp_)
        return;
    host_stamp_ = std::max(host_stamp_, stamp);
    const bool online = o.value("online").toBool();
    if (online) {
        if (!live_ && log_)
            log_(QStringLiteral("the primary host %1 is online").arg(ids_.primary_host));
        go_live();
        return;
    }
    if (!live_)
        return;
    // The host is gone: the node dies for it, and waits for it on a new
    // session.
    if (log_)
        log_(QStringLiteral("the primary host %1 is offline: NDEATH, connecting again").arg(ids_.primary_host));
    stop_live();
    client_.publish(sparkplug_topic(ids_, "NDEATH"), death_payload(), 1, false);
    client_.reconnect();
}

void SparkplugPublisher::on_node_command(const QString &topic, const QByteArray &payload)
{
    const auto p = sparkplug::decode(payload);
    if (!p)
        return log_(QStringLiteral("%1: refused: not a Sparkplug B payload").arg(topic));
    for (const Metric &m : p->metrics) {
        if (m.name == u"Node Control/Rebirth" && m.value == QJsonValue(true)) {
            log_(QStringLiteral("%1: rebirth").arg(topic));
            if (live_)
                births();
            return;
        }
    }
    log_(QStringLiteral("%1: refused: no node command relvo-cli knows").arg(topic));
}

void SparkplugPublisher::on_device_command(const QString &topic, const QByteArray &payload)
{
    const QString id = topic.mid(sparkplug_topic(ids_, "DCMD").size() + 1);
    Device *d = device(id);
    if (!d)
        return log_(QStringLiteral("%1: refused: no device %2 in the site").arg(topic, id));
    const auto p = sparkplug::decode(payload);
    if (!p)
        return log_(QStringLiteral("%1: refused: not a Sparkplug B payload").arg(topic));
    if (p->metrics.size() > max_command_metrics)
        return log_(QStringLiteral("%1: refused: %2 metrics, at most %3").arg(topic).arg(p->metrics.size()).arg(max_command_metrics));
    if (p->metrics.isEmpty())
        return log_(QStringLiteral("%1: refused: no metric").arg(topic));
    for (const Metric &m : p->metrics)
        command_metric(topic, *d, m);
}

void SparkplugPublisher::command_metric(const QString &topic, Device &d, const Metric &m)
{
    const Model &model = *module(d).module.model;
    QString name = m.name;
    if (name.isEmpty() && m.alias) {
        for (const Item &item : model.live)
            if (alias_of(d, &item) == *m.alias)
                name = item.name;
        if (name.isEmpty())
            return refused(topic, nullptr, nullptr, QStringLiteral("no metric has the alias %1").arg(*m.alias));
    }
    const QString where = QStringLiteral("%1: %2").arg(topic, name);
    const Item *named = model.item(name);
    if (writes_ == WriteScope::None)
        return refused(where, &d, named, QStringLiteral("writes are off (--writes none)"));
    if (m.value.isString() && m.value.toString().toUtf8().size() > max_command_bytes)
        return refused(where, &d, named, QStringLiteral("the value is longer than %1 bytes").arg(max_command_bytes));
    const QList<QJsonValue> values = metric_values(m.value);
    if (values.isEmpty())
        return refused(where, &d, named, QStringLiteral("no value of a type relvo-cli writes"));
    const auto item = writable_item(model, name, writes_);
    if (!item)
        return refused(where, &d, named, item.error());
    log_(QStringLiteral("%1: writing %2").arg(where, display_text(values.first())));
    QPointer<SparkplugPublisher> self(this);
    Device *dev = &d;
    const Item *it = *item;
    d.line->write(d.index, *it, values, [self, where, dev, it](const WriteOutcome &w) {
        if (!self)
            return;
        self->log_(w.ok      ? QStringLiteral("%1: written, read back %2").arg(where, display_text(w.value))
                   : !w.sent ? QStringLiteral("%1: refused: %2").arg(where, w.error)
                             : QStringLiteral("%1: %2").arg(where, w.error));
        self->publish_result(*dev, *it, w.value.isUndefined() ? QJsonValue(QJsonValue::Null) : w.value);
    });
}

// Said with its topic; the metric as it stands goes again, when the device
// has it, so that a host that showed the value asked for shows the real one.
void SparkplugPublisher::refused(const QString &where, Device *d, const Item *item, const QString &why)
{
    log_(QStringLiteral("%1: refused: %2").arg(where, why));
    if (!d || !item || !d->sent.contains(item))
        return;
    publish_result(*d, *item, d->sent.value(item));
}

// A DDATA of the item's value: by alias for a live value of the birth, by
// name for a setting.
void SparkplugPublisher::publish_result(Device &d, const Item &item, const QJsonValue &value)
{
    if (!live_ || !d.birthed)
        return;
    const qint64 at = QDateTime::currentMSecsSinceEpoch();
    Metric m{QString(), std::nullopt, at, sparkplug_type(item), value};
    if (d.sent.contains(&item)) {
        m.alias = alias_of(d, &item);
        d.sent.insert(&item, value);
    } else {
        m.name = item.name;
    }
    Payload p;
    p.timestamp_ms = at;
    p.seq = next_seq();
    p.metrics << m;
    send("DDATA", d.id, p);
}

} // namespace relvo::core
