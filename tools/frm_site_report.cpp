// SPDX-License-Identifier: GPL-3.0-or-later
// The Site window's Report... and Loop checks... (see frm_site.h).

#include "tools/frm_loopcheck.h"
#include "tools/frm_site.h"
#include "widgets/controls.h"

#include <QBoxLayout>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace relvo {

// The buttons made here belong to cmd_report_Click and cmd_loopcheck_Click, which both do nothing
// while a run holds the guard. The caller owns the bar and the row; this only fills them.
void frm_site::add_report_buttons(QWidget *bar, QBoxLayout *row)
{
    cmd_report = make_button(bar, QStringLiteral("cmd_report"), QStringLiteral("Report..."),
                             QStringLiteral("The commissioning report of the saved site: the bus read now, its loop "
                                            "checks and its runs, as a PDF"));
    cmd_loopcheck = make_button(bar, QStringLiteral("cmd_loopcheck"), QStringLiteral("Loop checks..."),
                                QStringLiteral("Loop checks of the chosen module's channels, or of the whole site"));
    row->addWidget(cmd_report);
    row->addWidget(cmd_loopcheck);
    connect(cmd_report, &QPushButton::clicked, this, &frm_site::cmd_report_Click);
    connect(cmd_loopcheck, &QPushButton::clicked, this, &frm_site::cmd_loopcheck_Click);
    // The file dialog sits behind a function member, so cmd_report_Click can be given another way
    // to choose the file. Cancel returns an empty string, which ends the report there.
    choose_report_file = [this](const QString &suggested) {
        return QFileDialog::getSaveFileName(this, QStringLiteral("The commissioning report"), suggested,
                                            QStringLiteral("PDF (*.pdf)"));
    };
}

void frm_site::cmd_loopcheck_Click()
{
    if (guard_.busy())
        return;
    if (path_.isEmpty()) {
        lbl_result->setText(QStringLiteral("Save the site first: loop checks are kept beside its file"));
        return;
    }
    const auto [line, address] = chosen();
    // The loop check window reaches the bus only through with_line, so each access is a run of its
    // own that holds the guard for its time. The QPointer turns a call after this window is gone
    // into a refusal text instead of a dangling call.
    auto access = [w = QPointer<frm_site>(this)](const core::SiteLine &l,
                                                  const std::function<void(const core::Exchanger &)> &body) {
        return w ? w->with_line(l, [&body](const core::Exchanger &x, const std::function<bool()> &) { body(x); })
                 : QStringLiteral("the Site window is closed");
    };
    // A line chosen alone: the whole site.
    auto *w = new frm_loopcheck(site_, path_, address == 0 ? -1 : line, address, access, this);
    // Closing the window deletes it, so the pointer must not be kept past this method.
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
}

QString frm_site::ask_name(const QString &what, const QString &suggested)
{
    // Cancel returns a null string and no ok flag is asked for: a caller cannot tell it from an
    // empty name.
    return QInputDialog::getText(this, windowTitle(), what, QLineEdit::Normal, suggested);
}

} // namespace relvo
