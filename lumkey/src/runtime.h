// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once
// What the control tells the component runtime about its instances.

namespace lumkit::detail {

void objectCreated();
void objectDestroyed();

} // namespace lumkit::detail
