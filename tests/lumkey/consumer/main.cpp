// SPDX-License-Identifier: GPL-3.0-or-later
// Registers the installed library, creates an LED by its identifier and
// prints the library path the registration recorded.
#include <lumkey/lumkey.h>
#include <lumkey/lumkit.h>

#include <QApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    if (lumkit::create_object("Lumkit.Lumkey", &window))
        return 2; // nothing is registered in a fresh data directory
    if (DllRegisterServer() != lumkit::S_OK)
        return 3;
    auto *led = qobject_cast<Lumkey *>(lumkit::create_object("Lumkit.Lumkey", &window));
    if (!led)
        return 4;
    led->setValue(true);
    if (!led->Value())
        return 5;
    std::printf("%s\n", qPrintable(lumkit::library_path()));
    return 0;
}
