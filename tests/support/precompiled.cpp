// SPDX-License-Identifier: GPL-3.0-or-later
// Carries the precompiled headers the tests share (tests/CMakeLists.txt).
