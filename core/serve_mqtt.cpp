// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/serve_mqtt.h"

#include <mosquitto.h>

#include <QPointer>
#include <cerrno>
#include <cstring>

namespace relvo::core {

namespace {

constexpr int misc_ms = 250;
constexpr int retry_limit_ms = 10000;
// The longest wait for the broker's answer to a connection (its TCP and TLS
// handshakes and its CONNACK): a host that drops the connection's packets
// is given up on, and tried again later.
constexpr int connect_limit_ms = 10000;

void init_library()
{
    static const bool done = [] {
        mosquitto_lib_init();
        return true;
    }();
    (void)done;
}

QString connack_text(int rc)
{
    return QString::fromUtf8(mosquitto_connack_string(rc));
}

} // namespace

MqttClient::MqttClient(MqttSettings settings, QObject *parent) : QObject(parent), settings_(std::move(settings))
{
    misc_.setInterval(misc_ms);
    connect(&misc_, &QTimer::timeout, this, &MqttClient::pump);
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &MqttClient::try_connect);
    connecting_.setSingleShot(true);
    connect(&connecting_, &QTimer::timeout, this, [this] {
        tell_not_connected(QStringLiteral("no answer within %1 s").arg(connect_limit_ms / 1000));
        lost();
    });
}

MqttClient::~MqttClient()
{
    drop_socket();
    if (mosq_)
        mosquitto_destroy(mosq_);
    // The password leaves no copy behind.
    settings_.password.fill('\0');
}

std::optional<QString> MqttClient::start()
{
    init_library();
    if (auto why = make())
        return why;
    QTimer::singleShot(0, this, &MqttClient::try_connect);
    return std::nullopt;
}

std::optional<QString> MqttClient::make()
{
    const QByteArray id = settings_.client_id.toUtf8();
    mosq_ = mosquitto_new(id.isEmpty() ? nullptr : id.constData(), true, this);
    if (!mosq_)
        return QStringLiteral("the MQTT client could not be made");
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(mosq_, &MqttClient::on_connect);
    mosquitto_disconnect_callback_set(mosq_, &MqttClient::on_disconnect);
    mosquitto_publish_callback_set(mosq_, &MqttClient::on_publish);
    mosquitto_message_callback_set(mosq_, &MqttClient::on_message);
    mosquitto_log_callback_set(mosq_, &MqttClient::on_log);
    if (!apply_will())
        return QStringLiteral("the last will could not be set on %1").arg(settings_.will_topic);
    if (!settings_.user.isEmpty()) {
        const QByteArray user = settings_.user.toUtf8();
        QByteArray pw = settings_.password;
        pw.append('\0');
        const int rc = mosquitto_username_pw_set(mosq_, user.constData(), settings_.password.isEmpty() ? nullptr : pw.constData());
        pw.fill('\0');
        if (rc != MOSQ_ERR_SUCCESS)
            return QStringLiteral("the MQTT user could not be set");
    }
    if (!settings_.cafile.isEmpty()) {
        const QByteArray ca = settings_.cafile.toLocal8Bit(), cert = settings_.certfile.toLocal8Bit(),
                         key = settings_.keyfile.toLocal8Bit();
        const int rc = mosquitto_tls_set(mosq_, ca.constData(), nullptr, cert.isEmpty() ? nullptr : cert.constData(),
                                         key.isEmpty() ? nullptr : key.constData(), nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            return QStringLiteral("TLS: %1").arg(QString::fromUtf8(mosquitto_strerror(rc)));
    }
    return std::nullopt;
}

bool MqttClient::apply_will()
{
    if (settings_.will_topic.isEmpty())
        return true;
    const QByteArray topic = settings_.will_topic.toUtf8();
    return mosquitto_will_set(mosq_, topic.constData(), static_cast<int>(settings_.will_payload.size()),
                              settings_.will_payload.constData(), settings_.will_qos, settings_.will_retain)
        == MOSQ_ERR_SUCCESS;
}

void MqttClient::set_will(const QString &topic, const QByteArray &payload, int qos, bool retain)
{
    settings_.will_topic = topic;
    settings_.will_payload = payload;
    settings_.will_qos = qos;
    settings_.will_retain = retain;
    // A client made and not yet connected takes it now; one connected keeps
    // its will until its connection ends, and the next client is made anew.
    if (mosq_ && !connected_)
        apply_will();
}

void MqttClient::reconnect()
{
    if (!connected_ || !mosq_ || closing_)
        return;
    mosquitto_disconnect(mosq_);
    update_write();
}

void MqttClient::try_connect()
{
    if (closing_)
        return;
    if (!mosq_ && make())
        return;
    const QByteArray host = settings_.host.toUtf8();
    // The name is looked up here; the socket connects without blocking, and
    // the TCP, TLS and MQTT handshakes run from the event loop, so that a
    // broker out of reach holds no line up.
    last_error_.clear();
    const int rc = mosquitto_connect_async(mosq_, host.constData(), settings_.port, settings_.keepalive_s);
    if (rc != MOSQ_ERR_SUCCESS) {
        failed_to_connect(rc);
        retry_.start(retry_ms_);
        retry_ms_ = std::min(retry_ms_ * 2, retry_limit_ms);
        return;
    }
    watch_socket();
    connecting_.start(connect_limit_ms);
}

void MqttClient::failed_to_connect(int rc)
{
    QString why = rc == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(std::strerror(errno)) : QString::fromUtf8(mosquitto_strerror(rc));
    if (!last_error_.isEmpty())
        why += QStringLiteral(" (%1)").arg(last_error_);
    tell_not_connected(why);
}

void MqttClient::tell_not_connected(const QString &why)
{
    if (why != told_) {
        told_ = why;
        emit not_connected(why);
    }
}

void MqttClient::on_log(mosquitto *, void *p, int level, const char *text)
{
    if (level & (MOSQ_LOG_ERR | MOSQ_LOG_WARNING))
        static_cast<MqttClient *>(p)->last_error_ = QString::fromUtf8(text);
}

void MqttClient::watch_socket()
{
    const int fd = mosquitto_socket(mosq_);
    if (fd < 0)
        return;
    read_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    write_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    connect(read_.get(), &QSocketNotifier::activated, this, [this] {
        if (const int rc = mosquitto_loop_read(mosq_, 1); rc != MOSQ_ERR_SUCCESS)
            lost(rc);
        else
            update_write();
    });
    connect(write_.get(), &QSocketNotifier::activated, this, [this] {
        if (const int rc = mosquitto_loop_write(mosq_, 1); rc != MOSQ_ERR_SUCCESS)
            lost(rc);
        else
            update_write();
    });
    update_write();
    misc_.start();
}

void MqttClient::drop_socket()
{
    misc_.stop();
    connecting_.stop();
    read_.reset();
    write_.reset();
}

void MqttClient::update_write()
{
    if (write_)
        write_->setEnabled(mosq_ && mosquitto_want_write(mosq_));
}

void MqttClient::pump()
{
    if (!mosq_)
        return;
    if (const int rc = mosquitto_loop_misc(mosq_); rc != MOSQ_ERR_SUCCESS) {
        lost(rc);
        return;
    }
    update_write();
}

void MqttClient::lost(int rc)
{
    if (!mosq_)
        return;
    // A connection that failed before the broker took it (its TLS
    // handshake, say) is told with its reason.
    if (!connected_ && rc != MOSQ_ERR_SUCCESS && !closing_)
        failed_to_connect(rc);
    drop_socket();
    // A new connection starts afresh: what was not acknowledged is sent
    // again by the caller, in its order, and never by the library too.
    mosquitto_destroy(mosq_);
    mosq_ = nullptr;
    const bool was = connected_;
    connected_ = false;
    in_flight_.clear();
    if (closing_) {
        if (!closed_)
            emit disconnected();
        closed_ = true;
        return;
    }
    if (was)
        emit disconnected();
    retry_.start(retry_ms_);
    retry_ms_ = std::min(retry_ms_ * 2, retry_limit_ms);
}

void MqttClient::on_connect(mosquitto *, void *p, int rc)
{
    auto *self = static_cast<MqttClient *>(p);
    self->connecting_.stop();
    if (rc != 0) {
        // Bad credentials and the like: said, and tried again later, as the
        // broker's users may be mended meanwhile.
        emit self->refused(connack_text(rc));
        return;
    }
    self->connected_ = true;
    self->retry_ms_ = 500;
    self->told_.clear();
    emit self->connected_now();
}

void MqttClient::on_disconnect(mosquitto *, void *p, int)
{
    auto *self = static_cast<MqttClient *>(p);
    // The socket is closed already: its notifiers stop watching it now, and
    // go once this call is over.
    if (self->read_)
        self->read_->setEnabled(false);
    if (self->write_)
        self->write_->setEnabled(false);
    QTimer::singleShot(0, self, [s = QPointer<MqttClient>(self)] {
        if (s)
            s->lost();
    });
}

void MqttClient::on_publish(mosquitto *, void *p, int mid)
{
    auto *self = static_cast<MqttClient *>(p);
    // A QoS 0 message is told here as soon as it is written, which may be
    // from inside mosquitto_publish(): it is done once handed over, and
    // nothing waits for it.
    if (!self->in_flight_.remove(mid))
        return;
    emit self->acknowledged(mid);
}

void MqttClient::on_message(mosquitto *, void *p, const mosquitto_message *m)
{
    auto *self = static_cast<MqttClient *>(p);
    // Told from the event loop, never from inside libmosquitto's read.
    const QString topic = QString::fromUtf8(m->topic);
    const QByteArray payload(static_cast<const char *>(m->payload), m->payloadlen);
    QTimer::singleShot(0, self, [self, topic, payload] { emit self->message(topic, payload); });
}

int MqttClient::publish(const QString &topic, const QByteArray &payload, int qos, bool retain)
{
    if (!connected_ || !mosq_)
        return -1;
    const QByteArray t = topic.toUtf8();
    int mid = 0;
    const int rc = mosquitto_publish(mosq_, &mid, t.constData(), static_cast<int>(payload.size()), payload.constData(),
                                     qos, retain);
    if (rc != MOSQ_ERR_SUCCESS)
        return -1;
    if (qos > 0)
        in_flight_.insert(mid);
    update_write();
    return qos > 0 ? mid : 0;
}

bool MqttClient::subscribe(const QString &pattern, int qos)
{
    if (!connected_ || !mosq_)
        return false;
    const QByteArray t = pattern.toUtf8();
    const bool ok = mosquitto_subscribe(mosq_, nullptr, t.constData(), qos) == MOSQ_ERR_SUCCESS;
    update_write();
    return ok;
}

void MqttClient::disconnect_cleanly()
{
    closing_ = true;
    retry_.stop();
    if (!connected_ || !mosq_) {
        QTimer::singleShot(0, this, &MqttClient::disconnected);
        return;
    }
    mosquitto_disconnect(mosq_);
    update_write();
}

} // namespace relvo::core
