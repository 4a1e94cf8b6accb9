// SPDX-License-Identifier: GPL-3.0-or-later
// The quick bus scan on a line that keeps time: its wait for each probe
// (the line's time of the probe and its reply, then the turnaround
// allowance) finds every module whose reply takes its real time on the
// wire, behind each adapter, and hears nothing at a silent address.

#include "core/bus_scan.h"
#include "core/core_bus.h"
#include "framing/framing.h"
#include "support/paced_line.h"

#include <QtTest>

using namespace relvo;
using namespace relvo::core;
using namespace relvo::test;

class TstLineScan : public QObject {
    Q_OBJECT
private slots:
    void quick_scan_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<QString>("adapter");
        // Behind an adapter that holds bytes for 16 ms the probe's reply
        // comes in pieces further apart than 3.5 characters.
        for (const int baud : {9600, 115200}) {
            for (const char *adapter : {"uart", "ftdi1", "ftdi16"})
                QTest::addRow("%d, %s", baud, adapter) << baud << QString(adapter);
        }
    }
    void quick_scan()
    {
        QFETCH(int, baud);
        QFETCH(QString, adapter);
        PacedLine line;
        QVERIFY2(line.start({"--adapter", adapter}), qPrintable(line.error()));
        // At 4 a module that answers 30 ms late, within the 50 ms allowance.
        const QString at = QString(":%1").arg(baud);
        QVERIFY2(line.start_sim(baud, {"--static", "--log", "--module", "583@1" + at, "--module", "525@2" + at, "--module",
                                       "589@4" + at, "--fault", "4:delay:30"}),
                 qPrintable(line.error()));
        RELVO_SKIP_UNLESS_TIMED(line);
        qputenv("RELVO_COM9", line.a().toLocal8Bit());
        MessageCapture boxes;
        CoreLink l;
        l.link.stop_flag = 0;
        ScanPlan plan;
        plan.quick = true;
        plan.port = QString("COM %1").arg(SimBus::com);
        plan.bauds = {baud};
        plan.framings = {Framing::Rtu};
        plan.from = 1;
        plan.to = 5;
        // A scan that missed a module while this process, the line or the
        // simulator was held up longer than the silence runs again.
        for (int attempt = 1;; ++attempt) {
            BusScan scan(l.link);
            QStringList silent;
            connect(&scan, &BusScan::silent, [&](int address, const ScanPlace &) { silent << QString::number(address); });
            Heartbeat heartbeat;
            const int cut_before = line.requests_heard_in_pieces();
            QVERIFY(scan.run(plan));
            QStringList found;
            for (const FoundModule &m : scan.found())
                found << QString("%1 %2").arg(m.probed).arg(m.identity.name_text());
            const QStringList expected{"1 M583", "2 M525", "4 M589"};
            if (found != expected && attempt < 3
                && (line.requests_heard_in_pieces() > cut_before
                    || heartbeat.held_up(rtu_gap_us(baud), 0, heartbeat.now_us())))
                continue;
            QCOMPARE(found, expected);
            QCOMPARE(silent, (QStringList{"3", "5"}));
            QVERIFY(scan.conflicts().isEmpty());
            break;
        }
        QCOMPARE(boxes.texts(), QStringList{});
    }
};

QTEST_GUILESS_MAIN(TstLineScan)
#include "tst_line_scan.moc"
