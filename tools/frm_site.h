// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Site window: a plant's intended modules line by line (the site file
// relvo-cli's adopt, check and commission read), checked against the bus
// and commissioned. A tree of lines and modules, each module with its tag
// and its status colour; for the module chosen, its settings with the
// site's value (edited with the catalogue's choices) beside the module's
// and the status of each. Modules are added by model and address, their
// settings taken from a snapshot file or from the module read.
//
// Check and Commission run SiteRun (core/site_run.h) over the one link,
// failures as values: a module that fails is its row's status, never a
// message box. Each serial line is reached by reopening the communication
// window's port at the line's settings, as the search window's backups do,
// and the port is closed at the end; a TCP line uses the link as the
// communication window has it open. Stop, the program's Stop or a close ends
// a run before its next exchange.

#include "core/site.h"
#include "core/site_run.h"
#include "link/link.h"
#include "tools/site_rows.h"
#include "widgets/loop_guard.h"

#include <QMap>
#include <QWidget>
#include <functional>
#include <optional>

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace relvo {

class frm_site : public QWidget {
    Q_OBJECT
public:
    explicit frm_site(QWidget *parent = nullptr, Link &link = relvo::link());
    ~frm_site() override;

    // The columns of tbl_site.
    enum Column { Setting, Caption, SiteValue, ModuleValue, Unit, Status, Columns };

    // ---- actions ----------------------------------------------------------------------
    void cmd_open_Click();
    void cmd_save_Click();
    void cmd_adopt_Click();
    void cmd_add_line_Click();
    void cmd_add_module_Click();
    void cmd_from_file_Click();
    void cmd_from_module_Click();
    void cmd_remove_Click();
    void cmd_check_Click();
    void cmd_commission_Click();
    void cmd_stop_Click();
    // Report...: the operator's name and the PDF asked for, the bus read.
    void cmd_report_Click();
    // Loop checks of the chosen module, or of the whole site with a line chosen.
    void cmd_loopcheck_Click();

    // What asks the user (tests replace them): a file to open or save to, a
    // snapshot file, a name (a new line's, an adopted site's); empty: cancelled.
    std::function<QString()> choose_open_file;
    std::function<QString(const QString &suggested)> choose_save_file;
    std::function<QString()> choose_snapshot_file;
    std::function<QString(const QString &what, const QString &suggested)> choose_name;
    std::function<QString(const QString &suggested)> choose_report_file;

    // Runs body over the line reached as Check does (the port reopened at
    // the line's settings), the window busy meanwhile; why it could not.
    using LineBody = std::function<void(const core::Exchanger &, const std::function<bool()> &stop)>;
    QString with_line(const core::SiteLine &line, const LineBody &body);

    // ---- state ----------------------------------------------------------------------
    bool running() const { return guard_.busy(); }
    const core::Site &site() const { return site_; }
    void set_site(const core::Site &site, const QString &path = {});
    // What the last run found of the module at address on line (an index).
    struct Finding {
        std::optional<core::ModuleCheck> check;
        std::optional<core::CommissionResult> result;
        ModuleFindings rows;
    };
    const Finding *finding(int line, int address) const;
    // The module chosen in the tree: its line's index and its address (0: a line).
    std::pair<int, int> chosen() const;
    void choose(int line, int address);

    // ---- controls ---------------------------------------------------------------------
    QPushButton *cmd_open;
    QPushButton *cmd_save;
    QPushButton *cmd_adopt;
    QPushButton *cmd_add_line;
    QComboBox *cmb_model;
    QLineEdit *txt_address;
    QPushButton *cmd_add_module;
    QPushButton *cmd_remove;
    QPushButton *cmd_from_file;
    QPushButton *cmd_from_module;
    QTreeWidget *tree_site;
    QLabel *lbl_module;
    QTableWidget *tbl_site;
    QCheckBox *chk_replace;
    QPushButton *cmd_check;
    QPushButton *cmd_commission;
    QPushButton *cmd_stop;
    QPushButton *cmd_report;
    QPushButton *cmd_loopcheck;
    QProgressBar *prg_progress;
    QLabel *lbl_result;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    class Run;
    QWidget *build_bar();
    QWidget *build_run_bar();
    void add_report_buttons(QWidget *bar, QBoxLayout *row);
    void show_tree();
    void show_module();
    void site_cell_changed(int row, int column);
    void set_running(bool on);
    core::SiteModule *chosen_module();
    // Check (commission false) or Commission of every line.
    void run_site(bool commission);
    void keep(int line, const core::ModuleCheck &c);
    void keep(int line, const core::CommissionResult &r);
    QString ask_open_file();
    QString ask_save_file(const QString &suggested);
    QString ask_snapshot_file();
    QString ask_name(const QString &what, const QString &suggested);

    Link &link_;
    LoopGuard guard_;
    bool stop_requested_ = false;
    bool showing_ = false; // tbl_site being filled: its changes are not edits
    core::Site site_;
    QString path_;
    QMap<std::pair<int, int>, Finding> findings_;
};

} // namespace relvo
