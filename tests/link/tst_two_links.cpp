// SPDX-License-Identifier: GPL-3.0-or-later
// Two links in one process, each on a serial line of its own with a
// relvo-sim module that answers late: their exchanges are under way at the
// same time, and one link's wait never holds back the end of the other's,
// whether both were started or one waits in try_exchange, even inside the
// other's.

#include "fakes.h"
#include "link/transports.h"
#include "support/message_capture.h"
#include "support/peer_process.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace relvo;
using namespace relvo::test;

namespace {

// A link on a pty of its own simulator, whose module answers delay_ms late.
struct SimLine {
    PeerProcess sim;
    SerialTransport port;
    Link link;
    QString error;

    SimLine(const QString &tty, int delay_ms)
    {
        if (!sim.start(QStringLiteral(RELVO_SIM_PATH),
                       {"--pty", tty, "--static", "--module", "531@1", "--fault",
                        QStringLiteral("1:delay:%1").arg(delay_ms)},
                       "relvo-sim: ready")) {
            error = sim.output();
            return;
        }
        QObject::connect(&port, &SerialTransport::data_received, [this] { link.serial_data_received(); });
        port.set_device(tty);
        port.set_settings("9600,n,8,1");
        try {
            port.open();
        } catch (const RuntimeError &e) {
            error = QString::fromStdString(e.what());
            return;
        }
        link.attach(&port, nullptr, nullptr);
        link.com_mode = Link::mode_rtu;
        link.timeout_com = 10;
    }
    ~SimLine()
    {
        link.attach(nullptr, nullptr, nullptr);
        port.close();
    }
};

const Request read_two = Request::read_input(1, 0, 2);

} // namespace

class TstTwoLinks : public QObject {
    Q_OBJECT
private slots:
    // The first link's module answers later than the second's; the second
    // exchange ends first however the two wait.
    void waits_overlap_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("both started") << "started";
        QTest::newRow("the first waits in try_exchange") << "first blocks";
        QTest::newRow("the first waits in try_exchange inside the second's") << "nested";
    }
    void waits_overlap()
    {
        QFETCH(QString, how);
        MessageCapture boxes;
        QTemporaryDir dir;
        SimLine first(dir.filePath("first"), 2500);
        SimLine second(dir.filePath("second"), 300);
        QVERIFY2(first.error.isEmpty(), qPrintable(first.error));
        QVERIFY2(second.error.isEmpty(), qPrintable(second.error));
        QSignalSpy first_end(&first.link, &Link::finished);
        QSignalSpy second_end(&second.link, &Link::finished);

        // How many exchanges of the second link had ended when the first
        // one's try_exchange returned.
        qsizetype second_ended = -1;
        const auto first_blocks = [&] {
            const Exchange x = first.link.try_exchange(read_two);
            QVERIFY2(x.ok(), qPrintable(x.text));
            second_ended = second_end.size();
        };
        if (how == "nested") {
            // The first link's wait runs inside the second's try_exchange.
            QTimer::singleShot(0, &first.link, first_blocks);
            QVERIFY(second.link.try_exchange(read_two).ok());
            // The second exchange ended during the first one's wait; its
            // try_exchange returns when the first one's, inside it, has.
            QCOMPARE(second_ended, 1);
        } else {
            QVERIFY(second.link.start(read_two));
            QVERIFY(second.link.in_transaction());
            QVERIFY(!second.link.start(read_two)); // one exchange at a time on each link
            if (how == "first blocks") {
                first_blocks();
                QCOMPARE(second_ended, 1);
            } else {
                QVERIFY(first.link.start(read_two));
                QTRY_COMPARE_WITH_TIMEOUT(first_end.size(), 1, 20000);
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(second_end.size(), 1, 20000);
        QCOMPARE(first_end.size(), 1);

        const Exchange &a = first.link.last_exchange();
        const Exchange &b = second.link.last_exchange();
        QVERIFY2(a.ok(), qPrintable(a.text));
        QVERIFY2(b.ok(), qPrintable(b.text));
        QCOMPARE(a.reply.left(3), bytes({1, 4, 4}));
        QCOMPARE(b.reply.left(3), bytes({1, 4, 4}));
        // Each request went out before the other exchange ended, and the
        // sooner reply ended its exchange first.
        QVERIFY(a.sent_us < b.end_us);
        QVERIFY(b.sent_us < a.end_us);
        QVERIFY(b.end_us < a.end_us);
        QVERIFY(boxes.messages.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstTwoLinks)
#include "tst_two_links.moc"
