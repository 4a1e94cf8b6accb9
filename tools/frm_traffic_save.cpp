// SPDX-License-Identifier: GPL-3.0-or-later
// The traffic window's Save: the rows as they stand, as padded text or CSV.

#include "tools/frm_traffic.h"

#include "link/message.h"
#include "util/convert.h"
#include "util/file_io.h"
#include "widgets/controls.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace relvo {

namespace {

// Writes the rows now shown in the traffic window to a text or CSV file. The button's handler
// refreshes the rows, gets a path from choose_file, settles the format from the path's ending and
// calls save_to, which builds the whole output in memory and writes it in one call. A failed write
// comes back as a reason, which the handler shows in a message box.
const QString text_filter = QStringLiteral("Text files (*.txt)");
const QString csv_filter = QStringLiteral("CSV files (*.csv)");

} // namespace

QString frm_traffic::choose_file_dialog(bool *csv)
{
    // Goes in as the filter preselected and comes out as the one the user picked.
    QString chosen_filter = text_filter;
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save traffic"),
                                                      QDir::home().filePath(QStringLiteral("traffic.txt")),
                                                      text_filter + QStringLiteral(";;") + csv_filter, &chosen_filter);
    *csv = chosen_filter == csv_filter;
    return path;
}

void frm_traffic::cmd_salva_Click()
{
    refresh();
    bool csv = false;
    QString path = choose_file(&csv);
    if (path.isEmpty())
        return;
    // The file's ending decides; without one, the filter chosen.
    const QString suffix = QFileInfo(path).suffix().toLower();
    // With the CSV filter, "log" becomes "log.csv"; "log.TXT" is saved as text whatever the
    // filter; "log.dat" keeps its name and takes the filter's format.
    if (suffix.isEmpty())
        path += csv ? QStringLiteral(".csv") : QStringLiteral(".txt");
    else if (suffix == u"csv" || suffix == u"txt")
        csv = suffix == u"csv";
    QString error;
    if (!save_to(path, csv ? FileFormat::Csv : FileFormat::Text, &error)) {
        msgbox(QStringLiteral("The traffic could not be saved to %1: %2").arg(path, error), MsgButtons::Ok,
               MsgIcon::Critical);
        return;
    }
    // Reached only after a successful write, so a failed or cancelled save leaves the earlier name
    // standing.
    last_saved_ = QFileInfo(path).fileName();
    update_count();
}

bool frm_traffic::save_to(const QString &path, FileFormat format, QString *error) const
{
    // Row numbers count the filtered view, so rowCount and cell leave hidden rows out.
    const int n = rows_.rowCount();
    QList<QStringList> table;
    table.reserve(n + 1);
    QStringList head;
    for (int c = 0; c < TrafficModel::ColumnCount; ++c)
        head << TrafficModel::header(c);
    table << head;
    for (int r = 0; r < n; ++r) {
        QStringList cells;
        for (int c = 0; c < TrafficModel::ColumnCount; ++c)
            cells << rows_.cell(r, c);
        table << cells;
    }

    QString out;
    if (format == FileFormat::Csv) {
        for (const QStringList &cells : table) {
            QStringList fields;
            for (const QString &s : cells)
                fields << csv_field(s);
            out += fields.join(u',') + QStringLiteral("\r\n");
        }
    } else {
        // Columns padded to their widest cell; the bytes last, as they are.
        QList<int> width(TrafficModel::ColumnCount, 0);
        // The header counts too: a column whose longest cell has 7 characters takes 9, two of them
        // the gap.
        for (const QStringList &cells : table)
            for (int c = 0; c < cells.size(); ++c)
                width[c] = std::max(width[c], static_cast<int>(cells[c].size()));
        for (const QStringList &cells : table) {
            QString line;
            for (int c = 0; c < cells.size(); ++c)
                line += c + 1 < cells.size() ? cells[c].leftJustified(width[c] + 2) : cells[c];
            // Trimming drops the padding left at the end when the last cell is empty.
            out += line.trimmed() + u'\n';
        }
    }

    // A value returned here is the reason for the failure; error is written only then, and must
    // not be null.
    if (const auto why = util::write_file(path, out.toUtf8())) {
        *error = *why;
        return false;
    }
    return true;
}

} // namespace relvo
