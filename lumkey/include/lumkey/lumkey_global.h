// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once
// Export macro of libLumkey. The library is built with hidden visibility:
// only what carries LUMKEY_EXPORT is reachable from outside.

#include <QtCore/qglobal.h>

#if defined(LUMKEY_BUILDING_LIBRARY)
#define LUMKEY_EXPORT Q_DECL_EXPORT
#else
#define LUMKEY_EXPORT Q_DECL_IMPORT
#endif
