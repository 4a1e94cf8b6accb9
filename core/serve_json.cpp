// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/serve_json.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace relvo::core {

using namespace catalogue;

// Each offending character is replaced by one "_", so "Boiler house" becomes "Boiler_house".
// Running it on its own output changes nothing. Names that differ only in replaced characters end
// up the same, which is why on_command compares names in this form.
QString topic_safe(const QString &name)
{
    QString out = name;
    for (QChar &c : out)
        if (c == u'/' || c == u'+' || c == u'#' || c.isSpace() || c.category() == QChar::Other_Control)
            c = u'_';
    return out;
}

namespace {

// The values of the last read; null for each one the read did not bring.
QJsonArray values_array(const ServedModule &m)
{
    QJsonArray a;
    // m.values keeps the items of the last good read after a failed one, so names and units are
    // still sent, with null for each value.
    for (const LiveValue &v : m.values)
        a.append(QJsonObject{{"name", v.item->name},
                             {"value", m.read_ok ? v.value : QJsonValue(QJsonValue::Null)},
                             {"unit", v.unit}});
    return a;
}

} // namespace

QByteArray values_payload(const QDateTime &time, const ServedModule &m)
{
    const QJsonObject o{{"time", iso_time_ms(time)},
                        {"address", m.module.address},
                        {"model", m.module.model->name},
                        {"values", values_array(m)}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// client and outbox are held by reference and must outlive the publisher. The site is made
// topic-safe once here, while the prefix is used as given and may span several levels.
JsonPublisher::JsonPublisher(MqttClient &client, Outbox &outbox, QString prefix, QString site, QObject *parent)
    : ServePublisher(parent), client_(client), outbox_(outbox), prefix_(std::move(prefix)), site_(topic_safe(site))
{
    clock_.start();
    connect(&client_, &MqttClient::connected_now, this, &JsonPublisher::on_connected);
}

QString status_topic(const QString &prefix, const QString &site)
{
    return QStringLiteral("%1/%2/status").arg(prefix, topic_safe(site));
}

QString JsonPublisher::status_topic() const
{
    // The qualifier is needed: inside the class the member's name hides the free function. site_
    // passes through topic_safe a second time without harm.
    return core::status_topic(prefix_, site_);
}

QString JsonPublisher::module_topic(const ServeLine *line, const ServedModule &m, const char *leaf) const
{
    return QStringLiteral("%1/%2/%3/%4/%5").arg(prefix_, site_, topic_safe(line->name())).arg(m.module.address).arg(QLatin1String(leaf));
}

void JsonPublisher::add_line(ServeLine *line)
{
    // The bare pointer is kept for on_connected, on_command and publish_offline, so a line has to
    // stay alive as long as the publisher is in use.
    lines_ << line;
    connect(line, &ServeLine::module_read, this, [this, line](int index) { on_read(line, index); });
    connect(line, &ServeLine::state_changed, this, [this, line](int index) { on_state(line, index); });
}

// Call it once, before the client connects, and with a callable log. on_connected subscribes to
// commands only if log_ is set, on_command and refuse call log_ unchecked, and a second call would
// connect the signal twice and carry out each command twice. With WriteScope::None commands are
// still received, and answered with a refusal.
void JsonPublisher::set_writes(WriteScope scope, std::function<void(const QString &)> log)
{
    writes_ = scope;
    log_ = std::move(log);
    connect(&client_, &MqttClient::message, this, &JsonPublisher::on_command);
}

void JsonPublisher::on_connected()
{
    // Subscribed first: whoever hears "online" can be heard.
    if (log_)
        client_.subscribe(QStringLiteral("%1/%2/+/+/set/+").arg(prefix_, site_), 1);
    outbox_.send(status_topic(), "online", 1, true);
    for (ServeLine *line : std::as_const(lines_)) {
        for (int i = 0; i < line->modules().size(); ++i) {
            // Not known means no read has settled this module's state yet; its first read will
            // announce it through state_changed.
            if (!line->modules()[i].known)
                continue;
            on_state(line, i);
            // Forced, because unchanged values would otherwise be held back until the refresh
            // time.
            publish_values(line, i, true);
        }
    }
}

void JsonPublisher::on_state(ServeLine *line, int index)
{
    const ServedModule &m = line->modules()[index];
    outbox_.send(module_topic(line, m, "state"), m.online ? "online" : "offline", 1, true);
}

void JsonPublisher::on_read(ServeLine *line, int index)
{
    publish_values(line, index, false);
}

// Sends the values when forced, when none were sent before, when they differ from those last sent,
// or when refresh_ms has passed. Unchanged values sent at 0 s are thus held back at 50 s and go
// out with the first read from 60 s on. The first failed read after a good one turns the values to
// null, which counts as a change; further failures are quiet until the refresh.
void JsonPublisher::publish_values(ServeLine *line, int index, bool force)
{
    const ServedModule &m = line->modules()[index];
    QList<QJsonValue> values;
    values.reserve(m.values.size());
    for (const LiveValue &v : m.values)
        values << (m.read_ok ? v.value : QJsonValue(QJsonValue::Null));
    const qint64 now = clock_.elapsed();
    const auto key = qMakePair(static_cast<const ServeLine *>(line), index);
    auto it = sent_.find(key);
    // The test for the end of the table has to come before those that look into the entry.
    const bool due = force || it == sent_.end() || it->values != values || now - it->at_ms >= refresh_ms;
    if (!due || values.isEmpty())
        return;
    outbox_.send(module_topic(line, m, "values"), values_payload(QDateTime::currentDateTime(), m), 1, false);
    // Recorded only after a send, so the refresh time counts from the last message and not from
    // the last read.
    sent_.insert(key, Sent{std::move(values), now});
}

// Touches only the topics, not the modules' own flags, so a later reconnection announces their
// real states again. The service's status goes last.
void JsonPublisher::publish_offline()
{
    for (ServeLine *line : std::as_const(lines_))
        for (const ServedModule &m : line->modules())
            outbox_.send(module_topic(line, m, "state"), "offline", 1, true);
    outbox_.send(status_topic(), "offline", 1, true);
}

// An empty result topic means the command could not be tied to a module: the refusal is logged and
// nobody is answered.
void JsonPublisher::refuse(const QString &topic, const QString &result_topic, const QString &name, const QString &why)
{
    log_(QStringLiteral("%1: refused: %2").arg(topic, why));
    if (result_topic.isEmpty())
        return;
    WriteOutcome w;
    w.name = name;
    w.error = why;
    outbox_.send(result_topic, result_payload(w), 1, false);
}

void JsonPublisher::on_command(const QString &topic, const QByteArray &payload)
{
    const QString head = QStringLiteral("%1/%2/").arg(prefix_, site_);
    // What follows the prefix and site must be four levels: ".../Line_1/5/set/Offset" gives
    // "Line_1", "5", "set", "Offset". A topic outside the prefix gives an empty list and is
    // refused by the same test.
    const QStringList parts = topic.startsWith(head) ? topic.mid(head.size()).split(u'/') : QStringList{};
    if (parts.size() != 4 || parts[2] != u"set")
        return refuse(topic, {}, {}, QStringLiteral("not a command topic"));
    for (ServeLine *line : std::as_const(lines_)) {
        if (topic_safe(line->name()) != parts[0])
            continue;
        for (int i = 0; i < line->modules().size(); ++i) {
            const ServedModule &m = line->modules()[i];
            // Compared as text, so "05" does not reach address 5.
            if (QString::number(m.module.address) != parts[1])
                continue;
            // From here on the module is known, so every refusal can be answered on its result
            // topic.
            const QString result = module_topic(line, m, "result");
            const QString &name = parts[3];
            if (writes_ == WriteScope::None)
                return refuse(topic, result, name, QStringLiteral("writes are off (--writes none)"));
            if (payload.size() > max_command_bytes)
                return refuse(topic, result, name,
                              QStringLiteral("the value is %1 bytes long, at most %2").arg(payload.size()).arg(max_command_bytes));
            const QString text = QString::fromUtf8(payload);
            // Bytes that are not valid UTF-8 decode to replacement characters and no longer match
            // when encoded back. Line breaks are let through, as a sender may end the value with
            // one; other control characters, a tab among them, are refused.
            if (text.toUtf8() != payload || std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.category() == QChar::Other_Control && c != u'\n' && c != u'\r'; }))
                return refuse(topic, result, name, QStringLiteral("the value is not a line of text"));
            const auto item = writable_item(*m.module.model, name, writes_);
            if (!item)
                return refuse(topic, result, name, item.error());
            log_(QStringLiteral("%1: writing %2 = %3").arg(topic, name, text.trimmed()));
            // The write may wait its turn and end much later, so the topics are captured by value.
            // An outcome that was never sent is logged as a refusal, one that was sent and failed
            // with its error alone; both are published like a success.
            line->write(i, **item, command_values(payload), [this, topic, result](const WriteOutcome &w) {
                log_(w.ok      ? QStringLiteral("%1: written, read back %2").arg(topic, display_text(w.value))
                     : !w.sent ? QStringLiteral("%1: refused: %2").arg(topic, w.error)
                               : QStringLiteral("%1: %2").arg(topic, w.error));
                outbox_.send(result, result_payload(w), 1, false);
            });
            return;
        }
    }
    refuse(topic, {}, {}, QStringLiteral("no module %1 %2 in the site").arg(parts[0], parts[1]));
}

} // namespace relvo::core
