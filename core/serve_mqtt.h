// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An MQTT client driven from Qt's event loop: libmosquitto without threads
// of its own, its socket watched by QSocketNotifiers and its keep-alive and
// retries run by a timer. It connects, keeps connecting again while the
// broker cannot be reached, and publishes; the last will is set before the
// first connection. Secrets are held, never logged.

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>

struct mosquitto;
struct mosquitto_message;

namespace relvo::core {

struct MqttSettings {
    QString host = QStringLiteral("127.0.0.1");
    int port = 1883;
    QString client_id;
    QString user;
    QByteArray password;         // from the password file
    QString will_topic;
    QByteArray will_payload;
    int will_qos = 1;
    bool will_retain = true;
    int keepalive_s = 30;
    QString cafile, certfile, keyfile;
};

class MqttClient : public QObject {
    Q_OBJECT
public:
    explicit MqttClient(MqttSettings settings, QObject *parent = nullptr);
    ~MqttClient() override;

    // Starts connecting; why not when the settings cannot be taken.
    std::optional<QString> start();
    bool connected() const { return connected_; }
    // Hands the message to the connection: its message id (0 for QoS 0),
    // or -1 when the client cannot take it now (not connected). A message
    // not acknowledged when the connection goes is the caller's to send
    // again: each connection starts with an empty queue.
    int publish(const QString &topic, const QByteArray &payload, int qos, bool retain);
    bool subscribe(const QString &pattern, int qos);
    // The last will of the connections to come (the one under way keeps
    // its own once connected).
    void set_will(const QString &topic, const QByteArray &payload, int qos, bool retain);
    // Ends the connection with DISCONNECT (no last will), then connects
    // again: disconnected(), later connected_now().
    void reconnect();
    // Messages published with QoS 1 or 2 and not yet acknowledged.
    int unacknowledged() const { return static_cast<int>(in_flight_.size()); }
    // Sends DISCONNECT (no last will) once every message is acknowledged
    // or at once; disconnected() then.
    void disconnect_cleanly();

signals:
    void connected_now();
    // The broker refused the connection, with its reason.
    void refused(const QString &why);
    // No connection could be made (the broker out of reach, its certificate
    // not trusted...), with the reason; told again only when it changes.
    void not_connected(const QString &why);
    void disconnected();
    void acknowledged(int mid);
    void message(const QString &topic, const QByteArray &payload);

private:
    static void on_connect(mosquitto *, void *self, int rc);
    static void on_disconnect(mosquitto *, void *self, int rc);
    static void on_publish(mosquitto *, void *self, int mid);
    static void on_message(mosquitto *, void *self, const mosquitto_message *m);
    static void on_log(mosquitto *, void *self, int level, const char *text);
    // Why the connection could not be made, told once for each reason.
    void failed_to_connect(int rc);
    void tell_not_connected(const QString &why);
    void try_connect();
    std::optional<QString> make();
    bool apply_will();
    void watch_socket();
    void drop_socket();
    // rc: why, when the library said.
    void lost(int rc = 0);
    void pump();
    void update_write();

    MqttSettings settings_;
    mosquitto *mosq_ = nullptr;
    std::unique_ptr<QSocketNotifier> read_, write_;
    QTimer misc_;
    QTimer retry_;
    QTimer connecting_; // the broker's answer to a connection, awaited
    QSet<int> in_flight_;
    bool connected_ = false;
    bool closing_ = false;
    bool closed_ = false;
    int retry_ms_ = 500;
    QString last_error_; // the library's last error message
    QString told_;       // the reason not_connected told last
};

} // namespace relvo::core
