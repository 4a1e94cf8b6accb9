// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once
// lumkit: the component runtime of libLumkey.
//
// A class is created by its programmatic identifier once it is registered.
// Registration is per user: a JSON file under the XDG data directory
// ($XDG_DATA_HOME/lumkit/registry.json, usually ~/.local/share/lumkit/)
// records the identifier, the class id, the type library and the path of
// the library that serves the class.
//
//     auto *w = lumkit::create_object("Lumkit.Lumkey", parent);
//     if (!w) {                       // not registered for this user yet
//         DllRegisterServer();
//         w = lumkit::create_object("Lumkit.Lumkey", parent);
//     }
//     auto *led = qobject_cast<Lumkey *>(w);

#include <lumkey/lumkey_global.h>

#include <QString>

#include <cstdint>

class QWidget;

namespace lumkit {

// Result codes of the entry points. 0 is success (and, for
// DllCanUnloadNow, "may unload"); failures are negative.
inline constexpr long S_OK = 0;
inline constexpr long S_FALSE = 1;
inline constexpr long E_POINTER = static_cast<std::int32_t>(0x80004003u);
inline constexpr long E_FAIL = static_cast<std::int32_t>(0x80004005u);
inline constexpr long CLASS_E_CLASSNOTAVAILABLE = static_cast<std::int32_t>(0x80040111u);
inline constexpr long SELFREG_E_CLASS = static_cast<std::int32_t>(0x80040201u);

// Identity of the one class the library serves.
inline constexpr char kLumkeyProgId[] = "Lumkit.Lumkey";
inline constexpr char kLumkeyClassId[] = "{5b0e7c31-2f4a-4d8e-9a61-0c7d3e8f1a42}";
inline constexpr char kTypeLibraryId[] = "{5b0e7c31-2f4a-4d8e-9a61-0c7d3e8f1a40}";
inline constexpr char kTypeLibraryName[] = "Lumkit";
inline constexpr char kTypeLibraryVersion[] = "1.0";

// What DllGetClassObject hands out. The factory is owned by the library.
class ClassFactory {
public:
    virtual QWidget *createInstance(QWidget *parent) const = 0;
    // Keeps the library from being reported as unloadable while locked.
    virtual void lockServer(bool lock) const = 0;

protected:
    ~ClassFactory() = default;
};

// Creates the object registered under progid (for example "Lumkit.Lumkey")
// with the library recorded for it. Returns nullptr, and shows nothing, when
// the identifier is not registered, its library cannot be loaded or does not
// serve the class.
LUMKEY_EXPORT QWidget *create_object(const QString &progid, QWidget *parent = nullptr);

// The registration file of the current user (it may not exist yet).
LUMKEY_EXPORT QString registration_file();

// The absolute path of the loaded libLumkey (found with dladdr).
LUMKEY_EXPORT QString library_path();

// Number of live objects made by this library.
LUMKEY_EXPORT int live_objects();

} // namespace lumkit

extern "C" {
// Records the class, its programmatic identifier and the type library with
// this library's path in the user's registration file.
LUMKEY_EXPORT long DllRegisterServer(void);
// Removes what DllRegisterServer recorded (success also when nothing was there).
LUMKEY_EXPORT long DllUnregisterServer(void);
// Hands out the class factory (a lumkit::ClassFactory *) for a programmatic
// identifier or class id this library serves.
LUMKEY_EXPORT long DllGetClassObject(const char *progid, void **factory);
// S_OK when no object made by this library is alive and no lock is held, else S_FALSE.
LUMKEY_EXPORT long DllCanUnloadNow(void);
}
