// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The model tables of each family, in menu order (models_*.cpp).

#include "catalogue/catalogue.h"

namespace relvo::catalogue {

QList<Model> analog_input_models();  // 531 533 537 539 539p 521 525 527
QList<Model> digital_models();       // 581 583 587 589
QList<Model> analog_output_models(); // 551 553 557 559

} // namespace relvo::catalogue
