// SPDX-License-Identifier: GPL-3.0-or-later
// relvo-cli log as a user runs it against relvo-sim on a pty: the CSV file's
// header and rows (a silent module's rows among them), parts at a size,
// SIGTERM ending the log after a whole row, no module answering, and the
// command line's refusals with no file written.

#include "cli_run.h"
#include "sim/sim_peers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace relvo::test;

namespace {

// Splitting on the line feed gives a file that ends in one an empty last element. The tests count
// on that: an empty last() means the last row is whole, and size() - 2 is the number of data rows.
// A file that cannot be opened gives an empty list, so a test can poll with this before relvo-cli
// has created the file.
QStringList lines_of(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(f.readAll());
    return text.split(u'\n');
}

// Local time with milliseconds and a numeric UTC offset, as in +02:00; a bare Z for UTC would not
// match. Both ends are anchored, so nothing may stand around the time in its cell.
const QRegularExpression timestamp(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$)"));

} // namespace

// One simulator serves the tests, apart from the one that needs a delayed module and starts its
// own. The CSV files go to one temporary directory under different names, so that no test finds
// the rows of another.
class TstCliLog : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    SimRun sim_;
    // The options that lead to the simulator, put before each command. They can be filled only
    // after the start, when the pty has a name.
    QStringList link_;
    QString file(const QString &name) const { return dir_.filePath(name); }

private slots:
    void initTestCase()
    {
        // The register set here is what the log must show later: 1234 in module 39 comes out as
        // 123.4 °C on ch0.input. With --static the value stays put, so each row can be compared
        // with the same text.
        QVERIFY2(sim_.start({"--static", "--module", "539@39", "--module", "531@31", "--set", "39:40015=1234"}),
                 qPrintable(sim_.output()));
        link_ = QStringList{"--port", sim_.link()};
    }

    // 39 by its factory name, 31 by the model given, 60 silent: every
    // pass a row, 60's state a timeout with empty cells.
    void log_with_a_silent_module()
    {
        const QString csv = file("plant.csv");
        // No module 60 was started, so that address stays silent. One silent module does not make
        // the log fail: the status is still 0, standard output holds just the file's name, and the
        // timeout is told on standard error.
        const Run r = cli(link_ + QStringList{"--model", "531", "log", "39:539", "31", "60:557", "--every", "100",
                                              "--for", "6s", "-o", csv});
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
        QCOMPARE(r.out, csv + "\n");
        QVERIFY2(r.err.contains("address 60 (557): timeout"), qPrintable(r.err));
        const QStringList lines = lines_of(csv);
        // Five elements are the header, three rows and the empty end.
        QVERIFY2(lines.size() >= 5, qPrintable(lines.join(u'\n')));
        QCOMPARE(lines.last(), QString()); // every row ends with its line feed
        const QStringList header = lines[0].split(u',');
        // The order of columns is fixed too: the time, then a module's state ahead of its values.
        QCOMPARE(header.mid(0, 3), (QStringList{"time", "39 539 state", "39 539 cjc [°C]"}));
        QVERIFY(header.contains("39 539 ch0.input [°C]"));
        QVERIFY(header.contains("31 531 ch0.input [mA]"));
        QVERIFY(header.contains("60 557 state"));
        // The header must not come again between the rows, where the loop below would take it for
        // data.
        QCOMPARE(lines.count(lines[0]), 1);
        // Starts after the header and stops before the empty last element, which has no cells to
        // compare.
        for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
            const QStringList row = lines[i].split(u',');
            QCOMPARE(row.size(), header.size());
            QVERIFY2(timestamp.match(row[0]).hasMatch(), qPrintable(row[0]));
            QCOMPARE(row[header.indexOf("39 539 state")], QStringLiteral("answering"));
            QCOMPARE(row[header.indexOf("39 539 ch0.input [°C]")], QStringLiteral("123.4"));
            QCOMPARE(row[header.indexOf("31 531 state")], QStringLiteral("answering"));
            QCOMPARE(row[header.indexOf("60 557 state")], QStringLiteral("timeout"));
            // 60 was named last on the command line, so the columns after its state up to the
            // row's end are its own. A silent module keeps its columns, with empty cells, and the
            // row stays as wide as the header.
            for (qsizetype c = header.indexOf("60 557 state") + 1; c < header.size(); ++c)
                QCOMPARE(row[c], QString());
        }
    }

    void parts_at_a_size_in_json()
    {
        const QString csv = file("parts.csv");
        // With no pause asked for between passes, 3 s have to bring enough rows to outgrow 1 KiB,
        // or there would be no second part to look at.
        const Run r = cli(link_ + QStringList{"--json", "log", "39:539", "--every", "0", "--for", "3s", "--split", "1k",
                                              "-o", csv});
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
        const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
        const QJsonArray files = o.value("files").toArray();
        QVERIFY2(files.size() >= 2, qPrintable(r.out));
        QCOMPARE(o.value("modules").toArray().first().toObject().value("state").toString(), QStringLiteral("answering"));
        int rows = 0;
        for (const QJsonValue &f : files) {
            QVERIFY2(QFileInfo(f.toString()).fileName().startsWith("parts-"), qPrintable(f.toString()));
            // 1k means 1024 bytes and is a limit for the whole part, header included; a part may
            // reach it but not pass it.
            QVERIFY(QFileInfo(f.toString()).size() <= 1024);
            const QStringList lines = lines_of(f.toString());
            QVERIFY(lines.first().startsWith("time,39 539 state,"));
            // Each part has its own header and empty end, so 2 comes off for each: a part that
            // splits into 7 elements adds 5 rows. The sum must equal the count relvo-cli reports
            // for the whole log.
            rows += static_cast<int>(lines.size()) - 2;
        }
        QCOMPARE(o.value("rows").toInt(), rows);
        QVERIFY(!QFileInfo::exists(csv)); // split, the file chosen only names the parts
    }

    // SIGTERM ends the log after its row: the file ends with a whole row.
    void terminated_after_a_whole_row()
    {
        const QString csv = file("term.csv");
        QProcess p;
        // Started directly, since the test has to signal the process while it runs. Without --for,
        // nothing but the signal ends this log.
        p.start(QStringLiteral(RELVO_CLI_PATH), link_ + QStringList{"log", "39:539", "--every", "50", "-o", csv});
        // Four elements mean the header and at least two whole rows are in the file; what follows
        // the last line feed may be empty or a row in the making.
        QTRY_VERIFY_WITH_TIMEOUT(lines_of(csv).size() >= 4, 30000);
        p.terminate();
        QVERIFY(p.waitForFinished(30000));
        // A process that dies of SIGTERM itself is reported as CrashExit, so this holds only if
        // relvo-cli catches the signal and ends by its own exit.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        const QStringList lines = lines_of(csv);
        QCOMPARE(lines.last(), QString());
        // A row cut short would have fewer commas than the header.
        const int columns = static_cast<int>(lines[0].count(u','));
        for (qsizetype i = 1; i + 1 < lines.size(); ++i)
            QCOMPARE(static_cast<int>(lines[i].count(u',')), columns);
    }

    // A pass cut by the end is not in the file, and its readings are not
    // counted: each module's reads are the rows that hold them.
    void reads_counted_as_the_file_holds_them()
    {
        // A simulator of its own: --log prints the frames the test waits for, and the delay on 12
        // holds a pass open after 11 has answered.
        SimRun sim;
        QVERIFY(sim.start({"--static", "--log", "--module", "539@11", "--module", "539@12", "--fault", "12:delay:300"}));
        const QString csv = file("cut.csv");
        QProcess p;
        p.start(QStringLiteral(RELVO_CLI_PATH), QStringList{"--port", sim.link(), "log", "11:539", "12:539", "--every", "0", "-o", csv});
        // 11 answered in the second pass: 12's reply is on its way.
        QTRY_VERIFY_WITH_TIMEOUT(sim.output().count(QStringLiteral("rtu: 0B 04 00 00 00 1E ")) >= 2, 30000);
        // The signal is meant to fall inside a pass. If it falls in the second, 11 has answered
        // twice but the file holds one row, and both modules must be reported with 1 read.
        p.terminate();
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        const int rows = static_cast<int>(lines_of(csv).size()) - 2; // the header, the empty end
        QVERIFY(rows >= 1);
        for (const char *address : {"11", "12"})
            QVERIFY2(err.contains(QStringLiteral("address %1 (539): %2 reads,").arg(address).arg(rows)), qPrintable(err));
    }

    void no_module_answers()
    {
        const QString csv = file("silent.csv");
        // Nothing at 60 answers, so --for is what ends the run. The status is 1, a log that ran
        // without success, where a refused command line gives 2.
        const Run r = cli(link_ + QStringList{"log", "60:557", "--for", "2s", "-o", csv});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("no module ever answered"), qPrintable(describe(r)));
    }

    void refused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("no address") << QStringList{"log"} << "log takes 1 to 247 arguments";
        QTest::newRow("address 0") << QStringList{"log", "0"} << "address";
        QTest::newRow("unknown model") << QStringList{"log", "39:540"} << "39:540: no model \"540\"";
        QTest::newRow("address twice") << QStringList{"log", "39", "39:539"} << "address 39 is given twice";
        QTest::newRow("no file") << QStringList{"log", "39:539", "-o", ""} << "-o needs a file name";
        QTest::newRow("negative period") << QStringList{"log", "39:539", "--every", "-5"} << "--every -5";
        QTest::newRow("a duration that is none") << QStringList{"log", "39:539", "--for", "soon"} << "--for soon";
        QTest::newRow("split below 1k") << QStringList{"log", "39:539", "--split", "100"} << "--split 100";
        QTest::newRow("split weekly") << QStringList{"log", "39:539", "--split", "weekly"} << "--split weekly";
        QTest::newRow("--every given twice") << QStringList{"log", "39:539", "--every", "5", "--every", "6"}
                                             << "--every is given more than once";
        QTest::newRow("another command's option") << QStringList{"log", "39:539", "--dry-run"} << "log takes no --dry-run";
    }
    // Each row of refused_data is a complete command but for the link, with a part of the message
    // it must bring.
    void refused()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, refusal);
        const QString csv = file("refused.csv");
        // The rows that are not about -o get a valid file name, so that the refusal can come only
        // from the argument under test.
        if (!args.contains("-o"))
            args << "-o" << csv;
        const Run r = cli(link_ + args);
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains(refusal), qPrintable(describe(r)));
        QCOMPARE(r.out, QString());
        // The name is the same for all rows, so a file wrongly created by one row would make the
        // later ones fail as well.
        QVERIFY(!QFileInfo::exists(csv));
    }
};

QTEST_GUILESS_MAIN(TstCliLog)
#include "tst_cli_log.moc"
