// SPDX-License-Identifier: GPL-3.0-or-later
// What a window follows a module configuration run with, without a window,
// against relvo-sim on a pty: a stop asked for before any exchange ends the
// run there with nothing more sent (during the plan, between two writes,
// before the read back, between two modules of a clone), each write is
// told, and the read back comes with the result.

#include "catalogue/snapshot.h"
#include "core/module_config.h"
#include "core_bus.h"
#include "support/message_capture.h"

#include <QtTest>
#include <algorithm>

using namespace relvo;
using namespace relvo::catalogue;
using namespace relvo::core;
using namespace relvo::test;

namespace {

constexpr int function_read = 4;

// The exchanges a configuration asks for, in order: slave and function.
struct Recorder {
    Link &link;
    QList<std::pair<int, int>> asked{};

    Exchanger exchanger()
    {
        return [this](const Request &r) {
            asked << std::pair{int(r.slave()), int(static_cast<uint8_t>(r.adu[1]))};
            return link.try_exchange(r);
        };
    }
    int writes() const
    {
        return static_cast<int>(std::count_if(asked.begin(), asked.end(),
                                              [](const auto &a) { return a.second != function_read; }));
    }
    QList<int> slaves() const
    {
        QList<int> out;
        for (const auto &a : asked)
            if (!out.contains(a.first))
                out << a.first;
        return out;
    }
};

// The module's snapshot with every setting a restore writes changed.
Snapshot changed(const Snapshot &s)
{
    Snapshot out = s;
    out.settings[QStringLiteral("name")] = QStringLiteral("BOIL");
    out.settings[QStringLiteral("delay")] = 7;
    out.settings[QStringLiteral("wdt_timer")] = 30;
    out.settings[QStringLiteral("type")] = QStringLiteral("Tc J");
    out.settings[QStringLiteral("mask")] = QStringLiteral("3C");
    out.settings[QStringLiteral("cjc_offset")] = -150;
    out.settings[QStringLiteral("wdt_enable")] = !s.settings.value(QStringLiteral("wdt_enable")).toBool();
    return out;
}

} // namespace

class TstModuleConfig : public QObject {
    Q_OBJECT
    SimBus sim;
    std::unique_ptr<CoreLink> l;

private slots:
    void initTestCase()
    {
        sim.settle_slave = 10;
        QVERIFY2(sim.start({"--module", "539@10", "--module", "539@11", "--module", "539@12", "--module", "539@13",
                            "--module", "539@14"}),
                 qPrintable(sim.output()));
    }
    void init()
    {
        l = std::make_unique<CoreLink>();
        QVERIFY(sim.open(*l));
        QVERIFY(sim.settled(*l));
    }
    void cleanup() { l.reset(); }

    // A restore of 539 at 10 is: identify, read, 7 writes, read back. The
    // stop is asked before each exchange; the n-th answer true ends it.
    void stop_ends_a_restore_before_the_next_exchange_data()
    {
        QTest::addColumn<int>("stop_at");  // the stop says true at its n-th question
        QTest::addColumn<int>("writes");   // writes sent
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QStringList>("written");
        const QStringList all = {"name", "delay", "wdt_timer", "type", "mask", "cjc_offset", "wdt_enable"};
        QTest::newRow("during the plan") << 2 << 0 << "address 10: stopped" << QStringList{};
        QTest::newRow("before the first write") << 3 << 0 << "stopped before name" << QStringList{};
        QTest::newRow("after three writes") << 6 << 3 << "stopped before type" << all.mid(0, 3);
        QTest::newRow("before the read back") << 10 << 7 << "stopped before the read back" << all;
    }
    void stop_ends_a_restore_before_the_next_exchange()
    {
        QFETCH(int, stop_at);
        QFETCH(int, writes);
        QFETCH(QString, detail);
        QFETCH(QStringList, written);
        MessageCapture boxes;
        Recorder rec{l->link};
        ModuleConfig config(rec.exchanger());
        const auto before = config.backup(*find_model("539"), 10);
        QVERIFY(before);
        int asked = 0;
        QList<std::pair<int, int>> told;
        rec.asked.clear();
        config.set_hooks({[&] { return ++asked >= stop_at; }, [&](int sent, int planned) { told << std::pair{sent, planned}; }});

        const ModuleResult r = config.restore(changed(*before), 10, {});
        QCOMPARE(r.status, ModuleResult::Status::Stopped);
        QCOMPARE(r.detail, detail);
        // Stopped in the writes, it says which went and which did not.
        QCOMPARE(r.written, written);
        if (writes || detail.startsWith(u"stopped before"))
            QCOMPARE(written + r.not_written,
                     (QStringList{"name", "delay", "wdt_timer", "type", "mask", "cjc_offset", "wdt_enable"}));
        QCOMPARE(rec.asked.size(), stop_at - 1);
        QCOMPARE(rec.writes(), writes);
        QCOMPARE(told.size(), writes);
        if (writes)
            QCOMPARE(told.last(), (std::pair{writes, 7}));
        QVERIFY(r.read_back.isEmpty());
        QCOMPARE(boxes.texts(), QStringList{});

        // Without a stop the rest goes, each write told, the module read back.
        config.set_hooks({{}, [&](int sent, int planned) { told << std::pair{sent, planned}; }});
        told.clear();
        const ModuleResult done = config.restore(changed(*before), 10, {});
        QCOMPARE(done.status, ModuleResult::Status::Written);
        QCOMPARE(told.size(), 7);
        QCOMPARE(told.last(), (std::pair{7, 7}));
        const auto now = decode_settings(*find_model("539"), done.read_back);
        QVERIFY(now);
        QCOMPARE(diff(*find_model("539"), changed(*before).settings, *now).size(), 0);
        QCOMPARE(now->value("type").toString(), QString("Tc J"));
    }

    // A setting carried by several requests in a row, stopped between them,
    // is named as partly written.
    void a_cut_group_is_partly_written()
    {
        Recorder rec{l->link};
        ModuleConfig config(rec.exchanger());
        const auto before = config.backup(*find_model("539"), 10);
        QVERIFY(before);
        const auto planned = config.plan_restore(changed(*before), 10, {});
        QVERIFY(planned);
        RestorePlan plan = *planned;
        QCOMPARE(plan.writes.first().what.what, QString("name"));
        plan.writes.insert(1, plan.writes.first());
        int writes = 0;
        config.set_hooks({{}, [&](int, int) { ++writes; }});
        const ModuleResult r = config.carry_out(*before, plan, 0, [&] { return writes == 1; });
        QCOMPARE(r.status, ModuleResult::Status::Stopped);
        QCOMPARE(r.written, QStringList{"name (partly written)"});
        QCOMPARE(r.not_written, (QStringList{"delay", "wdt_timer", "type", "mask", "cjc_offset", "wdt_enable"}));
    }

    // Stop asked for during the second module: that one and every one after
    // are "stopped" and nothing more goes to any of them.
    void stop_ends_a_clone_between_modules()
    {
        Recorder rec{l->link};
        ModuleConfig config(rec.exchanger());
        const auto source = config.backup(*find_model("539"), 10);
        QVERIFY(source);
        bool stop = false;
        config.set_hooks({[&] { return stop; }, [&](int sent, int) {
                              // The second module's third write is the last.
                              if (rec.slaves().contains(12) && sent == 3)
                                  stop = true;
                          }});
        rec.asked.clear();
        QList<int> progress;
        const QList<ModuleResult> rows =
            config.clone(changed(*source), {11, 12, 13, 14}, {}, [&](int done, int total, const ModuleResult &) {
                QCOMPARE(total, 4);
                progress << done;
            });
        QCOMPARE(rows.size(), 4);
        QCOMPARE(progress, (QList<int>{1, 2, 3, 4}));
        QCOMPARE(rows[0].status, ModuleResult::Status::Written);
        QCOMPARE(rows[1].status, ModuleResult::Status::Stopped);
        QCOMPARE(rows[1].detail, QString("stopped before type"));
        for (int i : {2, 3}) {
            QCOMPARE(rows[i].status, ModuleResult::Status::Stopped);
            QCOMPARE(rows[i].detail, QString("not started"));
        }
        QCOMPARE(rec.slaves(), (QList<int>{11, 12}));
    }
};

QTEST_GUILESS_MAIN(TstModuleConfig)
#include "tst_module_config.moc"
