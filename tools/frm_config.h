// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The module configuration window: reads a module's settings (the model
// chosen, or the one the module's name names), shows them beside a
// configuration file, saves them as relvo-cli's snapshot file, writes a
// file back to the module with a read back (restore), and gives a file's or
// a module's settings to many modules at once (clone).
//
// The window is a view over ModuleConfig (core/module_config.h); its
// actions that exchange are in frm_config_run.cpp, its table's rows come
// from config_rows.h. Its exchanges are failures as values
// (Link::try_exchange): a module that fails is a result, never a message
// box; a message box says why an input was refused, before anything is
// sent. Stop here, or Stop anywhere in the program, ends a run before its
// next exchange.

#include "catalogue/snapshot.h"
#include "link/link.h"
#include "widgets/loop_guard.h"

#include <QColor>
#include <QWidget>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace relvo {

namespace core {
class ModuleConfig;
}

class frm_config : public QWidget {
    Q_OBJECT
public:
    explicit frm_config(QWidget *parent = nullptr, Link &link = relvo::link());
    ~frm_config() override;

    // The size it opens at: the settings beside the clone, on a laptop's screen.
    QSize sizeHint() const override { return {1240, 640}; }

    // The columns of tbl_settings and tbl_clone.
    enum SettingColumn { Setting, Caption, Module, File, Unit, Register, Raw, Note, SettingColumns };
    enum CloneColumn { CloneAddress, CloneResult, CloneColumns };

    // ---- actions ----------------------------------------------------------------------
    void cmd_read_Click();
    void cmd_save_Click();
    void cmd_open_Click();
    void cmd_write_Click();
    void cmd_clone_Click();
    void cmd_stop_Click();

    // Asks the user for the file to save to or to open (empty: cancelled).
    // Tests replace them.
    std::function<QString(const QString &suggested)> choose_save_file;
    std::function<QString()> choose_open_file;

    // ---- state ----------------------------------------------------------------------
    bool running() const { return guard_.busy(); }
    // The configuration of the module last read (or read back), and the file open.
    const std::optional<catalogue::Snapshot> &module() const { return module_; }
    const std::optional<catalogue::Snapshot> &file() const { return file_; }

    // ---- controls ---------------------------------------------------------------------
    QGroupBox *grp_module;
    QComboBox *cmb_model;
    QLineEdit *txt_address;
    QLabel *lbl_offset;
    QLineEdit *txt_offset;
    QPushButton *cmd_read;
    QLabel *lbl_module;
    QTableWidget *tbl_settings;
    QLabel *lbl_differences;
    QPushButton *cmd_save;
    QPushButton *cmd_open;
    QLabel *lbl_file;
    QGroupBox *grp_write;
    QCheckBox *chk_with_address;
    QPushButton *cmd_write;
    QGroupBox *grp_clone;
    QLabel *lbl_clone_source;
    QLineEdit *txt_clone;
    QCheckBox *chk_with_name;
    QPushButton *cmd_clone;
    QTableWidget *tbl_clone;
    QProgressBar *prg_progress;
    QPushButton *cmd_stop;
    QLabel *lbl_result;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // The window's groups, each built with its controls.
    QGroupBox *build_module();
    QHBoxLayout *build_middle();
    QGroupBox *build_write();
    QGroupBox *build_clone();
    QHBoxLayout *build_run();
    class Run;
    // The module the boxes name; Refused naming a box that cannot be sent.
    struct Target {
        const catalogue::Model *model = nullptr; // null: from the module's name
        int address = 0;
        int offset = 0;
    };
    Target target() const;
    // The offset typed; 0 while the box is off (a model without one).
    int typed_offset() const;
    const catalogue::Model *chosen_model() const;
    // What Clone gives: the file open, else the module read.
    const catalogue::Snapshot *clone_source() const;

    void model_changed();
    void show_settings();
    void show_sources();
    void set_running(bool on);
    // A cell of tbl_settings or tbl_clone, on a background of its own when given.
    static void set_cell(QTableWidget *t, int row, int column, const QString &text, const QColor &background = {});
    static const QColor differs_colour; // a setting that differs; a module that differs or stopped
    static const QColor failed_colour;  // a module that did not answer, failed or refused
    QString save_dialog(const QString &suggested);
    QString open_dialog();

    Link &link_;
    LoopGuard guard_;
    bool stop_requested_ = false;
    std::optional<catalogue::Snapshot> module_;
    std::optional<catalogue::Snapshot> file_;
    QString file_path_;
    QString last_folder_;
};

} // namespace relvo
