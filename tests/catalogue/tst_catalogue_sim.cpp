// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue against relvo-sim, whose model rows come from it: the rows
// as the simulator makes them (maps, read blocks, watchdog and status
// registers, coils and factory names); the simulator's modules as they
// start decode to settings that can be written back; and a write plan of
// new values for every setting, sent to a simulated module, reads back as
// those values. tst_catalogue_registers checks the catalogue against the
// register maps themselves.

#include "catalogue/plan.h"
#include "catalogue/snapshot.h"
#include "catalogue/to_request.h"
#include "sim/module.h"

#include <QJsonValue>
#include <QtTest>

using namespace relvo::catalogue;
namespace sim = relvo::sim;

namespace {

// The module's answer to one request: the reply's PDU, or the exception code.
struct Answer {
    QByteArray pdu;
    int exception = 0;
};

Answer send(sim::Module &module, const ModbusRequest &r)
{
    const QByteArray pdu = to_request(r, 1).adu.mid(1);
    const sim::Outcome out = module.handle(pdu, r.broadcast, false, 0);
    Answer a{out.pdu, 0};
    if (!out.pdu.isEmpty() && (static_cast<uint8_t>(out.pdu[0]) & 0x80))
        a.exception = static_cast<uint8_t>(out.pdu[1]);
    return a;
}

// The registers of the page's Read of the module, as at offset 0.
Registers read(sim::Module &module, const Model &m, int offset, bool counters)
{
    const auto requests = read_requests(m, offset, counters);
    if (!requests)
        qFatal("%s", qPrintable(requests.error()));
    const QList<ReadBlock> blocks = counters ? QList<ReadBlock>{*m.counter_read} : m.reads;
    Registers out;
    for (int k = 0; k < requests->size(); ++k) {
        const Answer a = send(module, requests->at(k));
        if (a.exception || a.pdu.size() != 2 + 2 * blocks[k].count)
            qFatal("the %s answers its Read with exception %d", qPrintable(m.name), a.exception);
        QList<int> values;
        for (int i = 0; i < blocks[k].count; ++i)
            values << (static_cast<uint8_t>(a.pdu[2 + 2 * i]) << 8 | static_cast<uint8_t>(a.pdu[3 + 2 * i]));
        out.insert(registers_of(blocks[k], values));
    }
    return out;
}

std::unique_ptr<sim::Module> module_of(const Model &m, int offset = 0)
{
    return sim::Module::create(sim::find_model(m.name).value(), 7, 9600, false, offset);
}

// A value of the setting other than the one it has, that it can take.
QJsonValue other_value(const Model &m, const Item &i, const Settings &now, const Settings &chosen)
{
    // The line: ASCII, 7 bits, even parity, 4800 baud, address 200.
    static const QMap<QString, QJsonValue> line = {{"baud", "4800"}, {"data_bits", "7"}, {"parity", "e"},
                                                  {"protocol", "ASCII"}, {"address", 200}, {"name", "ABCD"}};
    if (line.contains(i.name))
        return line.value(i.name);
    const QJsonValue was = now.value(i.name);
    switch (i.kind) {
    case Kind::Choice: {
        const Enumeration *e = i.choices;
        if (!e) {
            const int code = static_cast<int>(encode(m, *m.setting(i.choices_from), chosen.value(i.choices_from), {}).value());
            for (const auto &[c, list] : i.choices_by_code)
                if (c == code)
                    e = list;
        }
        for (auto it = e->choices.rbegin(); it != e->choices.rend(); ++it)
            if (it->use == Choice::Both && it->code >= 0 && it->text != was.toString())
                return it->text;
        return was;
    }
    case Kind::Number:
        return was.toDouble() == i.max ? i.min : i.max;
    case Kind::Flag:
        return !was.toBool();
    case Kind::HexByte:
        return was.toString() == u"3C" ? "C3" : "3C";
    default:
        return was;
    }
}

} // namespace

class TstCatalogueSim : public QObject {
    Q_OBJECT

private slots:
    void the_same_models()
    {
        QStringList names;
        for (const Model &m : models())
            names << m.name;
        QCOMPARE(names, sim::model_names());
    }

    void model_layout_data()
    {
        QTest::addColumn<QString>("model");
        for (const Model &m : models())
            QTest::newRow(qPrintable(m.name)) << m.name;
    }
    void model_layout()
    {
        QFETCH(QString, model);
        const Model &m = *find_model(model);
        const sim::ModelInfo info = sim::find_model(model).value();
        QCOMPARE(m.register_count, info.registers);
        QCOMPARE(m.wdt_register, 40001 + info.wdt_register);
        QCOMPARE(m.coil_count(), sim::coil_count(info));
        QList<int> status;
        for (int k = 0; k < info.status_count; ++k)
            status << 40001 + info.status_first + k;
        QCOMPARE(m.status_registers, status);
        QCOMPARE(m.factory_name, QString::fromLatin1(info.tag));
        QCOMPARE(find_by_factory_name(m.factory_name), &m);
        QCOMPARE(m.baud_rates.last().toInt(), info.max_baud);
        for (const ReadBlock &b : m.reads + (m.counter_read ? QList<ReadBlock>{*m.counter_read} : QList<ReadBlock>{})) {
            QVERIFY(b.first >= 40001);
            QVERIFY(b.first + b.count <= 40001 + info.registers);
        }
        // Every item lies inside the map, every setting inside the Read.
        for (const QList<Item> *list : {&m.settings, &m.live, &m.other})
            for (const Item &i : *list)
                for (const Field &f : i.fields) {
                    QVERIFY2(f.reg >= 40001 && f.reg < 40001 + info.registers, qPrintable(i.name));
                    if (i.cls == Class::Setting)
                        QVERIFY2(m.in_reads(f.reg), qPrintable(i.name));
                }
        // Every coil the pages name lives where the simulator keeps it.
        const auto module = module_of(m);
        for (const QList<Item> *list : {&m.settings, &m.live})
            for (const Item &i : *list)
                if (i.coil > 0) {
                    bool on = false;
                    QVERIFY2(module->coil_state(i.coil - 1, &on), qPrintable(i.name));
                }
    }

    // A module as it starts: its Read is a snapshot (every setting can be
    // written back as read) with the factory name and the firmware.
    void defaults_data() { model_layout_data(); }
    void defaults()
    {
        QFETCH(QString, model);
        const Model &m = *find_model(model);
        const auto module = module_of(m);
        for (const bool counters : {false, true}) {
            if (counters && !m.counter_read)
                continue;
            const auto s = make_snapshot(m, 7, 0, read(*module, m, 0, counters), QDateTime::currentDateTime());
            QVERIFY2(s, qPrintable(s ? QString() : s.error()));
            QCOMPARE(s->name, m.factory_name);
            QCOMPARE(s->firmware, QString::fromLatin1(sim::find_model(model)->version));
            QCOMPARE(s->settings.value("address").toInt(), 7);
            QCOMPARE(s->settings.value("baud").toString(), QString("9600"));
            QCOMPARE(s->settings.value("protocol").toString(), QString("RTU"));
            QCOMPARE(s->settings.value("wdt_timer").toInt(), 20);
        }
    }

    // New values for every setting that is written, planned with the
    // address and the communication word, sent to the simulator: each write
    // is accepted, and the next Read shows them all.
    void writes_read_back_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("offset");
        for (const Model &m : models())
            QTest::newRow(qPrintable(m.name)) << m.name << 0;
        QTest::newRow("587 at offset 4") << "587" << 4;
    }
    void writes_read_back()
    {
        QFETCH(QString, model);
        QFETCH(int, offset);
        const Model &m = *find_model(model);
        const auto module = module_of(m, offset);
        const Registers before = read(*module, m, offset, false);
        const Settings now = decode_settings(m, before).value();
        Settings chosen;
        for (const Item &i : m.settings)
            if (i.write >= 0)
                chosen.insert(i.name, other_value(m, i, now, chosen));
        const auto plan = plan_writes(m, chosen, before, {.line_settings = true, .offset = offset});
        QVERIFY2(plan, qPrintable(plan ? QString() : plan.error()));
        QVERIFY(plan->held_back.isEmpty());
        for (const ModbusRequest &r : plan->requests)
            QVERIFY2(send(*module, r).exception == 0, qPrintable(r.what));

        const Registers after = read(*module, m, offset, false);
        const Settings read_back = decode_settings(m, after).value();
        for (const Item &i : m.settings) {
            const QJsonValue want = i.write >= 0 ? canonical(m, i, chosen.value(i.name), chosen).value() : now.value(i.name);
            QVERIFY2(read_back.value(i.name) == want,
                     qPrintable(QString("%1: %2, written %3").arg(i.name, read_back.value(i.name).toVariant().toString(),
                                                                  want.toVariant().toString())));
        }
        // Nothing of the plan was left the same: every setting written changed.
        QCOMPARE(diff(m, now, read_back).size(), static_cast<qsizetype>(chosen.size()));
    }

    // Every command's requests reach registers and coils the simulator has.
    void commands_data() { model_layout_data(); }
    void commands()
    {
        QFETCH(QString, model);
        const Model &m = *find_model(model);
        const auto module = module_of(m);
        for (const Command &c : m.commands) {
            const auto requests = plan_command(m, c.name, 0, c.takes_value ? std::optional<double>(1) : std::nullopt);
            QVERIFY2(requests, qPrintable(requests ? QString() : requests.error()));
            for (const ModbusRequest &r : *requests) {
                const Answer a = send(*module, r);
                // A span needs a signal above the zero; that is the module's to refuse.
                QVERIFY2(a.exception == 0 || (a.exception == 4 && c.name.startsWith("span")),
                         qPrintable(QString("%1: exception %2").arg(c.name).arg(a.exception)));
                QCOMPARE(a.pdu.isEmpty(), r.broadcast);
            }
        }
    }
};

QTEST_GUILESS_MAIN(TstCatalogueSim)
#include "tst_catalogue_sim.moc"
