// SPDX-License-Identifier: LGPL-3.0-or-later
// The component runtime: registration file, class factory, instance count,
// and the four C entry points, which only hand over to it.

#include <lumkey/lumkey.h>
#include <lumkey/lumkit.h>

#include "runtime.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

#include <atomic>

#include <dlfcn.h>

namespace lumkit {
namespace {

// Lets a program create the control from a name looked up at run time. Registering writes this
// library's path and ids into a JSON file; create_object follows that file from progid to class id
// to library, gets a factory from the library's DllGetClassObject and lets it build the widget.
// The two counters are shared by the whole library: live controls and server locks must both be at
// zero before DllCanUnloadNow answers S_OK.
std::atomic<int> liveObjects{0};
std::atomic<int> serverLocks{0};

constexpr char kDescription[] = "Lumkit 1.0 - controllo LED (relvo)";

// Holds no state of its own beyond the shared lock counter, so one constant instance can serve all
// callers. An unlock with no lock outstanding leaves the counter at zero.
class LumkeyFactory final : public ClassFactory {
public:
    QWidget *createInstance(QWidget *parent) const override { return new Lumkey(parent); }
    void lockServer(bool lock) const override
    {
        if (lock)
            ++serverLocks;
        else if (serverLocks > 0)
            --serverLocks;
    }
};

const LumkeyFactory factory;

// The registration file as one JSON object with three tables:
//   "progids":  progid -> class id
//   "classes":  class id -> {"progid", "name", "library", "typelib"}
//   "typelibs": type library id -> {"name", "version", "description", "library"}
// A missing or unreadable file reads as empty.
QJsonObject readRegistry()
{
    QFile file(registration_file());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

bool writeRegistry(const QJsonObject &registry)
{
    const QString path = registration_file();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = QJsonDocument(registry).toJson();
    // commit() may say true of bytes that never reached the disk: the write,
    // the flush and the error come first, and a failure keeps the old file.
    if (file.write(text) != text.size() || !file.flush() || file.error() != QFileDevice::NoError) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// Canonical paths resolve symbolic links, so two names for one file compare equal. A missing file
// has an empty canonical path, and the first test keeps two missing files from passing as the same
// one.
bool sameFile(const QString &a, const QString &b)
{
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

using GetClassObject = long (*)(const char *, void **);

// The entry point of the library recorded at path: our own when that is
// the library already loaded, otherwise the one of the loaded file.
GetClassObject entryPointOf(const QString &path)
{
    if (sameFile(path, library_path()))
        return &DllGetClassObject;
    // RTLD_NOW makes unresolved functions fail here instead of at a later call. RTLD_LOCAL keeps
    // the loaded library's symbols, among them its own DllGetClassObject, out of the global scope.
    void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return nullptr;
    auto entry = reinterpret_cast<GetClassObject>(dlsym(handle, "DllGetClassObject"));
    if (!entry)
        dlclose(handle);
    return entry; // a library that serves a class stays loaded
}

} // namespace

namespace detail {

void objectCreated()
{
    ++liveObjects;
}

void objectDestroyed()
{
    --liveObjects;
}

} // namespace detail

QString registration_file()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return {};
    return base + QStringLiteral("/lumkit/registry.json");
}

// Asks the dynamic linker which file holds DllGetClassObject, that is, the module this code was
// linked into. The name may be relative; it is made absolute because the path is stored and may be
// read back under another working directory.
QString library_path()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&DllGetClassObject), &info) == 0 || !info.dli_fname)
        return {};
    return QFileInfo(QFile::decodeName(info.dli_fname)).absoluteFilePath();
}

int live_objects()
{
    return liveObjects;
}

// A lookup step that fails ends in null: an unknown progid, a class without a library, a library
// file that is gone, or one that offers no factory for the class. Missing tables need no test of
// their own, as an absent JSON value converts to an empty object or string.
QWidget *create_object(const QString &progid, QWidget *parent)
{
    if (progid.isEmpty())
        return nullptr;
    const QJsonObject registry = readRegistry();
    const QString classId = registry.value(QLatin1String("progids")).toObject().value(progid).toString();
    if (classId.isEmpty())
        return nullptr;
    const QJsonObject entry = registry.value(QLatin1String("classes")).toObject().value(classId).toObject();
    const QString library = entry.value(QLatin1String("library")).toString();
    if (library.isEmpty() || !QFileInfo(library).isFile())
        return nullptr;
    const GetClassObject getClassObject = entryPointOf(library);
    if (!getClassObject)
        return nullptr;
    void *object = nullptr;
    if (getClassObject(classId.toUtf8().constData(), &object) != S_OK || !object)
        return nullptr;
    // The pointer travels as void *, so this cast relies on the entry point having converted to
    // ClassFactory before storing it, as DllGetClassObject below does. The factory is not deleted
    // here: this library's own is a static object.
    return static_cast<const ClassFactory *>(object)->createInstance(parent);
}

} // namespace lumkit

using namespace lumkit;

extern "C" {

long DllRegisterServer(void)
{
    const QString library = library_path();
    if (library.isEmpty() || registration_file().isEmpty())
        return SELFREG_E_CLASS;
    const QString progid = QLatin1String(kLumkeyProgId);
    const QString classId = QLatin1String(kLumkeyClassId);
    const QString typeLib = QLatin1String(kTypeLibraryId);

    // Starts from the tables already in the file, so entries of other components survive and
    // registering again overwrites just this library's own. toObject() returns copies, which is
    // why the tables are inserted back below.
    QJsonObject registry = readRegistry();
    QJsonObject progids = registry.value(QLatin1String("progids")).toObject();
    progids.insert(progid, classId);
    QJsonObject classes = registry.value(QLatin1String("classes")).toObject();
    classes.insert(classId, QJsonObject{{QStringLiteral("progid"), progid},
                                        {QStringLiteral("name"), QStringLiteral("Lumkey")},
                                        {QStringLiteral("library"), library},
                                        {QStringLiteral("typelib"), typeLib}});
    QJsonObject typelibs = registry.value(QLatin1String("typelibs")).toObject();
    typelibs.insert(typeLib, QJsonObject{{QStringLiteral("name"), QLatin1String(kTypeLibraryName)},
                                         {QStringLiteral("version"), QLatin1String(kTypeLibraryVersion)},
                                         {QStringLiteral("description"), QLatin1String(kDescription)},
                                         {QStringLiteral("library"), library}});
    registry.insert(QStringLiteral("progids"), progids);
    registry.insert(QStringLiteral("classes"), classes);
    registry.insert(QStringLiteral("typelibs"), typelibs);
    return writeRegistry(registry) ? S_OK : SELFREG_E_CLASS;
}

long DllUnregisterServer(void)
{
    if (registration_file().isEmpty())
        return SELFREG_E_CLASS;
    if (!QFileInfo::exists(registration_file()))
        return S_OK;
    QJsonObject registry = readRegistry();
    // A table that loses its last entry is dropped too, so a file that held nothing but this
    // library's entries ends up empty and is deleted below.
    const auto remove = [&registry](const char *table, const char *key) {
        QJsonObject entries = registry.value(QLatin1String(table)).toObject();
        entries.remove(QLatin1String(key));
        if (entries.isEmpty())
            registry.remove(QLatin1String(table));
        else
            registry.insert(QLatin1String(table), entries);
    };
    remove("progids", kLumkeyProgId);
    remove("classes", kLumkeyClassId);
    remove("typelibs", kTypeLibraryId);
    if (registry.isEmpty())
        return QFile::remove(registration_file()) ? S_OK : SELFREG_E_CLASS;
    return writeRegistry(registry) ? S_OK : SELFREG_E_CLASS;
}

// Accepts the progid in its exact case, or the class id in any case. The result is cleared before
// the id is checked, so a refused id leaves the caller with null. The factory handed out still
// belongs to the library.
long DllGetClassObject(const char *progid, void **object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (!progid)
        return E_POINTER;
    const QLatin1String id(progid);
    if (id != QLatin1String(kLumkeyProgId) && id.compare(QLatin1String(kLumkeyClassId), Qt::CaseInsensitive) != 0)
        return CLASS_E_CLASSNOTAVAILABLE;
    *object = const_cast<ClassFactory *>(static_cast<const ClassFactory *>(&factory));
    return S_OK;
}

long DllCanUnloadNow(void)
{
    return liveObjects == 0 && serverLocks == 0 ? S_OK : S_FALSE;
}

} // extern "C"
