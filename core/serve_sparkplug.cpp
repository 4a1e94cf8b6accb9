// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/serve_sparkplug.h"

#include "core/serve_json.h"
#include "util/file_io.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace relvo::core {

using namespace catalogue;
using sparkplug::DataType;
using sparkplug::Metric;
using sparkplug::Payload;

namespace {

// Publishes the modules of a site as the devices of one Sparkplug B node and keeps the state of
// its session. On connecting, at once or when the primary host is online, go_live() sends the
// births and then replays what the outbox kept; from then on reads become DDATA and state changes
// become DBIRTH or DDEATH. While live_ is false, changed values still go to the held outbox, by
// name and without a seq. The will, NBIRTH and NDEATH of a session must carry the same bdSeq, so
// it changes between sessions, in next_session().
const QString bd_seq_name = QStringLiteral("bdSeq");
const QString rebirth_name = QStringLiteral("Node Control/Rebirth");

qint64 now_ms()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The item's index among the model's live values.
int live_index(const Model &m, const Item *item)
{
    for (int i = 0; i < m.live.size(); ++i)
        if (&m.live[i] == item)
            return i;
    return -1;
}

// The live values of a module now: those of its last read, null when that
// read failed; before any read, every live value of the model, null.
QList<LiveValue> current_values(const ServedModule &m)
{
    if (m.values.isEmpty()) {
        QList<LiveValue> all;
        for (const Item &item : m.module.model->live)
            all << LiveValue{&item, QJsonValue(QJsonValue::Null), item.unit};
        return all;
    }
    // The items and units of the last read stay, so a failed read changes values to null without
    // looking like another set of metrics to data().
    QList<LiveValue> out = m.values;
    if (!m.read_ok)
        for (LiveValue &v : out)
            v.value = QJsonValue(QJsonValue::Null);
    return out;
}

} // namespace

QString sparkplug_topic(const SparkplugIds &ids, const char *type, const QString &device)
{
    QString t = QStringLiteral("spBv1.0/%1/%2/%3").arg(ids.group, QLatin1String(type), ids.node);
    if (!device.isEmpty())
        t += u'/' + device;
    return t;
}

DataType sparkplug_type(const Item &item)
{
    switch (item.kind) {
    case Kind::Flag:
        return DataType::Boolean;
    case Kind::Float32:
        return DataType::Float;
    case Kind::Number:
        // Decimals or a scale can give fractions, so these go as Double. Of the whole numbers, one
        // made of several fields gets 64 bits and the rest 32.
        if (item.decimals > 0 || !item.scale_from.isEmpty())
            return DataType::Double;
        return item.fields.size() > 1 ? DataType::Int64 : DataType::Int32;
    case Kind::Choice:
    case Kind::Text4:
    case Kind::HexByte:
    case Kind::Version:
        return DataType::String;
    }
    return DataType::String;
}

SparkplugPublisher::SparkplugPublisher(MqttClient &client, Outbox &outbox, SparkplugIds ids, QObject *parent)
    : ServePublisher(parent), client_(client), outbox_(outbox), ids_(std::move(ids))
{
    // Nothing goes before the births: the outbox keeps what is sent until then.
    outbox_.hold(true);
    // The broker receives the will as part of connecting, so it has to be set before the client
    // connects.
    client_.set_will(sparkplug_topic(ids_, "NDEATH"), death_payload(), 1, false);
    connect(&client_, &MqttClient::connected_now, this, &SparkplugPublisher::on_connected);
    connect(&client_, &MqttClient::disconnected, this, &SparkplugPublisher::on_disconnected);
    connect(&client_, &MqttClient::message, this, &SparkplugPublisher::on_message);
}

void SparkplugPublisher::add_line(ServeLine *line)
{
    devices_.reserve(devices_.size() + line->modules().size());
    for (int i = 0; i < line->modules().size(); ++i) {
        const ServedModule &m = line->modules()[i];
        Device d;
        d.line = line;
        d.index = i;
        d.id = topic_safe(m.tag.isEmpty() ? QStringLiteral("%1-%2").arg(line->name()).arg(m.module.address) : m.tag);
        // When two modules share a tag, the first keeps it and the later one falls back to line
        // and address, as DCMD and replay() find a device by its id alone.
        if (device(d.id))
            d.id = topic_safe(QStringLiteral("%1-%2").arg(line->name()).arg(m.module.address));
        // Aliases are unique across the node: the device's number above the
        // metric's.
        d.alias_base = quint64(devices_.size() + 1) << 16;
        devices_.push_back(d);
    }
    // The signals count modules within their line, devices_ across the lines: after a line of 3
    // modules, index 0 of the next is devices_[3]. The lambdas keep the offset, not a reference,
    // because adding a line may move the vector. on_read() and pending writes do keep pointers, so
    // add the lines before reads and writes begin.
    const size_t first = devices_.size() - line->modules().size();
    connect(line, &ServeLine::module_read, this, [this, first](int index) { on_read(devices_[first + index]); });
    connect(line, &ServeLine::state_changed, this, [this, first](int index) { on_state(devices_[first + index]); });
}

void SparkplugPublisher::set_writes(WriteScope scope, std::function<void(const QString &)> log)
{
    writes_ = scope;
    log_ = std::move(log);
}

SparkplugPublisher::Device *SparkplugPublisher::device(const QString &id)
{
    for (Device &d : devices_)
        if (d.id == id)
            return &d;
    return nullptr;
}

quint64 SparkplugPublisher::alias_of(const Device &d, const Item *item) const
{
    // An item that is not live gets the bare base, which no live value uses, since theirs start
    // one above it.
    return d.alias_base + quint64(live_index(*module(d).module.model, item) + 1);
}

// Gives the current number and steps on, 255 being followed by 0. Take one just before a send that
// is sure to follow: a number taken and not sent looks like a lost message to the host.
int SparkplugPublisher::next_seq()
{
    const int s = seq_;
    seq_ = (seq_ + 1) % 256;
    return s;
}

void SparkplugPublisher::send(const char *type, const QString &device, Payload p, int qos)
{
    // A time already set is kept, which lets replayed messages go with the time of their reading.
    if (p.timestamp_ms < 0)
        p.timestamp_ms = now_ms();
    outbox_.send(sparkplug_topic(ids_, type, device), sparkplug::encode(p), qos, false);
}

QByteArray SparkplugPublisher::death_payload() const
{
    Payload p;
    p.timestamp_ms = now_ms();
    // Sent by name with no alias, and the payload gets no seq. The host matches a death to its
    // birth by this number.
    p.metrics << Metric{bd_seq_name, std::nullopt, -1, DataType::UInt64, double(bd_seq_)};
    return sparkplug::encode(p);
}

// ---- sessions ------------------------------------------------------------------------

void SparkplugPublisher::on_connected()
{
    client_.subscribe(sparkplug_topic(ids_, "NCMD"), 1);
    client_.subscribe(sparkplug_topic(ids_, "DCMD") + QStringLiteral("/+"), 1);
    if (ids_.primary_host.isEmpty()) {
        go_live();
        return;
    }
    client_.subscribe(QStringLiteral("spBv1.0/STATE/%1").arg(ids_.primary_host), 1);
    if (log_)
        log_(QStringLiteral("waiting for the primary host %1 to be online").arg(ids_.primary_host));
}

void SparkplugPublisher::on_disconnected()
{
    // The devices are unborn and the outbox held first; then the new will is in place before the
    // client connects again.
    stop_live();
    next_session();
}

// A new session, a new bdSeq (0 to 255, as seq): its death is the next will.
void SparkplugPublisher::next_session()
{
    // The number moves on even if the file cannot be written; that failure is only logged.
    bd_seq_ = (bd_seq_ + 1) % 256;
    client_.set_will(sparkplug_topic(ids_, "NDEATH"), death_payload(), 1, false);
    if (bd_seq_file_.isEmpty())
        return;
    if (const auto why = util::write_file(bd_seq_file_, QByteArray::number(bd_seq_) + '\n'))
        if (log_)
            log_(QStringLiteral("buffer: %1").arg(util::file_text(bd_seq_file_, *why)));
}

// Call it before connecting, since it changes the bdSeq and the will. A stored 41 makes this run's
// first session 42, and 255 makes it 0. On an error the path stays unset, so the file is left as
// it is.
std::optional<QString> SparkplugPublisher::keep_bd_seq_in(const QString &folder)
{
    const QString file = QDir(folder).filePath(QStringLiteral("sparkplug-bdseq"));
    QByteArray text;
    if (QFileInfo::exists(file)) {
        if (const auto why = util::read_file(file, &text, 64))
            return util::file_text(file, *why);
        bool ok = false;
        const uint last = text.trimmed().toUInt(&ok);
        if (!ok || last > 255)
            return util::file_text(file, QStringLiteral("not a bdSeq from 0 to 255"));
        bd_seq_ = last;
    } else {
        // The first run: its first session has bdSeq 0.
        bd_seq_ = 255;
    }
    bd_seq_file_ = file;
    next_session();
    return std::nullopt;
}

void SparkplugPublisher::stop_live()
{
    live_ = false;
    // The sent values and the ever flag stay, so data() goes on keeping changes against what was
    // last published.
    outbox_.hold(true);
    for (Device &d : devices_)
        d.birthed = false;
}

void SparkplugPublisher::go_live()
{
    if (live_ || !client_.connected())
        return;
    // Taken out before the hold ends, or the old messages would go ahead of NBIRTH. The births
    // come before replay(), which uses the aliases they declare.
    const QList<OutMessage> kept = outbox_.take();
    outbox_.hold(false);
    live_ = true;
    births();
    replay(kept);
}

void SparkplugPublisher::births()
{
    // NBIRTH has seq 0 and the first DBIRTH 1. This also serves a rebirth within a session, where
    // live_ stays true.
    seq_ = 0;
    Payload p;
    p.seq = next_seq();
    p.metrics << Metric{bd_seq_name, std::nullopt, -1, DataType::UInt64, double(bd_seq_)}
              << Metric{rebirth_name, std::nullopt, -1, DataType::Boolean, false};
    send("NBIRTH", {}, p);
    for (Device &d : devices_) {
        // NBIRTH ends the earlier device births for the host, so a device that is offline now must
        // not count as born.
        d.birthed = false;
        const ServedModule &m = module(d);
        if (m.known && m.online)
            device_birth(d);
    }
}

// What was kept while the node could not publish, after the births: its
// DDATA again with is_historical, by alias, in their order. A device not
// born now is born for them, and dies again after them.
void SparkplugPublisher::replay(const QList<OutMessage> &kept)
{
    const QString head = sparkplug_topic(ids_, "DDATA") + u'/';
    QList<Device *> born;
    int lost = 0;
    for (const OutMessage &k : kept) {
        // What follows the head in the topic is the device id. Other message types have no device
        // here and are dropped without being counted.
        Device *d = k.topic.startsWith(head) ? device(k.topic.mid(head.size())) : nullptr;
        auto p = d ? sparkplug::decode(k.payload) : std::nullopt;
        if (!p) {
            // Births and deaths of a session gone, or a device no more served.
            lost += k.topic.startsWith(head);
            continue;
        }
        if (!d->birthed) {
            device_birth(*d);
            born << d;
        }
        for (Metric &m : p->metrics) {
            // A name that is not a live value, such as a setting's, stays a name, since DBIRTH
            // gave it no alias.
            const Item *item = module(*d).module.model->item(m.name);
            if (!item || live_index(*module(*d).module.model, item) < 0)
                continue;
            m.alias = alias_of(*d, item);
            m.name.clear();
            m.is_historical = true;
        }
        // A kept message has no seq valid in this session, so it takes its place after the births.
        p->seq = next_seq();
        send("DDATA", d->id, *p);
    }
    for (Device *d : std::as_const(born))
        if (!module(*d).online)
            device_death(*d);
    if (lost > 0 && log_)
        log_(QStringLiteral("%1 kept DDATA messages were for no device served now: dropped").arg(lost));
}

// ---- devices -------------------------------------------------------------------------

void SparkplugPublisher::device_birth(Device &d)
{
    const ServedModule &m = module(d);
    // The values are as old as the last read; a module never read gets the present time with its
    // nulls.
    const qint64 at = m.last_seen.isValid() ? m.last_seen.toMSecsSinceEpoch() : now_ms();
    Payload p;
    // From here on, sent and units describe exactly this birth, and data() compares later reads
    // with them.
    d.sent.clear();
    d.units.clear();
    for (const LiveValue &v : current_values(m)) {
        Metric metric{v.item->name, alias_of(d, v.item), at, sparkplug_type(*v.item), v.value};
        if (!v.unit.isEmpty())
            metric.unit = v.unit;
        p.metrics << metric;
        d.sent.insert(v.item, v.value);
        d.units.insert(v.item, v.unit);
    }
    p.seq = next_seq();
    send("DBIRTH", d.id, p);
    d.birthed = true;
    d.ever = true;
}

void SparkplugPublisher::device_death(Device &d)
{
    Payload p;
    p.seq = next_seq();
    send("DDEATH", d.id, p);
    d.birthed = false;
}

void SparkplugPublisher::on_state(Device &d)
{
    // Nothing is lost by returning: births() looks at the state of the modules when the node goes
    // live.
    if (!live_)
        return;
    if (module(d).online)
        device_birth(d);
    else if (d.birthed)
        device_death(d);
}

void SparkplugPublisher::on_read(Device &d)
{
    if (module(d).read_ok) {
        data(d);
        return;
    }
    // A failed read: its values go as null only when the module stays
    // online (its state is told right after the read).
    QPointer<SparkplugPublisher> self(this);
    Device *p = &d;
    QTimer::singleShot(0, this, [self, p] {
        if (self && self->module(*p).online)
            self->data(*p);
    });
}

// The values that changed since the last published or kept, as DDATA: now
// when live, else kept by name for the next births.
void SparkplugPublisher::data(Device &d)
{
    // Before a first birth there is nothing to compare with, and while live an unborn device gets
    // its values in its next DBIRTH.
    if (!d.ever || (live_ && !d.birthed))
        return;
    const qint64 at = now_ms();
    const QList<LiveValue> values = current_values(module(d));
    bool reborn = values.size() != d.units.size();
    Payload p;
    for (const LiveValue &v : values) {
        const auto unit = d.units.constFind(v.item);
        reborn = reborn || unit == d.units.cend() || *unit != v.unit;
        // The default is Undefined, not null, so an item never sent goes out even when its value
        // is null.
        if (d.sent.value(v.item, QJsonValue(QJsonValue::Undefined)) == v.value)
            continue;
        Metric m{QString(), std::nullopt, at, sparkplug_type(*v.item), v.value};
        if (live_)
            m.alias = alias_of(d, v.item);
        else
            m.name = v.item->name;
        m.is_historical = !live_;
        p.metrics << m;
        d.sent.insert(v.item, v.value);
    }
    // Another set of values, or another unit (a type written): born again.
    if (reborn && live_)
        return device_birth(d);
    if (p.metrics.isEmpty())
        return;
    p.timestamp_ms = at;
    if (live_)
        p.seq = next_seq();
    send("DDATA", d.id, p);
}

void SparkplugPublisher::publish_offline()
{
    // When not live the host has no births to end.
    if (!live_)
        return;
    for (Device &d : devices_)
        if (d.birthed)
            device_death(d);
    // A regular disconnect makes the broker discard the will, so the death is sent as a message,
    // after those of the devices. The outbox is not held here, unlike in stop_live(), so that they
    // can still go out.
    outbox_.send(sparkplug_topic(ids_, "NDEATH"), death_payload(), 1, false);
    live_ = false;
}

} // namespace relvo::core
