// SPDX-License-Identifier: GPL-3.0-or-later
// What relvo-cli does with files: a backup written whole or not at all (a
// full disk, a link, standard output), targets and inputs that are not
// regular files or are too large refused before anything is opened, and a
// log that never overwrites a file, continues one with --append and stops
// on a full disk with every row whole.

#include "cli_run.h"
#include "sim/sim_peers.h"
#include "support/file_places.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace relvo::test;

namespace {

QStringList lines_of(const QString &path)
{
    return QString::fromUtf8(contents(path)).split(u'\n');
}

} // namespace

class TstCliFiles : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    SimRun sim_;
    QStringList link_;
    QString file(const QString &name) const { return dir_.filePath(name); }
    // A port that is not there: a run that gets as far as opening it says so.
    QStringList no_port() const { return {"--port", file("no-such-tty")}; }

private slots:
    void initTestCase()
    {
        QVERIFY(make_fifo(file("fifo")));
        QVERIFY(make_device(file("nul"), 1, 3));
        QVERIFY(make_device(file("zero"), 1, 5));
        QVERIFY(make_device(file("urandom"), 1, 9));
        QVERIFY(QDir(dir_.path()).mkdir("folder"));
        QFile huge(file("huge.json")); // 300 MB of nothing, sparse
        QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(300'000'000));
        QVERIFY2(sim_.start({"--static", "--module", "539@39", "--module", "531@31"}), qPrintable(sim_.output()));
        link_ = QStringList{"--port", sim_.link()};
    }

    // Refused with the reason before the link is opened: the port that is
    // not there is never reached, and the nodes stay as they were.
    void refused_before_anything_is_opened_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("says");
        QTest::newRow("backup onto a FIFO") << QStringList{"backup", "39", "-o", "fifo"} << "fifo: not a regular file";
        QTest::newRow("backup onto a null device") << QStringList{"backup", "39", "-o", "nul"} << "nul: not a regular file";
        QTest::newRow("backup onto a folder") << QStringList{"backup", "39", "-o", "folder"} << "folder: not a regular file";
        QTest::newRow("backup into no folder") << QStringList{"backup", "39", "-o", "none/b.json"}
                                               << "no temporary file can be made in";
        QTest::newRow("log onto a null device") << QStringList{"log", "39:539", "-o", "nul"} << "nul: not a regular file";
        QTest::newRow("log onto a FIFO, continued") << QStringList{"log", "39:539", "--append", "-o", "fifo"}
                                                    << "fifo: not a regular file";
        QTest::newRow("restore of a zero device") << QStringList{"restore", "zero", "39"} << "zero: not a regular file";
        QTest::newRow("clone of a random device") << QStringList{"clone", "urandom", "39-40"} << "urandom: not a regular file";
        QTest::newRow("diff of a FIFO") << QStringList{"diff", "fifo", "39"} << "fifo: not a regular file";
        QTest::newRow("diff of two devices") << QStringList{"diff", "zero", "urandom"} << "zero: not a regular file";
        QTest::newRow("restore of 300 MB") << QStringList{"restore", "huge.json", "39"} << "huge.json: larger than 16 MiB";
    }
    void refused_before_anything_is_opened()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, says);
        for (QString &a : args)
            if (QFileInfo::exists(file(a.section(u'/', 0, 0))) || a.startsWith("none/"))
                a = file(a);
        const Run r = cli(no_port() + args);
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.startsWith("relvo-cli: ") && r.err.contains(says) && !r.err.contains("no-such-tty"),
                 qPrintable(describe(r)));
        QCOMPARE(r.out, QString());
        QVERIFY(is_fifo(file("fifo")) && is_char_device(file("nul")) && is_char_device(file("zero")));
        QVERIFY(QFileInfo(file("folder")).isDir() && !QFileInfo::exists(file("none")));
    }

    // -o - is standard output; an empty name is no name.
    void standard_output()
    {
        Run r = cli(link_ + QStringList{"backup", "39", "-o", "-"});
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
        QCOMPARE(QJsonDocument::fromJson(r.out.toUtf8()).object().value("model").toString(), QString("539"));
        QVERIFY(!QFileInfo::exists(QDir::current().filePath("-")));
        r = cli(link_ + QStringList{"backup", "39", "-o", ""});
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains("-o needs a file name"), qPrintable(describe(r)));
    }

    // A link is followed: the file it names is replaced, the link stays.
    void backup_through_a_link()
    {
        QVERIFY(QFile::link(file("real.json"), file("link.json")));
        const Run r = cli(link_ + QStringList{"backup", "31", "-o", file("link.json")});
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
        QVERIFY(QFileInfo(file("link.json")).isSymLink());
        QCOMPARE(QJsonDocument::fromJson(contents(file("real.json"))).object().value("model").toString(), QString("531"));
    }

    // A full disk: exit 1 with the system's reason, the good snapshot as it was.
    void backup_on_a_full_disk()
    {
        SmallDisk disk;
        if (!disk.mounted())
            QSKIP("a small disk cannot be mounted here");
        const QString path = disk.file("b.json");
        Run r = cli(link_ + QStringList{"backup", "39", "-o", path});
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
        const QByteArray good = contents(path);
        QVERIFY(good.contains("\"539\""));
        QVERIFY(disk.fill());
        r = cli(link_ + QStringList{"backup", "31", "-o", path});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(path + ": No space left on device") && !r.err.contains("backed up"), qPrintable(describe(r)));
        QCOMPARE(contents(path), good);
    }

    // A file that is there: refused without --append, continued with it
    // when its header is the log's and its last line whole.
    void log_onto_a_file_there_data()
    {
        QTest::addColumn<QString>("module");   // of the second run
        QTest::addColumn<bool>("append");
        QTest::addColumn<QByteArray>("cut");   // bytes cut from the end of the first run's file
        QTest::addColumn<QString>("refusal");  // empty: continued
        QTest::newRow("not continued") << "39:539" << false << QByteArray() << "give --append to continue it";
        QTest::newRow("continued") << "39:539" << true << QByteArray() << "";
        QTest::newRow("other columns") << "31:531" << true << QByteArray() << "its header is not this log's";
        QTest::newRow("a cut last line") << "39:539" << true << QByteArray("\n") << "its last line is not whole";
    }
    void log_onto_a_file_there()
    {
        QFETCH(QString, module);
        QFETCH(bool, append);
        QFETCH(QByteArray, cut);
        QFETCH(QString, refusal);
        const QString csv = file(QStringLiteral("there-%1.csv").arg(QTest::currentDataTag()));
        Run r = cli(link_ + QStringList{"log", "39:539", "--every", "100", "--for", "1s", "-o", csv});
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
        QFile f(csv);
        QVERIFY(f.resize(f.size() - cut.size()));
        const QByteArray before = contents(csv);
        QStringList args = link_ + QStringList{"log", module, "--every", "100", "--for", "1s", "-o", csv};
        if (append)
            args << "--append";
        r = cli(args);
        if (!refusal.isEmpty()) {
            QCOMPARE(r.status, 1);
            QVERIFY2(r.err.contains(csv + ": ") && r.err.contains(refusal), qPrintable(describe(r)));
            QCOMPARE(contents(csv), before);
            return;
        }
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
        const QByteArray after = contents(csv);
        QVERIFY(after.startsWith(before) && after.size() > before.size());
        const QStringList lines = lines_of(csv);
        QCOMPARE(lines.count(lines.first()), 1); // one header
        QVERIFY(after.endsWith('\n'));
    }

    // Split, --append continues the newest part.
    void log_continues_the_newest_part()
    {
        const QString csv = file("split.csv");
        const QStringList args = link_ + QStringList{"log", "39:539", "--every", "100", "--for", "1s", "--split", "10M", "-o", csv};
        Run r = cli(args);
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
        const QString part = r.out.trimmed();
        QVERIFY2(QFileInfo(part).fileName().startsWith("split-"), qPrintable(r.out));
        const qint64 size = QFileInfo(part).size();
        r = cli(args + QStringList{"--append"});
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
        QCOMPARE(r.out.trimmed(), part);
        QVERIFY(QFileInfo(part).size() > size);
        const QStringList lines = lines_of(part);
        QCOMPARE(lines.count(lines.first()), 1);
    }

    // The disk fills during the log: exit 1 with the reason, every row whole.
    void log_on_a_full_disk()
    {
        SmallDisk disk;
        if (!disk.mounted())
            QSKIP("a small disk cannot be mounted here");
        const QString csv = disk.file("log.csv");
        const Run r = cli(link_ + QStringList{"log", "39:539", "--every", "0", "--for", "100s", "-o", csv});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(csv + ": No space left on device"), qPrintable(describe(r)));
        const QByteArray bytes = contents(csv);
        QVERIFY(bytes.size() > 60000);
        QVERIFY(bytes.endsWith('\n'));
        const QStringList lines = lines_of(csv);
        const auto columns = lines.first().count(u',');
        for (qsizetype i = 1; i + 1 < lines.size(); ++i)
            QCOMPARE(lines[i].count(u','), columns);
    }
};

QTEST_GUILESS_MAIN(TstCliFiles)
#include "tst_cli_files.moc"
