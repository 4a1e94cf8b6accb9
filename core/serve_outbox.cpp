// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/serve_outbox.h"

#include "util/file_io.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace relvo::core {

namespace {

// Queues outgoing MQTT messages and hands them to the client in order, up to a window of
// unacknowledged ones. A message enters through send() or load(), goes to the client in pump(),
// and leaves once acknowledged, or through bound() or take(). Entries already handed over stand at
// the front, and bound() relies on that. bytes_ follows the size of the queue, so code that adds
// or removes an entry must change it too. Set the bounds before keep_in(), which limits and trims
// what it reads by them.
constexpr int save_every_ms = 1000;

// Payload bytes plus the topic's UTF-16 units, without the entry's overhead: a 20-character topic
// with a 100-byte payload counts 120.
qint64 size_of(const OutMessage &m)
{
    return m.payload.size() + m.topic.size();
}

} // namespace

Outbox::Outbox(MqttClient &client, QObject *parent) : QObject(parent), client_(client)
{
    save_timer_.setSingleShot(true);
    save_timer_.setInterval(save_every_ms);
    connect(&save_timer_, &QTimer::timeout, this, &Outbox::save);
    connect(&client_, &MqttClient::connected_now, this, &Outbox::pump);
    connect(&client_, &MqttClient::acknowledged, this, &Outbox::acknowledged);
    connect(&client_, &MqttClient::disconnected, this, &Outbox::lost);
}

void Outbox::set_bounds(qint64 bytes, qint64 age_ms)
{
    // Zero or a negative bound becomes 1. Nothing is dropped here: new bounds take effect at the
    // next send() or load().
    max_bytes_ = std::max<qint64>(1, bytes);
    max_age_ms_ = std::max<qint64>(1, age_ms);
}

std::optional<QString> Outbox::keep_in(const QString &folder)
{
    if (!QDir().mkpath(folder))
        return util::file_text(folder, QStringLiteral("cannot be made"));
    file_ = QDir(folder).filePath(QStringLiteral("outbox.json"));
    return load();
}

std::optional<QString> Outbox::load()
{
    if (!QFileInfo::exists(file_))
        return std::nullopt;
    QByteArray text;
    // Base64 makes the file larger than the payloads in it, so the limit leaves room: 41 MiB for
    // the default bound of 10 MiB.
    if (const auto why = util::read_file(file_, &text, 4 * max_bytes_ + (1 << 20)))
        return util::file_text(file_, *why);
    const QJsonDocument doc = QJsonDocument::fromJson(text);
    if (!doc.isArray())
        return util::file_text(file_, QStringLiteral("not a queue of messages"));
    for (const QJsonValue &v : doc.array()) {
        const QJsonObject o = v.toObject();
        OutMessage m{o.value("topic").toString(), QByteArray::fromBase64(o.value("payload").toString().toLatin1()),
                     o.value("qos").toInt(1), o.value("retain").toBool(), qint64(o.value("at").toDouble())};
        // An array element that is not an object reads as an empty one, so it is skipped here as
        // well.
        if (m.topic.isEmpty())
            continue;
        bytes_ += size_of(m);
        queue_.push_back(Entry{m, -1});
    }
    if (log_ && !queue_.empty())
        log_(QStringLiteral("%1 messages kept from before").arg(queue_.size()));
    bound();
    return std::nullopt;
}

void Outbox::save()
{
    save_timer_.stop();
    if (file_.isEmpty())
        return;
    // The array's text made an entry at a time into one buffer: a long queue
    // costs its text once, not a document of it as well.
    QByteArray text;
    // An estimate: 4 characters of base64 for 3 bytes, some 80 for an entry's keys and numbers, 2
    // for the brackets. Too low a guess costs a reallocation.
    text.reserve(bytes_ * 4 / 3 + qint64(queue_.size()) * 80 + 2);
    text += '[';
    for (const Entry &e : queue_) {
        if (text.size() > 1)
            text += ',';
        text += QJsonDocument(QJsonObject{{"topic", e.m.topic},
                                          {"payload", QString::fromLatin1(e.m.payload.toBase64())},
                                          {"qos", e.m.qos},
                                          {"retain", e.m.retain},
                                          {"at", double(e.m.at_ms)}})
                    .toJson(QJsonDocument::Compact);
    }
    text += ']';
    if (const auto why = util::write_file(file_, text))
        if (log_)
            log_(QStringLiteral("buffer: %1").arg(util::file_text(file_, *why)));
}

void Outbox::mark_dirty()
{
    // A running timer is not started again, or steady traffic would put the write off forever:
    // changes at 0 and 900 ms are both written at 1000 ms.
    if (!file_.isEmpty() && !save_timer_.isActive())
        save_timer_.start();
}

void Outbox::send(const QString &topic, const QByteArray &payload, int qos, bool retain)
{
    OutMessage m{topic, payload, qos, retain, QDateTime::currentMSecsSinceEpoch()};
    bytes_ += size_of(m);
    queue_.push_back(Entry{m, -1});
    // Before pump(), so a message larger than the whole bound is dropped here even when the
    // connection is idle.
    bound();
    mark_dirty();
    pump();
}

// The oldest go first when the queue is too big or too old; never one the
// connection holds.
void Outbox::bound()
{
    const qint64 oldest = QDateTime::currentMSecsSinceEpoch() - max_age_ms_;
    qint64 by_size = 0, by_age = 0;
    auto it = queue_.begin();
    while (it != queue_.end() && it->mid >= 0)
        ++it;
    // Bytes in flight count but cannot be freed: with a bound of 100, 60 in flight and two of 30
    // waiting, the first waiting one goes and 90 remain. A message over both bounds is counted
    // under age.
    while (it != queue_.end() && (bytes_ > max_bytes_ || it->m.at_ms < oldest)) {
        (it->m.at_ms < oldest ? by_age : by_size)++;
        bytes_ -= size_of(it->m);
        it = queue_.erase(it);
    }
    if (by_size + by_age == 0)
        return;
    dropped_ += by_size + by_age;
    if (log_)
        log_(QStringLiteral("buffer full: %1 messages dropped (%2 beyond the size, %3 beyond the age), %4 in all")
                 .arg(by_size + by_age)
                 .arg(by_size)
                 .arg(by_age)
                 .arg(dropped_));
}

void Outbox::hold(bool on)
{
    held_ = on;
    if (!held_)
        pump();
}

QList<OutMessage> Outbox::take()
{
    QList<OutMessage> out;
    for (const Entry &e : queue_)
        out << e.m;
    // Entries in flight go too; an acknowledgement that comes for one later finds no match and is
    // harmless.
    queue_.clear();
    bytes_ = 0;
    mark_dirty();
    return out;
}

void Outbox::pump()
{
    if (held_)
        return;
    int in_flight = 0;
    for (Entry &e : queue_) {
        if (e.mid >= 0) {
            ++in_flight;
            continue;
        }
        if (in_flight >= window || !client_.connected())
            break;
        const int mid = client_.publish(e.m.topic, e.m.payload, e.m.qos, e.m.retain);
        // Stopping at the first refusal, not skipping it, keeps the messages in order.
        if (mid < 0)
            break;
        e.mid = mid;
        ++in_flight;
    }
    // QoS 0 messages are done once handed over.
    for (auto it = queue_.begin(); it != queue_.end();) {
        if (it->mid == 0) {
            bytes_ -= size_of(it->m);
            it = queue_.erase(it);
        } else {
            ++it;
        }
    }
    // Also emitted when the queue was empty from the start, but not while held.
    if (queue_.empty())
        emit drained();
}

void Outbox::acknowledged(int mid)
{
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (it->mid == mid) {
            bytes_ -= size_of(it->m);
            queue_.erase(it);
            break;
        }
    }
    mark_dirty();
    pump();
}

void Outbox::lost()
{
    // The ids belonged to the old connection. Cleared, the entries go again from the front at the
    // next pump(), so the broker may get a message twice.
    for (Entry &e : queue_)
        e.mid = -1;
}

} // namespace relvo::core
