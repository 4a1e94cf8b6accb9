// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the traffic window writes about a frame: its short meaning in the
// program's own numbering, and the plain texts of its columns. The texts
// are the listener's too (relvo-cli listen), so they live with it in
// core/listen_meaning.h; the window names them here.

#include "core/listen_meaning.h"

namespace relvo::traffic {

using core::frame_adu;
using core::is_failure;
using core::meaning;
using core::module_of;
using core::reply_meaning;
using core::request_meaning;
using core::result_name;

} // namespace relvo::traffic
