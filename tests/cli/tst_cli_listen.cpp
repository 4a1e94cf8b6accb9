// SPDX-License-Identifier: GPL-3.0-or-later
// relvo-cli listen as a user runs it: on one end of a pty pair while a
// master and its slaves talk on the other, ended by --for or by a signal
// (Ctrl-C); on relvo-sim's bus while its own master polls, with the line's
// faults; and its refusals, with nothing opened.

#include "framing/framing.h"
#include "sim/sim_peers.h"
#include "support/pty_pair.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSerialPort>
#include <QtTest>

using namespace relvo;
using namespace relvo::test;

namespace {

// Starts relvo-cli listen and waits until it says it listens.
bool start_listening(QProcess &p, const QStringList &args)
{
    p.start(QStringLiteral(RELVO_CLI_PATH), QStringList{"listen"} + args);
    if (!p.waitForStarted())
        return false;
    p.setReadChannel(QProcess::StandardError);
    QByteArray err;
    while (!err.contains("sending nothing")) {
        if (!p.waitForReadyRead(30000))
            return false;
        err += p.readAllStandardError();
    }
    p.setReadChannel(QProcess::StandardOutput);
    return true;
}

// Writes a frame, then lets the line be silent long enough to end it.
void say(QSerialPort &line, const QByteArray &wire)
{
    line.write(wire);
    line.waitForBytesWritten(1000);
    QTest::qWait(30); // a pty has no baud rate: the silence between frames is made here
}

} // namespace

class TstCliListen : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(pty_.start(), qPrintable(pty_.error()));
        line_.setPortName(pty_.a());
        QVERIFY(line_.open(QIODevice::ReadWrite));
    }

    // A master reads a 531 whose model is given, a slave misses, garbage
    // comes: one line per frame with its meaning and bytes, then the
    // summary once a signal ends it.
    void frames_then_the_summary_on_a_signal()
    {
        QProcess p;
        QVERIFY(start_listening(p, {"--port", pty_.b(), "--model", "1:531"}));
        say(line_, rtu_encode(bytes({1, 4, 0, 14, 0, 2})));
        say(line_, rtu_encode(bytes({1, 4, 4, 0x2E, 0xE0, 0x0F, 0xA0})));
        say(line_, rtu_encode(bytes({2, 3, 0, 0, 0, 1})));
        QTest::qWait(300); // the master waits for 2, which does not answer
        say(line_, rtu_encode(bytes({1, 6, 0, 6, 0, 9})));
        say(line_, rtu_encode(bytes({1, 6, 0, 6, 0, 9})));
        p.terminate(); // SIGTERM, as Ctrl-C's SIGINT
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        const QStringList lines = QString(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QVERIFY2(lines.size() == 8, qPrintable(lines.join('\n')));
        QVERIFY2(lines[0].contains("  M>S    1    4  read input 40015+2 (531)  [01 04 00 0E 00 02 10 08]"),
                 qPrintable(lines[0]));
        QVERIFY2(lines[1].contains("  S>M    1    4  40015+2 (531: ch0.input = 1200, ch1.input = 400)  [01 04 04 2E E0"),
                 qPrintable(lines[1]));
        QVERIFY2(lines[2].contains("  M>S    2    3  read holding 40001+1  ["), qPrintable(lines[2]));
        QVERIFY2(lines[3].contains("  S>M    2    3  no reply before the next request"), qPrintable(lines[3]));
        QVERIFY2(lines[4].contains("write 40007 = 9 (531: address = 9)"), qPrintable(lines[4]));
        QVERIFY2(lines[5].contains("  S>M    1    6  40007 = 9 (531)  ["), qPrintable(lines[5]));
        QVERIFY2(lines[6].startsWith("-- ") && lines[6].endsWith("s listened: 41 bytes, 5 frames"), qPrintable(lines[6]));
        QCOMPARE(lines[7], QString("-- no trouble seen on the line"));
    }

    // --json: a JSON object per frame, then the summary, whose troubles
    // name what the line showed (bytes that never make a frame).
    void json_and_a_trouble_in_the_summary()
    {
        QProcess p;
        QVERIFY(start_listening(p, {"--port", pty_.b(), "--json", "--for", "60s"}));
        for (int i = 0; i < 8; ++i)
            say(line_, QByteArray("\x13\x22\x35\x47\x58\x6B\x7C\x81", 8));
        p.terminate();
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 1); // a trouble named, though Ctrl-C ended it
        const QList<QByteArray> lines = p.readAllStandardOutput().split('\n');
        QVERIFY(lines.size() >= 2);
        const QJsonObject first = QJsonDocument::fromJson(lines.first()).object();
        QCOMPARE(first.value("direction").toString(), QString("--"));
        QCOMPARE(first.value("hex").toString(), QString("13 22 35 47 58 6B 7C 81"));
        QVERIFY(first.value("slave").isNull());
        const QJsonObject summary = QJsonDocument::fromJson(lines[lines.size() - 2]).object().value("summary").toObject();
        QCOMPARE(summary.value("bytes").toInt(), 64);
        QCOMPARE(summary.value("frames").toInt(), 0);
        const QJsonObject trouble = summary.value("troubles").toArray().first().toObject();
        QCOMPARE(trouble.value("trouble").toString(), QString("No valid frame: wrong baud rate or parity?"));
        QCOMPARE(trouble.value("count").toInt(), 64);
    }

    // relvo-sim's master polls its modules (a 531, a 583 and a silent 537)
    // on its pty; each line fault is named in the summary, and on a clean
    // line only the module that never answers. The modules are known by the
    // names read on the line.
    void on_relvo_sims_bus_data()
    {
        QTest::addColumn<QStringList>("fault");
        QTest::addColumn<QString>("summary");
        QTest::newRow("clean") << QStringList{} << "-- A slave never answers (count ";
        QTest::newRow("the modules at 1200 baud")
            << QStringList{"--line-fault", "baud:1200"} << "-- No valid frame: wrong baud rate or parity? (count ";
        QTest::newRow("overlapping replies")
            << QStringList{"--line-fault", "overlap"} << "-- Replies garbled at one address: two modules at it? (count ";
    }
    void on_relvo_sims_bus()
    {
        QFETCH(QStringList, fault);
        QFETCH(QString, summary);
        SimRun sim;
        QVERIFY(sim.start(QStringList{"--module", "531@1", "--module", "583@2", "--module", "537@3", "--fault",
                                      "3:silent", "--master", "50"}
                          + fault));
        QProcess p;
        QVERIFY(start_listening(p, {"--port", sim.link(), "--for", "4s"}));
        QVERIFY(p.waitForFinished(60000));
        const QString out = p.readAllStandardOutput();
        QVERIFY2(out.contains("\n" + summary), qPrintable(out.right(2000)));
        // Exit 1 when the diagnosis named a trouble, 0 for a clean line.
        QCOMPARE(p.exitCode(), summary == QLatin1String("-- no trouble seen on the line") ? 0 : 1);
        if (fault.isEmpty()) {
            QVERIFY2(out.contains("  S>M    2    4  40001+6 (583: firmware = "), qPrintable(out.left(2000)));
            QVERIFY2(out.contains("  S>M    3    4  no reply before the next request"), qPrintable(out.left(2000)));
            QVERIFY2(out.contains(QRegularExpression("\n   no reply from slave 3: \\d+ requests unanswered \\(module "
                                                     "missing, or the master set to a wrong address\\?\\)\n")),
                     qPrintable(out.right(2000)));
            QVERIFY2(!out.contains("-- Checksum") && !out.contains("-- No valid"), qPrintable(out.right(2000)));
        }
        if (fault == QStringList{"--line-fault", "baud:1200"})
            QVERIFY2(out.contains("   Set the port to 1200 baud: the bytes fit it.\n"), qPrintable(out.right(2000)));
    }

    void for_a_duration()
    {
        QProcess p;
        QVERIFY(start_listening(p, {"--port", pty_.b(), "--for", "1s"}));
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(p.readAllStandardOutput().startsWith("-- 1."));
    }

    void refusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("no port") << QStringList{} << "listen hears a serial line: give --port DEVICE, not --tcp";
        QTest::newRow("tcp") << QStringList{"--tcp", "127.0.0.1"}
                             << "listen hears a serial line: give --port DEVICE, not --tcp";
        QTest::newRow("model without address") << QStringList{"--port", "/dev/null", "--model", "531"}
                                               << "--model: \"531\" is not ADDRESS:MODEL (like 5:539)";
        QTest::newRow("address twice") << QStringList{"--port", "/dev/null", "--model", "5:531", "--model", "5:583"}
                                       << "--model: address 5 is given twice";
        QTest::newRow("bad duration") << QStringList{"--port", "/dev/null", "--for", "soon"}
                                      << "--for soon: a duration is like 30s, 10m or 2h";
        QTest::newRow("a timeout") << QStringList{"--port", "/dev/null", "--timeout", "2"}
                                   << "listen sends nothing: --timeout, --fast and --offset have no use in it";
        QTest::newRow("an argument") << QStringList{"--port", "/dev/null", "5"} << "listen takes 0 arguments (see --help)";
    }
    void refusals()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        QProcess p;
        p.start(QStringLiteral(RELVO_CLI_PATH), QStringList{"listen"} + args);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 2);
        QCOMPARE(p.readAllStandardOutput(), QByteArray());
        const QString err = p.readAllStandardError();
        QVERIFY2(err.startsWith("relvo-cli: " + message + "\n"), qPrintable(err));
    }

    void a_port_that_cannot_be_opened()
    {
        QProcess p;
        p.start(QStringLiteral(RELVO_CLI_PATH), {"listen", "--port", "/nonexistent/tty"});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 1);
        QCOMPARE(p.readAllStandardOutput(), QByteArray());
    }

private:
    PtyPair pty_;
    QSerialPort line_;
};

QTEST_MAIN(TstCliListen)
#include "tst_cli_listen.moc"
