// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// docs/catalogue.md, generated from the catalogue (relvo-catalogue-doc prints
// it; a test checks that the file in the tree is what it prints).

#include <QString>

namespace relvo::catalogue {

QString catalogue_document();

} // namespace relvo::catalogue
