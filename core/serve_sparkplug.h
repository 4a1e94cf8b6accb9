// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A served site on MQTT as a Sparkplug B edge node: spBv1.0/GROUP/NBIRTH/NODE
// with bdSeq and Node Control/Rebirth, NDEATH as the last will (the same
// bdSeq, one more for each new session), and each module a device
// (its tag, else LINE-ADDRESS): DBIRTH with every live value, its alias,
// type and unit (engUnit), DDATA by exception, DDEATH when it goes offline
// and a new DBIRTH when it answers again. NCMD Node Control/Rebirth sends
// the births again; DCMD writes, within the scope of --writes, and the value
// read back goes as DDATA. Births, data and deaths with QoS 0, the will with
// QoS 1, none retained. With a primary host, nothing is published until its
// spBv1.0/STATE/ID says online; when it says offline, the node says NDEATH
// and connects again to wait for it. While the node cannot publish, the
// values read go on being kept as DDATA by exception (the outbox holds them),
// and after the next births they go with is_historical and their own times.

#include "core/serve_mqtt.h"
#include "core/serve_outbox.h"
#include "core/serve_publisher.h"
#include "core/serve_sparkplug_payload.h"

#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

namespace relvo::core {

struct SparkplugIds {
    QString group = QStringLiteral("relvo");
    QString node;
    QString primary_host; // empty: none awaited
};

// "spBv1.0/GROUP/TYPE/NODE", and "/DEVICE" after it when given.
QString sparkplug_topic(const SparkplugIds &ids, const char *type, const QString &device = {});
// The metric's Sparkplug type, from the catalogue's kind of the item.
sparkplug::DataType sparkplug_type(const catalogue::Item &item);

class SparkplugPublisher : public ServePublisher {
public:
    // The longest NCMD or DCMD payload taken, and the most metrics in one.
    static constexpr int max_payload_bytes = 64 * 1024;
    static constexpr int max_command_metrics = 32;

    SparkplugPublisher(MqttClient &client, Outbox &outbox, SparkplugIds ids, QObject *parent = nullptr);
    void add_line(ServeLine *line) override;
    void set_writes(WriteScope scope, std::function<void(const QString &)> log) override;
    void publish_offline() override;
    quint64 bd_seq() const { return bd_seq_; }
    // Keeps the bdSeq in folder/sparkplug-bdseq, so that the next run goes
    // on from it; why not.
    std::optional<QString> keep_bd_seq_in(const QString &folder);

private:
    struct Device {
        ServeLine *line = nullptr;
        int index = 0;
        QString id;
        quint64 alias_base = 0;
        bool birthed = false; // in this session
        bool ever = false;    // birthed once: what it reads is kept while the node cannot publish
        QHash<const catalogue::Item *, QJsonValue> sent; // value last published or kept
        QHash<const catalogue::Item *, QString> units;   // as born
    };
    const ServedModule &module(const Device &d) const { return d.line->modules()[d.index]; }
    quint64 alias_of(const Device &d, const catalogue::Item *item) const;
    int next_seq();
    void send(const char *type, const QString &device, sparkplug::Payload p, int qos = 0);
    QByteArray death_payload() const;
    void next_session();

    void on_connected();
    void on_disconnected();
    void go_live();
    void stop_live();
    void births();
    void replay(const QList<OutMessage> &kept);
    void device_birth(Device &d);
    void device_death(Device &d);
    void on_read(Device &d);
    void data(Device &d);
    void on_state(Device &d);

    void on_message(const QString &topic, const QByteArray &payload);
    void on_host_state(const QByteArray &payload);
    void on_node_command(const QString &topic, const QByteArray &payload);
    void on_device_command(const QString &topic, const QByteArray &payload);
    void command_metric(const QString &topic, Device &d, const sparkplug::Metric &m);
    void refused(const QString &topic, Device *d, const catalogue::Item *item, const QString &why);
    void publish_result(Device &d, const catalogue::Item &item, const QJsonValue &value);
    Device *device(const QString &id);

    MqttClient &client_;
    Outbox &outbox_;
    SparkplugIds ids_;
    std::vector<Device> devices_;
    quint64 bd_seq_ = 0;
    int seq_ = 0;
    bool live_ = false;
    qint64 host_stamp_ = -1; // of the last STATE taken
    QString bd_seq_file_;
    WriteScope writes_ = WriteScope::None;
    std::function<void(const QString &)> log_;
};

} // namespace relvo::core
