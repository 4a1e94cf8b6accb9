// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The commissioning report as a PDF, A4, paginated here: each block is laid
// out and measured, a table's header is repeated on every page it runs
// over, and a heading never stands alone at the foot of a page (a block
// starts a new page when its heading, its header and its first rows would
// not fit). Every page carries the footer of footer_text. Needs Qt Gui (a
// QGuiApplication, the offscreen platform will do) and the DejaVu fonts.

#include "core/report.h"

#include <QByteArray>
#include <optional>

namespace relvo::core {

// The PDF's bytes.
QByteArray report_pdf(const Report &r);
// The PDF written whole to path; the reason, naming the file, when not.
std::optional<QString> write_report_pdf(const Report &r, const QString &path);

} // namespace relvo::core
