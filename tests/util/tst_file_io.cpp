// SPDX-License-Identifier: GPL-3.0-or-later
// Files written whole or not at all (over files, through links, onto
// devices, FIFOs and folders, on a full or read-only disk), rows appended
// whole on a full disk, and reads bounded to regular files of 16 MiB.

#include "support/file_places.h"
#include "util/file_io.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace relvo;
using namespace relvo::test;

class TstFileIo : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString file(const QString &name) const { return dir_.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        QVERIFY(make_fifo(file("fifo")));
        QVERIFY(make_device(file("nul"), 1, 3));
        QVERIFY(make_device(file("zero"), 1, 5));
        QVERIFY(make_device(file("urandom"), 1, 9));
        QVERIFY(QDir(dir_.path()).mkdir("folder"));
        QVERIFY(QFile::link(file("fifo"), file("to-fifo")));
    }

    void write_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a new file") << "new.json" << "";
        QTest::newRow("over a file") << "old.json" << "";
        QTest::newRow("a FIFO") << "fifo" << "not a regular file";
        QTest::newRow("a device node") << "nul" << "not a regular file";
        QTest::newRow("a link to a FIFO") << "to-fifo" << "not a regular file";
        QTest::newRow("a folder") << "folder" << "not a regular file";
        QTest::newRow("a folder that is not there") << "none/new.json" << "No such file or directory";
    }
    void write()
    {
        QFETCH(QString, target);
        QFETCH(QString, reason);
        QFile old(file("old.json"));
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
        old.close();
        const QString path = file(target);
        const auto why = util::write_file(path, "new");
        if (reason.isEmpty()) {
            QVERIFY2(!why, qPrintable(why.value_or(QString())));
            QCOMPARE(contents(path), QByteArray("new"));
            return;
        }
        QVERIFY(why);
        QVERIFY2(why->contains(reason), qPrintable(*why));
        QCOMPARE(util::check_output_target(path).value_or(QString()), *why); // asked before any reading
        // Nothing replaced: the nodes are nodes still.
        QVERIFY(is_fifo(file("fifo")) && is_char_device(file("nul")) && QFileInfo(file("folder")).isDir());
        QVERIFY(QFileInfo(file("to-fifo")).isSymLink());
        QVERIFY(!QFileInfo::exists(file("none")));
    }

    // A link is followed: the file it names is replaced, the link stays.
    void through_a_link()
    {
        QVERIFY(!util::write_file(file("real.json"), "first"));
        QVERIFY(QFile::link(file("real.json"), file("link.json")));
        QVERIFY(!util::write_file(file("link.json"), "second"));
        QVERIFY(QFileInfo(file("link.json")).isSymLink());
        QCOMPARE(contents(file("real.json")), QByteArray("second"));
    }

    // A full disk: the reason, the old file as it was, no temporary file left.
    void full_disk_keeps_the_old_file()
    {
        SmallDisk disk;
        if (!disk.mounted())
            QSKIP("a small disk cannot be mounted here");
        QVERIFY(!util::write_file(disk.file("b.json"), "a good snapshot"));
        QVERIFY(disk.fill());
        const auto why = util::write_file(disk.file("b.json"), QByteArray(8192, 'n'));
        QVERIFY(why);
        QCOMPARE(*why, QString("No space left on device"));
        QCOMPARE(contents(disk.file("b.json")), QByteArray("a good snapshot"));
        QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"b.json", "filler"}));
    }

    // A folder where no temporary file can be made is refused, not written in place.
    void read_only_folder()
    {
        SmallDisk disk;
        if (!disk.mounted())
            QSKIP("a small disk cannot be mounted here");
        QVERIFY(!util::write_file(disk.file("b.json"), "old"));
        QVERIFY(disk.make_read_only());
        const auto why = util::write_file(disk.file("b.json"), "new");
        QVERIFY(why);
        QVERIFY2(why->startsWith("no temporary file can be made in ") && why->endsWith("Read-only file system"),
                 qPrintable(*why));
        QCOMPARE(contents(disk.file("b.json")), QByteArray("old"));
    }

    // Rows until the disk is full: the reason, and the file ends with a whole row.
    void rows_on_a_full_disk()
    {
        SmallDisk disk;
        if (!disk.mounted())
            QSKIP("a small disk cannot be mounted here");
        util::RowFile rows;
        QVERIFY(!rows.open(disk.file("log.csv"), util::RowFile::Mode::New));
        const QByteArray row = QByteArray(99, 'r') + '\n';
        int written = 0;
        std::optional<QString> why;
        while (!(why = rows.append(row)))
            ++written;
        QCOMPARE(*why, QString("No space left on device"));
        QVERIFY(written > 100);
        QVERIFY(!rows.is_open());
        QCOMPARE(QFileInfo(disk.file("log.csv")).size(), qint64(written) * row.size());
        QCOMPARE(rows.size(), qint64(written) * row.size());
    }

    // A new file is never one that is there; a file continued grows at its end.
    void rows_new_and_continued()
    {
        util::RowFile rows;
        QVERIFY(!rows.open(file("rows.csv"), util::RowFile::Mode::New));
        QVERIFY(!rows.append("a\n"));
        rows.close();
        QVERIFY(rows.open(file("rows.csv"), util::RowFile::Mode::New));
        QVERIFY(!rows.open(file("rows.csv"), util::RowFile::Mode::Continue));
        QCOMPARE(rows.size(), qint64(2));
        QVERIFY(!rows.append("b\n"));
        rows.close();
        QCOMPARE(contents(file("rows.csv")), QByteArray("a\nb\n"));
        QCOMPARE(rows.open(file("fifo"), util::RowFile::Mode::Continue).value_or(QString()), util::not_regular_text);
    }

    void read_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size"); // of a regular file made for the case
        QTest::addColumn<QString>("reason");
        QTest::newRow("a small file") << "small.json" << qint64(5) << "";
        QTest::newRow("16 MiB") << "full.json" << util::max_read_bytes << "";
        QTest::newRow("a byte more") << "over.json" << util::max_read_bytes + 1 << "larger than 16 MiB";
        QTest::newRow("300 MB") << "huge.json" << qint64(300'000'000) << "larger than 16 MiB";
        QTest::newRow("a FIFO") << "fifo" << qint64(-1) << "not a regular file";
        QTest::newRow("a link to a FIFO") << "to-fifo" << qint64(-1) << "not a regular file";
        QTest::newRow("a null device") << "nul" << qint64(-1) << "not a regular file";
        QTest::newRow("a zero device") << "zero" << qint64(-1) << "not a regular file";
        QTest::newRow("a random device") << "urandom" << qint64(-1) << "not a regular file";
        QTest::newRow("a folder") << "folder" << qint64(-1) << "not a regular file";
        QTest::newRow("not there") << "none.json" << qint64(-1) << "No such file or directory";
    }
    void read()
    {
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(QString, reason);
        if (size >= 0) {
            // Sparse: the size costs no disk.
            QFile f(file(name));
            QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(size));
        }
        QByteArray bytes("left over");
        const auto why = util::read_file(file(name), &bytes);
        QCOMPARE(why.value_or(QString()), reason);
        QCOMPARE(bytes.size(), reason.isEmpty() ? size : 0);
        if (size >= 0)
            QFile::remove(file(name));
    }
};

QTEST_GUILESS_MAIN(TstFileIo)
#include "tst_file_io.moc"
