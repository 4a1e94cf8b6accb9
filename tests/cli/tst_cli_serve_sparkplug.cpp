// SPDX-License-Identifier: GPL-3.0-or-later
// relvo-cli serve --mqtt-format sparkplug against a real mosquitto, two
// lines (relvo-sim over TCP, pymodbus over TCP), every payload decoded and
// every command encoded by an independent implementation (the npm package
// sparkplug-payload, run with node): births with every value, its alias,
// type and unit; QoS and retain of each message type; a module made silent
// and back; NCMD rebirth; DCMD writes allowed and refused with the value
// read back; the last will of a killed node; a primary host's STATE; values
// kept through a broker outage sent as historical; hostile commands.

#include "cli_run.h"
#include "serve_peers.h"
#include "sim/sim_peers.h"

#include <QJsonArray>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace relvo::test;

namespace {

// The node name when serve is given no --node. It is the site name of write_site(), "Boiler
// house/A", with the blank and the slash each turned into an underscore; a slash left in would
// split the topic into one more level. Change both together.
const QString site_node = QStringLiteral("Boiler_house_A");

// Payloads as hex lines on standard input, one JSON line each on standard
// output; 64-bit numbers as plain numbers.
const char *decoder_js = R"(
const sp = require('sparkplug-payload').get('spBv1.0');
const plain = (k, v) => (v && typeof v === 'object' && 'low' in v && 'high' in v && 'unsigned' in v)
    ? Number(BigInt.asUintN(64, (BigInt(v.high >>> 0) << 32n) | BigInt(v.low >>> 0))) : v;
for (const line of require('fs').readFileSync(0, 'utf8').split('\n')) {
    if (!line) continue;
    let out;
    try { out = sp.decodePayload(Buffer.from(line === '-' ? '' : line, 'hex')); }
    catch (e) { out = {error: String(e)}; }
    console.log(JSON.stringify(out, plain));
}
)";
// The payload of the JSON object given, as hex.
const char *encoder_js = R"(
const sp = require('sparkplug-payload').get('spBv1.0');
process.stdout.write(Buffer.from(sp.encodePayload(JSON.parse(process.argv[1]))).toString('hex'));
)";

// Empty when node is not on the PATH; initTestCase() then skips the tests, so the code after it
// can count on a program to run.
QString node_program()
{
    return QStandardPaths::findExecutable(QStringLiteral("node"));
}

// RELVO_NPM_DIR names the directory that holds node_modules, not node_modules itself; unset, it is
// .cache/relvo-npm in the home directory.
QString npm_modules()
{
    const QString dir = qEnvironmentVariable("RELVO_NPM_DIR", QDir::homePath() + QStringLiteral("/.cache/relvo-npm"));
    return dir + QStringLiteral("/node_modules");
}

// A script given with -e has no directory of its own for require() to search from, so NODE_PATH
// points it at the npm directory.
QStringList node_env()
{
    return {QStringLiteral("NODE_PATH=") + npm_modules()};
}

// Returns an empty array when node fails or throws. An empty payload can also be published, so
// command() checks for it before sending.
QByteArray encode(const QJsonObject &payload)
{
    // With -e there is no script path in process.argv, so the JSON text that follows the script is
    // argv[1].
    const ProgramRun r = run_program(node_program(), {"-e", encoder_js, QJsonDocument(payload).toJson(QJsonDocument::Compact)},
                                     node_env());
    return r.status == 0 ? QByteArray::fromHex(r.out.toLatin1()) : QByteArray();
}

// One message as mosquitto_sub printed it. The first four fields are set on arrival; decoded stays
// an empty object until SpSubscriber::decode() has run over it.
struct Message {
    QString topic;
    int qos = -1;
    bool retain = false;
    QByteArray payload;
    QJsonObject decoded;
    QJsonArray metrics() const { return decoded.value("metrics").toArray(); }
    // -1 for a payload without seq, so that a missing number is not taken for 0, the value an
    // NBIRTH must have.
    int seq() const { return decoded.value("seq").toInt(-1); }
};

// The value of a metric named name in m, or undefined.
QJsonObject metric(const Message &m, const QString &name)
{
    // The first match wins. A metric sent with its alias alone has no name and is not found here,
    // so DDATA has to be matched by alias.
    for (const QJsonValue &v : m.metrics())
        if (v.toObject().value("name").toString() == name)
            return v.toObject();
    return {};
}

// Every message under spBv1.0/ since it subscribed (MQTT 5, so that the
// retain flag is as published), decoded.
class SpSubscriber {
public:
    bool start(quint16 port, const QStringList &extra = {})
    {
        // take() runs from the event loop, so new messages show up only while the test lets events
        // through, as the QTRY_ macros do. A loop that only called all() would wait for ever.
        QObject::connect(&p_, &QProcess::readyReadStandardOutput, [this] { take(); });
        // The format gives topic, QoS, retain flag and payload as hex, so a binary payload cannot
        // break the line or add a blank. Subscribing with QoS 1 lets an NDEATH arrive with the QoS
        // 1 it was sent with; at QoS 0 the broker would lower it. Messages sent with QoS 0 stay at
        // 0.
        p_.start(QStringLiteral("/usr/bin/mosquitto_sub"),
                 QStringList{"-h", "127.0.0.1", "-p", QString::number(port), "-V", "5", "--retain-as-published", "-q",
                             "1", "-t", "spBv1.0/#", "-F", "%t %q %r %x"}
                     + extra);
        return p_.waitForStarted(5000);
    }
    // Members are destroyed in reverse order, so buffer_ and messages_, which take() writes to, go
    // before p_. Ending the process here keeps its output from arriving after they are gone.
    ~SpSubscriber()
    {
        p_.kill();
        p_.waitForFinished();
    }
    // The messages of a type for a node ("DBIRTH"; with a device, its own).
    QList<Message> of(const QString &node, const QString &type, const QString &device = {})
    {
        // The whole topic is compared, so the device matters: of(node, "DBIRTH") without one finds
        // nothing, as a DBIRTH topic has one level more. The group is relvo because no test that
        // looks for messages passes --group.
        QString topic = QStringLiteral("spBv1.0/relvo/%1/%2").arg(type, node);
        if (!device.isEmpty())
            topic += u'/' + device;
        QList<Message> out;
        for (const Message &m : all())
            if (m.topic == topic)
                out << m;
        return out;
    }
    // Every message of the node, its devices' too, in order.
    QList<Message> node(const QString &node)
    {
        // Level 1 is the group and level 3 the node, so spBv1.0/relvo/DBIRTH/gated/py-10 belongs
        // to gated. Commands the tests publish to the node match too, as the subscription covers
        // them; spBv1.0/STATE/scada-1 does not.
        QList<Message> out;
        for (const Message &m : all())
            if (m.topic.section(u'/', 3, 3) == node && m.topic.section(u'/', 1, 1) == u"relvo")
                out << m;
        return out;
    }
    // Decoding waits until somebody asks, so a burst of births costs one run of node and not one
    // for each message.
    const QList<Message> &all()
    {
        decode();
        return messages_;
    }

private:
    void take()
    {
        // A read can end in the middle of a line; the rest stays in buffer_ until its newline
        // comes.
        buffer_ += p_.readAllStandardOutput();
        qsizetype end;
        while ((end = buffer_.indexOf('\n')) >= 0) {
            // Fields are split at blanks, so this works only for topics without one. An empty
            // payload leaves the fourth field empty or absent, and both become an empty array
            // below.
            const QList<QByteArray> f = buffer_.left(end).split(' ');
            buffer_.remove(0, end + 1);
            if (f.size() < 3)
                continue;
            messages_ << Message{QString::fromUtf8(f[0]), f[1].toInt(), f[2] == "1",
                                 QByteArray::fromHex(f.size() > 3 ? f[3] : QByteArray()), {}};
        }
    }
    void decode()
    {
        // The QTRY_ macros ask again and again; with nothing new there must be no new run of node.
        if (decoded_ == messages_.size())
            return;
        QByteArray input;
        // The decoder skips blank lines, so an empty payload goes as "-". Sent as a blank line it
        // would give no answer, and each later answer would land on the message before its own.
        for (qsizetype i = decoded_; i < messages_.size(); ++i)
            input += (messages_[i].payload.isEmpty() ? QByteArray("-") : messages_[i].payload.toHex()) + '\n';
        QProcess node;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("NODE_PATH", npm_modules());
        node.setProcessEnvironment(env);
        node.start(node_program(), {"-e", decoder_js});
        node.write(input);
        // The decoder reads standard input to its end before it prints, so without this both sides
        // would wait until the timeout.
        node.closeWriteChannel();
        node.waitForFinished(60000);
        const QList<QByteArray> lines = node.readAllStandardOutput().split('\n');
        for (qsizetype i = decoded_, n = 0; i < messages_.size() && n < lines.size(); ++i, ++n)
            messages_[i].decoded = QJsonDocument::fromJson(lines[n]).object();
        decoded_ = messages_.size();
    }
    QProcess p_;
    QByteArray buffer_;
    QList<Message> messages_;
    // The number of messages at the front of messages_ already handed to node; those from this
    // index on still have an empty decoded object.
    qsizetype decoded_ = 0;
};

} // namespace

// The slots share one broker, one subscriber and one serve_ over both lines, all started in
// initTestCase(), and Qt Test runs them in the order declared. The tests that need serve_ alive
// must stay before sigterm_sends_the_deaths_and_exits_0(), which ends it. Tests that need other
// options start a Serve of their own with its own node name or broker, so that their messages are
// not counted with those of serve_.
class TstCliServeSparkplug : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    // A pointer, so that a test can replace the simulator with one that has a fault and then with
    // a good one again.
    std::unique_ptr<SimRun> tcp_sim_;
    PeerProcess py_;
    // Chosen once and kept for the whole run: the site file names them, so a restarted simulator
    // has to come back on the same port.
    quint16 tcp_port_ = 0, py_port_ = 0;
    Broker broker_;
    SpSubscriber sub_;
    Serve serve_;
    // The keys are the device names in the topics: the tag where the module has one (TT-101), else
    // line and address (gw-10, py-10). The arrays keep the order of read --json.
    QHash<QString, QJsonArray> expected_; // device -> read --json's values

    QString site() const { return dir_.filePath("site.json"); }
    QString broker() const { return QStringLiteral("127.0.0.1:%1").arg(broker_.port()); }

    bool start_tcp_sim(const QStringList &extra = {})
    {
        // The old simulator has to be gone before the new one starts, or the port would still be
        // taken.
        tcp_sim_.reset();
        tcp_sim_ = std::make_unique<SimRun>();
        // The births are compared with values read once at the start, so the values must not move
        // by themselves. The log is what writes_logged() counts; it starts anew with each
        // simulator, so tests compare differences and not totals.
        return tcp_sim_->start(QStringList{"--static", "--log", "--module", "583@12", "--module", "539@10", "--tcp",
                                           QStringLiteral("127.0.0.1:%1").arg(tcp_port_)} + extra, false);
    }

    // A failed check returns from this helper only, not from the caller; the device then has no
    // entry in expected_.
    void expect(const QString &device, int address, quint16 port)
    {
        const Run r = cli({"--tcp", QStringLiteral("127.0.0.1:%1").arg(port), "read", QString::number(address), "--json"});
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
        expected_.insert(device, json_of(r.out).value("values").toArray());
    }

    void write_site()
    {
        // Address 10 with model 539 is on both lines, so a device named by its address alone would
        // clash. The name has a blank and a slash so that the way to a valid node name is tested
        // too.
        const QJsonObject s{
            {"format", "relvo-site"}, {"version", 1}, {"name", "Boiler house/A"},
            {"lines", QJsonArray{
                QJsonObject{{"name", "gw"}, {"tcp", QStringLiteral("127.0.0.1:%1").arg(tcp_port_)}, {"timeout", 1},
                            {"modules", QJsonArray{QJsonObject{{"address", 12}, {"model", "583"}, {"tag", "TT-101"}},
                                                   QJsonObject{{"address", 10}, {"model", "539"}}}}},
                QJsonObject{{"name", "py"}, {"tcp", QStringLiteral("127.0.0.1:%1").arg(py_port_)}, {"timeout", 1},
                            {"modules", QJsonArray{QJsonObject{{"address", 10}, {"model", "539"}}}}}}}};
        QVERIFY(write_text(site(), QJsonDocument(s).toJson()));
    }

    void publish(const QString &topic, const QByteArray &payload, bool retain = false)
    {
        // The payload goes through a file because it may hold any byte and be 1 MiB long, which a
        // command line argument cannot carry. The file is written anew each time; mosquitto_pub
        // has ended by the time this returns, so the calls do not disturb each other.
        const QString file = dir_.filePath("payload");
        QVERIFY(write_text(file, payload));
        QStringList args{"-h", "127.0.0.1", "-p", QString::number(broker_.port()), "-q", "1", "-t", topic, "-f", file};
        if (retain)
            args << "-r";
        const ProgramRun r = run_program("/usr/bin/mosquitto_pub", args);
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
    }

    void command(const QString &node, const QString &device, const QJsonArray &metrics)
    {
        // QJsonObject takes the time as a double. Milliseconds since 1970 are far below 2^53, so
        // no digit is lost.
        const QByteArray payload = encode(QJsonObject{{"timestamp", double(QDateTime::currentMSecsSinceEpoch())}, {"metrics", metrics}});
        QVERIFY(!payload.isEmpty());
        publish(QStringLiteral("spBv1.0/relvo/DCMD/%1/%2").arg(node, device), payload);
    }

    // A serve of one line as node, with --writes scope.
    bool start_node(Serve &s, const QString &node, const QString &line, const QStringList &extra = {})
    {
        // --line keeps the service to one of the two lines, and --node gives it topics apart from
        // those of serve_, which goes on reading the same modules.
        return s.start(QStringList{site(), "--line", line, "--mqtt", broker(), "--mqtt-format", "sparkplug", "--node",
                                   node, "--every", "200"} + extra);
    }

    // The alias of the metric name in the device's last DBIRTH.
    qint64 alias(SpSubscriber &sub, const QString &node, const QString &device, const QString &name)
    {
        // -1 when there is no birth yet or the metric has no alias. The last birth counts, since
        // each birth states the aliases anew.
        const QList<Message> births = sub.of(node, "DBIRTH", device);
        return births.isEmpty() ? -1 : qint64(metric(births.last(), name).value("alias").toDouble(-1));
    }

private slots:
    // The order matters: the pymodbus peer is loaded with a backup of the simulator's module 10,
    // the expected values are read before serve_ starts, and the subscriber is there before it,
    // because births are not retained and cannot be fetched later.
    void initTestCase()
    {
        // A skip in initTestCase() skips the whole test class. A missing npm package fails
        // instead, since the setup script is there to install it.
        if (node_program().isEmpty())
            QSKIP("node is not installed: the Sparkplug payloads cannot be decoded independently");
        QVERIFY2(QFile::exists(npm_modules() + "/sparkplug-payload/package.json"),
                 "sparkplug-payload is missing: run scripts/setup");
        tcp_port_ = free_tcp_port();
        QVERIFY(start_tcp_sim());
        const QString image = dir_.filePath("image.json");
        QCOMPARE(cli({"--tcp", QStringLiteral("127.0.0.1:%1").arg(tcp_port_), "backup", "10", "-o", image}).status, 0);
        py_port_ = free_tcp_port();
        QVERIFY(py_.start(system_python, {QStringLiteral(RELVO_SOURCE_DIR "/tests/cli/pymodbus_module.py"), image, "tcp",
                                          QString::number(py_port_)},
                          QStringLiteral("READY")));
        // Asked until it answers, because the reads in expect() below are made once and not
        // repeated.
        QTRY_COMPARE_WITH_TIMEOUT(cli({"--tcp", QStringLiteral("127.0.0.1:%1").arg(py_port_), "identify", "10"}).status, 0,
                                  15000);
        expect("TT-101", 12, tcp_port_);
        expect("gw-10", 10, tcp_port_);
        expect("py-10", 10, py_port_);
        write_site();
        QVERIFY2(broker_.start(), qPrintable(broker_.output()));
        QVERIFY(sub_.start(broker_.port()));
        QVERIFY(serve_.start({site(), "--mqtt", broker(), "--mqtt-format", "sparkplug", "--every", "200"}));
    }

    // NBIRTH with bdSeq and Rebirth; each module's DBIRTH with every value
    // read --json gives, its unit as engUnit, an alias unique in the node,
    // a type that fits; none retained, QoS 0; seq counting from 0.
    void births_carry_every_value()
    {
        QTRY_VERIFY2_WITH_TIMEOUT(!sub_.of(site_node, "NBIRTH").isEmpty(), qPrintable(serve_.err()), 30000);
        const Message nbirth = sub_.of(site_node, "NBIRTH").first();
        QCOMPARE(nbirth.qos, 0);
        QVERIFY(!nbirth.retain);
        // NBIRTH opens the count, so 0 is checked here and the loop at the end follows the numbers
        // from there.
        QCOMPARE(nbirth.seq(), 0);
        QCOMPARE(metric(nbirth, "bdSeq").value("type").toString(), QStringLiteral("UInt64"));
        // serve_ runs without --buffer, so no number is carried over from an earlier run and its
        // first session is 0. The default of -1 tells a missing metric from that 0.
        QCOMPARE(metric(nbirth, "bdSeq").value("value").toInt(-1), 0);
        QCOMPARE(metric(nbirth, "Node Control/Rebirth").value("type").toString(), QStringLiteral("Boolean"));
        QCOMPARE(metric(nbirth, "Node Control/Rebirth").value("value"), QJsonValue(false));
        QSet<qint64> aliases;
        for (auto it = expected_.cbegin(); it != expected_.cend(); ++it) {
            QTRY_VERIFY2_WITH_TIMEOUT(!sub_.of(site_node, "DBIRTH", it.key()).isEmpty(), qPrintable(it.key() + "\n" + serve_.err()),
                                      30000);
            const Message birth = sub_.of(site_node, "DBIRTH", it.key()).first();
            QCOMPARE(birth.qos, 0);
            QVERIFY(!birth.retain);
            const QJsonArray metrics = birth.metrics();
            // Checked before the loop, which pairs the two lists by index and so also requires the
            // same order.
            QCOMPARE(metrics.size(), it.value().size());
            for (int i = 0; i < metrics.size(); ++i) {
                const QJsonObject got = metrics[i].toObject(), want = it.value()[i].toObject();
                QCOMPARE(got.value("name"), want.value("name"));
                QCOMPARE(got.value("value"), want.value("value"));
                const QString unit = want.value("unit").toString();
                // A value without a unit gives an empty text on both sides, whether the engUnit
                // property is missing or empty.
                QCOMPARE(got.value("properties").toObject().value("engUnit").toObject().value("value").toString(), unit);
                const QString type = got.value("type").toString();
                const QStringList numbers{"Int32", "Int64", "Double", "Float"};
                // JSON does not tell integers from floating point, so for a number any of the four
                // types is accepted.
                const bool fits = want.value("value").isBool()     ? type == u"Boolean"
                                  : want.value("value").isString() ? type == u"String"
                                                                   : numbers.contains(type);
                QVERIFY2(fits, qPrintable(type));
                const qint64 a = qint64(got.value("alias").toDouble(-1));
                // The set is declared outside the loop over the devices, so an alias used by
                // TT-101 may not come back in gw-10. A missing alias reads as -1 and fails.
                QVERIFY(a > 0 && !aliases.contains(a));
                aliases << a;
            }
        }
        // seq: one more for each message of the node, NDEATH aside.
        int last = -1;
        // seq is one byte: after 255 comes (255 + 1) % 256 = 0. The first message has nothing
        // before it to compare with. This holds while no test has yet sent a command to site_node,
        // as node() would return that too.
        for (const Message &m : sub_.node(site_node)) {
            if (last >= 0)
                QCOMPARE(m.seq(), (last + 1) % 256);
            last = m.seq();
        }
    }

    // NCMD Node Control/Rebirth: the births again, seq from 0, the same
    // bdSeq.
    void ncmd_rebirth_sends_the_births_again()
    {
        // Births still under way from the start would otherwise be counted as the answer to the
        // command.
        QTRY_VERIFY_WITH_TIMEOUT(!sub_.of(site_node, "DBIRTH", "py-10").isEmpty(), 30000);
        const int before = int(sub_.of(site_node, "NBIRTH").size());
        const qsizetype py_births = sub_.of(site_node, "DBIRTH", "py-10").size();
        publish("spBv1.0/relvo/NCMD/" + site_node,
                encode(QJsonObject{{"timestamp", double(QDateTime::currentMSecsSinceEpoch())},
                                   {"metrics", QJsonArray{QJsonObject{{"name", "Node Control/Rebirth"}, {"type", "Boolean"}, {"value", true}}}}}));
        QTRY_COMPARE_WITH_TIMEOUT(sub_.of(site_node, "NBIRTH").size(), before + 1, 30000);
        const Message again = sub_.of(site_node, "NBIRTH").last();
        QCOMPARE(again.seq(), 0);
        // bdSeq stands for the MQTT session, whose last will was handed to the broker on
        // connecting. A rebirth stays in that session, so a new number would no longer match its
        // NDEATH.
        QCOMPARE(metric(again, "bdSeq").value("value"), metric(sub_.of(site_node, "NBIRTH").first(), "bdSeq").value("value"));
        QTRY_VERIFY_WITH_TIMEOUT(sub_.of(site_node, "DBIRTH", "py-10").size() > py_births, 30000);
        // 0 is taken by the NBIRTH, so a device birth after it must be higher.
        QVERIFY(sub_.of(site_node, "DBIRTH", "py-10").last().seq() > 0);
    }

    // The 583 silent: DDEATH; answering again: DBIRTH.
    void silent_module_dies_and_is_born_again()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!sub_.of(site_node, "DBIRTH", "TT-101").isEmpty(), 30000);
        // With --offline-after 3, the failed reads before the death go as
        // values that are null.
        Serve patient;
        // Two services watch the same module: serve_ with the default and this one with three
        // failed reads before the death. Both must be online before the simulator is changed.
        QVERIFY(start_node(patient, "patient", "gw", {"--offline-after", "3"}));
        QTRY_VERIFY2_WITH_TIMEOUT(!sub_.of("patient", "DBIRTH", "TT-101").isEmpty(), qPrintable(patient.err()), 30000);
        // Only address 12, the 583, is silent; module 10 still answers on the same line.
        QVERIFY(start_tcp_sim({"--fault", "12:silent"}));
        QTRY_VERIFY2_WITH_TIMEOUT(!sub_.of(site_node, "DDEATH", "TT-101").isEmpty(), qPrintable(serve_.err()), 60000);
        QTRY_VERIFY2_WITH_TIMEOUT(!sub_.of("patient", "DDEATH", "TT-101").isEmpty(), qPrintable(patient.err()), 60000);
        // Taken after the DDEATH has come, so the last DDATA in the list is from a failed read. It
        // must carry all the values as null, not just some.
        const QList<Message> nulls = sub_.of("patient", "DDATA", "TT-101");
        QVERIFY(!nulls.isEmpty());
        QCOMPARE(nulls.last().metrics().size(), expected_.value("TT-101").size());
        for (const QJsonValue &m : nulls.last().metrics())
            QVERIFY2(m.toObject().value("value").isNull(), qPrintable(QJsonDocument(m.toObject()).toJson()));
        const Message death = sub_.of(site_node, "DDEATH", "TT-101").last();
        QCOMPARE(death.qos, 0);
        QVERIFY(!death.retain);
        QVERIFY(death.seq() >= 0);
        // Counted while the module is still silent, so that only a birth after the restart can
        // raise it.
        const int births = int(sub_.of(site_node, "DBIRTH", "TT-101").size());
        QVERIFY(start_tcp_sim());
        QTRY_VERIFY2_WITH_TIMEOUT(sub_.of(site_node, "DBIRTH", "TT-101").size() > births, qPrintable(serve_.err()), 90000);
        QCOMPARE(sub_.of(site_node, "DBIRTH", "TT-101").last().metrics().size(), expected_.value("TT-101").size());
        // The other line went on meanwhile.
        QVERIFY(sub_.of(site_node, "DDEATH", "py-10").isEmpty());
    }

    // The scopes differ from row to row. A refused output has data true, since its present state
    // is sent again to put right a host that already shows the new one; address and baud are
    // refused even with scope all, and no DDATA is expected.
    void dcmd_writes_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QJsonObject>("metric");  // as the command names it; "alias": the name to take it from
        QTest::addColumn<QJsonValue>("read_back"); // null: refused
        QTest::addColumn<bool>("data");            // a DDATA follows
        QTest::newRow("output") << "gw" << "outputs" << "TT-101"
                                << QJsonObject{{"name", "do3"}, {"type", "Boolean"}, {"value", true}} << QJsonValue(true) << true;
        // The alias is not known until the birth, so the row holds the name and dcmd_writes() puts
        // the number in.
        QTest::newRow("output by alias") << "gw" << "outputs" << "TT-101"
                                         << QJsonObject{{"alias", "do4"}, {"type", "Boolean"}, {"value", true}} << QJsonValue(true) << true;
        QTest::newRow("setting") << "gw" << "settings" << "TT-101"
                                 << QJsonObject{{"name", "delay"}, {"type", "Int32"}, {"value", 7}} << QJsonValue(7) << true;
        // Sent as 3c and expected as 3C: the DDATA must hold what was read from the module, not an
        // echo of the command.
        QTest::newRow("setting on pymodbus") << "py" << "all" << "py-10"
                                             << QJsonObject{{"name", "mask"}, {"type", "String"}, {"value", "3c"}} << QJsonValue("3C") << true;
        QTest::newRow("output, settings only") << "gw" << "settings" << "TT-101"
                                               << QJsonObject{{"name", "do5"}, {"type", "Boolean"}, {"value", true}} << QJsonValue() << true;
        QTest::newRow("writes off") << "gw" << "none" << "TT-101"
                                    << QJsonObject{{"name", "do5"}, {"type", "Boolean"}, {"value", true}} << QJsonValue() << true;
        QTest::newRow("address") << "gw" << "all" << "TT-101"
                                 << QJsonObject{{"name", "address"}, {"type", "Int32"}, {"value", 7}} << QJsonValue() << false;
        QTest::newRow("baud") << "py" << "all" << "py-10"
                              << QJsonObject{{"name", "baud"}, {"type", "String"}, {"value", "19200"}} << QJsonValue() << false;
    }
    // DCMD writes what the scope allows and the value read back goes as
    // DDATA; a refusal is said with its topic, nothing is sent, and an
    // output refused goes again as it stands.
    void dcmd_writes()
    {
        QFETCH(QString, line);
        QFETCH(QString, scope);
        QFETCH(QString, device);
        QFETCH(QJsonObject, metric);
        QFETCH(QJsonValue, read_back);
        QFETCH(bool, data);
        const QString node = "writer";
        // A new subscriber for each row. The rows share the node name, but nothing is retained, so
        // births and data of an earlier row are not seen here.
        SpSubscriber sub;
        QVERIFY(sub.start(broker_.port()));
        Serve s;
        QVERIFY(start_node(s, node, line, {"--writes", scope}));
        QTRY_VERIFY2_WITH_TIMEOUT(!sub.of(node, "DBIRTH", device).isEmpty(), qPrintable(s.err()), 30000);
        const QString name = metric.contains("alias") ? metric.value("alias").toString() : metric.value("name").toString();
        if (metric.contains("alias")) {
            // Replaces the name by its number; the check below it stops the row if the birth had
            // no alias, as -1 would be sent otherwise.
            metric.insert("alias", double(alias(sub, node, device, name)));
            QVERIFY(metric.value("alias").toDouble() > 0);
        }
        const qint64 want_alias = alias(sub, node, device, name);
        // The local variable metric hides the function, hence the :: in front. The value in the
        // birth is what a refused output must still show afterwards.
        const QJsonValue before = ::metric(sub.of(node, "DBIRTH", device).last(), name).value("value");
        const int writes = writes_logged(tcp_sim_->output());
        const qsizetype data_before = sub.of(node, "DDATA", device).size();
        command(node, device, QJsonArray{metric});
        // The service reports the metric by name even when the command gave only the alias.
        const QString topic = QStringLiteral("spBv1.0/relvo/DCMD/%1/%2: %3").arg(node, device, name);
        if (read_back.isNull()) {
            QTRY_VERIFY2_WITH_TIMEOUT(s.err().contains(topic + ": refused: "), qPrintable(s.err()), 30000);
        } else {
            QTRY_VERIFY2_WITH_TIMEOUT(s.err().contains(topic + ": written, read back"), qPrintable(s.err()), 30000);
        }
        if (data) {
            QTRY_VERIFY2_WITH_TIMEOUT(sub.of(node, "DDATA", device).size() > data_before, qPrintable(s.err()), 30000);
            // The first DDATA after the command: with 2 there before it, index 2, which the wait
            // above has made sure exists.
            const Message m = sub.of(node, "DDATA", device)[data_before];
            QCOMPARE(m.metrics().size(), 1);
            const QJsonObject got = m.metrics().first().toObject();
            // A metric whose birth gave an alias is expected with that alias in its DDATA; the
            // name is looked at only where there was none.
            if (want_alias > 0)
                QCOMPARE(qint64(got.value("alias").toDouble()), want_alias);
            else
                QCOMPARE(got.value("name").toString(), name);
            QCOMPARE(got.value("value"), read_back.isNull() ? before : read_back);
        }
        // Only the simulator logs its writes, so the rows on py rest on the value read back. By
        // now the service has reported on the command, so a count of 0 is not merely an early
        // look.
        if (line == u"gw")
            QTRY_COMPARE_WITH_TIMEOUT(writes_logged(tcp_sim_->output()) - writes, read_back.isNull() ? 0 : 1, 10000);
        QCOMPARE(s.process().state(), QProcess::Running);
    }

    // Malformed payloads, a huge one, unknown names and devices, the
    // communication settings: nothing is written, the service goes on, and
    // the good command after them is the one write.
    void hostile_commands_write_nothing()
    {
        const QString node = "hostile";
        SpSubscriber sub;
        QVERIFY(sub.start(broker_.port()));
        Serve s;
        QVERIFY(start_node(s, node, "gw", {"--writes", "all"}));
        QTRY_VERIFY2_WITH_TIMEOUT(!sub.of(node, "DBIRTH", "TT-101").isEmpty(), qPrintable(s.err()), 30000);
        const int writes = writes_logged(tcp_sim_->output());
        const QString dcmd = "spBv1.0/relvo/DCMD/" + node;
        // These four go to publish() directly, since encode() can only make well-formed payloads.
        publish(dcmd + "/TT-101", "not a protobuf payload");
        publish(dcmd + "/TT-101", QByteArray("\x0a\xff\xff\xff\x0f", 5));
        publish(dcmd + "/TT-101", QByteArray(1 << 20, '\x12'));
        publish("spBv1.0/relvo/NCMD/" + node, "\xff\xff");
        const auto one = [](const QString &name, const QString &type, const QJsonValue &value) {
            return QJsonArray{QJsonObject{{"name", name}, {"type", type}, {"value", value}}};
        };
        command(node, "TT-101", one("nosuch", "Boolean", true));
        command(node, "TT-101", one("address", "Int32", 3));
        command(node, "TT-101", one("protocol", "String", "ASCII"));
        command(node, "TT-101", one("firmware", "String", "1"));
        command(node, "TT-101", one("do1", "Boolean", QJsonValue(QJsonValue::Null)));
        command(node, "TT-101", one("delay", "String", QString(300, u'7')));
        // delay is tried with a text of 300 digits and then with the number 300 in the type the
        // setting takes, so both the wrong form and the value out of range are covered.
        command(node, "TT-101", one("delay", "Int32", 300));
        command(node, "nowhere", one("do1", "Boolean", true));
        // The good command goes last. Once its line is in the log, those sent before it have been
        // dealt with too, so the refusals below can be counted without waiting.
        command(node, "TT-101", one("do6", "Boolean", true));
        const QString good = dcmd + "/TT-101: do6: written, read back on";
        QTRY_VERIFY2_WITH_TIMEOUT(s.err().contains(good), qPrintable(s.err().right(600)), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(writes_logged(tcp_sim_->output()) - writes, 1, 10000);
        // Four raw payloads and eight encoded commands, from nosuch to the device nowhere: 4 + 8 =
        // 12. A bad command added above changes this number.
        QCOMPARE(s.err().count(": refused: "), 12);
        QCOMPARE(s.process().state(), QProcess::Running);
    }

    // Killed, the node leaves NDEATH (QoS 1, not retained) with the bdSeq
    // of its NBIRTH.
    void killed_node_leaves_its_ndeath()
    {
        const QString node = "killed";
        SpSubscriber sub;
        QVERIFY(sub.start(broker_.port()));
        Serve s;
        QVERIFY(start_node(s, node, "py"));
        QTRY_VERIFY2_WITH_TIMEOUT(!sub.of(node, "DBIRTH", "py-10").isEmpty(), qPrintable(s.err()), 30000);
        // Read before the kill, to be compared with the number in the last will.
        const QJsonValue bd_seq = metric(sub.of(node, "NBIRTH").last(), "bdSeq").value("value");
        // kill() leaves the process no chance to send anything, so the NDEATH that follows can
        // only be the last will published by the broker.
        s.process().kill();
        QTRY_VERIFY_WITH_TIMEOUT(!sub.of(node, "NDEATH").isEmpty(), 30000);
        const Message death = sub.of(node, "NDEATH").last();
        QCOMPARE(death.qos, 1);
        QVERIFY(!death.retain);
        QCOMPARE(metric(death, "bdSeq").value("value"), bd_seq);
    }

    // With --primary-host, the births wait for its STATE online; offline, the
    // node dies and waits again; back, it is born with the next bdSeq.
    void primary_host_state_gates_the_births()
    {
        const QString node = "gated";
        const QString state = "spBv1.0/STATE/scada-1";
        SpSubscriber sub;
        QVERIFY(sub.start(broker_.port()));
        Serve s;
        QVERIFY(start_node(s, node, "py", {"--primary-host", "scada-1"}));
        // Waits for the module to be online as well as for the notice; otherwise the lack of
        // births could just mean that nothing had been read yet.
        QTRY_VERIFY2_WITH_TIMEOUT(s.err().contains("waiting for the primary host scada-1") && s.err().contains("py 10 539: online"),
                                  qPrintable(s.err()), 30000);
        QVERIFY(sub.node(node).isEmpty());
        // Published as retained, so the service gets the state even if it subscribes later.
        const auto host = [&](bool online, qint64 stamp) {
            publish(state, QJsonDocument(QJsonObject{{"online", online}, {"timestamp", double(stamp)}}).toJson(QJsonDocument::Compact),
                    true);
        };
        const qint64 t1 = QDateTime::currentMSecsSinceEpoch();
        host(true, t1);
        QTRY_VERIFY2_WITH_TIMEOUT(!sub.of(node, "DBIRTH", "py-10").isEmpty(), qPrintable(s.err()), 30000);
        const double first = metric(sub.of(node, "NBIRTH").first(), "bdSeq").value("value").toDouble();
        // Offline with the same timestamp as the online before it: an equal time must still count,
        // not only a later one.
        host(false, t1);
        QTRY_VERIFY2_WITH_TIMEOUT(!sub.of(node, "NDEATH").isEmpty(), qPrintable(s.err()), 30000);
        QCOMPARE(metric(sub.of(node, "NDEATH").first(), "bdSeq").value("value").toDouble(), first);
        // The log keeps the first notice, so the second wait shows as a count of 2. Only then is
        // it worth checking that there is still one NBIRTH.
        QTRY_COMPARE_WITH_TIMEOUT(s.err().count("waiting for the primary host scada-1"), 2, 30000);
        QCOMPARE(sub.of(node, "NBIRTH").size(), 1);
        host(true, t1 + 1);
        QTRY_COMPARE_WITH_TIMEOUT(sub.of(node, "NBIRTH").size(), 2, 30000);
        // A new session takes the next number: if the first was 0, this one is 1.
        QCOMPARE(metric(sub.of(node, "NBIRTH").last(), "bdSeq").value("value").toDouble(), first + 1);
        QTRY_COMPARE_WITH_TIMEOUT(sub.of(node, "DBIRTH", "py-10").size(), 2, 30000);
        publish(state, QByteArray(), true); // the retained STATE cleared
    }

    // The broker stopped a few seconds: the values read meanwhile, kept in
    // --buffer, go after the next births as DDATA with is_historical and
    // their own times, in order.
    void broker_outage_sends_kept_values_as_historical()
    {
        // Values that move give a steady flow of DDATA; the modules of the other tests stand still
        // and would leave little to keep during the outage.
        SimRun moving;
        const QString site_file = dir_.filePath("moving.json");
        QVERIFY(start_moving_site(moving, site_file));
        // A broker of its own, because stopping the shared one would cut off serve_ and sub_ as
        // well.
        Broker b;
        // Mosquitto by default queues only QoS 1 and 2 for a client that is away. DDATA has QoS 0,
        // so without this option what the service sends before the subscriber is back would be
        // lost to the test.
        QVERIFY2(b.start({}, {}, true, "queue_qos0_messages true\n"), qPrintable(b.output()));
        SpSubscriber sub;
        // -c with a fixed client id keeps the subscription and its queue at the broker while the
        // subscriber is disconnected.
        QVERIFY(sub.start(b.port(), {"-c", "-i", "relvo-test-sparkplug"}));
        const QString buffer = dir_.filePath("sp-buffer");
        Serve s;
        QVERIFY(s.start({site_file, "--mqtt", QStringLiteral("127.0.0.1:%1").arg(b.port()), "--mqtt-format", "sparkplug",
                         "--every", "100", "--buffer", buffer}));
        QTRY_VERIFY2_WITH_TIMEOUT(sub.of(site_node, "DDATA", "moving-10").size() >= 3, qPrintable(s.err()), 30000);
        b.stop();
        QTRY_VERIFY_WITH_TIMEOUT(s.err().contains("MQTT: lost"), 30000);
        // Counts the DDATA messages waiting in the outbox, leaving out other types. A file that is
        // missing or cannot be parsed counts as 0, so the wait below simply tries again.
        auto kept = [&] {
            QFile f(buffer + "/outbox.json");
            f.open(QIODevice::ReadOnly);
            int n = 0;
            for (const QJsonValue &v : QJsonDocument::fromJson(f.readAll()).array())
                n += v.toObject().value("topic").toString().contains("/DDATA/");
            return n;
        };
        QTRY_VERIFY_WITH_TIMEOUT(kept() >= 5, 30000);
        // A lower bound: more reads can be kept between this count and the return of the broker,
        // so the checks below use >=.
        const int waiting = kept();
        QVERIFY2(b.restart(), qPrintable(b.output()));
        QTRY_VERIFY2_WITH_TIMEOUT(sub.of(site_node, "NBIRTH").size() == 2, qPrintable(s.err()), 60000);
        const QList<Message> births = sub.of(site_node, "NBIRTH");
        // The new connection registers a new last will, so its bdSeq is one higher than before the
        // outage.
        QCOMPARE(metric(births.last(), "bdSeq").value("value").toDouble(),
                 metric(births.first(), "bdSeq").value("value").toDouble() + 1);
        auto historical = [&] {
            QList<Message> out;
            for (const Message &m : sub.of(site_node, "DDATA", "moving-10"))
                if (!m.metrics().isEmpty() && m.metrics().first().toObject().value("isHistorical").toBool())
                    out << m;
            return out;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(historical().size() >= waiting, qPrintable(s.err()), 60000);
        // After the second session's births, in order, each with the time of
        // its read, before those births.
        const QList<Message> all = sub.node(site_node);
        // Ends as the index of the last NBIRTH, which is the second, since the wait above saw
        // exactly two.
        qsizetype second_birth = -1;
        for (qsizetype i = 0; i < all.size(); ++i)
            if (all[i].topic.contains("/NBIRTH/"))
                second_birth = i;
        const double born_at = all[second_birth].decoded.value("timestamp").toDouble();
        double last = 0;
        int seen = 0;
        for (qsizetype i = 0; i < all.size(); ++i) {
            const QJsonArray metrics = all[i].metrics();
            if (metrics.isEmpty() || !metrics.first().toObject().value("isHistorical").toBool())
                continue;
            // At least one DBIRTH must stand between the NBIRTH and the kept values: with the
            // NBIRTH at index 40 and the DBIRTH at 41, the first one allowed is 42.
            QVERIFY(i > second_birth + 1);
            for (const QJsonValue &m : metrics) {
                const double at = m.toObject().value("timestamp").toDouble();
                // last runs on across messages, so the order is checked over the whole backlog.
                // Equal times are allowed, as the metrics of one read may share theirs.
                QVERIFY(at <= born_at && at >= last);
                last = at;
                QVERIFY(m.toObject().value("isHistorical").toBool());
                QVERIFY(m.toObject().value("alias").toDouble() > 0);
            }
            ++seen;
        }
        // Without this the loop would also pass if no historical message had been found.
        QVERIFY(seen >= waiting);
        // The next run goes on from the bdSeq kept in --buffer.
        ::kill(static_cast<pid_t>(s.process().processId()), SIGTERM);
        // The first run must have ended before the next one opens the same buffer directory.
        QVERIFY(s.process().waitForFinished(60000));
        Serve again;
        QVERIFY(again.start({site_file, "--mqtt", QStringLiteral("127.0.0.1:%1").arg(b.port()), "--mqtt-format", "sparkplug",
                             "--buffer", buffer}));
        QTRY_VERIFY2_WITH_TIMEOUT(sub.of(site_node, "NBIRTH").size() == 3, qPrintable(again.err()), 60000);
        // Only that the number grows is required here, not that it grows by one.
        QVERIFY(metric(sub.of(site_node, "NBIRTH").last(), "bdSeq").value("value").toDouble()
                > metric(births.last(), "bdSeq").value("value").toDouble());
    }

    // SIGTERM: DDEATH for every module, NDEATH, exit 0.
    void sigterm_sends_the_deaths_and_exits_0()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!sub_.of(site_node, "DBIRTH", "TT-101").isEmpty(), 30000);
        // TT-101 already has a DDEATH from the test of the silent module, so each device must show
        // one more than before, not just one.
        QHash<QString, qsizetype> deaths;
        for (const QString &device : expected_.keys())
            deaths.insert(device, sub_.of(site_node, "DDEATH", device).size());
        ::kill(static_cast<pid_t>(serve_.process().processId()), SIGTERM);
        QVERIFY(serve_.process().waitForFinished(60000));
        // An exit by the signal itself would be a CrashExit; the service has to catch SIGTERM and
        // leave by its own code.
        QCOMPARE(serve_.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(serve_.process().exitCode(), 0);
        // Waiting for serve_ does not run the handler of sub_, so the deaths may not have been
        // read yet; the QTRY_ macro lets them in.
        for (const QString &device : expected_.keys())
            QTRY_COMPARE_WITH_TIMEOUT(sub_.of(site_node, "DDEATH", device).size(), deaths.value(device) + 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!sub_.of(site_node, "NDEATH").isEmpty(), 30000);
        const Message death = sub_.of(site_node, "NDEATH").last();
        QCOMPARE(death.qos, 1);
        // Compared with the last NBIRTH, as the command of an earlier test caused a second one.
        QCOMPARE(metric(death, "bdSeq").value("value"), metric(sub_.of(site_node, "NBIRTH").last(), "bdSeq").value("value"));
    }

    // Options that contradict each other or make an invalid topic: the slash separates levels, +
    // and # are wildcards in MQTT, and an empty name leaves a level blank. --group and
    // --primary-host are refused with the default format, --topic-prefix with sparkplug.
    void refusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("format unknown") << QStringList{"--mqtt", "127.0.0.1", "--mqtt-format", "xml"};
        QTest::newRow("format without broker") << QStringList{"--metrics", ":9", "--mqtt-format", "sparkplug"};
        QTest::newRow("group with json") << QStringList{"--mqtt", "127.0.0.1", "--group", "plant"};
        QTest::newRow("primary host with json") << QStringList{"--mqtt", "127.0.0.1", "--primary-host", "scada"};
        QTest::newRow("group with /") << QStringList{"--mqtt", "127.0.0.1", "--mqtt-format", "sparkplug", "--group", "a/b"};
        QTest::newRow("node with +") << QStringList{"--mqtt", "127.0.0.1", "--mqtt-format", "sparkplug", "--node", "n+"};
        QTest::newRow("node empty") << QStringList{"--mqtt", "127.0.0.1", "--mqtt-format", "sparkplug", "--node", ""};
        QTest::newRow("host with #") << QStringList{"--mqtt", "127.0.0.1", "--mqtt-format", "sparkplug", "--primary-host", "#"};
        QTest::newRow("topic prefix") << QStringList{"--mqtt", "127.0.0.1", "--mqtt-format", "sparkplug", "--topic-prefix", "p"};
    }
    // Uses only the site file, not serve_, so it can run after the service has been stopped.
    // Status 2 is asked for exactly, so that a failure of another kind does not pass as a refusal.
    void refusals()
    {
        QFETCH(QStringList, args);
        const Run r = cli(QStringList{"serve", site()} + args);
        QVERIFY2(r.status == 2, qPrintable(describe(r)));
    }
};

// Makes a QCoreApplication: the QProcess signals need its event loop, but no display is needed.
// The moc file is included below because the class with Q_OBJECT is defined in this source and not
// in a header.
QTEST_GUILESS_MAIN(TstCliServeSparkplug)
#include "tst_cli_serve_sparkplug.moc"
