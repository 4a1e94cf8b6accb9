// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A served site's modules on MQTT in JSON: under P/SITE/LINE/ADDRESS/, a
// retained "state" (online or offline) and the "values" of each read, sent
// when a value changes and at least every minute; P/SITE/status "online",
// retained, with the last will "offline". Every message with QoS 1. On each
// (re)connection the status, every state and the last values go out again.

#include "core/serve_line.h"
#include "core/serve_mqtt.h"
#include "core/serve_outbox.h"
#include "core/serve_publisher.h"
#include "core/serve_write.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QObject>
#include <QString>
#include <functional>

namespace relvo::core {

// A name made fit for a topic level: "/", "+", "#", spaces and control
// characters become "_"; case is kept.
QString topic_safe(const QString &name);
// "P/SITE/status".
QString status_topic(const QString &prefix, const QString &site);
// {"time", "address", "model", "values": [{"name", "value", "unit"}]}.
QByteArray values_payload(const QDateTime &time, const ServedModule &m);

class JsonPublisher : public ServePublisher {
    Q_OBJECT
public:
    static constexpr qint64 refresh_ms = 60000;

    // Messages go through outbox, in order; client brings the connection
    // and the commands.
    JsonPublisher(MqttClient &client, Outbox &outbox, QString prefix, QString site, QObject *parent = nullptr);
    // "P/SITE/status".
    QString status_topic() const;
    void add_line(ServeLine *line) override;
    // "offline" for every module and for the service, retained.
    void publish_offline() override;
    // Commands on P/SITE/LINE/ADDRESS/set/NAME within scope; each write and
    // refusal told to log with its topic.
    void set_writes(WriteScope scope, std::function<void(const QString &)> log) override;

private:
    QString module_topic(const ServeLine *line, const ServedModule &m, const char *leaf) const;
    void on_read(ServeLine *line, int index);
    void on_state(ServeLine *line, int index);
    void publish_values(ServeLine *line, int index, bool force);
    void on_connected();
    void on_command(const QString &topic, const QByteArray &payload);
    void refuse(const QString &topic, const QString &result_topic, const QString &name, const QString &why);

    struct Sent {
        QList<QJsonValue> values; // as published: each value, or null
        qint64 at_ms = 0;
    };
    MqttClient &client_;
    Outbox &outbox_;
    QString prefix_;
    QString site_;
    QList<ServeLine *> lines_;
    // By line and module: what each read is held against, so that a read
    // that changed nothing costs no message and no JSON.
    QHash<QPair<const ServeLine *, int>, Sent> sent_;
    QElapsedTimer clock_;
    WriteScope writes_ = WriteScope::None;
    std::function<void(const QString &)> log_;
};

} // namespace relvo::core
