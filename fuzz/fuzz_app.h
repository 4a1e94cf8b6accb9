// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The QCoreApplication a fuzz target's code expects (timers, event loop),
// made once for the whole run.

#include <QCoreApplication>

inline void fuzz_app()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = new QCoreApplication(argc, argv);
    (void)app;
}
