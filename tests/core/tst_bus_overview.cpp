// SPDX-License-Identifier: GPL-3.0-or-later
// The bus overview without a window, against relvo-sim on a pty: every
// model read and decoded (against pymodbus reading the same registers, and
// presets scaled by hand), a module that goes silent and comes back (state,
// back-off, recovery, the others read meanwhile), Stop during a pass and
// during the wait between passes, a link held by another exchange, the CSV
// log's header, rows and parts, and the plant file.

#include "catalogue/plan.h"
#include "link/windows_form.h"
#include "core/bus_overview.h"
#include "core/bus_scan.h"
#include "core/csv_log.h"
#include "core_bus.h"
#include "sim/sim_peers.h"
#include "support/file_places.h"
#include "support/message_capture.h"

#include <QJsonArray>
#include <QTimeZone>
#include <QTimer>
#include <QtTest>

using namespace relvo;
using namespace relvo::catalogue;
using namespace relvo::core;
using namespace relvo::test;

namespace {

QList<BusModule> list(std::initializer_list<std::pair<int, const char *>> modules)
{
    QList<BusModule> out;
    for (const auto &[address, model] : modules)
        out << BusModule{address, find_model(QString::fromLatin1(model)), 0};
    return out;
}

const LiveValue *value(const ModuleRow &r, const QString &name)
{
    for (const LiveValue &v : r.values)
        if (v.item->name == name)
            return &v;
    return nullptr;
}

QByteArray read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString cell(const BusOverview &o, const QStringList &row, const QString &column)
{
    const int at = static_cast<int>(o.log_header().indexOf(column));
    return at < 0 ? QStringLiteral("(no column %1)").arg(column) : row.value(at);
}

// relvo-sim on the pty that the link's "COM 9" opens, with a control socket.
struct Bus {
    SimRun sim;
    std::unique_ptr<CoreLink> l;

    bool start(const QStringList &args)
    {
        if (!sim.start(QStringList{"--static", "--control", "127.0.0.1:0"} + args))
            return false;
        qputenv("RELVO_COM9", sim.link().toLocal8Bit());
        return open();
    }
    bool open()
    {
        l = std::make_unique<CoreLink>();
        l->port.set_port_number(9);
        l->port.set_settings(QStringLiteral("9600,n,8,1"));
        try {
            l->port.open();
        } catch (const std::exception &) {
            return false;
        }
        // The simulator may still be taking notice of the opening.
        for (int attempt = 0; attempt < 10; ++attempt)
            if (l->link.try_exchange(Request::read_input(static_cast<uint8_t>(first_), 0, 1)).ok())
                return true;
        return false;
    }
    int first_ = 1; // the module open() asks
    // The module at `from` answers at `to` from now on (its address
    // written, then a power cycle).
    bool move(int from, int to)
    {
        const Exchange x = l->link.try_exchange(Request::write_register(static_cast<uint8_t>(from), 6, to));
        return x.ok() && sim.control(QStringLiteral("power-cycle %1").arg(from)).startsWith(u"ok");
    }
};

} // namespace

class TstBusOverview : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    // One pass over a module of every model: each answers with its factory
    // name, and its values are those pymodbus reads and the catalogue decodes.
    void every_model_decoded()
    {
        Bus bus;
        QStringList args;
        QList<BusModule> modules;
        int address = 10;
        for (const Model &m : models()) {
            args << "--module" << QStringLiteral("%1@%2").arg(m.name).arg(address);
            modules << BusModule{address++, &m, 0};
        }
        args << "--module" << QStringLiteral("587@%1:9600:offset=4").arg(address);
        modules << BusModule{address, find_model("587"), 4};
        // Presets scaled by hand: a 539's Tc input in tenths of a degree, a
        // 531's current input in thousandths of a mA; an output coil of the 583.
        // A model's module and its row, wherever the model stands in the catalogue.
        const auto index = [&](const char *model) {
            for (int k = 0; k < modules.size(); ++k)
                if (modules[k].model->name == QLatin1String(model))
                    return k;
            return -1;
        };
        const auto at = [&](const char *model) {
            return QStringLiteral("%1@%2").arg(model).arg(modules[index(model)].address);
        };
        args << "--set" << at("539") + ":40015=1234" << "--set" << at("531") + ":40016=-150" << "--coil"
             << at("583") + ":17=1";
        bus.first_ = 10;
        QVERIFY2(bus.start(args), qPrintable(bus.sim.output()));
        MessageCapture boxes;
        BusOverview o(bus.l->link);
        QVERIFY(!o.set_modules(modules));
        QList<Pass> passes;
        connect(&o, &BusOverview::pass_done, [&](const Pass &p) {
            passes << p;
            o.stop();
        });
        bus.l->link.stop_flag = 0;
        QVERIFY(o.run());
        QCOMPARE(passes.size(), 1);
        QCOMPARE(boxes.texts(), QStringList{});

        for (const ModuleRow &r : o.rows()) {
            const QString what = QStringLiteral("%1 at %2").arg(r.module.model->name).arg(r.module.address);
            QVERIFY2(r.state == ModuleState::Answering, qPrintable(what + ": " + r.detail));
            QCOMPARE(r.name, r.module.model->factory_name);
            QCOMPARE(r.firmware, firmware_text(*r.module.model, r.registers).value());
            QVERIFY2(r.last_us > 0 && r.mean_us() > 0, qPrintable(what));
            QCOMPARE(r.reads, 1);
            QVERIFY2(!r.values.isEmpty(), qPrintable(what));
            // Every live value has a column, and the pass's row holds them all.
            int columns = 0;
            for (const LogColumn &c : o.log_columns())
                columns += o.rows()[c.module].module.address == r.module.address;
            QCOMPARE(columns, r.values.size());
        }
        const QStringList row = o.log_row(passes[0]);
        QCOMPARE(row.size(), o.log_header().size());
        QVERIFY(!row.contains(QString()));

        const ModuleRow &tc = o.rows()[index("539")];
        const ModuleRow &current = o.rows()[index("531")];
        QCOMPARE(value(tc, "ch0.input")->value.toDouble(), 123.4);
        QCOMPARE(value(tc, "ch0.input")->unit, QStringLiteral("°C"));
        QCOMPARE(value(current, "ch1.input")->value.toDouble(), -0.15);
        QCOMPARE(value(current, "ch1.input")->unit, QStringLiteral("mA"));
        QCOMPARE(cell(o, row, QStringLiteral("%1 539 ch0.input [°C]").arg(tc.module.address)), QStringLiteral("123.4"));
        QCOMPARE(cell(o, row, QStringLiteral("%1 531 ch1.input [mA]").arg(current.module.address)),
                 QStringLiteral("-0.15"));
        const Item *coil17 = nullptr;
        for (const Item &i : find_model("583")->live)
            if (i.coil == 17)
                coil17 = &i;
        QVERIFY(coil17);
        const ModuleRow &dio = o.rows()[index("583")];
        QCOMPARE(value(dio, coil17->name)->value, QJsonValue(true));
        QCOMPARE(cell(o, row, QStringLiteral("%1 583 ").arg(dio.module.address) + coil17->name), QStringLiteral("1"));
        // The 587 at an offset brings its counters.
        QVERIFY(value(o.rows().last(), "counter0"));

        // pymodbus reads the same blocks: the values are the simulator's.
        bus.l.reset();
        PyMaster py;
        QVERIFY(py.start({"rtu", bus.sim.link(), "9600"}));
        for (const ModuleRow &r : o.rows()) {
            if (r.module.offset)
                continue;
            const Model &m = *r.module.model;
            Registers registers;
            QList<ReadBlock> blocks;
            const QList<ModbusRequest> requests = read_requests(m, 0, m.counter_read.has_value()).value();
            for (const ModbusRequest &q : requests)
                blocks << ReadBlock{40001 + q.address, q.count};
            for (const ReadBlock &b : blocks) {
                const QJsonArray got = py.read(r.module.address, b.first - 40001, b.count).value("registers").toArray();
                QCOMPARE(got.size(), b.count);
                QList<int> values;
                for (const QJsonValue &v : got)
                    values << v.toInt();
                registers.insert(registers_of(b, values));
            }
            const QList<LiveValue> expected = decode_live(m, registers);
            QCOMPARE(r.values.size(), expected.size());
            for (qsizetype i = 0; i < expected.size(); ++i) {
                QVERIFY2(r.values[i].item == expected[i].item && r.values[i].value == expected[i].value
                             && r.values[i].unit == expected[i].unit,
                         qPrintable(QStringLiteral("%1 %2: %3 against %4")
                                        .arg(m.name, expected[i].item->name, display_text(r.values[i].value, r.values[i].unit),
                                             display_text(expected[i].value, expected[i].unit))));
            }
        }
    }

    // A module that stops answering is a timeout in its row (no message
    // box, no Stop), tried again after 200 ms, 400 ms, 800 ms, 800 ms ...
    // while the other is read every pass; when it answers again it is read
    // every pass again. The log's row of a pass without it has its state
    // and empty cells.
    void silent_module_backs_off_and_comes_back()
    {
        Bus bus;
        bus.first_ = 39;
        QVERIFY2(bus.start({"--module", "539@39", "--module", "531@31"}), qPrintable(bus.sim.output()));
        MessageCapture boxes;
        BusOverview o(bus.l->link);
        QVERIFY(!o.set_modules(list({{39, "539"}, {31, "531"}})));
        o.set_retry(200, 800);
        QElapsedTimer clock;
        clock.start();
        QList<qint64> tries;        // of 31, while silent
        QList<int> waits;           // its retry_ms after each failure
        int reads_of_39 = 0;
        int reads_of_39_silent = 0; // while 31 is silent
        int passes = 0;
        QList<QStringList> rows;
        enum { Answering, Silent, Back } phase = Answering;
        connect(&o, &BusOverview::reading, [&](int i) {
            if (i == 1 && phase == Silent)
                tries << clock.elapsed();
        });
        connect(&o, &BusOverview::row_changed, [&](int i) {
            const ModuleRow &r = o.rows()[i];
            if (i == 0) {
                ++reads_of_39;
                reads_of_39_silent += phase == Silent;
            } else if (phase == Silent && r.state == ModuleState::Timeout) {
                waits << r.retry_ms;
            }
        });
        connect(&o, &BusOverview::pass_done, [&](const Pass &p) {
            ++passes;
            rows << o.log_row(p);
            if (phase == Answering && passes == 2) {
                phase = Silent;
                if (!bus.move(31, 32))
                    o.stop();
            } else if (phase == Silent && waits.size() == 5) {
                phase = Back;
                if (!bus.move(32, 31))
                    o.stop();
            } else if (phase == Back && o.rows()[1].state == ModuleState::Answering && o.rows()[1].reads >= 5) {
                o.stop();
            }
        });
        bus.l->link.stop_flag = 0;
        QVERIFY(o.run());
        QCOMPARE(boxes.texts(), QStringList{});

        QCOMPARE(waits, (QList<int>{200, 400, 800, 800, 800}));
        QCOMPARE(tries.size(), 5);
        // Each try waited its turn: at least the interval after the one before.
        for (int i = 1; i < tries.size(); ++i)
            QVERIFY2(tries[i] - tries[i - 1] >= waits[i - 1], qPrintable(QString::number(i)));
        // Meanwhile 39 was read pass after pass, more often than 31 was tried.
        QVERIFY2(reads_of_39_silent > tries.size(), qPrintable(QString::number(reads_of_39_silent)));
        const ModuleRow &back = o.rows()[1];
        QCOMPARE(back.state, ModuleState::Answering);
        QCOMPARE(back.retry_ms, 0);
        QCOMPARE(back.silent, 0);
        QCOMPARE(back.failures, 5);
        QCOMPARE(o.rows()[0].failures, 0);

        // The rows: 31 answering with values, then timeouts with empty
        // cells, a row of a pass that skipped it too, then answering again.
        const QString input = QStringLiteral("31 531 ch0.input [mA]");
        QStringList states;
        for (const QStringList &r : rows) {
            const QString state = cell(o, r, "31 531 state");
            QCOMPARE(cell(o, r, input).isEmpty(), state != u"answering");
            QCOMPARE(cell(o, r, "39 539 state"), QStringLiteral("answering"));
            if (states.isEmpty() || states.last() != state)
                states << state;
        }
        QCOMPARE(states, (QStringList{"answering", "timeout", "answering"}));
    }

    // Stop ends the run before its next read: from a module's turn (the
    // pass is not finished), from stop_flag (any window's Stop), and during
    // the wait between two passes, at once.
    void stop_during_a_pass_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("stop() at the second module") << "stop";
        QTest::newRow("stop_flag at the second module") << "stop_flag";
        QTest::newRow("stop() while waiting for the next pass") << "wait";
    }
    void stop_during_a_pass()
    {
        QFETCH(QString, how);
        Bus bus;
        bus.first_ = 39;
        QVERIFY2(bus.start({"--module", "539@39", "--module", "531@31", "--module", "557@57"}),
                 qPrintable(bus.sim.output()));
        BusOverview o(bus.l->link);
        QVERIFY(!o.set_modules(list({{39, "539"}, {31, "531"}, {57, "557"}})));
        o.set_period_ms(3'600'000);
        QList<int> asked;
        int passes = 0;
        connect(&o, &BusOverview::reading, [&](int i) {
            asked << i;
            if (i == 1 && how == u"stop")
                o.stop();
            if (i == 1 && how == u"stop_flag")
                bus.l->link.stop_flag = 1;
        });
        connect(&o, &BusOverview::pass_done, [&] {
            ++passes;
            if (how == u"wait")
                QTimer::singleShot(50, &o, [&] { o.stop(); });
        });
        bus.l->link.stop_flag = 0;
        QVERIFY(o.run());
        QVERIFY(!o.more());
        if (how == u"wait") {
            QCOMPARE(asked, (QList<int>{0, 1, 2}));
            QCOMPARE(passes, 1);
            QVERIFY(o.stopped());
        } else {
            // The module whose turn it was is still read; nothing after it.
            QCOMPARE(asked, (QList<int>{0, 1}));
            QCOMPARE(passes, 0);
            QCOMPARE(o.rows()[1].state, ModuleState::Answering);
            QCOMPARE(o.rows()[2].state, ModuleState::Unread);
        }
    }

    // A step taken while another exchange waits for its reply sends
    // nothing and counts no failure; the module's turn comes again.
    void link_held_by_another_exchange()
    {
        Bus bus;
        bus.first_ = 39;
        QVERIFY2(bus.start({"--module", "539@39"}), qPrintable(bus.sim.output()));
        MessageCapture boxes;
        BusOverview o(bus.l->link);
        QVERIFY(!o.set_modules(list({{39, "539"}})));
        int passes = 0;
        connect(&o, &BusOverview::pass_done, [&] { ++passes; });
        bus.l->link.stop_flag = 0;
        o.begin();
        bool stepped = false;
        QTimer::singleShot(0, [&] {
            o.step();
            stepped = true;
        });
        QCOMPARE(windows_form(bus.l->link).exchange(Request::read_input(39, 0, 30)), Outcome::Ok);
        QVERIFY(stepped);
        QCOMPARE(o.rows()[0].state, ModuleState::Unread);
        QCOMPARE(o.rows()[0].failures, 0);
        QCOMPARE(passes, 0);
        o.step();
        QCOMPARE(o.rows()[0].state, ModuleState::Answering);
        QCOMPARE(o.rows()[0].reads, 1);
        QCOMPARE(passes, 1);
        QCOMPARE(boxes.texts(), QStringList{});
    }

    // The list refuses what it cannot read; a search's modules come in by
    // their factory names.
    void list_refusals_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("address 0") << 0 << "539" << 0 << "The address must be from 1 to 247";
        QTest::newRow("address 248") << 248 << "539" << 0 << "The address must be from 1 to 247";
        QTest::newRow("no model") << 5 << "" << 0 << "Address 5: say which model the module is";
        QTest::newRow("listed already") << 39 << "531" << 0 << "Address 39 is listed already (539)";
        QTest::newRow("an offset the model cannot take") << 5 << "539" << 4 << "";
    }
    void list_refusals()
    {
        QFETCH(int, address);
        QFETCH(QString, model);
        QFETCH(int, offset);
        QFETCH(QString, refusal);
        Link link;
        BusOverview o(link);
        QVERIFY(!o.add({39, find_model("539"), 0}));
        const auto why = o.add({address, find_model(model), offset});
        QVERIFY(why);
        if (!refusal.isEmpty())
            QCOMPARE(*why, refusal);
        QCOMPARE(o.rows().size(), 1);
        // A list with one such module is refused whole, the list unchanged.
        QVERIFY(o.set_modules({{39, find_model("539"), 0}, {address, find_model(model), offset}}));
        QCOMPARE(o.modules(), (QList<BusModule>{{39, find_model("539"), 0}}));
    }

    // A search's modules come in by the model their factory name names, in
    // the order found, with their name and firmware; the others are told.
    void modules_from_a_search()
    {
        const auto found = [](int address, const char *name) {
            FoundModule f;
            f.probed = address;
            for (int i = 0; i < 4; ++i)
                f.identity.name[i] = static_cast<uint8_t>(name[i]);
            f.identity.version = {'2', '.', '4', 'H'};
            return f;
        };
        Link link;
        BusOverview o(link);
        QVERIFY(!o.add({39, find_model("539"), 0}));
        int changes = 0;
        connect(&o, &BusOverview::list_changed, [&] { ++changes; });
        const QStringList told = o.add_found({found(31, "M531"), found(5, "PUMP"), found(39, "M539"), found(40, "539P")});
        QCOMPARE(told, (QStringList{"Address 5: its name \"PUMP\" is no model's factory name: add it by model",
                                    "Address 39 is listed already (539)"}));
        QCOMPARE(o.modules(), (QList<BusModule>{{39, find_model("539"), 0}, {31, find_model("531"), 0}, {40, find_model("539p"), 0}}));
        QCOMPARE(o.rows()[1].name, QStringLiteral("M531"));
        QVERIFY(!o.rows()[1].firmware.isEmpty());
        QCOMPARE(changes, 1);
    }

    void plant_file_round_trip()
    {
        const QList<BusModule> modules{{21, find_model("521"), 0}, {87, find_model("587"), 4}, {5, find_model("539p"), 0}};
        const QByteArray text = plant_to_json(modules);
        QCOMPARE(text, QByteArray("{\n  \"format\": \"relvo-plant\",\n  \"version\": 1,\n  \"modules\": [\n"
                                  "    {\"address\": 21, \"model\": \"521\"},\n"
                                  "    {\"address\": 87, \"model\": \"587\", \"offset\": 4},\n"
                                  "    {\"address\": 5, \"model\": \"539p\"}\n  ]\n}\n"));
        const auto back = parse_plant(text);
        QVERIFY2(back, qPrintable(back ? QString() : back.error()));
        QCOMPARE(*back, modules);
        QCOMPARE(parse_plant(plant_to_json({})).value(), QList<BusModule>{});
    }

    void plant_file_refused_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("refusal");
        const QByteArray head = R"({"format": "relvo-plant", "version": 1, "modules": )";
        QTest::newRow("not JSON") << QByteArray("{") << "not JSON";
        QTest::newRow("another format") << QByteArray(R"({"format": "relvo-module-config", "version": 1})")
                                        << "not a plant file";
        QTest::newRow("another version") << QByteArray(R"({"format": "relvo-plant", "version": 2, "modules": []})")
                                         << "version 2 of the plant file is not known";
        QTest::newRow("no modules") << QByteArray(R"({"format": "relvo-plant", "version": 1})") << "the file has no \"modules\" list";
        QTest::newRow("address missing") << head + R"([{"model": "539"}]})" << "module 1: the address must be";
        QTest::newRow("address 248") << head + R"([{"address": 248, "model": "539"}]})" << "module 1: the address must be";
        QTest::newRow("address 2.5") << head + R"([{"address": 2.5, "model": "539"}]})" << "module 1: the address must be";
        QTest::newRow("unknown model") << head + R"([{"address": 2, "model": "540"}]})" << "module 1 (address 2): no model \"540\"";
        QTest::newRow("offset on a 539") << head + R"([{"address": 2, "model": "539", "offset": 4}]})" << "module 1 (address 2): ";
        QTest::newRow("address twice") << head + R"([{"address": 2, "model": "539"}, {"address": 2, "model": "531"}]})"
                                       << "module 2: address 2 is given twice";
        // Numbers beyond an int are refused, never taken as 0.
        for (const char *offset : {"4294967296", "1e10", "65536", "-1"})
            QTest::newRow(qPrintable(QStringLiteral("offset %1").arg(offset)))
                << head + R"([{"address": 2, "model": "587", "offset": )" + offset + "}]}"
                << "module 1 (address 2): the offset must be a whole number from 0 to 65535";
    }

    // Only a regular file of at most 16 MiB is read as a plant file.
    void plant_file_not_read()
    {
        QTemporaryDir dir;
        QVERIFY(make_fifo(dir.filePath("fifo")) && make_device(dir.filePath("zero"), 1, 5));
        QFile big(dir.filePath("big.json"));
        QVERIFY(big.open(QIODevice::WriteOnly) && big.resize((qint64(16) << 20) + 1));
        for (const char *name : {"fifo", "zero", "big.json"}) {
            const QString path = dir.filePath(name);
            const auto got = read_plant(path);
            QVERIFY(!got);
            QCOMPARE(got.error(), path + (QFileInfo(path).isFile() ? ": larger than 16 MiB" : ": not a regular file"));
        }
    }
    void plant_file_refused()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, refusal);
        const auto got = parse_plant(text);
        QVERIFY(!got);
        QVERIFY2(got.error().startsWith(refusal), qPrintable(got.error()));
    }

    // The header names every column once; the time is ISO 8601 with
    // milliseconds and the offset; numbers have "." whatever the locale.
    void log_header_and_row()
    {
        Link link;
        BusOverview o(link);
        QVERIFY(!o.set_modules(list({{31, "531"}, {21, "521"}})));
        const QStringList header = o.log_header();
        // Before a reading the unit of an input (its channel's type) is not known.
        QCOMPARE(header.mid(0, 9), (QStringList{"time", "31 531 state", "31 531 ch0.open", "31 531 ch1.open",
                                                "31 531 ch2.open", "31 531 ch3.open", "31 531 wdt_event",
                                                "31 531 power_up_event", "31 531 ch0.input"}));
        QCOMPARE(QStringList(header).removeDuplicates(), 0);
        QVERIFY(header.contains("21 521 state"));

        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        Pass p;
        p.at = QDateTime(QDate(2024, 5, 2), QTime(14, 3, 11, 250), QTimeZone(7200));
        p.modules.resize(2);
        p.modules[0] = {ModuleState::Answering, true, {}};
        const Item *input = find_model("531")->live_value("ch0.input");
        p.modules[0].values << LiveValue{input, 12.345, "mA"};
        p.modules[1] = {ModuleState::Timeout, false, {}};
        const QStringList row = o.log_row(p);
        QLocale::setDefault(QLocale::c());
        QCOMPARE(row.size(), header.size() + 0);
        QCOMPARE(row[0], QStringLiteral("2024-05-02T14:03:11.250+02:00"));
        QCOMPARE(row[1], QStringLiteral("answering"));
        QCOMPARE(cell(o, row, "31 531 ch0.input"), QStringLiteral("12.345"));
        QCOMPARE(cell(o, row, "31 531 ch1.input"), QString()); // not in this reading
        QCOMPARE(cell(o, row, "21 521 state"), QStringLiteral("timeout"));
        for (int i = static_cast<int>(header.indexOf("21 521 state")) + 1; i < row.size(); ++i)
            QCOMPARE(row[i], QString());
        QCOMPARE(iso_time_ms(QDateTime(QDate(2024, 1, 1), QTime(0, 0), QTimeZone(-12600))),
                 QStringLiteral("2024-01-01T00:00:00.000-03:30"));
    }

    // Parts: daily at midnight, at a size, at a new header; each begins
    // with the header and is named by its first row's time.
    void log_parts_data()
    {
        QTest::addColumn<int>("split"); // CsvLog::Split
        QTest::addColumn<int>("rows");
        QTest::addColumn<QStringList>("parts");
        QTest::addColumn<QList<int>>("rows_a_part");
        // Rows every 10 minutes from 23:30; 1 KiB takes the header (46
        // bytes) and 20 rows of 47.
        QTest::newRow("one file") << int(CsvLog::Split::None) << 30 << QStringList{"log.csv"} << QList<int>{30};
        QTest::newRow("daily") << int(CsvLog::Split::Daily) << 30
                               << QStringList{"log-20240502-233000.csv", "log-20240503-000000.csv"} << QList<int>{3, 27};
        QTest::newRow("at 1 KiB") << int(CsvLog::Split::Size) << 30
                                  << QStringList{"log-20240502-233000.csv", "log-20240503-025000.csv"}
                                  << QList<int>{20, 10};
    }
    void log_parts()
    {
        QFETCH(int, split);
        QFETCH(int, rows);
        QFETCH(QStringList, parts);
        QFETCH(QList<int>, rows_a_part);
        QTemporaryDir dir;
        CsvLog log;
        QVERIFY(!log.open({dir.filePath("log.csv"), CsvLog::Split(split), 1024}));
        const QStringList header{"time", "1 539 state", "1 539 ch0.input [°C], raw"};
        const QDateTime start(QDate(2024, 5, 2), QTime(23, 30), QTimeZone(7200));
        for (int i = 0; i < rows; ++i) {
            const QDateTime at = start.addSecs(600 * i);
            QVERIFY(!log.write(header, at, {iso_time_ms(at), "answering", QString::number(1000 + i) + ".5"}));
        }
        QCOMPARE(log.rows(), rows);
        QStringList names;
        for (const QString &p : log.parts())
            names << QFileInfo(p).fileName();
        QCOMPARE(names, parts);
        for (int i = 0; i < parts.size(); ++i) {
            const QList<QByteArray> lines = read_all(log.parts()[i]).split('\n');
            QCOMPARE(lines.first(), QByteArray("time,1 539 state,\"1 539 ch0.input [°C], raw\""));
            QCOMPARE(lines.size() - 2, rows_a_part[i]); // the header, and nothing after the last line feed
            QVERIFY(lines.last().isEmpty());
            if (split == int(CsvLog::Split::Size))
                QVERIFY(QFileInfo(log.parts()[i]).size() <= 1024);
        }
        // A new header (a module added) begins a new part.
        const QDateTime later = start.addSecs(600 * rows);
        QVERIFY(!log.write(header + QStringList{"2 531 state"}, later, {iso_time_ms(later), "answering", "1", "timeout"}));
        QCOMPARE(log.parts().size(), parts.size() + 1);
        QVERIFY(read_all(log.parts().last()).startsWith("time,1 539 state,\"1 539 ch0.input [°C], raw\",2 531 state\n"));
    }

    void log_refused()
    {
        CsvLog log;
        QVERIFY(log.open({dir_.filePath("nowhere/log.csv"), CsvLog::Split::None, 0}).value().endsWith("the folder is not there"));
        QCOMPARE(log.open({dir_.filePath("log.csv"), CsvLog::Split::Size, 1000}),
                 std::optional<QString>("A log split at a size needs parts of 1 KB at least"));
        QVERIFY(!log.is_open());
        QVERIFY(log.write({"time"}, QDateTime::currentDateTime(), {"x"}));
        QVERIFY(!QFileInfo::exists(dir_.filePath("log.csv")));
    }
};

QTEST_GUILESS_MAIN(TstBusOverview)
#include "tst_bus_overview.moc"
