// SPDX-License-Identifier: GPL-3.0-or-later
// The traffic window's Listen: a line that another master drives, heard on
// one end of a pty pair, in the same rows and statistics as relvo's own
// traffic, with the diagnosis panel while listening and the summary after;
// refused while the communication window has its port open. And the panel
// while relvo polls on a bus whose adapter echoes, with another master.

#include "framing/framing.h"
#include "sim/sim_peers.h"
#include "support/bus_fixture.h"
#include "support/message_capture.h"
#include "support/pty_pair.h"
#include "tools/frm_traffic.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSerialPort>
#include <QTableWidget>
#include <QtTest>

using namespace relvo;
using namespace relvo::test;

namespace {

QStringList troubles(const QList<core::Finding> &findings)
{
    QStringList out;
    for (const core::Finding &f : findings)
        out << f.name;
    return out;
}

} // namespace

class TstTrafficListen : public QObject {
    Q_OBJECT
    BusFixture bus;

private slots:
    // The bus echoes every request (an adapter's echo), and another master
    // polls 1 and 2 on it.
    void initTestCase()
    {
        QVERIFY2(bus.start({"--module", "531@1", "--module", "583@2", "--line-fault", "echo", "--master", "150"}),
                 qPrintable(bus.error()));
    }

    void refused_while_the_communication_port_is_open()
    {
        MessageCapture boxes;
        auto *traffic = bus.open<frm_traffic>("mnu_traffic");
        QVERIFY(traffic);
        traffic->cmd_ascolta->click();
        QCOMPARE(boxes.texts(), QStringList{"The communication window has COM 1 open: Close Com first, then Listen"});
        QVERIFY(!traffic->listener().listening());
        QCOMPARE(traffic->cmd_ascolta->text(), QString("Listen"));
        traffic->close();
    }

    // A master polls a 531 given as 1:531 and a silent address; then
    // bytes of no frame. Rows, statistics, the panel; Stop, the summary;
    // Save as ever.
    void listening_to_a_line()
    {
        PtyPair pty;
        QVERIFY2(pty.start(), qPrintable(pty.error()));
        QSerialPort line;
        line.setPortName(pty.a());
        QVERIFY(line.open(QIODevice::ReadWrite));
        Link other; // no communication window: its port is closed
        MessageCapture boxes;
        frm_traffic w(nullptr, other);
        w.cmb_porta->setCurrentText(pty.b());
        w.txt_modelli->setText("1:531");
        w.cmd_ascolta->click();
        QCOMPARE(boxes.texts(), QStringList());
        QVERIFY(w.listener().listening());
        QCOMPARE(w.cmd_ascolta->text(), QString("Stop listening"));
        QVERIFY(!w.cmb_porta->isEnabled());

        const auto say = [&line](const QByteArray &adu) {
            line.write(rtu_encode(adu));
            QVERIFY(line.waitForBytesWritten(1000));
            QTest::qWait(30); // a pty has no baud rate: the silence between frames
        };
        say(bytes({1, 4, 0, 14, 0, 2}));
        say(bytes({1, 4, 4, 0x2E, 0xE0, 0x0F, 0xA0}));
        say(bytes({9, 4, 0, 0, 0, 2}));
        QTest::qWait(300); // 9 does not answer
        say(bytes({1, 4, 0, 14, 0, 2}));
        QTRY_COMPARE(w.rows().rowCount(), 5);
        QTest::qWait(30);
        w.refresh();
        TrafficModel &rows = w.rows();
        QVERIFY2(rows.cell(0, TrafficModel::Meaning) == "read input 40015+2 (531)", qPrintable(rows.cell(0, 4)));
        QVERIFY2(rows.cell(1, TrafficModel::Meaning).startsWith("after "), qPrintable(rows.cell(1, 4)));
        QVERIFY2(rows.cell(1, TrafficModel::Meaning).endsWith(" ms: 40015+2 (531: ch0.input = 1200, ch1.input = 400)"),
                 qPrintable(rows.cell(1, 4)));
        QCOMPARE(rows.cell(1, TrafficModel::Direction), QString("RX"));
        QCOMPARE(rows.cell(1, TrafficModel::Bytes), QString("01 04 04 2E E0 0F A0 F6 D2"));
        QVERIFY2(rows.cell(3, TrafficModel::Meaning).startsWith("no reply before the next request"),
                 qPrintable(rows.cell(3, 4)));
        QCOMPARE(w.stats().counts(1).exchanges, 1);
        QCOMPARE(w.stats().counts(9).timeouts, 1);

        w.cmd_ascolta->click(); // Stop listening: the summary of the run
        QVERIFY2(w.lbl_diagnosi->text().startsWith("Listened on " + pty.b() + " for ")
                     && w.lbl_diagnosi->text().endsWith(" s: 4 frames, 33 bytes. Every trouble seen: no trouble seen."),
                 qPrintable(w.lbl_diagnosi->text()));

        // Listening again, to bytes that never make a frame: the panel
        // names it within a second or two.
        w.cmd_ascolta->click();
        QVERIFY(w.listener().listening());
        for (int i = 0; i < 8; ++i) {
            line.write(QByteArray("\x13\x22\x35\x47\x58\x6B\x7C\x81", 8));
            QVERIFY(line.waitForBytesWritten(1000));
            QTest::qWait(20);
        }
        QTRY_VERIFY_WITH_TIMEOUT(troubles(w.findings_shown()).contains("No valid frame: wrong baud rate or parity?"),
                                 10000);
        QVERIFY2(w.lbl_diagnosi->text().startsWith("Listening on " + pty.b() + " (9600,n,8,1 RTU): "),
                 qPrintable(w.lbl_diagnosi->text()));
        QCOMPARE(w.lst_diagnosi->item(0, 0)->text(), QString("No valid frame: wrong baud rate or parity?"));

        w.cmd_ascolta->click();
        QVERIFY(!w.listener().listening());
        QCOMPARE(w.cmd_ascolta->text(), QString("Listen"));
        QVERIFY(w.cmb_porta->isEnabled());
        QVERIFY2(w.lbl_diagnosi->text().endsWith(" s: 0 frames, 64 bytes. Every trouble seen:"),
                 qPrintable(w.lbl_diagnosi->text()));
        QCOMPARE(troubles(w.findings_shown()), QStringList{"No valid frame: wrong baud rate or parity?"});
        QCOMPARE(w.findings_shown().first().count, 64);

        QTemporaryDir dir;
        QString error;
        QVERIFY(w.save_to(dir.filePath("t.txt"), frm_traffic::FileFormat::Text, &error));
        QFile saved(dir.filePath("t.txt"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY(saved.readAll().contains("40015+2 (531: ch0.input = 1200, ch1.input = 400)"));
    }

    void a_models_list_that_is_wrong_is_refused()
    {
        Link other;
        MessageCapture boxes;
        frm_traffic w(nullptr, other);
        w.txt_modelli->setText("1:531 1:583");
        w.cmd_ascolta->click();
        QCOMPARE(boxes.texts(), QStringList{"Models: address 1 is given twice"});
        QVERIFY(!w.listener().listening());
    }

    // relvo polls 1 on that bus with the window open: the panel names the
    // echo and the other master, and nothing else.
    void relvo_polling_on_the_faulty_bus()
    {
        auto *traffic = bus.open<frm_traffic>("mnu_traffic");
        QVERIFY(traffic);
        for (int i = 0; i < 10; ++i) {
            link().try_exchange(Request::read_input(1, 14, 2));
            QTest::qWait(100);
        }
        traffic->refresh();
        QStringList evidence;
        for (const core::Finding &f : traffic->findings_shown())
            evidence << f.name + ": " + f.evidence;
        QVERIFY2(troubles(traffic->findings_shown()) == (QStringList{"Adapter echo", "Another master on the bus"}),
                 qPrintable(evidence.join('\n')));
        QVERIFY2(traffic->findings_shown()[1].evidence.endsWith(", to slaves 1, 2"),
                 qPrintable(traffic->findings_shown()[1].evidence));
        traffic->close();
    }
};

QTEST_MAIN(TstTrafficListen)
#include "tst_traffic_listen.moc"
