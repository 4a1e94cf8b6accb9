// SPDX-License-Identifier: GPL-3.0-or-later
// The Debian package as scripts/package makes it (CPack on this build tree):
// its name, its control data with the dependencies dpkg-shlibdeps found, one
// maintainer script (the postinst that applies the udev rule) and no
// conffiles, what it holds and what it leaves out, lintian finding no error,
// the machine-readable copyright file, the desktop entry, AppStream metadata
// and manual pages valid; installed into a
// scratch root (dpkg --root when root, as in CI, else dpkg-deb -x) the
// programs print the version and relvo loads the package's libLumkey; removed,
// nothing of it is left. The machine's own package database is not touched.

#include "relvo_version.h"
#include "support/peer_process.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using relvo::test::ProgramRun;
using relvo::test::describe;

namespace {

ProgramRun run(const QString &program, const QStringList &args, const QStringList &env = {}, int timeout_ms = 60000)
{
    return relvo::test::run_program(program, args, env, timeout_ms);
}

} // namespace

class TstPackage : public QObject {
    Q_OBJECT
    QTemporaryDir tmp_;
    QString deb_;
    QString root_;
    QStringList files_; // the package's paths, without the leading "./"
    const bool as_root_ = ::geteuid() == 0;

    QString in_root(const QString &path) const { return QDir(root_).filePath(path); }
    QString admindir() const { return in_root("var/lib/dpkg"); }
    QStringList dpkg_root() const { return {"--root=" + root_, "--log=" + in_root("dpkg.log")}; }

private slots:
    void initTestCase()
    {
        QVERIFY(tmp_.isValid());
        const ProgramRun cpack = run(CPACK_COMMAND, {"--config", RELVO_BINARY_DIR "/CPackConfig.cmake", "-B", tmp_.filePath("cpack")},
                              {}, 240000);
        QVERIFY2(cpack.status == 0, qPrintable(describe(cpack)));
        const QString arch = run("dpkg", {"--print-architecture"}).out.trimmed();
        deb_ = tmp_.filePath(QStringLiteral("cpack/relvo_%1_%2.deb").arg(RELVO_VERSION, arch));
        QVERIFY2(QFile::exists(deb_), qPrintable(QDir(tmp_.filePath("cpack")).entryList().join(u' ')));
        // CPack's staging copy is as large as the build's programs: gone
        // before the package is installed beside it
        QDir(tmp_.filePath("cpack/_CPack_Packages")).removeRecursively();
        const ProgramRun list = run("dpkg-deb", {"--contents", deb_});
        QVERIFY2(list.status == 0, qPrintable(describe(list)));
        for (const QString &line : list.out.split(u'\n', Qt::SkipEmptyParts))
            files_ << line.mid(line.indexOf(QStringLiteral(" ./")) + 3).section(QStringLiteral(" -> "), 0, 0);
        root_ = tmp_.filePath("root");
    }

    void control()
    {
        const ProgramRun f = run("dpkg-deb", {"--field", deb_, "Package", "Version", "Maintainer", "Depends", "Description"});
        QVERIFY2(f.status == 0, qPrintable(describe(f)));
        QMap<QString, QString> field;
        for (const QString &line : f.out.split(u'\n'))
            if (const qsizetype colon = line.indexOf(u':'); colon > 0 && !line.startsWith(u' '))
                field.insert(line.left(colon), line.mid(colon + 1).trimmed());
        QCOMPARE(field.value("Package"), QString("relvo"));
        QCOMPARE(field.value("Version"), QString(RELVO_VERSION));
        QVERIFY(!field.value("Maintainer").isEmpty());
        QVERIFY(!field.value("Description").isEmpty());

        // What the binaries link, with the versions dpkg-shlibdeps found in
        // the libraries' symbols, and installed here (so apt finds them on Debian).
        QMap<QString, QString> depends; // name -> the whole entry
        for (const QString &dep : field.value("Depends").split(u',', Qt::SkipEmptyParts))
            depends.insert(dep.trimmed().section(u' ', 0, 0), dep.trimmed());
        const QStringList names = depends.keys();
        for (const char *needed : {"libc6", "libstdc++6", "libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6network6",
                                   "libqt6serialport6"})
            QVERIFY2(depends.value(needed).contains(QRegularExpression(QStringLiteral(R"(^\S+ \(>= [^)]+\)$)"))),
                     qPrintable(field.value("Depends")));
        QVERIFY2(!names.contains("libqt6designer6"), "the Designer plugin stays out of the package");
        for (const QString &name : names) {
            const ProgramRun q = run("dpkg-query", {"--show", "--showformat=${Status}", name});
            QVERIFY2(q.out == "install ok installed", qPrintable(name + ": " + describe(q)));
        }

        // No conffiles, and of maintainer scripts only the postinst:
        // removing the package removes all it installed.
        const ProgramRun e = run("dpkg-deb", {"--control", deb_, tmp_.filePath("control")});
        QVERIFY2(e.status == 0, qPrintable(describe(e)));
        QCOMPARE(QDir(tmp_.filePath("control")).entryList(QDir::Files, QDir::Name),
                 (QStringList{"control", "md5sums", "postinst"}));
    }

    // The postinst runs udevadm on the running system only: after
    // configure, it reloads the rules and triggers the usb-serial devices
    // (adapters already plugged in get the latency timer); installed into
    // another root (DPKG_ROOT), it calls nothing.
    void postinst_triggers_usb_serial_devices_data()
    {
        QTest::addColumn<QStringList>("env");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("calls");
        QTest::newRow("configure") << QStringList{"DPKG_ROOT="} << "configure"
                                   << "control --reload-rules\ntrigger --subsystem-match=usb-serial --action=add\n";
        QTest::newRow("into another root") << QStringList{"DPKG_ROOT=" + tmp_.path()} << "configure" << "";
        QTest::newRow("abort-upgrade") << QStringList{"DPKG_ROOT="} << "abort-upgrade" << "";
    }
    void postinst_triggers_usb_serial_devices()
    {
        QFETCH(QStringList, env);
        QFETCH(QString, action);
        QFETCH(QString, calls);
        QTemporaryDir bin;
        QVERIFY(bin.isValid());
        const QString log = bin.filePath("calls");
        QFile fake(bin.filePath("udevadm"));
        QVERIFY(fake.open(QIODevice::WriteOnly));
        fake.write(QStringLiteral("#!/bin/sh\necho \"$*\" >> '%1'\n").arg(log).toUtf8());
        fake.close();
        QVERIFY(fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString postinst = tmp_.filePath("control/postinst");
        QVERIFY(QFileInfo(postinst).isExecutable());
        const ProgramRun r = run(postinst, {action}, env + QStringList{"PATH=" + bin.path() + ":/usr/bin:/bin"});
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
        QFile f(log);
        QCOMPARE(f.open(QIODevice::ReadOnly) ? QString(f.readAll()) : QString(), calls);
    }

    // lintian, Debian's checker of packages, reports no error (its warnings
    // and what it says of them are in the README).
    void lintian_reports_no_error()
    {
        const ProgramRun l = run("lintian", {"--no-cfg", "--allow-root", deb_}, {}, 240000);
        QVERIFY2(l.status == 0 || l.status == 1, qPrintable(describe(l)));
        const QStringList errors = l.out.split(u'\n').filter(QRegularExpression(QStringLiteral("^E: ")));
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));
    }

    // The copyright file in the machine-readable format: relvo under the
    // GPL, its Lumkey library under the LGPL, each licence's text named.
    void copyright_file()
    {
        const QString doc = tmp_.filePath("doc");
        const ProgramRun x = run("dpkg-deb", {"--extract", deb_, doc});
        QVERIFY2(x.status == 0, qPrintable(describe(x)));
        QFile f(doc + "/usr/share/doc/relvo/copyright");
        QVERIFY(f.open(QIODevice::ReadOnly));
        QMap<QString, QString> licence_of; // Files: -> License:
        QStringList texts;                 // stand-alone License paragraphs
        const QString text = QString::fromUtf8(f.readAll());
        const QStringList paragraphs = text.split(QStringLiteral("\n\n"));
        QVERIFY(paragraphs.first().startsWith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\nUpstream-Name: relvo\n"));
        for (const QString &p : paragraphs) {
            const QString files = QRegularExpression("^Files: (.+)$", QRegularExpression::MultilineOption).match(p).captured(1);
            const QString licence = QRegularExpression("^License: (\\S+)$", QRegularExpression::MultilineOption).match(p).captured(1);
            if (!files.isEmpty())
                licence_of.insert(files, licence);
            else if (!licence.isEmpty() && p.startsWith("License:"))
                texts << licence;
        }
        QCOMPARE(licence_of, (QMap<QString, QString>{{"*", "GPL-3.0-or-later"}, {"lumkey/*", "LGPL-3.0-or-later"}}));
        QCOMPARE(texts, (QStringList{"GPL-3.0-or-later", "LGPL-3.0-or-later"}));
        QVERIFY(text.contains("/usr/share/common-licenses/GPL-3") && text.contains("/usr/share/common-licenses/LGPL-3"));
    }

    void contents_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("held");
        for (const char *program : {"relvo", "relvo-cli", "relvo-sim"}) {
            QTest::newRow(program) << QStringLiteral("usr/bin/") + program << true;
            QTest::newRow(qPrintable(QStringLiteral("%1 manual").arg(program)))
                << QStringLiteral("usr/share/man/man1/%1.1.gz").arg(program) << true;
        }
        QTest::newRow("desktop entry") << "usr/share/applications/relvo.desktop" << true;
        QTest::newRow("icon") << "usr/share/icons/hicolor/scalable/apps/relvo.svg" << true;
        QTest::newRow("AppStream") << "usr/share/metainfo/example.relvo.relvo.metainfo.xml" << true;
        QTest::newRow("serve unit") << "usr/lib/systemd/system/relvo-serve@.service" << true;
        QTest::newRow("libLumkey") << "usr/" PRIVATE_LIBDIR "/libLumkey.so.1" << true;
        QTest::newRow("copyright") << "usr/share/doc/relvo/copyright" << true;
        QTest::newRow("changelog") << "usr/share/doc/relvo/changelog.gz" << true;
        QTest::newRow("udev rule") << "usr/lib/udev/rules.d/60-relvo-ftdi-latency.rules" << true;
        QTest::newRow("no Lumkey link for building") << "usr/" PRIVATE_LIBDIR "/libLumkey.so" << false;
        QTest::newRow("no Lumkey headers") << "usr/include/lumkey/lumkey.h" << false;
    }
    void contents()
    {
        QFETCH(QString, path);
        QFETCH(bool, held);
        QCOMPARE(files_.contains(path), held);
        // Nothing for developers: no CMake package, no Designer plugin.
        for (const QString &f : files_)
            QVERIFY2(!f.contains("cmake/Lumkey") && !f.contains("plugins/designer"), qPrintable(f));
    }

    void installed_programs_run_and_removal_leaves_nothing()
    {
        QVERIFY(QDir().mkpath(admindir() + "/info") && QDir().mkpath(admindir() + "/updates"));
        for (const char *db : {"status", "available"}) {
            QFile f(admindir() + "/" + db);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        if (as_root_) {
            // The dependencies are the machine's, not the scratch root's,
            // and so is the shell that runs the postinst.
            const ProgramRun i = run("dpkg", dpkg_root() + QStringList{"--force-depends", "--force-script-chrootless",
                                                                      "--install", deb_});
            QVERIFY2(i.status == 0, qPrintable(describe(i)));
            const ProgramRun q = run("dpkg-query", {"--admindir=" + admindir(), "--show", "--showformat=${Status}", "relvo"});
            QCOMPARE(q.out, QString("install ok installed"));
        } else {
            const ProgramRun x = run("dpkg-deb", {"--extract", deb_, root_});
            QVERIFY2(x.status == 0, qPrintable(describe(x)));
        }

        for (const char *program : {"relvo-cli", "relvo", "relvo-sim"}) {
            const ProgramRun v = run(in_root(QStringLiteral("usr/bin/") + program), {"--version"}, {"QT_QPA_PLATFORM=offscreen"});
            QVERIFY2(v.status == 0, qPrintable(describe(v)));
            QCOMPARE(v.out, QStringLiteral("%1 %2\n").arg(program, RELVO_VERSION));
        }
        // relvo loads the package's libLumkey, through its run path alone.
        const ProgramRun ldd = run(in_root("usr/bin/relvo"), {}, {"LD_TRACE_LOADED_OBJECTS=1", "LD_LIBRARY_PATH="});
        const QString lumkey = QRegularExpression(QStringLiteral("libLumkey\\.so\\.1 => (\\S+)")).match(ldd.out).captured(1);
        QCOMPARE(QFileInfo(lumkey).canonicalFilePath(),
                 QFileInfo(in_root("usr/" PRIVATE_LIBDIR "/libLumkey.so.1")).canonicalFilePath());

        // The desktop entry starts the installed relvo, and the checkers find nothing.
        QSettings entry(in_root("usr/share/applications/relvo.desktop"), QSettings::IniFormat);
        entry.beginGroup("Desktop Entry");
        QVERIFY(QFile::exists(in_root("usr/bin/" + entry.value("Exec").toString())));
        QVERIFY(QFile::exists(in_root("usr/share/icons/hicolor/scalable/apps/" + entry.value("Icon").toString() + ".svg")));
        const ProgramRun desktop = run("desktop-file-validate", {in_root("usr/share/applications/relvo.desktop")});
        QVERIFY2(desktop.status == 0 && desktop.out.isEmpty(), qPrintable(describe(desktop)));
        const QString metainfo = in_root("usr/share/metainfo/example.relvo.relvo.metainfo.xml");
        const ProgramRun appstream = run("appstreamcli", {"validate", "--no-net", metainfo});
        QVERIFY2(appstream.status == 0 && !appstream.out.contains(QRegularExpression("^[WE]:", QRegularExpression::MultilineOption)),
                 qPrintable(describe(appstream)));
        QFile meta(metainfo);
        QVERIFY(meta.open(QIODevice::ReadOnly));
        QVERIFY(meta.readAll().contains("<release version=\"" RELVO_VERSION "\""));
        for (const char *program : {"relvo", "relvo-cli", "relvo-sim"}) {
            const ProgramRun page = run("gzip", {"-dc", in_root(QStringLiteral("usr/share/man/man1/%1.1.gz").arg(program))});
            QVERIFY2(page.status == 0, qPrintable(describe(page)));
            QVERIFY2(page.out.contains(QStringLiteral(".TH %1 ").arg(QString(program).toUpper())), qPrintable(page.out.left(300)));
            QVERIFY2(QString(page.out).remove(u'\\').contains(QString(program) + " - "), qPrintable(page.out.left(300)));
        }

        if (!as_root_)
            return; // dpkg-deb -x: the scratch root goes with the test's directory
        const ProgramRun p = run("dpkg", dpkg_root() + QStringList{"--force-script-chrootless", "--purge", "relvo"});
        QVERIFY2(p.status == 0, qPrintable(describe(p)));
        QStringList left;
        for (QDirIterator it(root_, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden,
                             QDirIterator::Subdirectories);
             it.hasNext();) {
            const QString path = QDir(root_).relativeFilePath(it.next());
            // dpkg's own database stays, but holds nothing of relvo.
            if ((!path.startsWith("var") || path.contains("relvo")) && path != "dpkg.log")
                left << path;
        }
        QVERIFY2(left.isEmpty(), qPrintable(left.join(u' ')));
        const ProgramRun q = run("dpkg-query", {"--admindir=" + admindir(), "--show", "relvo"});
        QVERIFY2(q.status != 0 && q.out.isEmpty(), qPrintable(describe(q)));
    }
};

QTEST_GUILESS_MAIN(TstPackage)
#include "tst_package.moc"
