// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace relvo {

// Shows the program's message boxes as real modal boxes.
void install_message_boxes();

} // namespace relvo
