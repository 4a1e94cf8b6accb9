// SPDX-License-Identifier: GPL-3.0-or-later
// The stability test, the counter log and Pulse Out without a window,
// against relvo-sim on a pty: readings and strays of a pass, failed and
// refused exchanges, the log's count, rate and time, and pulses counted by a
// 587 whose input is wired to the pulsed coil.

#include "core/counter_log.h"
#include "link/windows_form.h"
#include "core/pulse_out.h"
#include "core/stability.h"
#include "core_bus.h"
#include "framing/request.h"
#include "support/message_capture.h"
#include "support/stability_bus.h"
#include "util/convert.h"

#include <QTimer>
#include <QtTest>

using namespace relvo;
using namespace relvo::core;
using namespace relvo::test;

namespace {

constexpr int counter_module = 87;
constexpr int counter_register = CounterLog::register_base; // channel 0

// Rows 14 to 19 of module 1 against 2500 +- 5.
QList<StabilityRow> rows()
{
    QList<StabilityRow> out;
    for (int reg = 14; reg < 20; ++reg)
        out << StabilityRow{reg, 2500, 5};
    return out;
}

} // namespace

class TstToolCores : public QObject {
    Q_OBJECT
    SimBus sim;
    std::unique_ptr<CoreLink> l;

private slots:
    void initTestCase() { QVERIFY2(sim.start(stability_bus_args), qPrintable(sim.output())); }
    void init()
    {
        l = std::make_unique<CoreLink>();
        QVERIFY(sim.open(*l));
        QVERIFY(sim.settled(*l));
    }
    void cleanup() { l.reset(); }

    void stability_pass_tells_readings_and_strays()
    {
        MessageCapture boxes;
        StabilityTest test(l->link);
        QStringList told;
        QList<qint64> passes;
        connect(&test, &StabilityTest::reading, [&](int row, int16_t value, bool stray) {
            told << QString("%1=%2%3").arg(row).arg(value).arg(stray ? " stray" : "");
        });
        connect(&test, &StabilityTest::pass_done, [&](qint64 ms) { passes << ms; });
        test.start();
        QVERIFY(test.running());
        QCOMPARE(test.pass(1, rows()), StabilityTest::Pass::Done);
        // A distance equal to the tolerance is accepted; the register is signed.
        QCOMPARE(told, (QStringList{"0=2494 stray", "1=2495", "2=2500", "3=2505", "4=2506 stray", "5=-2500 stray"}));
        QCOMPARE(passes.size(), 1);
        QVERIFY(passes[0] >= 0);
        QVERIFY(test.running());
        test.stop();
        QVERIFY(!test.running());
        QCOMPARE(boxes.texts(), QStringList{});
    }

    // The pass goes over every row; the failed ones tell nothing and the
    // link has ended the test.
    void stability_pass_with_failed_exchanges()
    {
        MessageCapture boxes;
        StabilityTest test(l->link);
        int readings = 0;
        int passes = 0;
        connect(&test, &StabilityTest::reading, [&] { ++readings; });
        connect(&test, &StabilityTest::pass_done, [&] { ++passes; });
        test.start();
        QCOMPARE(test.pass(8, rows()), StabilityTest::Pass::Done);
        QCOMPARE(readings, 0);
        QCOMPARE(passes, 1);
        QCOMPARE(boxes.messages.size(), rows().size());
        QVERIFY(!test.running());
    }

    // A pass or a reading that finds another exchange waiting sends nothing.
    void link_held_by_another_exchange()
    {
        StabilityTest test(l->link);
        CounterLog log(l->link);
        int told = 0;
        connect(&test, &StabilityTest::reading, [&] { ++told; });
        connect(&log, &CounterLog::logged, [&] { ++told; });
        std::optional<StabilityTest::Pass> pass;
        std::optional<CounterLog::Result> reading;
        test.start();
        QTimer::singleShot(0, [&] {
            pass = test.pass(1, rows());
            reading = log.read(counter_module, counter_register);
        });
        QCOMPARE(windows_form(l->link).exchange(Request::read_input(1, 14, 8)), Outcome::Ok);
        QCOMPARE(pass, std::optional(StabilityTest::Pass::LinkBusy));
        QCOMPARE(reading, std::optional(CounterLog::Result::Skipped));
        QCOMPARE(told, 0);
        QVERIFY(!test.running());
    }

    // Pulses counted by the 587; the log's rate divides the count by the
    // time since the previous reading, halves to the even neighbour.
    void pulses_counted_and_logged()
    {
        MessageCapture boxes;
        PulseOut pulse(l->link);
        CounterLog log(l->link);
        double now = 100;
        log.set_clock([&] { return now; });
        QList<CounterReading> logged;
        connect(&log, &CounterLog::logged, [&](const CounterReading &r) { logged << r; });
        QList<int> sent;
        connect(&pulse, &PulseOut::pulse_sent, [&](int n) {
            QVERIFY(pulse.running());
            sent << n;
        });

        QCOMPARE(log.read(counter_module, counter_register), CounterLog::Result::Logged); // empties the counter
        QCOMPARE(logged.last().line, QString::number(logged.last().count)); // the first: no rate
        QVERIFY(!logged.last().rate && !logged.last().seconds);

        QVERIFY(pulse.serial_port());
        QCOMPARE(pulse.run(5), PulseOut::Result::Done);
        QCOMPARE(sent, (QList<int>{1, 2, 3, 4, 5}));
        QCOMPARE(pulse.sent(), 5);
        QVERIFY(!pulse.running());

        now = 102;
        QCOMPARE(log.read(counter_module, counter_register), CounterLog::Result::Logged);
        QCOMPARE(boxes.texts(), QStringList{}); // no reply of a pulse was taken for the reading
        QCOMPARE(logged.last().count, 5);
        QCOMPARE(logged.last().rate, std::optional<qint64>(2)); // 2.5
        QCOMPARE(logged.last().line, "5  2  " + fixed_text(2, 3));

        // A clock that has not moved gives no rate.
        QCOMPARE(log.read(counter_module, counter_register), CounterLog::Result::Logged);
        QCOMPARE(logged.last().line, QString("0"));
        now = 104.5;
        QCOMPARE(log.read(counter_module, counter_register), CounterLog::Result::Logged);
        QCOMPARE(logged.last().line, "0  0  " + fixed_text(2.5, 3));
    }

    void failed_reading_logs_nothing()
    {
        MessageCapture boxes;
        CounterLog log(l->link);
        int logged = 0;
        std::optional<CounterReading> last;
        connect(&log, &CounterLog::logged, [&](const CounterReading &r) {
            ++logged;
            last = r;
        });
        QCOMPARE(log.read(8, counter_register), CounterLog::Result::Failed);
        QCOMPARE(logged, 0);
        QVERIFY(!boxes.texts().isEmpty());
        // The next good reading is still the first.
        QCOMPARE(log.read(counter_module, counter_register), CounterLog::Result::Logged);
        QVERIFY(last && !last->rate);
        // And after a restart the next one is the first again.
        log.restart();
        QCOMPARE(log.read(counter_module, counter_register), CounterLog::Result::Logged);
        QVERIFY(!last->rate);
    }

    void pulse_out_ended_early_data()
    {
        QTest::addColumn<bool>("port_closed"); // else cancelled
        QTest::newRow("cancelled after two pulses") << false;
        QTest::newRow("the port closed after two pulses") << true;
    }
    void pulse_out_ended_early()
    {
        QFETCH(bool, port_closed);
        PulseOut pulse(l->link);
        connect(&pulse, &PulseOut::pulse_sent, [&](int n) {
            if (n == 2 && port_closed)
                l->port.close();
            else if (n == 2)
                pulse.cancel();
        });
        const PulseOut::Result result = pulse.run(10);
        QCOMPARE(result, port_closed ? PulseOut::Result::Failed : PulseOut::Result::Cancelled);
        QCOMPARE(pulse.sent(), 2);
        QCOMPARE(pulse.failure(), port_closed ? QString("the link is no longer open on a serial port") : QString());
        QVERIFY(!pulse.running());
    }

    void pulse_out_of_nothing()
    {
        PulseOut pulse(l->link);
        int sent = 0;
        connect(&pulse, &PulseOut::pulse_sent, [&] { ++sent; });
        QCOMPARE(pulse.run(0), PulseOut::Result::Done);
        QCOMPARE(sent, 0);
    }

    void pulse_out_needs_a_serial_link()
    {
        PulseOut pulse(l->link);
        l->link.com_mode = Link::mode_tcp;
        QVERIFY(!pulse.serial_port());
        l->link.com_mode = Link::mode_rtu;
        QVERIFY(pulse.serial_port());
        l->port.close();
        QVERIFY(!pulse.serial_port());
        Link bare;
        QVERIFY(!PulseOut(bare).serial_port());
    }
};

QTEST_GUILESS_MAIN(TstToolCores)
#include "tst_tool_cores.moc"
