// SPDX-License-Identifier: GPL-3.0-or-later
// The component runtime: registration file, creating by identifier, the
// class factory, the unload answer and the exported C entry points.

#include <lumkey/lumkey.h>
#include <lumkey/lumkit.h>

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <dlfcn.h>

namespace {

// Gives an empty object when the file cannot be opened or does not parse, so the lookups in a case
// yield empty values and its comparisons fail instead of crashing.
QJsonObject readJson(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// Replaces the whole file and creates the directories above it, which a fresh data directory
// lacks. A failed open is recorded as a test failure but returns from this helper only, not from
// the calling case.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// The cases share process-wide state: the environment variable, the loaded libraries and the count
// of live objects. A case has to release its widgets, or later checks of live_objects() and
// DllCanUnloadNow() fail.
class TstLumkit : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> xdg_;

private slots:
    // Qt Test calls this before each case and each data row; assigning the new directory deletes
    // the previous one.
    void init()
    {
        // A fresh, empty data directory for each case.
        xdg_ = std::make_unique<QTemporaryDir>();
        QVERIFY(xdg_->isValid());
        qputenv("XDG_DATA_HOME", xdg_->path().toLocal8Bit());
        // Shows that the path follows the variable as it is now, which keeps the cases apart and
        // away from the user's real file.
        QVERIFY(lumkit::registration_file().startsWith(xdg_->path()));
    }

    void register_create_unregister()
    {
        QWidget parent;
        QVERIFY(!QFile::exists(lumkit::registration_file()));
        QCOMPARE(lumkit::create_object("Lumkit.Lumkey", &parent), nullptr);

        QCOMPARE(DllRegisterServer(), lumkit::S_OK);
        const QJsonObject reg = readJson(lumkit::registration_file());
        // The file is a chain of lookups: progids leads from the identifier to a class id, classes
        // from that id to the library and a typelib id, and typelibs from there to the name.
        const QString clsid = reg["progids"]["Lumkit.Lumkey"].toString();
        QCOMPARE(clsid, QString::fromLatin1(lumkit::kLumkeyClassId));
        const QJsonObject cls = reg["classes"][clsid].toObject();
        QCOMPARE(cls["library"].toString(), lumkit::library_path());
        QCOMPARE(cls["progid"].toString(), QStringLiteral("Lumkit.Lumkey"));
        QCOMPARE(reg["typelibs"][cls["typelib"].toString()]["name"].toString(), QStringLiteral("Lumkit"));
        QVERIFY(QFileInfo(lumkit::library_path()).isAbsolute());
        // Only the start is compared, since a version suffix may follow, as in libLumkey.so.1.
        QVERIFY(QFileInfo(lumkit::library_path()).fileName().startsWith("libLumkey.so"));

        QCOMPARE(DllCanUnloadNow(), lumkit::S_OK);
        QWidget *w = lumkit::create_object("Lumkit.Lumkey", &parent);
        auto *led = qobject_cast<Lumkey *>(w);
        QVERIFY(led);
        QCOMPARE(led->parentWidget(), &parent);
        QCOMPARE(lumkit::live_objects(), 1);
        QCOMPARE(DllCanUnloadNow(), lumkit::S_FALSE);
        led->setValue(true);
        QCOMPARE(led->Value(), true);
        // Deleted ahead of its parent so the count can be seen to drop; the destructor also takes
        // it off the parent's child list, so it is not deleted twice.
        delete led;
        QCOMPARE(lumkit::live_objects(), 0);
        QCOMPARE(DllCanUnloadNow(), lumkit::S_OK);

        QCOMPARE(DllUnregisterServer(), lumkit::S_OK);
        // Lumkit's entries were the only ones, so the file itself goes too. With foreign entries
        // present it stays, as the next case shows.
        QVERIFY(!QFile::exists(lumkit::registration_file()));
        QCOMPARE(lumkit::create_object("Lumkit.Lumkey", &parent), nullptr);
        QCOMPARE(DllUnregisterServer(), lumkit::S_OK); // nothing left to remove
        // The one top-level widget is parent itself; a message box would make it two.
        QVERIFY(QApplication::topLevelWidgets().size() == 1); // no message box
    }

    void registering_twice_keeps_one_entry_and_other_entries_survive()
    {
        const QByteArray other = R"({"progids": {"Other.Thing": "{other}"},
                                     "classes": {"{other}": {"library": "/nowhere/libother.so"}}})";
        writeFile(lumkit::registration_file(), other);
        QCOMPARE(DllRegisterServer(), lumkit::S_OK);
        QCOMPARE(DllRegisterServer(), lumkit::S_OK);
        QJsonObject reg = readJson(lumkit::registration_file());
        // Two are Other.Thing and Lumkit.Lumkey; a second registration that added instead of
        // replacing would give three.
        QCOMPARE(reg["progids"].toObject().size(), 2);
        QCOMPARE(reg["classes"].toObject().size(), 2);
        std::unique_ptr<QWidget> w(lumkit::create_object("Lumkit.Lumkey"));
        QVERIFY(qobject_cast<Lumkey *>(w.get()));

        // Unregistering edits the file only, so it succeeds although w is still alive.
        QCOMPARE(DllUnregisterServer(), lumkit::S_OK);
        reg = readJson(lumkit::registration_file());
        QCOMPARE(reg["progids"].toObject().keys(), QStringList{"Other.Thing"});
        QCOMPARE(reg["classes"].toObject().keys(), QStringList{"{other}"});
        // The foreign entries had no typelibs section, so the one Lumkit added must be gone
        // entirely, not left empty.
        QVERIFY(!reg.contains("typelibs"));
    }

    void create_fails_cleanly_data()
    {
        QTest::addColumn<QString>("progid");
        QTest::addColumn<QByteArray>("registry"); // empty: as DllRegisterServer writes it
        QTest::newRow("unknown identifier") << "Lumkit.Other" << QByteArray();
        QTest::newRow("empty identifier") << "" << QByteArray();
        QTest::newRow("library missing")
            << "Lumkit.Lumkey"
            << QByteArray(R"({"progids": {"Lumkit.Lumkey": "{c}"}, "classes": {"{c}": {"library": "/nowhere/libLumkey.so"}}})");
        // The marks @SELF@ and @LIB@ stand for paths known only at run time; the test function
        // fills them in.
        QTest::newRow("library is not a library")
            << "Lumkit.Lumkey" << QByteArray(R"({"progids": {"Lumkit.Lumkey": "{c}"}, "classes": {"{c}": {"library": "@SELF@"}}})");
        // Here the real library loads, but it does not serve the class id {c}, so the failure
        // comes at the class factory.
        QTest::newRow("class id not served")
            << "Lumkit.Lumkey" << QByteArray(R"({"progids": {"Lumkit.Lumkey": "{c}"}, "classes": {"{c}": {"library": "@LIB@"}}})");
        QTest::newRow("class without entry") << "Lumkit.Lumkey" << QByteArray(R"({"progids": {"Lumkit.Lumkey": "{c}"}})");
        // JSON cut off in the middle of a key, as a partly written file would be.
        QTest::newRow("corrupt file") << "Lumkit.Lumkey" << QByteArray("{\"progids\": {\"Lumkit.Lu");
    }
    void create_fails_cleanly()
    {
        QFETCH(QString, progid);
        QFETCH(QByteArray, registry);
        if (registry.isEmpty()) {
            QCOMPARE(DllRegisterServer(), lumkit::S_OK);
        } else {
            const QString notALibrary = xdg_->filePath("not-a-library.so");
            writeFile(notALibrary, "plain text");
            // Rows without a mark pass through unchanged.
            registry.replace("@SELF@", notALibrary.toUtf8()).replace("@LIB@", lumkit::library_path().toUtf8());
            writeFile(lumkit::registration_file(), registry);
        }
        QCOMPARE(lumkit::create_object(progid), nullptr);
        QCOMPARE(lumkit::live_objects(), 0);
        // No parent widget exists in this case, so even one top-level widget would be a message
        // box or a leaked object.
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
    }

    void library_recorded_elsewhere_is_loaded_from_there()
    {
        // The library at the recorded path serves the object, even when it
        // is another file than the one already loaded (a copy here).
        const QString copy = xdg_->filePath("lib/libLumkey.so.1");
        // QFile::copy does not create directories.
        QDir().mkpath(QFileInfo(copy).absolutePath());
        QVERIFY(QFile::copy(lumkit::library_path(), copy));
        QCOMPARE(DllRegisterServer(), lumkit::S_OK);
        QFile file(lumkit::registration_file());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray reg = file.readAll();
        file.close();
        // Works on the raw bytes, so it relies on the path standing in the file exactly as
        // library_path() returns it.
        writeFile(lumkit::registration_file(), reg.replace(lumkit::library_path().toUtf8(), copy.toUtf8()));

        const QByteArray copyPath = QFile::encodeName(copy);
        // RTLD_NOLOAD yields a handle only for a library that is already loaded. Null here and
        // non-null after create_object together prove that the call loaded the copy.
        QVERIFY(!dlopen(copyPath.constData(), RTLD_NOW | RTLD_NOLOAD));
        std::unique_ptr<QWidget> w(lumkit::create_object("Lumkit.Lumkey"));
        QVERIFY(qobject_cast<Lumkey *>(w.get()));
        QVERIFY(dlopen(copyPath.constData(), RTLD_NOW | RTLD_NOLOAD));
    }

    void registering_repairs_a_corrupt_file()
    {
        writeFile(lumkit::registration_file(), "not json");
        QCOMPARE(DllRegisterServer(), lumkit::S_OK);
        std::unique_ptr<QWidget> w(lumkit::create_object("Lumkit.Lumkey"));
        QVERIFY(qobject_cast<Lumkey *>(w.get()));
    }

    void registering_where_nothing_can_be_written_fails()
    {
        // The data directory is a plain file.
        const QString blocked = xdg_->filePath("blocked");
        writeFile(blocked, "x");
        // Nothing can be created beneath a plain file, not even by root, whom a read-only
        // directory would not stop. The next init() points the variable at a proper directory
        // again.
        qputenv("XDG_DATA_HOME", blocked.toLocal8Bit());
        QCOMPARE(DllRegisterServer(), lumkit::SELFREG_E_CLASS);
        QCOMPARE(lumkit::create_object("Lumkit.Lumkey"), nullptr);
    }

    void class_factory_data()
    {
        QTest::addColumn<QByteArray>("id");
        // The type has to match the constants streamed in below and the QFETCH exactly, because Qt
        // Test does not convert between column types.
        QTest::addColumn<long>("result");
        QTest::newRow("programmatic identifier") << QByteArray("Lumkit.Lumkey") << lumkit::S_OK;
        QTest::newRow("class id") << QByteArray(lumkit::kLumkeyClassId) << lumkit::S_OK;
        QTest::newRow("class id upper case") << QByteArray(lumkit::kLumkeyClassId).toUpper() << lumkit::S_OK;
        QTest::newRow("other class") << QByteArray("Lumkit.Other") << lumkit::CLASS_E_CLASSNOTAVAILABLE;
    }
    void class_factory()
    {
        QFETCH(QByteArray, id);
        QFETCH(long, result);
        // Starts as a non-null dummy, so a null after a failure must have been written by
        // DllGetClassObject.
        void *factory = reinterpret_cast<void *>(0x1);
        QCOMPARE(DllGetClassObject(id.constData(), &factory), result);
        if (result != lumkit::S_OK) {
            QCOMPARE(factory, nullptr);
            return;
        }
        // The cast is valid only because the entry point stores a ClassFactory pointer in the void
        // pointer. The test does not free the factory.
        auto *f = static_cast<const lumkit::ClassFactory *>(factory);
        std::unique_ptr<QWidget> w(f->createInstance(nullptr));
        QVERIFY(qobject_cast<Lumkey *>(w.get()));
        // Released first, so that the S_FALSE below can come from the lock alone.
        w.reset();
        f->lockServer(true);
        QCOMPARE(DllCanUnloadNow(), lumkit::S_FALSE);
        // Each lock needs its unlock, or the library would go on refusing to unload in later
        // cases.
        f->lockServer(false);
        QCOMPARE(DllCanUnloadNow(), lumkit::S_OK);
    }

    void class_factory_null_pointers()
    {
        void *factory = nullptr;
        QCOMPARE(DllGetClassObject("Lumkit.Lumkey", nullptr), lumkit::E_POINTER);
        QCOMPARE(DllGetClassObject(nullptr, &factory), lumkit::E_POINTER);
        QCOMPARE(factory, nullptr);
    }

    void entry_points_are_exported_with_c_names()
    {
        // A C++ function without C linkage would be exported under a mangled name and not be found
        // by these plain ones.
        for (const char *name : {"DllRegisterServer", "DllUnregisterServer", "DllGetClassObject", "DllCanUnloadNow"})
            QVERIFY2(dlsym(RTLD_DEFAULT, name), name);
        // Failure codes are told from S_OK and S_FALSE by their sign. A 32-bit pattern such as
        // 0x80004005 put unconverted into a 64-bit long would be positive and fail here.
        QVERIFY(lumkit::E_FAIL < 0 && lumkit::E_POINTER < 0 && lumkit::CLASS_E_CLASSNOTAVAILABLE < 0);
    }
};

// Creates the QApplication that the widgets in these cases need before any of them runs.
QTEST_MAIN(TstLumkit)
#include "tst_lumkit.moc"
