// SPDX-License-Identifier: GPL-3.0-or-later
// What the traffic window's rows and statistics make of the frames the link
// drops: a row of their own that is no exchange, between a request and its
// failure without parting them, and their bytes counted; what comes while
// no exchange runs cut into frames, each with its bytes and its meaning.

#include "fakes.h"
#include "framing/framing.h"
#include "tools/frm_traffic.h"
#include "tools/traffic_model.h"
#include "tools/traffic_text.h"

#include <QtTest>

using namespace relvo;
using namespace relvo::test;

using Result = ExchangeResult;

class TstTrafficRows : public QObject {
    Q_OBJECT
private slots:
    // A slave that answers late over TCP: the link drops the late reply
    // while the next request waits, and that request times out.
    void late_reply_between_a_request_and_its_failure()
    {
        FakeLink fl(Link::mode_tcp);
        fl.view.timeout = "0.3";
        TrafficModel rows;
        TrafficStats stats;
        struct Both : TrafficObserver {
            TrafficModel &rows;
            TrafficStats &stats;
            Both(TrafficModel &r, TrafficStats &s) : rows(r), stats(s) {}
            void frame(const TrafficFrame &f) override
            {
                rows.take(f);
                stats.take(f);
            }
        } heard(rows, stats);
        fl.link.add_observer(&heard);
        const QByteArray late = tcp_frame(bytes({1, 4, 4, 0, 1, 0, 2}), 0);
        fl.tcp.echo = false;
        fl.tcp.replies << QList<Burst>{} << QList<Burst>{{late, 5}};
        fl.link.try_exchange(Request::read_input(1, 0, 2));
        fl.link.try_exchange(Request::read_input(1, 0, 2));
        fl.link.remove_observer(&heard);
        rows.flush();
        stats.refresh();

        QStringList listed;
        for (int r = 0; r < rows.rowCount(); ++r)
            listed << rows.cell(r, TrafficModel::Direction) + ' ' + rows.cell(r, TrafficModel::Meaning);
        QCOMPARE(listed, (QStringList{"TX read input 40001+2", "RX timeout", "TX read input 40001+2",
                                      "RX late reply: the reply of transaction 0 where 1 is awaited",
                                      "RX timeout"}));
        // The second request still goes with its failure; the dropped reply
        // is no failure of its own.
        const auto failed = [&rows](int row) { return rows.data(rows.index(row, 0), Qt::ForegroundRole).isValid(); };
        QVERIFY(failed(2));
        QVERIFY(!failed(3));
        QVERIFY(failed(4));
        QCOMPARE(stats.counts(-1).exchanges, 2);
        QCOMPARE(stats.counts(-1).timeouts, 2);
        QCOMPARE(stats.counts(-1).discarded_bytes, qint64(late.size()));
        QCOMPARE(stats.counts(1).discarded_bytes, qint64(late.size()));
        QCOMPARE(stats.cell(0, TrafficStats::Discarded), QString::number(late.size()));

        // Failures only: each request with its failure.
        rows.set_filter(-1, true);
        QCOMPARE(rows.rowCount(), 4);
        QCOMPARE(rows.cell(2, TrafficModel::Meaning), QString("read input 40001+2"));
        QCOMPARE(rows.cell(3, TrafficModel::Meaning), QString("timeout"));
    }

    // Another master polls slave 7 while relvo's port is open: relvo idle,
    // then between two exchanges of relvo's own. Each of its frames is a
    // row with its bytes, named as the other master's, and the line
    // diagnosis names another master, not a wrong baud rate.
    void another_masters_frames_while_no_exchange_runs()
    {
        FakeLink fl;
        frm_traffic w(nullptr, fl.link);
        const QByteArray ask = with_crc(bytes({7, 3, 0, 0, 0, 2}));
        const QByteArray answer = with_crc(bytes({7, 3, 4, 0, 1, 0, 2}));
        const auto talk = [&] {
            fl.serial.arrive_unasked(ask);
            fl.serial.arrive_unasked(answer);
        };
        const auto listed = [&w] {
            QStringList out;
            w.refresh();
            for (int r = 0; r < w.rows().rowCount(); ++r)
                out << w.rows().cell(r, TrafficModel::Slave) + ' ' + w.rows().cell(r, TrafficModel::Meaning) + " ["
                           + w.rows().cell(r, TrafficModel::Bytes) + ']';
            return out;
        };
        const QString asked = "7 another master's request: read holding 40001+2 [" + frame_text(ask, false) + ']';
        const QString answered = "7 reply to another master: 40001+2 = 1, 2 [" + frame_text(answer, false) + ']';
        talk();
        QTRY_COMPARE(listed(), (QStringList{asked, answered}));

        fl.serial.replies << QList<Burst>{Burst{with_crc(bytes({1, 4, 2, 0, 9})), 5}};
        QCOMPARE(fl.link.try_exchange(Request::read_input(1, 0, 1)).result, Result::Ok);
        talk();
        QTRY_COMPARE(listed().size(), 6);
        QCOMPARE(listed().mid(4), (QStringList{asked, answered}));
        QStringList named;
        for (const core::Finding &f : w.findings_shown())
            named << f.name;
        QCOMPARE(named, QStringList{"Another master on the bus"});
        QCOMPARE(w.stats().counts(-1).discarded_bytes, 2 * (ask.size() + answer.size()));
        QCOMPARE(w.stats().counts(-1).exchanges, 1);
    }
};

QTEST_MAIN(TstTrafficRows)
#include "tst_traffic_rows.moc"
