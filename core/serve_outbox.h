// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The messages on their way to the broker, in order: each is kept until the
// broker acknowledges it (QoS 1), and those a lost connection leaves
// unacknowledged go again first once it is back. With a folder, the queue is
// also kept on the disk (written whole, at most once a second), so that a
// restart publishes what the last run could not. The queue is bounded by
// size and age: what falls out is counted and said.

#include "core/serve_mqtt.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>
#include <optional>

namespace relvo::core {

struct OutMessage {
    QString topic;
    QByteArray payload;
    int qos = 1;
    bool retain = false;
    qint64 at_ms = 0; // when it was made (ms since the epoch)
};

class Outbox : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 default_size = 10 << 20;
    static constexpr qint64 default_age_ms = 24LL * 3600 * 1000;
    // Messages handed to the connection before their acknowledgements.
    static constexpr int window = 32;

    Outbox(MqttClient &client, QObject *parent = nullptr);

    // Keeps the queue in folder/outbox.json too, and takes what a run
    // before left there; why not.
    std::optional<QString> keep_in(const QString &folder);
    void set_bounds(qint64 bytes, qint64 age_ms);
    void set_log(std::function<void(const QString &)> log) { log_ = std::move(log); }

    void send(const QString &topic, const QByteArray &payload, int qos, bool retain);
    // Messages not yet acknowledged.
    int pending() const { return static_cast<int>(queue_.size()); }
    qint64 dropped() const { return dropped_; }
    // Writes the queue to its folder now.
    void save();
    // While held, messages are kept and none is handed to the connection.
    void hold(bool on);
    // Every message kept, oldest first, out of the queue.
    QList<OutMessage> take();

signals:
    void drained();

private:
    struct Entry {
        OutMessage m;
        int mid = -1; // handed to the connection; -1: not yet
    };
    void pump();
    void acknowledged(int mid);
    void lost();
    void bound();
    void mark_dirty();
    std::optional<QString> load();

    MqttClient &client_;
    std::deque<Entry> queue_;
    qint64 bytes_ = 0;
    qint64 max_bytes_ = default_size;
    qint64 max_age_ms_ = default_age_ms;
    qint64 dropped_ = 0;
    QString file_;
    QTimer save_timer_;
    std::function<void(const QString &)> log_;
    bool held_ = false;
};

} // namespace relvo::core
