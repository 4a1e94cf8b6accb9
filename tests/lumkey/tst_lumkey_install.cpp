// SPDX-License-Identifier: GPL-3.0-or-later
// `cmake --install` of the Lumkey component into a temporary prefix: the
// files it lays out, a consumer project that finds the package and runs,
// and the installed Designer plugin loading from there.

#include <QDir>
#include <QPluginLoader>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

// All cases read the one prefix that initTestCase fills, and tmp_ deletes it with the build and
// data directories at the end.
class TstLumkeyInstall : public QObject {
    Q_OBJECT
    QTemporaryDir tmp_;
    QString prefix_;

    // Runs a program to its end; its standard output when it succeeded.
    static QString run(const QString &program, const QStringList &args, const QProcessEnvironment &env = {})
    {
        QProcess p;
        // With no environment given, the program inherits the one of the test.
        if (!env.isEmpty())
            p.setProcessEnvironment(env);
        p.start(program, args);
        // Waits up to four minutes. False also covers a program that could not be started.
        const bool done = p.waitForFinished(240000);
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
        // The exit status is checked as well as the code, since the code means nothing after a
        // crash.
        if (!done || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            qWarning().noquote() << program << args.join(' ') << "failed, exit" << p.exitCode() << "\n"
                                 << out << QString::fromLocal8Bit(p.readAllStandardError());
            // A marker rather than an empty string, so that a program which succeeds without
            // printing anything is not taken for a failure.
            return QStringLiteral("<failed>");
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(tmp_.isValid());
        prefix_ = tmp_.filePath("prefix");
        const QString out = run(CMAKE_COMMAND, {"--install", RELVO_BINARY_DIR, "--component", "Lumkey",
                                                "--prefix", prefix_});
        QVERIFY(out != "<failed>");
    }

    void lays_out_library_headers_package_and_plugin()
    {
        const QDir prefix(prefix_);
        const QString lib = QStringLiteral(LUMKEY_INSTALL_LIBDIR);
        // The library directory differs between systems (lib, lib64 or a multiarch path), so it
        // comes from the build configuration. The paths are relative to the prefix, and the first
        // absent one is named in the failure.
        for (const QString &file :
             {QString("include/lumkey/lumkey.h"), QString("include/lumkey/lumkit.h"),
              QString("include/lumkey/frmaboutlumkey.h"), QString("include/lumkey/lumkey_global.h"),
              lib + "/libLumkey.so", lib + "/libLumkey.so.1", lib + "/cmake/Lumkey/LumkeyConfig.cmake",
              lib + "/cmake/Lumkey/LumkeyConfigVersion.cmake", lib + "/cmake/Lumkey/LumkeyTargets.cmake",
              lib + "/qt6/plugins/designer/liblumkey_designer.so"})
            QVERIFY2(prefix.exists(file), qPrintable(file));
        // Only the Lumkey component: nothing of relvo itself.
        QVERIFY(!prefix.exists("bin"));
    }

    void consumer_finds_the_package_and_registers_the_installed_library()
    {
        const QString build = tmp_.filePath("consumer-build");
        // Each option is one list element, so flags containing spaces reach CMake as a single
        // argument. CMAKE_PREFIX_PATH points the package search at the installed copy.
        QVERIFY(run(CMAKE_COMMAND, {"-S", QStringLiteral(RELVO_SOURCE_DIR "/tests/lumkey/consumer"), "-B", build,
                                    "-G", "Ninja", "-DCMAKE_MAKE_PROGRAM=" CMAKE_MAKE_PROGRAM,
                                    "-DCMAKE_PREFIX_PATH=" + prefix_, "-DCMAKE_BUILD_TYPE=Release",
                                    // built like the library it links (the sanitizer runtime first)
                                    "-DCMAKE_CXX_FLAGS=" RELVO_CONSUMER_FLAGS,
                                    "-DCMAKE_EXE_LINKER_FLAGS=" RELVO_CONSUMER_FLAGS})
                != "<failed>");
        QVERIFY(run(CMAKE_COMMAND, {"--build", build}) != "<failed>");

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // Keeps the registration out of the user's own data directory; the last check of this case
        // looks for it here.
        env.insert("XDG_DATA_HOME", tmp_.filePath("xdg"));
        // Otherwise an inherited path could supply another copy of the library.
        env.remove("LD_LIBRARY_PATH");
        const QString out = run(build + "/lumkey_consumer", {}, env);
        // The output has to begin with a path below the prefix, links resolved. The added slash
        // keeps a sibling such as "prefix2" from matching, and the "<failed>" marker fails here
        // too.
        QVERIFY2(out.trimmed().startsWith(QDir(prefix_).canonicalPath() + "/"), qPrintable(out));
        QVERIFY(QFile::exists(tmp_.filePath("xdg/lumkit/registry.json")));
    }

    void installed_designer_plugin_loads()
    {
        QPluginLoader loader(QDir(prefix_).filePath(QStringLiteral(LUMKEY_INSTALL_LIBDIR)
                                                    + "/qt6/plugins/designer/liblumkey_designer.so"));
        QVERIFY2(loader.load(), qPrintable(loader.errorString()));
        // Null when the root object does not implement the Designer interface.
        auto *plugin = qobject_cast<QDesignerCustomWidgetInterface *>(loader.instance());
        QVERIFY(plugin);
        QCOMPARE(plugin->name(), QStringLiteral("Lumkey"));
    }
};

QTEST_MAIN(TstLumkeyInstall)
#include "tst_lumkey_install.moc"
