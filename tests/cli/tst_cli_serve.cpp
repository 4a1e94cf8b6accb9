// SPDX-License-Identifier: GPL-3.0-or-later
// relvo-cli serve as a plant runs it: three lines served at once (relvo-sim
// on a pty, relvo-sim over TCP, pymodbus over TCP) feeding a real mosquitto
// and a real Prometheus, each started here on 127.0.0.1 at a free port. The
// values with their units as read --json gives them, retained states and
// status, a module made silent and back, SIGTERM's clean end, the last will
// of a killed service, a password file let in and refused, /metrics checked
// by promtool and scraped.

#include "cli_run.h"
#include "serve_peers.h"
#include "sim/sim_peers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace relvo::test;

namespace {

// The site file names the site "Boiler house/A". In topics the space and the slash both come out
// as "_", so the name stays one topic level and the address remains level 3, counting from 0.
const QString site_topic = QStringLiteral("relvo/Boiler_house_A");

// Blocks in a local event loop until the reply has finished, then returns its body. Any network or
// HTTP error gives an empty array, so callers that poll see a server not yet listening as "nothing
// there" and ask again. There is no time limit here.
QByteArray http_get(const QString &url)
{
    QNetworkAccessManager m;
    // Keeps a proxy configured for the application or the system out of requests that are all to
    // 127.0.0.1.
    m.setProxy(QNetworkProxy::NoProxy);
    // Declared after the manager, so the reply is destroyed before the manager it came from.
    std::unique_ptr<QNetworkReply> r(m.get(QNetworkRequest(QUrl(url))));
    QEventLoop loop;
    QObject::connect(r.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The reply's signals are delivered from the event loop, so finished cannot be missed between
    // get() and this call.
    loop.exec();
    return r->error() == QNetworkReply::NoError ? r->readAll() : QByteArray();
}

// A TCP port on 127.0.0.1 that takes no connection: it listens, and the one
// place of its queue is taken by a connection never accepted, so a client's
// connection waits until it gives up.
struct Unanswered {
    // -1 means not opened. open() may fail after either socket, and the destructor then closes
    // just what exists.
    int fd = -1, filler = -1;
    quint16 port = 0;
    // Leaves the port at 0 so that the kernel picks a free one, then reads it back into the same
    // address, which the filler connects to. The filler's connect succeeds without an accept,
    // because the kernel completes the handshake on its own; that connection then occupies the
    // queue. False means some socket call failed.
    bool open()
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // The order is fixed by the short circuit: bind chooses the port, listen with a backlog of
        // 0 leaves room for a single pending connection, and getsockname can tell the port only
        // once it is bound.
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), len) != 0 || ::listen(fd, 0) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return false;
        port = ntohs(a.sin_port);
        filler = ::socket(AF_INET, SOCK_STREAM, 0);
        return filler >= 0 && ::connect(filler, reinterpret_cast<sockaddr *>(&a), len) == 0;
    }
    // Runs at the end of the test that owns it, so the port stays unresponsive for the whole test,
    // whichever check ends it.
    ~Unanswered()
    {
        for (int f : {filler, fd})
            if (f >= 0)
                ::close(f);
    }
};

} // namespace

// Qt Test runs the slots in the order they are declared, and that order matters here. initTestCase
// starts the peers, the broker and serve_, which the tests use up to the one that sends SIGTERM;
// nothing starts serve_ again. Later tests start a Serve of their own, some against the shared
// broker_, where retained messages of earlier tests remain. The tests that write come after those
// that compare values with expected_, since a write alters a peer that is kept for the whole run.
class TstCliServe : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    SimRun pty_sim_;
    // Held by pointer because the simulator is replaced during the run: a fault is put in by
    // starting a new one at the same port.
    std::unique_ptr<SimRun> tcp_sim_;
    PeerProcess py_;
    // Chosen once in initTestCase and kept, because the site file holds the first two as text and
    // a restarted simulator must be found at the same address.
    quint16 tcp_port_ = 0, py_port_ = 0, metrics_port_ = 0;
    Broker broker_;
    Serve serve_;
    // Filled once, before serve_ starts. Its keys also serve as the list of all modules of the
    // site.
    QHash<QString, QJsonArray> expected_; // values topic -> read --json's values

    QString site() const { return dir_.filePath("site.json"); }

    // Starts, or starts again, the module at gw/12, with options such as a fault added at the end.
    // The earlier simulator is let go before the new one starts, as both listen at tcp_port_. The
    // log belongs to the new object, so a count of writes taken before a restart cannot be
    // compared with one taken after it.
    bool start_tcp_sim(const QStringList &extra = {})
    {
        tcp_sim_.reset();
        tcp_sim_ = std::make_unique<SimRun>();
        return tcp_sim_->start(QStringList{"--static", "--log", "--module", "583@12", "--tcp",
                                           QStringLiteral("127.0.0.1:%1").arg(tcp_port_)} + extra, false);
    }

    // Asks the module through a separate relvo-cli and stores the answer under the topic serve is
    // to use. The line is given in topic form: "line_1" with 10 becomes
    // relvo/Boiler_house_A/line_1/10/values. A failed check leaves just this helper; the test is
    // marked as failed but its caller goes on.
    void expect(const QString &line, int address, const QStringList &link)
    {
        const Run r = cli(link + QStringList{"read", QString::number(address), "--json"});
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
        expected_.insert(QStringLiteral("%1/%2/%3/values").arg(site_topic, line).arg(address),
                         json_of(r.out).value("values").toArray());
    }

    void write_site()
    {
        const QJsonObject s{
            {"format", "relvo-site"}, {"version", 1}, {"name", "Boiler house/A"},
            {"lines", QJsonArray{
                QJsonObject{{"name", "line 1"}, {"port", pty_sim_.link()}, {"baud", 9600}, {"parity", "n"}, {"bits", 8},
                            {"mode", "rtu"}, {"fast", true},
                            {"modules", QJsonArray{QJsonObject{{"address", 10}, {"model", "539"}, {"tag", "TT-101"}},
                                                   QJsonObject{{"address", 11}, {"model", "531"}}}}},
                QJsonObject{{"name", "gw"}, {"tcp", QStringLiteral("127.0.0.1:%1").arg(tcp_port_)}, {"timeout", 1},
                            {"modules", QJsonArray{QJsonObject{{"address", 12}, {"model", "583"}}}}},
                QJsonObject{{"name", "py"}, {"tcp", QStringLiteral("127.0.0.1:%1").arg(py_port_)}, {"timeout", 1},
                            {"modules", QJsonArray{QJsonObject{{"address", 10}, {"model", "539"}}}}}}}};
        QVERIFY(write_text(site(), QJsonDocument(s).toJson()));
    }

    // Every module's state, as a fresh subscriber is told it.
    void states_are(Subscriber &fresh, const QString &state)
    {
        // Turns each values topic into its state topic by cutting the last six characters:
        // ".../gw/12/values" becomes ".../gw/12/" and then ".../gw/12/state".
        for (const QString &t : expected_.keys()) {
            const QString topic = t.chopped(int(QStringLiteral("values").size())) + "state";
            QTRY_COMPARE_WITH_TIMEOUT(fresh.last(topic), state, 30000);
        }
    }

    // A command to relvo-cli serve --topic-prefix relvo/w.
    void command(const QString &where, const QString &name, const QByteArray &payload)
    {
        // The payload goes through a file because a command line could not carry all of them: some
        // are empty, some hold control bytes, one is 1 MiB. The file is written anew for each
        // command, which works because run_program returns after the publisher has ended. With QoS
        // 1 mosquitto_pub waits for the broker's acknowledgement, so successive commands reach the
        // broker in the order of the calls.
        const QString file = dir_.filePath("payload");
        QVERIFY(write_text(file, payload));
        const ProgramRun r = run_program("/usr/bin/mosquitto_pub",
                                         {"-h", "127.0.0.1", "-p", QString::number(broker_.port()), "-q", "1", "-t",
                                          QStringLiteral("relvo/w/Boiler_house_A/%1/set/%2").arg(where, name), "-f", file});
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
    }

    // Serves a single line of the shared site file under the prefix relvo/w. States retained under
    // relvo/ by other tests therefore cannot be taken for this service's. The scope goes to
    // --writes as it is: "outputs", "settings" or "all".
    bool start_writer(Serve &s, const QString &line, const QString &scope)
    {
        return s.start({site(), "--line", line, "--mqtt", QStringLiteral("127.0.0.1:%1").arg(broker_.port()),
                        "--topic-prefix", "relvo/w", "--writes", scope, "--every", "200"});
    }

private slots:
    // Order counts: the ports and the pty link must exist before the site file is written, and the
    // expected values are read while serve_ is not yet asking on the same lines. serve_ comes
    // last, when the site file, the peers and the broker are all in place.
    void initTestCase()
    {
        QVERIFY2(pty_sim_.start({"--static", "--module", "539@10", "--module", "531@11"}), qPrintable(pty_sim_.output()));
        tcp_port_ = free_tcp_port();
        QVERIFY(start_tcp_sim());
        const QString image = dir_.filePath("image.json");
        // pymodbus plays a copy of the 539 at address 10 of the pty line, so the backup must be
        // taken before it starts.
        QCOMPARE(cli({"--port", pty_sim_.link(), "backup", "10", "-o", image}).status, 0);
        py_port_ = free_tcp_port();
        QVERIFY(py_.start(system_python, {QStringLiteral(RELVO_SOURCE_DIR "/tests/cli/pymodbus_module.py"), image, "tcp",
                                          QString::number(py_port_)},
                          QStringLiteral("READY")));
        // READY comes a little before the server listens. The expression is evaluated again on
        // each try, so a new identify runs until one succeeds.
        QTRY_COMPARE_WITH_TIMEOUT(cli({"--tcp", QStringLiteral("127.0.0.1:%1").arg(py_port_), "identify", "10"}).status, 0,
                                  15000);
        expect("line_1", 10, {"--port", pty_sim_.link()});
        expect("line_1", 11, {"--port", pty_sim_.link()});
        expect("gw", 12, {"--tcp", QStringLiteral("127.0.0.1:%1").arg(tcp_port_)});
        expect("py", 10, {"--tcp", QStringLiteral("127.0.0.1:%1").arg(py_port_)});
        write_site();
        QVERIFY2(broker_.start(), qPrintable(broker_.output()));
        metrics_port_ = free_tcp_port();
        QVERIFY(serve_.start({site(), "--mqtt", QStringLiteral("127.0.0.1:%1").arg(broker_.port()), "--every", "200",
                              "--metrics", QStringLiteral(":%1").arg(metrics_port_)}));
    }

    // Each module's values as read --json gives them, with their units.
    void values_with_units_on_every_line()
    {
        // The subscriber may come after the first values were published; the wait below is then
        // met by a later reading.
        Subscriber sub;
        QVERIFY(sub.start(broker_.port()));
        for (auto it = expected_.cbegin(); it != expected_.cend(); ++it) {
            // Two empty arrays would compare equal, so an expectation without values must fail
            // here.
            QVERIFY(!it.value().isEmpty());
            QTRY_VERIFY2_WITH_TIMEOUT(!sub.last(it.key()).isEmpty(), qPrintable(it.key() + "\n" + serve_.err()), 30000);
            const QJsonObject o = json_of(sub.last(it.key()));
            QCOMPARE(o.value("values").toArray(), it.value());
            QVERIFY(QDateTime::fromString(o.value("time").toString(), Qt::ISODateWithMs).isValid());
            // The address in the message must agree with its topic: in
            // relvo/Boiler_house_A/gw/12/values, section 3 is "12".
            QCOMPARE(o.value("address").toInt(), it.key().section(u'/', 3, 3).toInt());
        }
        // Equality with read --json would also hold if both left the units out, so at least one
        // value must carry one.
        bool units = false;
        for (const QJsonArray &values : std::as_const(expected_))
            for (const QJsonValue &v : values)
                units = units || !v.toObject().value("unit").toString().isEmpty();
        QVERIFY(units);
    }

    // A subscriber that comes later is told the states and the status.
    void states_and_status_are_retained()
    {
        Subscriber fresh;
        QVERIFY(fresh.start(broker_.port()));
        // Nothing on the site has been disturbed so far, so all four modules are expected online.
        states_are(fresh, "online");
        QTRY_COMPARE_WITH_TIMEOUT(fresh.last(site_topic + "/status"), QStringLiteral("online"), 30000);
    }

    // The TCP line's module silent (it answers nothing), then back.
    void silent_module_goes_offline_and_back()
    {
        Subscriber sub;
        QVERIFY(sub.start(broker_.port()));
        const QString state = site_topic + "/gw/12/state";
        // Waiting for online first gives the history a known start; without it, the offline below
        // could not be told from a module that had never been reached.
        QTRY_COMPARE_WITH_TIMEOUT(sub.last(state), QStringLiteral("online"), 30000);
        // The new simulator listens at the same port but does not answer for 12, so serve also has
        // to cope with the loss of its TCP connection on the way.
        QVERIFY(start_tcp_sim({"--fault", "12:silent"}));
        QTRY_COMPARE_WITH_TIMEOUT(sub.last(state), QStringLiteral("offline"), 60000);
        // Read without a further wait: by the time the state says offline, the values message that
        // carries nulls must have arrived too.
        const QJsonArray values = json_of(sub.last(site_topic + "/gw/12/values")).value("values").toArray();
        QVERIFY(!values.isEmpty());
        QVERIFY(values.first().toObject().value("value").isNull());
        QVERIFY(start_tcp_sim());
        QTRY_COMPARE_WITH_TIMEOUT(sub.last(state), QStringLiteral("online"), 90000);
        // Exactly one offline in the whole history: the module must not flicker between the states
        // while it is silent or while it comes back.
        QCOMPARE(sub.of(state).count("offline"), 1);
        // The other lines went on meanwhile.
        QCOMPARE(sub.of(site_topic + "/py/10/state").count("offline"), 0);
    }

    void lines_run_in_parallel_data()
    {
        QTest::addColumn<bool>("connects");
        QTest::newRow("a module that never answers") << true;
        QTest::newRow("a gateway that takes no connection") << false;
    }
    // A line whose module never answers, or whose gateway never takes the
    // connection (a reply timeout of 60 s either way), holds no other line
    // up: the pty line goes through many reads while the other line's first
    // request still waits for its reply or its connection.
    void lines_run_in_parallel()
    {
        QFETCH(bool, connects);
        SimRun good, quiet;
        // Opened in the second row only; in the first its descriptors stay at -1 and the
        // destructor does nothing.
        Unanswered hung;
        QVERIFY2(good.start({"--static", "--module", "539@10"}), qPrintable(good.output()));
        quint16 port = 0;
        if (connects) {
            port = free_tcp_port();
            QVERIFY(quiet.start({"--static", "--log", "--module", "583@12", "--fault", "12:silent", "--tcp",
                                 QStringLiteral("127.0.0.1:%1").arg(port)},
                                false));
        } else {
            QVERIFY(hung.open());
            port = hung.port;
        }
        const QString site_file = dir_.filePath("parallel.json");
        QVERIFY(write_text(site_file, QJsonDocument(QJsonObject{
            {"format", "relvo-site"}, {"version", 1}, {"name", "Boiler house/A"},
            {"lines", QJsonArray{
                QJsonObject{{"name", "quiet"}, {"tcp", QStringLiteral("127.0.0.1:%1").arg(port)}, {"timeout", 60},
                            {"modules", QJsonArray{QJsonObject{{"address", 12}, {"model", "583"}}}}},
                QJsonObject{{"name", "line 1"}, {"port", good.link()}, {"baud", 9600}, {"mode", "rtu"}, {"fast", true},
                            {"modules", QJsonArray{QJsonObject{{"address", 10}, {"model", "539"}}}}}}}}).toJson()));
        // This service has no broker; /metrics alone shows how far each line has come.
        const quint16 metrics = free_tcp_port();
        Serve s;
        // --every 0 leaves no pause between readings, so the counter of the good line climbs
        // quickly.
        QVERIFY(s.start({site_file, "--every", "0", "--metrics", QStringLiteral(":%1").arg(metrics)}));
        const QString url = QStringLiteral("http://127.0.0.1:%1/metrics").arg(metrics);
        // The counter of a module's series, -1 while /metrics has none.
        auto count = [&](const QString &series, const QString &line, const QString &more) {
            for (const QByteArray &row : http_get(url).split('\n'))
                if (row.startsWith(series.toUtf8() + '{') && row.contains("line=\"" + line.toUtf8() + '"') && row.contains(more.toUtf8()))
                    return row.mid(row.lastIndexOf(' ') + 1).toDouble();
            return -1.0;
        };
        // The silent module's first request is out.
        if (connects)
            QTRY_VERIFY2_WITH_TIMEOUT(quiet.output().contains(QStringLiteral("tcp 127.0.0.1:")), qPrintable(quiet.output()), 30000);
        // Twenty completed exchanges cannot come from one round that happened to finish before the
        // other line blocked.
        QTRY_VERIFY2_WITH_TIMEOUT(count("relvo_exchange_seconds_count", "line 1", "address=\"10\"") >= 20, qPrintable(s.err()), 30000);
        // Zero failures show that the 60 s have not run out: the first request is still waiting
        // while the good line is read. Since count() gives -1 for a missing series, these checks
        // also require that the series exist from the start.
        for (const char *kind : {"kind=\"timeout\"", "kind=\"link\""})
            QCOMPARE(count("relvo_failures_total", "quiet", kind), 0.0);
        QCOMPARE(count("relvo_exchange_seconds_count", "quiet", "address=\"12\""), 0.0);
        // Nothing may have been said yet about the module on the blocked line.
        QVERIFY2(!s.err().contains("quiet 12"), qPrintable(s.err()));
    }

    // A broker whose host takes no connection holds no line up: the line is
    // read over and over while relvo-cli waits for the broker, then gives
    // that connection up with its reason, and tries again.
    void broker_out_of_reach_holds_no_line_up()
    {
        SimRun good;
        // Plays the broker: the TCP connection to it stays pending, neither accepted nor refused,
        // which is the slowest way for a broker to be away.
        Unanswered broker;
        QVERIFY2(good.start({"--static", "--module", "539@10"}), qPrintable(good.output()));
        QVERIFY(broker.open());
        const QString site_file = dir_.filePath("unreached.json");
        QVERIFY(write_text(site_file, QJsonDocument(QJsonObject{
            {"format", "relvo-site"}, {"version", 1}, {"name", "Boiler house/A"},
            {"lines", QJsonArray{
                QJsonObject{{"name", "line 1"}, {"port", good.link()}, {"baud", 9600}, {"mode", "rtu"}, {"fast", true},
                            {"modules", QJsonArray{QJsonObject{{"address", 10}, {"model", "539"}}}}}}}}).toJson()));
        const quint16 metrics = free_tcp_port();
        Serve s;
        QVERIFY(s.start({site_file, "--every", "0", "--metrics", QStringLiteral(":%1").arg(metrics), "--mqtt",
                         QStringLiteral("127.0.0.1:%1").arg(broker.port)}));
        const QString url = QStringLiteral("http://127.0.0.1:%1/metrics").arg(metrics);
        // The site has one module, so the first matching row is the one wanted. -1 covers both a
        // page not yet served and a series not yet there.
        auto reads = [&] {
            for (const QByteArray &row : http_get(url).split('\n'))
                if (row.startsWith("relvo_exchange_seconds_count{"))
                    return row.mid(row.lastIndexOf(' ') + 1).toDouble();
            return -1.0;
        };
        // Checked before the message about the broker, so that the reads are seen to go on while
        // the connection is still being waited for.
        QTRY_VERIFY2_WITH_TIMEOUT(reads() >= 20, qPrintable(s.err()), 30000);
        QVERIFY2(!s.err().contains("connected to"), qPrintable(s.err()));
        // The message is due about 10 s after the attempt began; the longer limit leaves room for
        // a loaded machine.
        QTRY_VERIFY2_WITH_TIMEOUT(s.err().contains("no answer within 10 s"), qPrintable(s.err()), 60000);
    }

    // /metrics is well formed and a real Prometheus scrapes every module.
    void prometheus_scrapes_every_module()
    {
        const QString url = QStringLiteral("http://127.0.0.1:%1/metrics").arg(metrics_port_);
        QByteArray text;
        // The assignment inside the condition keeps the very page that met it, so the checks below
        // and promtool all look at the same text.
        QTRY_VERIFY_WITH_TIMEOUT((text = http_get(url)).contains("relvo_exchange_seconds_bucket"), 30000);
        // With the "{" these match samples that carry labels; the HELP and TYPE rows alone would
        // not do.
        for (const char *name : {"relvo_value{", "relvo_module_up{", "relvo_failures_total{", "relvo_last_seen_timestamp_seconds{"})
            QVERIFY2(text.contains(name), name);
        QVERIFY(text.contains("le=\"0.001\"") && text.contains("le=\"1\""));
        const QString metrics_file = dir_.filePath("metrics.txt");
        QVERIFY(write_text(metrics_file, text));
        QProcess lint;
        // promtool reads the metrics from standard input, and QProcess takes the redirection only
        // if it is set before start().
        lint.setStandardInputFile(metrics_file);
        lint.start("/usr/bin/promtool", {"check", "metrics"});
        // Also false when promtool could not be started, so a missing program fails here and not
        // at the exit code.
        QVERIFY(lint.waitForFinished(60000));
        QVERIFY2(lint.exitCode() == 0, lint.readAllStandardOutput() + lint.readAllStandardError());

        // Scrapes once a second, so that the first samples come soon; the default interval would
        // take much of the time allowed below.
        const quint16 prom_port = free_tcp_port();
        const QString conf = dir_.filePath("prometheus.yml");
        QVERIFY(write_text(conf, QStringLiteral("global:\n  scrape_interval: 1s\nscrape_configs:\n  - job_name: relvo\n"
                                                "    static_configs:\n      - targets: ['127.0.0.1:%1']\n")
                                     .arg(metrics_port_)
                                     .toUtf8()));
        PeerProcess prometheus;
        QVERIFY(prometheus.start("/usr/bin/prometheus",
                                 {"--config.file=" + conf, "--storage.tsdb.path=" + dir_.filePath("tsdb"),
                                  QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(prom_port)},
                                 {}));
        // Prometheus may not answer at once. http_get then gives nothing, up() an empty list, and
        // the final check asks again.
        const QString query = QStringLiteral("http://127.0.0.1:%1/api/v1/query?query=relvo_module_up").arg(prom_port);
        auto up = [&] {
            QStringList found;
            for (const QJsonValue &r : QJsonDocument::fromJson(http_get(query)).object().value("data").toObject().value("result").toArray()) {
                const QJsonObject m = r.toObject().value("metric").toObject();
                found << m.value("line").toString() + "/" + m.value("address").toString();
            }
            found.sort();
            return found;
        };
        QTRY_COMPARE_WITH_TIMEOUT(up(), (QStringList{"gw/12", "line 1/10", "line 1/11", "py/10"}), 90000);
    }

    // SIGTERM: offline for the service and every module, exit 0.
    void sigterm_says_offline_and_exits_0()
    {
        ::kill(static_cast<pid_t>(serve_.process().processId()), SIGTERM);
        QVERIFY(serve_.process().waitForFinished(60000));
        // An unhandled SIGTERM would end the process as crashed. The exit code has a meaning only
        // after a normal exit, so this is checked first.
        QCOMPARE(serve_.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(serve_.process().exitCode(), 0);
        // The service has ended before this subscriber connects, so what it is told can come only
        // from messages the broker retained.
        Subscriber fresh;
        QVERIFY(fresh.start(broker_.port()));
        states_are(fresh, "offline");
        QTRY_COMPARE_WITH_TIMEOUT(fresh.last(site_topic + "/status"), QStringLiteral("offline"), 30000);
    }

    // Killed, it leaves its last will: the broker says it is gone.
    void killed_service_leaves_its_last_will()
    {
        // Limited to the pymodbus line; the will concerns the status of the whole service, for
        // which one line is enough.
        Serve s;
        QVERIFY(s.start({site(), "--line", "py", "--mqtt", QStringLiteral("127.0.0.1:%1").arg(broker_.port())}));
        Subscriber sub;
        QVERIFY(sub.start(broker_.port()));
        // Its own connection, will and all: what the broker holds of the
        // site may be another service's.
        QTRY_VERIFY2_WITH_TIMEOUT(s.err().contains("MQTT: connected to"), qPrintable(s.err()), 30000);
        // The SIGTERM test left a retained "offline" on this topic. Unless online is seen first,
        // that old message would satisfy the last check.
        QTRY_COMPARE_WITH_TIMEOUT(sub.last(site_topic + "/status"), QStringLiteral("online"), 30000);
        // SIGKILL leaves the process no chance to publish or to disconnect from the broker, so the
        // offline that follows has to be the will.
        s.process().kill();
        QTRY_COMPARE_WITH_TIMEOUT(sub.last(site_topic + "/status"), QStringLiteral("offline"), 30000);
    }

    void password_file_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("let_in");
        QTest::newRow("right") << "s3cret-right" << true;
        QTest::newRow("wrong") << "s3cret-wrong" << false;
    }
    // A broker with users: the right password lets relvo-cli in, a wrong one
    // is refused and said; the password is never on standard error.
    void password_file()
    {
        QFETCH(QString, password);
        QFETCH(bool, let_in);
        // A broker of its own, because the shared one is started without users.
        Broker b;
        QVERIFY2(b.start("plant", "s3cret-right"), qPrintable(b.output()));
        const QString file = dir_.filePath("password");
        // The file ends in a newline, as an editor would leave it; the right password is accepted
        // only if that newline is not taken as part of it.
        QVERIFY(write_text(file, (password + "\n").toUtf8()));
        Serve s;
        QVERIFY(s.start({site(), "--line", "py", "--mqtt", QStringLiteral("127.0.0.1:%1").arg(b.port()), "--mqtt-user",
                         "plant", "--mqtt-password-file", file}));
        if (let_in) {
            Subscriber sub;
            // The subscriber logs in with credentials of its own, independent of the file under
            // test.
            QVERIFY(sub.start(b.port(), {"-u", "plant", "-P", "s3cret-right"}));
            QTRY_COMPARE_WITH_TIMEOUT(sub.last(site_topic + "/py/10/state"), QStringLiteral("online"), 30000);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(s.err().contains("refused the connection"), 30000);
        }
        ::kill(static_cast<pid_t>(s.process().processId()), SIGTERM);
        // Both rows must end cleanly: a refused login does not stop the service, which runs until
        // SIGTERM and then exits with 0.
        QVERIFY(s.process().waitForFinished(60000));
        QCOMPARE(s.process().exitCode(), 0);
        // "s3cret" is the common start of both passwords, so one check covers the accepted and the
        // refused one.
        QVERIFY2(!s.err().contains("s3cret"), qPrintable(s.err()));
    }

    void tls_data()
    {
        QTest::addColumn<bool>("right_ca");
        QTest::newRow("its CA") << true;
        QTest::newRow("another CA") << false;
    }
    // A broker on TLS that asks for a client certificate: with the CA that
    // signed the broker's certificate the values arrive; with another the
    // connection is refused and standard error says why.
    void tls()
    {
        QFETCH(bool, right_ca);
        Certificates certs, other;
        QVERIFY2(certs.make(), qPrintable(certs.error()));
        // The second set is made only for the row that uses it; with right_ca true the short
        // circuit skips the call.
        QVERIFY2(right_ca || other.make(), qPrintable(other.error()));
        Broker b;
        QVERIFY2(b.start_tls(certs), qPrintable(b.output()));
        Serve s;
        // The client certificate and key come from the broker's own set in both rows. Only the CA
        // differs, so a failure in the second row is relvo-cli rejecting the broker and not the
        // broker rejecting the client.
        QVERIFY(s.start({site(), "--line", "py", "--mqtt", QStringLiteral("127.0.0.1:%1").arg(b.port()), "--mqtt-cafile",
                         (right_ca ? certs : other).file("ca.crt"), "--mqtt-certfile", certs.file("client.crt"),
                         "--mqtt-keyfile", certs.file("client.key")}));
        if (right_ca) {
            Subscriber sub;
            QVERIFY(sub.start(b.port(), {"--cafile", certs.file("ca.crt"), "--cert", certs.file("client.crt"), "--key",
                                         certs.file("client.key")}));
            QTRY_VERIFY2_WITH_TIMEOUT(!sub.last(site_topic + "/py/10/values").isEmpty(), qPrintable(s.err()), 30000);
            QCOMPARE(json_of(sub.last(site_topic + "/py/10/values")).value("values").toArray(),
                     expected_.value(site_topic + "/py/10/values"));
        } else {
            QTRY_VERIFY2_WITH_TIMEOUT(s.err().contains("certificate verify failed"), qPrintable(s.err()), 30000);
            // Certificate errors must come before any claim of a connection; a service that went
            // on regardless would say "connected to".
            QVERIFY2(!s.err().contains("connected to"), qPrintable(s.err()));
        }
        ::kill(static_cast<pid_t>(s.process().processId()), SIGTERM);
        QVERIFY(s.process().waitForFinished(60000));
        QCOMPARE(s.process().exitCode(), 0);
    }

    // The line column is written as in the topic, name and address: "gw/12". The value is the raw
    // payload, and read_back the JSON the result is to carry, so "7" comes back as the number 7
    // and "3c" as the string "3C". The refused rows cover a name outside the scope, a value out of
    // range, and the address and baud, which are refused even under "all".
    void write_read_back_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QJsonValue>("read_back"); // null: refused
        QTest::newRow("output") << "gw/12" << "outputs" << "do3" << "true" << QJsonValue(true);
        QTest::newRow("setting") << "gw/12" << "settings" << "delay" << "7" << QJsonValue(7);
        QTest::newRow("setting on pymodbus") << "py/10" << "all" << "mask" << "3c" << QJsonValue("3C");
        QTest::newRow("setting, outputs only") << "gw/12" << "outputs" << "delay" << "7" << QJsonValue();
        QTest::newRow("output, settings only") << "gw/12" << "settings" << "do3" << "true" << QJsonValue();
        QTest::newRow("out of range") << "gw/12" << "all" << "delay" << "300" << QJsonValue();
        QTest::newRow("address") << "gw/12" << "all" << "address" << "7" << QJsonValue();
        QTest::newRow("baud") << "py/10" << "all" << "baud" << "19200" << QJsonValue();
    }
    // Each write is read back; a refusal says why, and sends nothing.
    void write_read_back()
    {
        QFETCH(QString, line);
        QFETCH(QString, scope);
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QJsonValue, read_back);
        Serve s;
        // "gw/12" gives "gw", the name that --line expects.
        QVERIFY(start_writer(s, line.section(u'/', 0, 0), scope));
        Subscriber sub;
        QVERIFY(sub.start(broker_.port()));
        const QString base = "relvo/w/Boiler_house_A/" + line;
        // Commands are sent only once the module is online, so a refusal cannot be put down to a
        // service that is still starting.
        QTRY_COMPARE_WITH_TIMEOUT(sub.last(base + "/state"), QStringLiteral("online"), 30000);
        // The simulator's log runs on through all rows, so writes are counted as a difference.
        const int before = writes_logged(tcp_sim_->output());
        command(line, name, value.toUtf8());
        // The first result seen is taken as the answer to this command. That holds only while
        // results are not retained, for otherwise a new subscriber would be given the one of an
        // earlier row.
        QTRY_VERIFY2_WITH_TIMEOUT(!sub.last(base + "/result").isEmpty(), qPrintable(s.err()), 30000);
        const QJsonObject r = json_of(sub.last(base + "/result"));
        QCOMPARE(r.value("name").toString(), name);
        QCOMPARE(r.value("ok").toBool(), !read_back.isNull());
        if (read_back.isNull()) {
            QVERIFY(!r.value("error").toString().isEmpty());
            QVERIFY2(s.err().contains(base + "/set/" + name + ": refused: "), qPrintable(s.err()));
        } else {
            QCOMPARE(r.value("value"), read_back);
            QVERIFY2(s.err().contains(base + "/set/" + name + ": written"), qPrintable(s.err()));
        }
        // Only the relvo-sim line has a log to count. There a good command must reach the module
        // as exactly one write and a refused one as none.
        if (line.startsWith("gw"))
            QTRY_COMPARE_WITH_TIMEOUT(writes_logged(tcp_sim_->output()) - before, read_back.isNull() ? 0 : 1, 10000);
        // A refusal must not end the service either.
        QCOMPARE(s.process().state(), QProcess::Running);
    }

    // Malformed commands, a huge payload, unknown names and modules the site
    // does not have: none writes anything and the service goes on; the good
    // command after them is the one write.
    void hostile_commands_write_nothing()
    {
        Serve s;
        QVERIFY(start_writer(s, "gw", "all"));
        Subscriber sub;
        QVERIFY(sub.start(broker_.port()));
        const QString base = "relvo/w/Boiler_house_A/gw/12";
        QTRY_COMPARE_WITH_TIMEOUT(sub.last(base + "/state"), QStringLiteral("online"), 30000);
        const int before = writes_logged(tcp_sim_->output());
        // Twelve commands: nine go to gw/12 with a bad payload or a name that cannot be written,
        // and three go to a module, a line or an address that the site does not have. The first
        // payload is 1 << 20 bytes, or 1 MiB.
        const QList<std::tuple<QString, QString, QByteArray>> hostile{
            {"gw/12", "do1", QByteArray(1 << 20, '1')}, {"gw/12", "do1", "\x01\x02"}, {"gw/12", "do1", "maybe"},
            {"gw/12", "delay", "abc"},    {"gw/12", "delay", "-1"},      {"gw/12", "nosuch", "1"},
            {"gw/12", "protocol", "ASCII"}, {"gw/12", "firmware", "1"},  {"gw/12", "di0", ""},
            {"gw/13", "do1", "true"},     {"nowhere/12", "do1", "true"}, {"gw/x12", "do1", "true"}};
        for (const auto &[where, name, payload] : hostile)
            command(where, name, payload);
        // Sent last as a marker: commands are handled in order, so its result shows that those
        // before it have been dealt with.
        command("gw/12", "do6", "true");
        QTRY_VERIFY2_WITH_TIMEOUT(sub.last(base + "/result").contains("\"do6\""), qPrintable(s.err()), 30000);
        QVERIFY(json_of(sub.last(base + "/result")).value("ok").toBool());
        const QStringList results = sub.of(base + "/result");
        // Nine refusals for gw/12 and the good do6 make ten. The three commands for places outside
        // the site give no result on this topic.
        QCOMPARE(results.size(), 10);
        for (int i = 0; i < results.size() - 1; ++i)
            QVERIFY2(!json_of(results[i]).value("ok").toBool(), qPrintable(results[i]));
        QTRY_COMPARE_WITH_TIMEOUT(writes_logged(tcp_sim_->output()) - before, 1, 10000);
        // Standard error names all twelve, including the three that had no result above.
        QCOMPARE(s.err().count(": refused: "), 12);
        QCOMPARE(s.process().state(), QProcess::Running);
    }

    // The broker stopped and started again: every message made meanwhile is
    // published once it is back, in order, none lost.
    void broker_outage_loses_nothing()
    {
        SimRun moving;
        const QString site_file = dir_.filePath("moving.json");
        QVERIFY(start_moving_site(moving, site_file));
        Broker b;
        // A separate broker, since stopping the shared one would disturb what other tests rely on.
        QVERIFY2(b.start({}, {}, true), qPrintable(b.output()));
        Subscriber sub;
        // -c with a fixed id asks the broker for a session that outlives the connection. Messages
        // published before the subscriber has reconnected can then be queued for it; otherwise
        // they would be missing here without relvo-cli being at fault.
        QVERIFY(sub.start(b.port(), {"-c", "-i", "relvo-test-sub"}));
        const QString buffer = dir_.filePath("buffer");
        Serve s;
        QVERIFY(s.start({site_file, "--mqtt", QStringLiteral("127.0.0.1:%1").arg(b.port()), "--every", "100", "--buffer", buffer}));
        const QString topic = site_topic + "/moving/10/values";
        // Some messages must have gone through first, so that the outage falls in the middle of a
        // running stream.
        QTRY_VERIFY2_WITH_TIMEOUT(sub.of(topic).size() >= 3, qPrintable(s.err()), 30000);
        b.stop();
        QTRY_VERIFY_WITH_TIMEOUT(s.err().contains("MQTT: lost"), 30000);
        // What waits for the broker, as the buffer holds it.
        auto kept = [&] {
            // outbox.json is an array of objects with a topic and a base64 payload. Other topics
            // wait there too and are passed over. While the file is absent or does not parse, the
            // list is empty and the caller polls again.
            QFile f(buffer + "/outbox.json");
            f.open(QIODevice::ReadOnly);
            QStringList payloads;
            for (const QJsonValue &v : QJsonDocument::fromJson(f.readAll()).array())
                if (v.toObject().value("topic").toString() == topic)
                    payloads << QString::fromUtf8(QByteArray::fromBase64(v.toObject().value("payload").toString().toLatin1()));
            return payloads;
        };
        QTRY_VERIFY_WITH_TIMEOUT(kept().size() >= 10, 30000);
        // Taken while the broker is still down, so these messages have yet to be delivered by the
        // buffer.
        const QStringList waiting = kept();
        QVERIFY2(b.restart(), qPrintable(b.output()));
        QTRY_VERIFY2_WITH_TIMEOUT(sub.of(topic).contains(waiting.last()), qPrintable(s.err()), 60000);
        const QStringList got = sub.of(topic);
        // The subscriber also holds messages from before the outage. If three came before and ten
        // wait, first is 3 and the slice runs from 3 to 12. Its equality with the waiting list
        // rules out a gap, a swap or a repeat among them.
        const qsizetype first = got.indexOf(waiting.first());
        QVERIFY(first >= 0);
        QCOMPARE(got.mid(first, waiting.size()), waiting);
        // In order throughout: each message's time after the one before.
        QDateTime last;
        // The comparison is strict, so a message delivered twice fails as well as one out of
        // order. The first message has nothing before it and passes.
        for (const QString &m : got) {
            const QDateTime t = QDateTime::fromString(json_of(m).value("time").toString(), Qt::ISODateWithMs);
            QVERIFY2(!last.isValid() || t > last, qPrintable(m));
            last = t;
        }
    }

    // Arguments added to "serve site.json", each wrong in itself or in combination. The file is
    // valid, so what is refused is the command line: an option without the one it depends on, a
    // value that does not parse or is out of range, or a link option although the links come from
    // the site file.
    void refusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no output") << QStringList{};
        QTest::newRow("password without user") << QStringList{"--mqtt", "127.0.0.1", "--mqtt-password-file", "pw"};
        QTest::newRow("user without broker") << QStringList{"--metrics", ":9", "--mqtt-user", "u"};
        QTest::newRow("metrics without port") << QStringList{"--metrics", "127.0.0.1"};
        QTest::newRow("metrics bad address") << QStringList{"--metrics", "plant:9770"};
        QTest::newRow("mqtt bad port") << QStringList{"--mqtt", "127.0.0.1:99999"};
        QTest::newRow("offline-after 0") << QStringList{"--mqtt", "127.0.0.1", "--offline-after", "0"};
        QTest::newRow("link option") << QStringList{"--mqtt", "127.0.0.1", "--port", "/dev/ttyS0"};
        QTest::newRow("writes unknown") << QStringList{"--mqtt", "127.0.0.1", "--writes", "everything"};
        QTest::newRow("writes without broker") << QStringList{"--metrics", ":9", "--writes", "all"};
        QTest::newRow("buffer size alone") << QStringList{"--mqtt", "127.0.0.1", "--buffer-size", "10M"};
        QTest::newRow("buffer size bad") << QStringList{"--mqtt", "127.0.0.1", "--buffer", "b", "--buffer-size", "ten"};
        QTest::newRow("buffer age bad") << QStringList{"--mqtt", "127.0.0.1", "--buffer", "b", "--buffer-age", "1w"};
    }
    // Status 2 is the answer to a wrong command line. cli() waits for the process to end, so a
    // combination let through by mistake would leave serve running instead of returning at once.
    void refusals()
    {
        QFETCH(QStringList, args);
        const Run r = cli(QStringList{"serve", site()} + args);
        QVERIFY2(r.status == 2, qPrintable(describe(r)));
    }

    // Status 1, not 2: the command line is well formed, and the name proves wrong only when it is
    // compared with the lines of the site file.
    void unknown_line_is_refused()
    {
        const Run r = cli({"serve", site(), "--line", "nowhere", "--mqtt", "127.0.0.1:1"});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("nowhere"), qPrintable(r.err));
    }
};

// A QCoreApplication is enough: the processes and network requests need its event loop, but no
// display.
QTEST_GUILESS_MAIN(TstCliServe)
#include "tst_cli_serve.moc"
