// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cmd_serve.h"

#include "cli/cmd_log.h"
#include "cli/interrupts.h"
#include "cli/options.h"
#include "cli/serve_link.h"
#include "cli/session.h"
#include "core/serve_json.h"
#include "core/serve_sparkplug.h"
#include "core/serve_line.h"
#include "core/serve_metrics.h"
#include "core/serve_mqtt.h"
#include "core/site.h"
#include "util/file_io.h"

#include <QCommandLineParser>
#include <QEventLoop>
#include <QHostAddress>
#include <QTimer>
#include <memory>

namespace relvo::cli {

using namespace catalogue;
using namespace core;

namespace {

// The longest wait for the broker's acknowledgements at the end.
constexpr int farewell_ms = 5000;

// Gives nullopt for text that is not a decimal integer and for values outside lo to hi, both ends
// included.
std::optional<int> whole(const QString &text, int lo, int hi)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    return ok && v >= lo && v <= hi ? std::optional<int>(v) : std::nullopt;
}

// "HOST", "HOST:PORT", "[ADDRESS]:PORT" or ":PORT" into host and port (0
// when not given); a bare IPv6 address has no port.
bool host_port(const QString &text, QString *host, int *port, bool port_needed)
{
    const QString t = text.trimmed();
    QString rest;
    *port = 0;
    // Brackets keep an IPv6 address apart from its port: "[::1]:1883" gives ::1 and 1883. After
    // the closing bracket only nothing or a colon may follow.
    if (t.startsWith(u'[')) {
        const int close = static_cast<int>(t.indexOf(u']'));
        if (close < 0)
            return false;
        *host = t.mid(1, close - 1);
        rest = t.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(u':'))
            return false;
        rest = rest.mid(1);
    } else if (t.count(u':') == 1) {
        const int colon = static_cast<int>(t.indexOf(u':'));
        *host = t.left(colon);
        rest = t.mid(colon + 1);
        if (rest.isEmpty())
            return false;
    } else {
        *host = t;
    }
    if (!rest.isEmpty()) {
        const auto p = whole(rest, 1, 65535);
        if (!p)
            return false;
        *port = *p;
    }
    // Port 0 means that none was given, which is refused only where the caller has no default for
    // it.
    return *port != 0 || !port_needed;
}

// --mqtt-format, and the Sparkplug names: IDs fit for a topic level.
std::optional<QString> format_options(const QCommandLineParser &p, ServeArgs &a)
{
    if (p.isSet("mqtt-format")) {
        const QString f = p.value("mqtt-format");
        if (f != u"json" && f != u"sparkplug")
            return QStringLiteral("--mqtt-format %1: json or sparkplug").arg(f);
        a.sparkplug = f == u"sparkplug";
    }
    // Each ID must come through topic_safe unchanged, so it is refused instead of being altered
    // behind the user's back.
    for (const char *name : {"group", "node", "primary-host"}) {
        if (!p.isSet(name))
            continue;
        const QString id = p.value(name);
        if (!a.sparkplug)
            return QStringLiteral("--%1 goes with --mqtt-format sparkplug").arg(QLatin1String(name));
        if (id.isEmpty() || id != topic_safe(id))
            return QStringLiteral("--%1 %2: an ID without /, +, #, spaces or control characters").arg(QLatin1String(name), id);
    }
    // The group keeps its default when not given. The node may stay empty here; build_mqtt then
    // derives it from the site's name.
    a.group = p.isSet("group") ? p.value("group") : a.group;
    a.node = p.value("node");
    a.primary_host = p.value("primary-host");
    if (a.sparkplug && p.isSet("topic-prefix"))
        return QStringLiteral("--topic-prefix goes with --mqtt-format json");
    return std::nullopt;
}

// Checks the options against each other as well as one by one, and returns the first refusal. The
// port stays 0 when not given, since its default depends on whether a CA file is used.
std::optional<QString> mqtt_options(const QCommandLineParser &p, ServeArgs &a)
{
    if (const auto why = format_options(p, a))
        return why;
    if (p.isSet("mqtt") && !host_port(p.value("mqtt"), &a.mqtt_host, &a.mqtt_port, false))
        return QStringLiteral("--mqtt %1: give HOST or HOST:PORT").arg(p.value("mqtt"));
    // host_port accepts ":1883" with an empty host, which suits --metrics but leaves no broker to
    // connect to.
    if (p.isSet("mqtt") && a.mqtt_host.isEmpty())
        return QStringLiteral("--mqtt %1: give HOST or HOST:PORT").arg(p.value("mqtt"));
    if (p.isSet("topic-prefix")) {
        a.prefix = p.value("topic-prefix");
        if (a.prefix.isEmpty() || a.prefix.contains(u'+') || a.prefix.contains(u'#'))
            return QStringLiteral("--topic-prefix %1: a topic without + or #").arg(a.prefix);
    }
    a.user = p.value("mqtt-user");
    a.password_file = p.value("mqtt-password-file");
    a.cafile = p.value("mqtt-cafile");
    a.certfile = p.value("mqtt-certfile");
    a.keyfile = p.value("mqtt-keyfile");
    if (!a.password_file.isEmpty() && a.user.isEmpty())
        return QStringLiteral("--mqtt-password-file needs --mqtt-user");
    if (a.certfile.isEmpty() != a.keyfile.isEmpty())
        return QStringLiteral("--mqtt-certfile and --mqtt-keyfile go together");
    if (!a.certfile.isEmpty() && a.cafile.isEmpty())
        return QStringLiteral("--mqtt-certfile needs --mqtt-cafile");
    a.buffer = p.value("buffer");
    if (p.isSet("buffer-size")) {
        const auto size = parse_size(p.value("buffer-size"));
        if (!size || *size < 1024)
            return QStringLiteral("--buffer-size %1: a size from 1k, like 500k, 10M or 1G").arg(p.value("buffer-size"));
        a.buffer_size = *size;
    }
    if (p.isSet("buffer-age")) {
        const auto age = parse_duration(p.value("buffer-age"));
        if (!age)
            return QStringLiteral("--buffer-age %1: a duration, like 90s, 30m or 24h").arg(p.value("buffer-age"));
        a.buffer_age_ms = *age;
    }
    if ((p.isSet("buffer-size") || p.isSet("buffer-age")) && a.buffer.isEmpty())
        return QStringLiteral("--buffer-size and --buffer-age go with --buffer DIR");
    // Options missing from this list are covered by the checks above: a password file needs a
    // user, a certificate needs a CA file, the buffer limits need a buffer, and the Sparkplug IDs
    // need --mqtt-format.
    const bool mqtt_only = !a.user.isEmpty() || !a.cafile.isEmpty() || p.isSet("topic-prefix") || !a.buffer.isEmpty()
                           || p.isSet("mqtt-format");
    if (mqtt_only && a.mqtt_host.isEmpty())
        return QStringLiteral("the MQTT options need --mqtt HOST");
    return std::nullopt;
}

} // namespace

std::optional<QString> serve_options(const QCommandLineParser &p, Invocation &inv)
{
    ServeArgs &a = inv.serve;
    a.lines = p.values("line");
    if (p.isSet("every")) {
        const auto ms = whole(p.value("every"), 0, 3600000);
        if (!ms)
            return QStringLiteral("--every %1: milliseconds from 0 to 3600000").arg(p.value("every"));
        a.every_ms = *ms;
    }
    if (p.isSet("offline-after")) {
        const auto n = whole(p.value("offline-after"), 1, 1000);
        if (!n)
            return QStringLiteral("--offline-after %1: a number of reads from 1 to 1000").arg(p.value("offline-after"));
        a.offline_after = *n;
    }
    // Comes before --writes and the last test, which both look at the broker's host that it fills
    // in.
    if (const auto why = mqtt_options(p, a))
        return why;
    if (p.isSet("metrics")) {
        QString host;
        // The host is read into a local so that ":9770" leaves the default address in place. It
        // must be a literal IP address; QHostAddress does not resolve names.
        if (!host_port(p.value("metrics"), &host, &a.metrics_port, true)
            || (!host.isEmpty() && QHostAddress(host).isNull()))
            return QStringLiteral("--metrics %1: give [ADDRESS]:PORT, like 127.0.0.1:9770 or :9770").arg(p.value("metrics"));
        a.metrics = true;
        if (!host.isEmpty())
            a.metrics_address = host;
    }
    if (p.isSet("writes")) {
        const auto scope = write_scope(p.value("writes"));
        if (!scope)
            return QStringLiteral("--writes %1: none, outputs, settings or all").arg(p.value("writes"));
        if (a.mqtt_host.isEmpty())
            return QStringLiteral("--writes needs --mqtt HOST");
        a.writes = *scope;
    }
    // A service with neither a broker nor a metrics port would read the bus for no one.
    if (a.mqtt_host.isEmpty() && !a.metrics)
        return QStringLiteral("serve: give --mqtt HOST or --metrics [ADDRESS]:PORT, or both");
    return std::nullopt;
}

namespace {

// The password file's first line without its line end.
Result<QByteArray> read_password(const QString &path)
{
    QByteArray text;
    // At most 4096 bytes are allowed for the file, though only its first line is used.
    if (const auto why = util::read_file(path, &text, 4096))
        return failure(util::file_text(path, *why));
    const qsizetype end = text.indexOf('\n');
    QByteArray pw = end < 0 ? text : text.left(end);
    // A file with CRLF line ends would otherwise leave a carriage return in the password.
    if (pw.endsWith('\r'))
        pw.chop(1);
    // Overwrites the read buffer. If pw still shares its bytes, QByteArray detaches before
    // filling, so the returned password is not touched.
    text.fill('\0');
    return pw;
}

// Owns the links, the readers on them and the publishers, and runs them in one event loop. build()
// must succeed before run(). A signal leads to end(), the last line to stop leads to farewell(),
// and that ends the loop. The invocation, site and stream are held by reference and must outlive
// the service.
class Service : public QObject {
public:
    Service(const Invocation &inv, const Site &site, QTextStream &err) : inv_(inv), site_(site), err_(err) {}

    std::optional<QString> build(const QList<SiteLine> &lines, const QByteArray &password);
    int run();

private:
    void add_line(const SiteLine &line);
    std::optional<QString> build_mqtt(const QByteArray &password);
    void log_state(ServeLine *line, int index);
    void end();
    void line_stopped();
    void farewell();

    const Invocation &inv_;
    const Site &site_;
    QTextStream &err_;
    // Declared before lines_ so that it is destroyed after it: the readers in the lines refer to
    // these links.
    std::vector<std::unique_ptr<LineLink>> links_;
    std::vector<std::unique_ptr<ServeLine>> lines_;
    // The client, the outbox and the publisher are declared in the order they depend on each
    // other, so destruction starts with the publisher, which uses the other two.
    std::unique_ptr<MqttClient> mqtt_;
    std::unique_ptr<Outbox> outbox_;
    std::unique_ptr<ServePublisher> publisher_;
    std::unique_ptr<ServeMetrics> metrics_;
    QEventLoop loop_;
    // Lines started and not yet stopped; at 0 no further stopped signal will come.
    int running_ = 0;
    // Set once by end(). It tells an intended stop from a line that stopped by itself, and
    // silences the message about a lost broker.
    bool ending_ = false;
};

void Service::add_line(const SiteLine &line)
{
    auto link = std::make_unique<LineLink>(line_invocation(inv_, line).link);
    QList<ServedModule> modules;
    for (const SiteModule &m : line.modules) {
        // A module without a model is left out, and so log_state can use the model of a served
        // module without a test.
        if (!m.model) {
            err_ << "relvo-cli: " << line.name << " " << m.address << ": no model in the site: not served" << Qt::endl;
            continue;
        }
        ServedModule s;
        s.module = BusModule{m.address, m.model, m.offset};
        s.tag = m.tag;
        modules << s;
    }
    // The reader refers to the link on the heap, so moving the unique_ptr into links_ later does
    // not invalidate it.
    auto reader = std::make_unique<LinkReader>(*link);
    auto served = std::make_unique<ServeLine>(line.name, modules, std::move(reader));
    served->set_period_ms(inv_.serve.every_ms);
    served->set_offline_after(inv_.serve.offline_after);
    ServeLine *l = served.get();
    connect(l, &ServeLine::state_changed, this, [this, l](int index) { log_state(l, index); });
    connect(l, &ServeLine::stopped, this, &Service::line_stopped);
    links_.push_back(std::move(link));
    lines_.push_back(std::move(served));
}

std::optional<QString> Service::build_mqtt(const QByteArray &password)
{
    const ServeArgs &a = inv_.serve;
    MqttSettings s;
    s.host = a.mqtt_host;
    // A given port wins. Otherwise a CA file means TLS and port 8883, and without one the port is
    // 1883.
    s.port = a.mqtt_port ? a.mqtt_port : a.cafile.isEmpty() ? 1883 : 8883;
    // A broker drops a client when another connects with the same ID; the process ID keeps two
    // services of one site on the same machine apart.
    s.client_id = QStringLiteral("relvo-%1-%2").arg(topic_safe(site_.name)).arg(QCoreApplication::applicationPid());
    s.user = a.user;
    s.password = password;
    s.cafile = a.cafile;
    s.certfile = a.certfile;
    s.keyfile = a.keyfile;
    // The broker publishes this last will if the connection breaks without a proper disconnect, so
    // subscribers learn that the service is gone.
    s.will_topic = status_topic(a.prefix, site_.name);
    s.will_payload = "offline";
    mqtt_ = std::make_unique<MqttClient>(s);
    outbox_ = std::make_unique<Outbox>(*mqtt_);
    outbox_->set_log([this](const QString &line) { err_ << "relvo-cli: MQTT: " << line << Qt::endl; });
    if (!a.buffer.isEmpty()) {
        // The bounds are set before the directory is taken into use, so they are in place when the
        // outbox starts keeping messages there.
        outbox_->set_bounds(a.buffer_size, a.buffer_age_ms);
        if (auto why = outbox_->keep_in(a.buffer))
            return why;
    }
    if (a.sparkplug) {
        const QString node = a.node.isEmpty() ? topic_safe(site_.name) : a.node;
        auto sparkplug = std::make_unique<SparkplugPublisher>(*mqtt_, *outbox_, SparkplugIds{a.group, node, a.primary_host});
        if (!a.buffer.isEmpty())
            if (auto why = sparkplug->keep_bd_seq_in(a.buffer))
                return why;
        publisher_ = std::move(sparkplug);
    } else {
        publisher_ = std::make_unique<JsonPublisher>(*mqtt_, *outbox_, a.prefix, site_.name);
    }
    const QString where = QStringLiteral("%1:%2").arg(s.host).arg(s.port);
    connect(mqtt_.get(), &MqttClient::connected_now, this, [this, where] { err_ << "relvo-cli: MQTT: connected to " << where << Qt::endl; });
    connect(mqtt_.get(), &MqttClient::refused, this,
            [this, where](const QString &why) { err_ << "relvo-cli: MQTT: " << where << " refused the connection: " << why << Qt::endl; });
    connect(mqtt_.get(), &MqttClient::not_connected, this, [this, where](const QString &why) {
        err_ << "relvo-cli: MQTT: " << where << ": " << why << ", trying again" << Qt::endl;
    });
    connect(mqtt_.get(), &MqttClient::disconnected, this, [this, where] {
        // During the farewell the disconnection is wanted and no new attempt is announced.
        if (!ending_)
            err_ << "relvo-cli: MQTT: lost " << where << ", connecting again" << Qt::endl;
    });
    // The lines, the write scope and the connections are all in place before start(), so nothing
    // the client does on connecting is missed.
    for (const auto &l : lines_)
        publisher_->add_line(l.get());
    publisher_->set_writes(a.writes, [this](const QString &line) { err_ << "relvo-cli: " << line << Qt::endl; });
    return mqtt_->start();
}

// The lines are created first because the metrics and the MQTT publisher both attach to them. A
// metrics port that cannot be opened ends the build before the broker is contacted.
std::optional<QString> Service::build(const QList<SiteLine> &lines, const QByteArray &password)
{
    for (const SiteLine &line : lines)
        add_line(line);
    if (inv_.serve.metrics) {
        metrics_ = std::make_unique<ServeMetrics>(site_.name);
        if (const auto why = metrics_->listen(inv_.serve.metrics_address, inv_.serve.metrics_port))
            return why;
        for (const auto &l : lines_)
            metrics_->add_line(l.get());
    }
    if (!inv_.serve.mqtt_host.isEmpty())
        return build_mqtt(password);
    return std::nullopt;
}

void Service::log_state(ServeLine *line, int index)
{
    const ServedModule &m = line->modules()[index];
    err_ << "relvo-cli: " << line->name() << " " << m.module.address << " " << m.module.model->name << ": "
         << (m.online ? "online" : "offline") << Qt::endl;
}

int Service::run()
{
    // Set up before the first line starts and alive until the loop returns, so a signal in that
    // time leads to end().
    Interrupts interrupts([this] { end(); });
    for (const auto &l : lines_) {
        // Counted before start(), so that a line which stops while starting is already in the
        // count that line_stopped() lowers.
        ++running_;
        l->start();
    }
    // This is only a notice: the loop still runs, and the service stays up until a signal ends it.
    if (lines_.empty())
        err_ << "relvo-cli: no line to serve" << Qt::endl;
    return loop_.exec();
}

void Service::end()
{
    // A second signal changes nothing; without this test the farewell could be started twice.
    if (ending_)
        return;
    ending_ = true;
    // With no line running there is no stopped signal to wait for, so the farewell starts at once.
    // Otherwise line_stopped() starts it after the last one.
    if (running_ == 0) {
        farewell();
        return;
    }
    for (const auto &l : lines_)
        l->stop();
}

void Service::line_stopped()
{
    // The count is lowered first, whether or not the service is ending. A line that stops earlier
    // must not be waited for later.
    if (--running_ == 0 && ending_)
        farewell();
}

// "offline" for every module and the service, acknowledged, then a clean
// disconnection (which sends no last will).
void Service::farewell()
{
    // Without a broker there is no one to tell, and the loop can end at once.
    if (!mqtt_) {
        loop_.exit(done);
        return;
    }
    publisher_->publish_offline();
    // Saved before waiting, so the offline messages are already recorded if the connection breaks
    // in the meantime.
    outbox_->save();
    // Bounds the wait: after 5000 ms the loop ends even if acknowledgements are outstanding.
    QTimer::singleShot(farewell_ms, &loop_, [this] {
        // The broker is out of reach: what is left waits on the disk.
        outbox_->save();
        loop_.exit(done);
    });
    // Connected before leave() is called, since leave() may disconnect straight away and the loop
    // would then miss the signal. A connection lost during the farewell ends the loop as well.
    connect(mqtt_.get(), &MqttClient::disconnected, &loop_, [this] { loop_.exit(done); });
    auto leave = [this] {
        if (outbox_->pending() == 0) {
            outbox_->save();
            mqtt_->disconnect_cleanly();
        }
    };
    // The disconnection waits until nothing is pending. leave() is also called directly, because
    // an outbox that is already empty may never signal that it has drained.
    connect(outbox_.get(), &Outbox::drained, this, leave);
    leave();
}

// Without names all lines of the site are served, otherwise the named ones in the order given. One
// name that cannot be resolved refuses the whole list.
Result<QList<SiteLine>> served_lines(const Site &site, const QStringList &names)
{
    if (names.isEmpty())
        return site.lines;
    QList<SiteLine> out;
    for (const QString &n : names) {
        SiteArgs one;
        one.line = n;
        const auto l = lines_of(site, one);
        if (!l)
            return l.failure();
        out << l->first();
    }
    return out;
}

} // namespace

// Loads the site, picks the lines and reads the password before the service is built, so mistakes
// in these are reported before a port is opened for metrics or a broker is contacted. Messages go
// to err alone.
int run_serve(const Invocation &inv, QTextStream &, QTextStream &err)
{
    QByteArray text;
    const auto site = load_site(inv.args[0], &text);
    if (!site)
        return Session(inv, err).fail(site.error());
    const auto lines = served_lines(*site, inv.serve.lines);
    if (!lines)
        return Session(inv, err).fail(lines.error());
    QByteArray password;
    if (!inv.serve.password_file.isEmpty()) {
        const auto pw = read_password(inv.serve.password_file);
        if (!pw)
            return Session(inv, err).fail(pw.error());
        password = *pw;
    }
    Service service(inv, *site, err);
    const auto why = service.build(*lines, password);
    // Cleared only after build(), which has handed the password to the MQTT settings by then.
    // Their QByteArray keeps its own content when this one is overwritten.
    password.fill('\0');
    if (why)
        return Session(inv, err).fail(*why);
    return service.run();
}

} // namespace relvo::cli
