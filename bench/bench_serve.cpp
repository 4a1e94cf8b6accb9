// SPDX-License-Identifier: GPL-3.0-or-later
// bench_serve: relvo-cli serve as a plant box runs it. 64 modules on four
// lines (relvo-sim: two Modbus TCP lines, and two serial lines at 115200
// with fast replies, each on a line that keeps time, relvo-line), a pass
// every second, a real mosquitto on 127.0.0.1, for --minutes N (default 10):
//
//   cpu            the serve process's CPU (user + system, /proc/PID/stat)
//                  as % of one core, over the run and by phase
//   memory         its RSS after the first minute, before the outage and at
//                  the end, and the slope after the first minute
//   read -> MQTT   each values message's `time` (stamped when the read
//                  ended) against its arrival at a subscriber of this
//                  process: p50, p99, max (messages held by the outage left
//                  out)
//   offline        three modules of the first TCP line made silent in turn
//                  (the bench's proxy in front of relvo-sim drops their
//                  requests): from the first request dropped to "offline"
//                  arriving, against the reply timeout + 100 ms
//   outage         the broker stopped for --outage S (default 60) with
//                  --buffer: every message kept in the buffer arrives, each
//                  module's messages in the order of their times, none twice
//
//   build/bench/bench_serve [--minutes N] [--outage S]

#include "catalogue/catalogue.h"
#include "support/paced_line.h"
#include "support/peer_process.h"

#include <mosquitto.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <vector>

using namespace relvo;

namespace {

constexpr int baud = 115200;
constexpr int modules_per_line = 16;
constexpr int period_ms = 1000;
constexpr int tcp_timeout_ms = 1000;
const QString prefix = QStringLiteral("relvo/bench");

int64_t wall_us()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

[[noreturn]] void die(const QString &what)
{
    std::fprintf(stderr, "bench_serve: %s\n", qPrintable(what));
    std::exit(1);
}

// Lets the event loop run for ms.
void run_for(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Lets the event loop run until done() or max_ms; done() is asked every 20 ms.
bool run_until(const std::function<bool()> &done, int max_ms)
{
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(max_ms, &loop, &QEventLoop::quit);
    tick.start(20);
    if (!done())
        loop.exec();
    return done();
}

// Every message under relvo/ with its arrival, from libmosquitto's own
// thread: a persistent session, so that the broker keeps what comes while
// this client is away.
class Subscriber {
public:
    struct Got {
        QString topic;
        QByteArray payload;
        int64_t at_us;
    };
    explicit Subscriber(int port)
    {
        mosquitto_lib_init();
        m_ = mosquitto_new("bench-serve-subscriber", false, this);
        mosquitto_connect_callback_set(m_, [](mosquitto *m, void *, int rc) {
            if (rc == 0)
                mosquitto_subscribe(m, nullptr, "relvo/#", 1);
        });
        mosquitto_message_callback_set(m_, [](mosquitto *, void *self, const mosquitto_message *msg) {
            auto *s = static_cast<Subscriber *>(self);
            const int64_t at = wall_us();
            std::lock_guard<std::mutex> hold(s->mutex_);
            s->got_.push_back({QString::fromUtf8(msg->topic), QByteArray(static_cast<const char *>(msg->payload), msg->payloadlen), at});
        });
        mosquitto_reconnect_delay_set(m_, 1, 1, false);
        if (mosquitto_connect(m_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS || mosquitto_loop_start(m_) != MOSQ_ERR_SUCCESS)
            die(QStringLiteral("the subscriber cannot connect to the broker"));
    }
    ~Subscriber()
    {
        mosquitto_disconnect(m_);
        mosquitto_loop_stop(m_, true);
        mosquitto_destroy(m_);
    }
    std::vector<Got> all()
    {
        std::lock_guard<std::mutex> hold(mutex_);
        return got_;
    }
    // The arrival of the first message payload on topic after from_us; 0: none yet.
    int64_t arrival(const QString &topic, const QByteArray &payload, int64_t from_us)
    {
        std::lock_guard<std::mutex> hold(mutex_);
        for (const Got &g : got_)
            if (g.at_us >= from_us && g.topic == topic && g.payload == payload)
                return g.at_us;
        return 0;
    }

private:
    mosquitto *m_;
    std::mutex mutex_;
    std::vector<Got> got_;
};

// Modbus TCP between relvo-cli and relvo-sim, which drops the requests to
// one unit while it is silenced, and notes when it dropped the first.
class Proxy {
public:
    explicit Proxy(quint16 target) : target_(target)
    {
        if (!server_.listen(QHostAddress::LocalHost))
            die(QStringLiteral("the proxy cannot listen"));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *client = server_.nextPendingConnection())
                join(client);
        });
    }
    quint16 port() const { return server_.serverPort(); }
    void silence(int unit)
    {
        silenced_ = unit;
        first_drop_us_ = 0;
    }
    int64_t first_drop_us() const { return first_drop_us_; }

private:
    void join(QTcpSocket *client)
    {
        auto *up = new QTcpSocket(client);
        auto pending = std::make_shared<QByteArray>();
        up->connectToHost(QHostAddress::LocalHost, target_);
        QObject::connect(up, &QTcpSocket::readyRead, client, [client, up] { client->write(up->readAll()); });
        QObject::connect(client, &QTcpSocket::readyRead, client, [this, client, up, pending] {
            *pending += client->readAll();
            // Whole frames by the MBAP header's length; the unit is byte 6.
            while (pending->size() >= 7) {
                const int length = (static_cast<uint8_t>(pending->at(4)) << 8 | static_cast<uint8_t>(pending->at(5))) + 6;
                if (pending->size() < length)
                    break;
                const QByteArray frame = pending->left(length);
                pending->remove(0, length);
                if (static_cast<uint8_t>(frame[6]) == silenced_) {
                    if (first_drop_us_ == 0)
                        first_drop_us_ = wall_us();
                    continue;
                }
                up->write(frame);
            }
        });
        QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        QObject::connect(up, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
    }
    QTcpServer server_;
    quint16 target_;
    int silenced_ = -1;
    int64_t first_drop_us_ = 0;
};

// The CPU ticks and RSS of a process.
struct Sample {
    int64_t at_us;
    long long ticks;
    long long rss_kb;
};
Sample sample(qint64 pid)
{
    Sample s{wall_us(), 0, 0};
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // Fields 14 and 15 (utime, stime), counted from the state (field 3).
        if (f.size() > 13)
            s.ticks = f[11].toLongLong() + f[12].toLongLong();
    }
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                s.rss_kb = line.mid(6).trimmed().split(' ').first().toLongLong();
    return s;
}

double cpu_percent(const Sample &a, const Sample &b)
{
    const double wall_s = static_cast<double>(b.at_us - a.at_us) / 1e6;
    return wall_s > 0 ? 100.0 * static_cast<double>(b.ticks - a.ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)) / wall_s : 0;
}

// Sixteen modules of the models that run at 115200, from address 1.
QStringList sim_modules(bool serial)
{
    QStringList args;
    int address = 1;
    while (address <= modules_per_line)
        for (const catalogue::Model &m : catalogue::models())
            if (m.baud_rates.size() == 8 && !m.shifted && address <= modules_per_line)
                args << QStringLiteral("--module")
                     << (serial ? QStringLiteral("%1@%2:%3").arg(m.name).arg(address++).arg(baud)
                                : QStringLiteral("%1@%2").arg(m.name).arg(address++));
    return args;
}

QJsonArray site_modules(const QStringList &sim_args)
{
    QJsonArray out;
    for (int i = 1; i < sim_args.size(); i += 2) {
        const QString module = sim_args[i].section(u':', 0, 0);
        out.append(QJsonObject{{"address", module.section(u'@', 1).toInt()}, {"model", module.section(u'@', 0, 0)}});
    }
    return out;
}

struct Percentiles {
    double p50 = 0, p99 = 0, max = 0;
};
Percentiles percentiles(std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))]; };
    return {at(0.5), at(0.99), v.back()};
}

const char *verdict(bool ok)
{
    return ok ? "ok" : "MISSED";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser options;
    options.addHelpOption();
    const QCommandLineOption minutes_option(QStringLiteral("minutes"), QStringLiteral("Length of the run (default 10)."),
                                            QStringLiteral("N"), QStringLiteral("10"));
    const QCommandLineOption outage_option(QStringLiteral("outage"), QStringLiteral("Seconds the broker is away (default 60)."),
                                           QStringLiteral("S"), QStringLiteral("60"));
    options.addOption(minutes_option);
    options.addOption(outage_option);
    options.process(app);
    const int minutes = std::max(2, options.value(minutes_option).toInt());
    const int outage_s = std::max(5, options.value(outage_option).toInt());

    QTemporaryDir dir;
    // The broker: persistent (the subscriber's session outlives its restart),
    // nothing dropped for a client that is away.
    const quint16 broker_port = test::free_tcp_port();
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                          | QFile::WriteOther | QFile::ExeOther);
    const QString conf = dir.filePath(QStringLiteral("mosquitto.conf"));
    {
        QFile f(conf);
        if (!f.open(QIODevice::WriteOnly))
            die(conf + QStringLiteral(": cannot be written"));
        f.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\nlog_dest stderr\npersistence true\n"
                               "persistence_location %2/\nmax_queued_messages 0\n")
                    .arg(broker_port)
                    .arg(dir.path())
                    .toUtf8());
    }
    test::PeerProcess broker;
    auto start_broker = [&] {
        if (!broker.start(QStringLiteral("/usr/sbin/mosquitto"), {QStringLiteral("-c"), conf}, QStringLiteral("running")))
            die(QStringLiteral("mosquitto did not start: ") + broker.output());
    };
    start_broker();

    // The lines: two TCP simulators (the first behind the proxy), two paced serial lines.
    const QStringList tcp_modules = sim_modules(false), serial_modules = sim_modules(true);
    test::PeerProcess tcp_sim[2];
    quint16 tcp_port[2];
    for (int i = 0; i < 2; ++i) {
        tcp_port[i] = test::free_tcp_port();
        if (!tcp_sim[i].start(QStringLiteral(RELVO_SIM_PATH),
                              tcp_modules + QStringList{"--tcp", QStringLiteral("127.0.0.1:%1").arg(tcp_port[i])},
                              QStringLiteral("relvo-sim: ready")))
            die(QStringLiteral("relvo-sim did not start: ") + tcp_sim[i].output());
    }
    Proxy proxy(tcp_port[0]);
    test::PacedLine paced[2];
    for (test::PacedLine &line : paced)
        if (!line.start({"--adapter", "uart"}) || !line.start_sim(baud, serial_modules))
            die(line.error());
    if (!paced[0].keeps_time())
        std::printf("(relvo-line may not run before ordinary processes here: the serial lines follow the machine's load)\n");

    const QString site = dir.filePath(QStringLiteral("site.json"));
    {
        QJsonArray lines;
        lines.append(QJsonObject{{"name", "tcp1"}, {"tcp", QStringLiteral("127.0.0.1:%1").arg(proxy.port())},
                                 {"timeout", tcp_timeout_ms / 1000.0}, {"modules", site_modules(tcp_modules)}});
        lines.append(QJsonObject{{"name", "tcp2"}, {"tcp", QStringLiteral("127.0.0.1:%1").arg(tcp_port[1])},
                                 {"timeout", tcp_timeout_ms / 1000.0}, {"modules", site_modules(tcp_modules)}});
        for (int i = 0; i < 2; ++i)
            lines.append(QJsonObject{{"name", QStringLiteral("serial%1").arg(i + 1)}, {"port", paced[i].a()}, {"baud", baud},
                                     {"parity", "n"}, {"bits", 8}, {"mode", "rtu"}, {"fast", true},
                                     {"modules", site_modules(serial_modules)}});
        QFile f(site);
        if (!f.open(QIODevice::WriteOnly)
            || f.write(QJsonDocument(QJsonObject{{"format", "relvo-site"}, {"version", 1}, {"name", "bench"}, {"lines", lines}}).toJson()) < 0)
            die(site + QStringLiteral(": cannot be written"));
    }

    Subscriber sub(broker_port);
    const QString buffer = dir.filePath(QStringLiteral("buffer"));
    QProcess serve;
    serve.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    serve.setStandardErrorFile(dir.filePath(QStringLiteral("serve.log")));
    serve.start(QStringLiteral(RELVO_CLI_PATH), {"serve", site, "--mqtt", QStringLiteral("127.0.0.1:%1").arg(broker_port),
                                                  "--topic-prefix", prefix, "--every", QString::number(period_ms), "--buffer", buffer});
    if (!serve.waitForStarted(10000))
        die(QStringLiteral("relvo-cli serve did not start"));
    const qint64 pid = serve.processId();
    std::vector<Sample> samples{sample(pid)};
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { samples.push_back(sample(pid)); });
    sampler.start(1000);
    const int64_t t0 = samples.front().at_us;
    auto since_s = [t0] { return static_cast<double>(wall_us() - t0) / 1e6; };
    auto run_to = [&](double s) {
        if (since_s() < s)
            run_for(static_cast<int>((s - since_s()) * 1000));
    };
    std::printf("bench_serve: %d minutes, 64 modules on 4 lines, a pass every %d ms, broker outage %d s\n", minutes, period_ms, outage_s);
    std::fflush(stdout);

    run_to(60);
    const Sample one_minute = samples.back();

    // Three modules of tcp1 made silent in turn.
    std::vector<double> offline_ms;
    for (int unit : {3, 8, 13}) {
        const QString state = QStringLiteral("%1/bench/tcp1/%2/state").arg(prefix).arg(unit);
        const int64_t from = wall_us();
        proxy.silence(unit);
        if (!run_until([&] { return sub.arrival(state, "offline", from) != 0; }, 30000))
            die(QStringLiteral("tcp1 %1 never went offline").arg(unit));
        offline_ms.push_back(static_cast<double>(sub.arrival(state, "offline", from) - proxy.first_drop_us()) / 1000.0);
        const int64_t back = wall_us();
        proxy.silence(-1);
        if (!run_until([&] { return sub.arrival(state, "online", back) != 0; }, 90000))
            die(QStringLiteral("tcp1 %1 never came back online").arg(unit));
    }

    // The broker away for outage_s, then back on the same port.
    run_to(std::max(since_s(), 60.0 + 10));
    const Sample before_outage = samples.back();
    const int64_t outage_begin = wall_us();
    broker.stop();
    run_for(outage_s * 1000);
    // What waits for the broker, as the buffer holds it now.
    QList<QPair<QString, QByteArray>> kept;
    {
        QFile f(buffer + QStringLiteral("/outbox.json"));
        if (f.open(QIODevice::ReadOnly))
            for (const QJsonValue &v : QJsonDocument::fromJson(f.readAll()).array())
                kept << qMakePair(v.toObject().value("topic").toString(),
                                  QByteArray::fromBase64(v.toObject().value("payload").toString().toLatin1()));
    }
    const Sample outage_end = samples.back();
    const int64_t broker_back = wall_us();
    start_broker();
    auto all_arrived = [&] {
        const std::vector<Subscriber::Got> got = sub.all();
        QSet<QPair<QString, QByteArray>> seen;
        for (const Subscriber::Got &g : got)
            if (g.at_us >= broker_back)
                seen.insert(qMakePair(g.topic, g.payload));
        return std::count_if(kept.cbegin(), kept.cend(), [&](const auto &k) { return !seen.contains(k); });
    };
    run_until([&] { return all_arrived() == 0; }, 120000);
    const int64_t drained = wall_us();
    const long long lost = all_arrived();
    run_for(10000);
    const Sample after_drain = samples.back();

    run_to(minutes * 60.0);
    const Sample end = samples.back();
    sampler.stop();
    serve.terminate();
    if (!serve.waitForFinished(30000))
        serve.kill();
    run_for(1000);

    // ---- the figures ----
    const std::vector<Subscriber::Got> got = sub.all();
    std::vector<double> latency;
    QHash<QString, QList<qint64>> times; // values topic -> its messages' times, as they came
    for (const Subscriber::Got &g : got) {
        if (!g.topic.endsWith(QStringLiteral("/values")))
            continue;
        const QDateTime t = QDateTime::fromString(QJsonDocument::fromJson(g.payload).object().value("time").toString(), Qt::ISODateWithMs);
        const qint64 ms = t.toMSecsSinceEpoch();
        times[g.topic] << ms;
        if (ms * 1000 < outage_begin - 2000000 || ms * 1000 > drained)
            latency.push_back(static_cast<double>(g.at_us) / 1000.0 - static_cast<double>(ms));
    }
    int out_of_order = 0, twice = 0;
    for (const QList<qint64> &t : std::as_const(times))
        for (qsizetype i = 1; i < t.size(); ++i) {
            if (t[i] == t[i - 1])
                ++twice;
            else if (t[i] < t[i - 1])
                ++out_of_order;
        }

    const double cpu_all = cpu_percent(samples.front(), end);
    const double cpu_steady = cpu_percent(one_minute, before_outage);
    const double cpu_outage = cpu_percent(before_outage, outage_end);
    const double cpu_after = cpu_percent(outage_end, end);
    std::printf("cpu of serve: %.2f %% of a core over the run (first minute %.2f %%, then %.2f %%, outage %.2f %%, after it "
                "%.2f %%); goal <= 5 %%: %s\n",
                cpu_all, cpu_percent(samples.front(), one_minute), cpu_steady, cpu_outage, cpu_after,
                verdict(cpu_all <= 5.0));
    long long rss_max = 0;
    for (const Sample &s : samples)
        if (s.at_us >= one_minute.at_us)
            rss_max = std::max(rss_max, s.rss_kb);
    const double rss_minutes = static_cast<double>(end.at_us - one_minute.at_us) / 60e6;
    // Flat: no more than 1 MiB more from the first minute to the outage, and
    // from 10 s after the buffer was sent to the end (the outage's queue is
    // a high-water mark of its own, shown apart).
    const bool flat = before_outage.rss_kb - one_minute.rss_kb <= 1024 && end.rss_kb - after_drain.rss_kb <= 1024;
    std::printf("rss of serve: %lld kB after the first minute, %lld kB before the outage, %lld kB once the buffer was "
                "sent, %lld kB at the end (max %lld kB): %+lld kB in all, %+.1f kB/min; goal flat: %s\n",
                one_minute.rss_kb, before_outage.rss_kb, after_drain.rss_kb, end.rss_kb, rss_max,
                end.rss_kb - one_minute.rss_kb, static_cast<double>(end.rss_kb - one_minute.rss_kb) / rss_minutes,
                verdict(flat));
    const Percentiles p = percentiles(latency);
    std::printf("read -> MQTT: p50 %.1f ms, p99 %.1f ms, max %.1f ms over %zu values messages; goal p99 <= 50 ms: %s\n", p.p50,
                p.p99, p.max, latency.size(), verdict(p.p99 <= 50.0));
    QStringList offline_text;
    for (double ms : offline_ms)
        offline_text << QString::number(ms, 'f', 1);
    const double offline_worst = *std::max_element(offline_ms.begin(), offline_ms.end());
    std::printf("offline: %s ms from the first request dropped (reply timeout %d ms); goal <= %d ms: %s\n",
                qPrintable(offline_text.join(QStringLiteral(", "))), tcp_timeout_ms, tcp_timeout_ms + 100,
                verdict(offline_worst <= tcp_timeout_ms + 100));
    std::printf("outage of %d s: %lld messages kept in the buffer, %lld of them lost, all there %.1f s after the broker "
                "was back; %d values messages out of order, %d twice, %zu in all; goal 0 lost: %s\n",
                outage_s, static_cast<long long>(kept.size()), lost, static_cast<double>(drained - broker_back) / 1e6,
                out_of_order, twice, static_cast<std::size_t>(std::count_if(got.cbegin(), got.cend(), [](const auto &g) {
                    return g.topic.endsWith(QStringLiteral("/values"));
                })),
                verdict(lost == 0 && out_of_order == 0 && !kept.isEmpty()));
    return 0;
}
