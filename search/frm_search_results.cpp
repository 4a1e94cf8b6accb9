// SPDX-License-Identifier: GPL-3.0-or-later
// The search window's quick scan and results: the "Quick" option and its
// turnaround allowance, the conflicts in the tree, the progress bar with the
// time the run has left, and Export....

#include "search/frm_search.h"

#include "link/message.h"
#include "util/convert.h"
#include "util/file_io.h"
#include "widgets/controls.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <cmath>

namespace relvo {

namespace {

// These two texts are both the entries of the dialogue and the values compared with the filter it
// reports back, so each must stay one string used in both places.
const QString csv_filter = QStringLiteral("CSV (*.csv)");
const QString json_filter = QStringLiteral("JSON (*.json)");

frm_search::ExportChooser &export_chooser()
{
    // The function returns a reference to this static, which is how set_export_chooser can swap
    // the default out for every window at once.
    static frm_search::ExportChooser chooser = [](QWidget *parent, core::ExportFormat *format) {
        QString chosen = csv_filter;
        QString path = QFileDialog::getSaveFileName(parent, QStringLiteral("Export"), QStringLiteral("search.csv"),
                                                    csv_filter + QStringLiteral(";;") + json_filter, &chosen);
        // The file's ending decides; without one, the filter chosen.
        const QString suffix = QFileInfo(path).suffix().toLower();
        // A csv or json ending in either case is kept, whatever the filter. Any other name gets
        // the filter's ending added: with JSON chosen, "scan" becomes "scan.json" and "scan.v2"
        // becomes "scan.v2.json". A cancelled dialogue gives an empty path, which must stay empty
        // because the caller takes that as "write nothing".
        if (!path.isEmpty() && suffix != u"csv" && suffix != u"json")
            path += chosen == json_filter ? QStringLiteral(".json") : QStringLiteral(".csv");
        *format = QFileInfo(path).suffix().toLower() == u"json" ? core::ExportFormat::Json : core::ExportFormat::Csv;
        return path;
    };
    return chooser;
}

// "About 3 min 20 s left", "About 12 s left".
QString time_left_text(qint64 ms)
{
    // Rounds up, so 1 ms still reads as 1 s and only 0 gives 0 s. 59001 ms becomes 60 s and shows
    // as "About 1 min 0 s left".
    const qint64 s = (ms + 999) / 1000;
    if (s >= 60)
        return QStringLiteral("About %1 min %2 s left").arg(s / 60).arg(s % 60);
    return QStringLiteral("About %1 s left").arg(s);
}

} // namespace

frm_search::ExportChooser frm_search::set_export_chooser(ExportChooser chooser)
{
    // The chooser is called without a test for emptiness, so pass a callable one; handing back the
    // returned chooser restores the earlier behaviour.
    return std::exchange(export_chooser(), std::move(chooser));
}

void frm_search::build_quick_options(QGridLayout *grid, int row)
{
    // The grid must already belong to a widget, since that widget becomes the parent of the
    // controls made here.
    QWidget *box = grid->parentWidget();
    chk_quick = make_check(box, QStringLiteral("chk_quick"), QStringLiteral("Quick"));
    chk_quick->setToolTip(QStringLiteral("Each address waits as long as the line needs plus the turnaround, "
                                         "not one second; garbled replies are asked again and listed"));
    lbl_turnaround = make_label(box, QStringLiteral("lbl_turnaround"), QStringLiteral("Turnaround:"));
    txt_turnaround = make_field(box, QStringLiteral("txt_turnaround"),
                                QStringLiteral("The modules' time to answer, on top of the line's (0 to %1 ms)")
                                    .arg(core::ScanPlan::max_turnaround_ms),
                                QString::number(core::ScanPlan::default_turnaround_ms));
    txt_turnaround->setMaximumWidth(48);
    lbl_turnaround_ms = make_label(box, QStringLiteral("lbl_turnaround_ms"), QStringLiteral("ms"));
    auto *allowance = new QHBoxLayout;
    allowance->addWidget(lbl_turnaround);
    allowance->addWidget(txt_turnaround);
    allowance->addWidget(lbl_turnaround_ms);
    allowance->addStretch(1);
    grid->addWidget(chk_quick, row, 0);
    grid->addLayout(allowance, row, 1, 1, 2);
}

QLayout *frm_search::build_progress_row()
{
    prg_search = new QProgressBar(this);
    prg_search->setObjectName(QStringLiteral("prg_search"));
    // A range of 0 to 0 would make Qt show a moving busy bar, so an idle bar is 0 of 1.
    prg_search->setRange(0, 1);
    prg_search->setValue(0);
    lbl_time_left = make_label(this, QStringLiteral("lbl_time_left"), {});
    // Reserves the width of "About 59 min 59 s left", so that the bar beside it doesn't change
    // length as the text gets shorter.
    lbl_time_left->setMinimumWidth(lbl_time_left->fontMetrics().horizontalAdvance(time_left_text(3599000)));
    auto *row = new QHBoxLayout;
    row->addWidget(prg_search, 1);
    row->addWidget(lbl_time_left);
    return row;
}

int frm_search::typed_turnaround() const
{
    const QString text = txt_turnaround->text().trimmed();
    const auto v = is_number(text) ? leading_number(text) : std::nullopt;
    // The test for no value comes first because the others read it. 2.5 fails the floor
    // comparison, while 0 and the maximum pass. The range is checked before the cast, so the int
    // always holds the value. Bad input throws Refused instead of being clamped.
    if (!v || *v != std::floor(*v) || *v < 0 || *v > core::ScanPlan::max_turnaround_ms)
        throw Refused(QStringLiteral("Turnaround must be a whole number of ms from 0 to %1 (\"%2\")")
                          .arg(core::ScanPlan::max_turnaround_ms)
                          .arg(quoted(text)));
    return static_cast<int>(*v);
}

void frm_search::conflict_found(const core::ScanConflict &conflict)
{
    // Taken before anything is stored: when the run is full, neither the results nor the tree gets
    // the conflict, and the two stay in step.
    const int n = next_device();
    if (n == 0)
        return;
    const int index = results_.add(n, conflict);
    const QString key = QStringLiteral("conflitto%1").arg(n);
    // The number keeps keys unique, as in conflitto7, baud7 and mode7. This node comes first
    // because the next two name it as their parent, and all three carry the same index, so they
    // show one entry of the results.
    add_node(QStringLiteral("com"), key,
             QStringLiteral("Addr %1: %2").arg(conflict.address).arg(core::conflict_text), index);
    add_node(key, QStringLiteral("baud%1").arg(n), QStringLiteral("Baud: %1").arg(conflict.where.baud), index);
    add_node(key, QStringLiteral("mode%1").arg(n), QStringLiteral("Mode: ") + core::framing_name(conflict.where.framing),
             index);
    show_device(key);
}

void frm_search::scan_progress(int done, int total)
{
    // A total of 0 is raised to 1 to avoid the busy bar. The value is capped too, because
    // QProgressBar ignores one beyond its range.
    prg_search->setRange(0, std::max(total, 1));
    prg_search->setValue(std::min(done, std::max(total, 1)));
    // The scan knows only its own remainder; adding the Ethernet listening time makes the label
    // cover the whole run.
    lbl_time_left->setText(time_left_text(scan_->time_left_ms() + ethernet_left_ms_));
}

void frm_search::cmd_export_Click()
{
    core::ExportFormat format = core::ExportFormat::Csv;
    const QString path = export_chooser()(this, &format);
    if (!path.isEmpty())
        export_to(path, format);
}

bool frm_search::export_to(const QString &path, core::ExportFormat format)
{
    // A returned value is the reason for failure, and an empty optional means the file was
    // written.
    if (const auto why = util::write_file(path, core::export_findings(results_.findings(), format))) {
        msgbox(QStringLiteral("The search could not be exported to %1: %2").arg(path, *why),
               MsgButtons::Ok, MsgIcon::Critical);
        return false;
    }
    return true;
}

} // namespace relvo
