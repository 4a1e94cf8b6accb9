// SPDX-License-Identifier: GPL-3.0-or-later
// relvo-cli loopcheck as a user runs it, against relvo-sim on a pty and
// against pymodbus playing a 557 over TCP: inputs and outputs that pass and
// fail, an output put back after its check (and held with --hold), the
// records in the site's loopchecks.jsonl, and refusals that send nothing.

#include "cli_run.h"
#include "sim/sim_peers.h"
#include "support/peer_process.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace relvo::test;

namespace {

// One JSON object to a line, in the order written, so last() is the newest record. A missing file
// gives an empty list: before the first loop check the count is 0, not an error.
QList<QJsonObject> records(const QString &path)
{
    QFile f(path);
    QList<QJsonObject> out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (!line.isEmpty())
            out << QJsonDocument::fromJson(line).object();
    return out;
}

// The value `read` prints for a live value ("ch1.output\t0 mA").
QString live(const QStringList &link, int address, const QString &name)
{
    // Asks the module through a separate relvo-cli run, so the port must be free at that moment.
    // The name is escaped because its dot would match any character, and MultilineOption lets ^
    // and $ hold for a single line of the output.
    const Run r = cli(link + QStringList{"read", QString::number(address)});
    const QRegularExpression re(QStringLiteral("^%1\t(.*)$").arg(QRegularExpression::escape(name)),
                                QRegularExpression::MultilineOption);
    return re.match(r.out).captured(1);
}

} // namespace

// The tests share one simulator, one site file and one records file that keeps growing. They
// therefore compare counts and output values with what they found at their own start, not with
// fixed numbers.
class TstCliLoopcheck : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    SimRun sim;
    QString site() const { return dir_.filePath("plant.json"); }
    // The directory takes its name from the site file: plant.json has its records in plant.runs.
    QString jsonl() const { return dir_.filePath("plant.runs/loopchecks.jsonl"); }

    // The full name is needed, as this member hides the function of the same name in the
    // namespace.
    void settle() { QVERIFY(relvo::test::settle(sim, {"--port", sim.link()})); }

private slots:
    void initTestCase()
    {
        QVERIFY2(sim.start({"--static", "--log", "--module", "539@10", "--module", "557@20"}), qPrintable(sim.output()));
        // Asks again until the module answers, for up to 15 s, so that adopt does not run against
        // a simulator that is not ready.
        QTRY_COMPARE_WITH_TIMEOUT(cli({"--port", sim.link(), "identify", "10"}).status, 0, 15000);
        // Writes the site file that the loop checks load. It holds the line to use, which is why
        // the later loopcheck commands carry no --port.
        const Run r = cli({"--port", sim.link(), "adopt", "--model", "10:539", "--model", "20:557", "--name", "Plant",
                           "-o", site()});
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
    }

    void input_data()
    {
        QTest::addColumn<QString>("expect");
        QTest::addColumn<QString>("tolerance");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("verdict");
        // The simulator's frozen 539 reads 22 °C on every channel.
        QTest::newRow("pass") << "22.2" << "0.5" << 0 << "pass";
        // 30 is 8 away from the 22 read, far over 0.5, while 22.2 in the row above is only 0.2
        // away. A failed check exits with 1, not with the 2 of a refusal.
        QTest::newRow("fail") << "30" << "0.5" << 1 << "fail";
    }
    void input()
    {
        QFETCH(QString, expect);
        QFETCH(QString, tolerance);
        QFETCH(int, status);
        QFETCH(QString, verdict);
        // Earlier rows have left records in the same file, so the check is for exactly one more.
        const qsizetype before = records(jsonl()).size();
        const Run r = cli({"loopcheck", site(), "10", "ch0.input", "--expect", expect, "--tolerance", tolerance,
                           "--samples", "3", "--every", "20", "--phase", "as-left", "--note", "bath"});
        QVERIFY2(r.status == status, qPrintable(describe(r)));
        // The whole line is compared, tabs included. The input does not move, so the three value
        // columns are all 22, whatever the verdict.
        QCOMPARE(r.out, QStringLiteral("10\tch0.input\tas-left\t%1\t%2\t22\t22\t22\t°C\t%3\n").arg(expect, tolerance, verdict));
        const QList<QJsonObject> all = records(jsonl());
        // A failed check is recorded just as a passed one is.
        QCOMPARE(all.size(), before + 1);
        QCOMPARE(all.last().value("verdict").toString(), verdict);
        QCOMPARE(all.last().value("samples").toArray().size(), 3);
        QCOMPARE(all.last().value("note").toString(), QStringLiteral("bath"));
    }

    void output_data()
    {
        QTest::addColumn<QString>("measured");
        QTest::addColumn<bool>("hold");
        QTest::addColumn<int>("status");
        // 5.04 against the 5 driven is 0.04 off, within 0.05. The next row's 4.5 is 0.5 off and
        // fails, and the output must be put back all the same.
        QTest::newRow("pass, put back") << "5.04" << false << 0;
        QTest::newRow("fail, put back") << "4.5" << false << 1;
        QTest::newRow("pass, held") << "5" << true << 0;
    }
    void output()
    {
        QFETCH(QString, measured);
        QFETCH(bool, hold);
        QFETCH(int, status);
        const QStringList link{"--port", sim.link()};
        // Read before the check, as this is the value the output must return to when --hold is not
        // given.
        const QString before = live(link, 20, "ch1.output");
        QStringList args{"loopcheck", site(), "20", "ch1.output", "--drive", "5", "--tolerance", "0.05", "--measured", measured};
        if (hold)
            args << "--hold";
        const Run r = cli(args);
        QVERIFY2(r.status == status, qPrintable(describe(r)));
        // No --phase is given here, so the line must say as-found. The 5 after the tolerance is
        // the output as read back, followed by the value given with --measured.
        QCOMPARE(r.out, QStringLiteral("20\tch1.output\tas-found\t5\t0.05\t5\t%1\tmA\t%2\n").arg(measured, status ? "fail" : "pass"));
        QCOMPARE(live(link, 20, "ch1.output"), hold ? QStringLiteral("5 mA") : before);
        QCOMPARE(records(jsonl()).last().value("read_back").toDouble(), 5.0);
        if (hold) // put back by hand for the next row
            QCOMPARE(cli({"loopcheck", site(), "20", "ch1.output", "--drive", "0", "--tolerance", "0", "--measured", "0"}).status, 0);
    }

    void refusals_send_nothing_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("says");
        QTest::newRow("no such channel") << QStringList{"20", "ch7.output", "--drive", "1", "--tolerance", "0.1", "--measured", "1"}
                                         << "the 557 has no channel ch7.output";
        QTest::newRow("a setting") << QStringList{"10", "mask", "--expect", "1", "--tolerance", "0.1"} << "is a setting";
        QTest::newRow("out of range") << QStringList{"20", "ch1.output", "--drive", "40", "--tolerance", "0.1", "--measured", "1"}
                                      << "40 is outside";
        QTest::newRow("tolerance below 0") << QStringList{"10", "ch1.input", "--expect", "1", "--tolerance", "-0.1"}
                                           << "the tolerance is 0 or more";
        // Without --measured relvo-cli would have to ask for the value, and here it has no
        // terminal to ask on. It must say so before it drives the output.
        QTest::newRow("no terminal to ask") << QStringList{"20", "ch1.output", "--drive", "1", "--tolerance", "0.1"}
                                            << "standard input is not a terminal";
        QTest::newRow("an input driven") << QStringList{"10", "ch1.input", "--drive", "1", "--tolerance", "0.1", "--measured", "1"}
                                         << "is an input";
    }
    void refusals_send_nothing()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, says);
        settle();
        // Marks the end of the simulator's log so far. Settling first keeps the frames of earlier
        // commands ahead of the mark; settling again after the run lets late frames arrive before
        // the log is searched.
        const qsizetype heard = sim.output().size();
        const qsizetype before = records(jsonl()).size();
        const Run r = cli(QStringList{"loopcheck", site()} + args);
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains(says), qPrintable(describe(r)));
        QVERIFY(r.out.isEmpty());
        settle();
        // Looks for frames to the two modules: 0A and 14 are addresses 10 and 20 in hex, and 03,
        // 04 and 06 are the Modbus functions that read holding registers, read input registers and
        // write one register. A refusal must cause none of them.
        QVERIFY2(!sim.output().mid(heard).contains(QRegularExpression(" (0A|14) 0[346] ")), qPrintable(sim.output().mid(heard)));
        QCOMPARE(records(jsonl()).size(), before);
    }

    // At the prompt on a terminal, Ctrl-C: the output is put back as it
    // was, nothing is recorded, exit status 1.
    void interrupted_at_the_prompt()
    {
        const QStringList link{"--port", sim.link()};
        const QString before = live(link, 20, "ch2.output");
        const qsizetype kept = records(jsonl()).size();
        // exec: relvo-cli in the shell's place, alone in the terminal's foreground
        // (a shell that waits for it would die of the Ctrl-C itself)
        const QString command = QStringLiteral("exec '%1' loopcheck '%2' 20 ch2.output --drive 3 --tolerance 0.1")
                                    .arg(QStringLiteral(RELVO_CLI_PATH), site());
        QProcess term; // a terminal for it: script(1) on a pty of its own
        // With -e, script exits with the status of its command, so the exit code checked below is
        // relvo-cli's own. With -f it flushes after each write, so the prompt is seen as soon as
        // it is printed.
        term.start("script", {"-qefc", command, dir_.filePath("typescript")});
        QVERIFY(term.waitForStarted());
        QByteArray seen;
        // The output can come in pieces that split the prompt, so it is gathered in seen over the
        // polls. The second condition ends the wait at once if the process has already gone,
        // instead of using up the 60 s.
        QTRY_VERIFY_WITH_TIMEOUT((seen += term.readAllStandardOutput()).contains("enter the measured value") ||
                                     term.state() == QProcess::NotRunning,
                                 60000);
        // (the prompt comes once the output reads back 3: the port is relvo-cli's meanwhile)
        term.write("\x03"); // Ctrl-C on the terminal: SIGINT
        QVERIFY(term.waitForFinished(60000));
        QCOMPARE(term.exitCode(), 1);
        // Possible only now that relvo-cli has ended and let go of the port.
        QCOMPARE(live(link, 20, "ch2.output"), before);
        QCOMPARE(records(jsonl()).size(), kept);
    }

    // pymodbus plays the 557 (its registers a backup of the simulator's)
    // behind a TCP line of the site.
    void against_pymodbus()
    {
        const QString image = dir_.filePath("image.json");
        QCOMPARE(cli({"--port", sim.link(), "backup", "20", "-o", image}).status, 0);
        PeerProcess peer;
        // The port is chosen here and passed on, since both the script and the --tcp option need
        // the same number.
        const quint16 port = free_tcp_port();
        QVERIFY(peer.start(system_python, {QStringLiteral(RELVO_SOURCE_DIR "/tests/cli/pymodbus_module.py"), image, "tcp",
                                           QString::number(port)},
                           QStringLiteral("READY")));
        const QStringList link{"--tcp", QStringLiteral("127.0.0.1:%1").arg(port)};
        QTRY_COMPARE_WITH_TIMEOUT(cli(link + QStringList{"identify", "20"}).status, 0, 15000);
        // A second site file, whose line is the TCP address. The loop checks below get only this
        // file, so it alone leads them to pymodbus.
        const QString tcp = dir_.filePath("tcp.json");
        QCOMPARE(cli(link + QStringList{"adopt", "--model", "20:557", "--name", "Cabinet", "-o", tcp}).status, 0);
        const QString before = live(link, 20, "ch2.output");
        // 7.45 is 0.05 from the 7.5 driven and passes at 0.1; the 8 given in the second check is
        // 0.5 off and fails with status 1.
        Run r = cli({"loopcheck", tcp, "20", "ch2.output", "--drive", "7.5", "--tolerance", "0.1", "--measured", "7.45"});
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
        QVERIFY(r.out.endsWith("\tpass\n"));
        // The put-back has to work over TCP too, so the output is read again through the same
        // link.
        QCOMPARE(live(link, 20, "ch2.output"), before);
        r = cli({"loopcheck", tcp, "20", "ch2.output", "--drive", "7.5", "--tolerance", "0.1", "--measured", "8"});
        QCOMPARE(r.status, 1);
        QVERIFY(r.out.endsWith("\tfail\n"));
    }
};

QTEST_GUILESS_MAIN(TstCliLoopcheck)
#include "tst_cli_loopcheck.moc"
