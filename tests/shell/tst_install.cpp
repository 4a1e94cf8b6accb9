// SPDX-License-Identifier: GPL-3.0-or-later
// `cmake --install` of everything into a temporary prefix: the programs, the
// desktop entry and its icon, Lumkey; the installed programs find the
// installed libLumkey, not the build tree's.

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// Runs the real install once and lets the tests inspect the tree it leaves. initTestCase fills the
// prefix that the later slots read through path(), so they depend on it but not on each other.
// They check that files are in place, that the desktop entry's values lead to installed files, and
// which library the dynamic loader picks. The prefix lies inside a QTemporaryDir member, so it is
// removed with the test object.
class TstInstall : public QObject {
    Q_OBJECT
    QTemporaryDir tmp_;
    QString prefix_;

    // INSTALL_LIBDIR has to be relative here: QDir::filePath returns an absolute path unchanged,
    // which would take the checks outside the prefix.
    QString path(const QString &file) const { return QDir(prefix_).filePath(file); }

private slots:
    void initTestCase()
    {
        QVERIFY(tmp_.isValid());
        prefix_ = QDir(tmp_.filePath("prefix")).absolutePath();
        QProcess p;
        p.start(CMAKE_COMMAND, {"--install", RELVO_BINARY_DIR, "--prefix", prefix_});
        // Also false when cmake could not be started, so the exit code below is read only after a
        // real run.
        QVERIFY(p.waitForFinished(120000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    }

    void lays_out_programs_desktop_entry_and_lumkey()
    {
        const QString lib = QStringLiteral(INSTALL_LIBDIR);
        for (const QString &file :
             {QString("bin/relvo"), QString("bin/relvo-sim"), QString("share/applications/relvo.desktop"),
              QString("share/icons/hicolor/scalable/apps/relvo.svg"), QString("include/lumkey/lumkey.h"),
              lib + "/libLumkey.so.1", lib + "/cmake/Lumkey/LumkeyConfig.cmake",
              lib + "/qt6/plugins/designer/liblumkey_designer.so"})
            QVERIFY2(QFile::exists(path(file)), qPrintable(file));
        for (const QString &program : {QString("bin/relvo"), QString("bin/relvo-sim")})
            QVERIFY2(QFileInfo(path(program)).isExecutable(), qPrintable(program));
    }

    void desktop_entry_starts_relvo_with_its_icon()
    {
        QSettings entry(path("share/applications/relvo.desktop"), QSettings::IniFormat);
        entry.beginGroup("Desktop Entry");
        QCOMPARE(entry.value("Type").toString(), QString("Application"));
        QCOMPARE(entry.value("Exec").toString(), QString("relvo"));
        // Exec is appended to bin/ and so must be a bare program name: "relvo" gives bin/relvo.
        QVERIFY(QFile::exists(path("bin/" + entry.value("Exec").toString())));
        QVERIFY(QFile::exists(path("share/icons/hicolor/scalable/apps/" + entry.value("Icon").toString() + ".svg")));
        QCOMPARE(entry.value("Terminal").toString(), QString("false"));
        const QString validate = QStandardPaths::findExecutable("desktop-file-validate");
        // The validator is optional; without it on the PATH the checks above stand alone.
        if (!validate.isEmpty()) {
            QProcess p;
            p.start(validate, {path("share/applications/relvo.desktop")});
            QVERIFY(p.waitForFinished(10000));
            QVERIFY2(p.exitCode() == 0, p.readAllStandardOutput().constData());
        }
    }

    void installed_programs_use_the_installed_library()
    {
        // The dynamic loader lists what a program would load, and exits.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The loader searches this variable before a RUNPATH, so an inherited value could decide
        // which library is found.
        env.remove("LD_LIBRARY_PATH");
        env.insert("LD_TRACE_LOADED_OBJECTS", "1");
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(path("bin/relvo"), {});
        QVERIFY(p.waitForFinished(10000));
        const QString loaded = QString::fromLocal8Bit(p.readAllStandardOutput());
        // From "libLumkey.so.1 => /p/lib/libLumkey.so.1 (0x...)" this captures
        // "/p/lib/libLumkey.so.1"; without a match it is empty.
        const QString lumkey = QRegularExpression(QStringLiteral("libLumkey\\.so\\.1 => (\\S+)")).match(loaded).captured(1);
        QVERIFY2(!lumkey.isEmpty(), qPrintable(loaded));
        // Canonical paths resolve symbolic links, so two routes to the same library file compare
        // equal.
        QCOMPARE(QFileInfo(lumkey).canonicalFilePath(),
                 QFileInfo(path(QStringLiteral(INSTALL_LIBDIR) + "/libLumkey.so.1")).canonicalFilePath());

        QProcess sim;
        sim.start(path("bin/relvo-sim"), {"--help"});
        QVERIFY(sim.waitForFinished(10000));
        QCOMPARE(sim.exitCode(), 0);
        QVERIFY(sim.readAllStandardOutput().contains("--module"));
    }
};

QTEST_GUILESS_MAIN(TstInstall)
#include "tst_install.moc"
