// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/app.h"

// Hands the arguments to run_app and returns its exit code.
int main(int argc, char **argv)
{
    return relvo::run_app(argc, argv);
}
