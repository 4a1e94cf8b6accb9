// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The bus overview window: every module of a list on one screen, one row
// each (address, model, name, firmware, state, round trips, failures, live
// values with their units, LEDs for its coils), read in turn while Start
// runs; the list from the last search, by model and address, or from a
// plant file; a CSV log of every pass; a trend of the values ticked. The
// window is a view over BusOverview and CsvLog (core/): it reads its boxes,
// runs the overview in its LoopGuard and shows what it tells. Stop here or
// on any window ends the run; a close during a pass waits for the pass.

#include "core/bus_overview.h"
#include "core/csv_log.h"
#include "link/link.h"
#include "tools/bus_rows.h"
#include "widgets/loop_guard.h"

#include <QWidget>
#include <functional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QHBoxLayout;
class QTableView;

namespace relvo {

class BusTrend;

class frm_bus : public QWidget {
    Q_OBJECT
public:
    explicit frm_bus(QWidget *parent = nullptr, Link &link = relvo::link());
    ~frm_bus() override;

    // The size it opens at, on a laptop's screen; the splitter shares the
    // height between the rows and the trend.
    QSize sizeHint() const override { return {1240, 680}; }

    // The table's columns.
    using Column = BusRows::Column;
    using enum BusRows::Column;

    core::BusOverview &overview() { return *overview_; }
    const core::CsvLog &log() const { return log_; }
    BusTrend *trend() const { return trend_; }
    bool running() const { return guard_.looping(); }

    void cmd_start_Click();
    void cmd_stop_Click();
    void cmd_aggiungi_Click();
    void cmd_rimuovi_Click();
    void cmd_ricerca_Click();
    void cmd_apri_Click();
    void cmd_salva_Click();
    void cmd_azzera_Click();
    void cmd_log_avvia_Click();
    void cmd_log_ferma_Click();
    // The page of the module of a row, at its address, opened through the
    // main window (nothing when the window stands alone).
    void open_module_page(int row);

    // What a file is asked for; the path chosen (empty: cancelled). Tests replace it.
    enum class FileQuestion { OpenPlant, SavePlant, Log };
    std::function<QString(FileQuestion)> choose_file;
    // The line of a site file whose modules Open... lists (empty: cancelled).
    std::function<QString(const QStringList &lines)> choose_line;

    QGroupBox *Frame1;
    QPushButton *cmd_start;
    QPushButton *cmd_stop;
    QLineEdit *txt_ciclo;
    QLineEdit *txt_riprova;
    QLabel *lbl_passata;
    QComboBox *cmb_modello;
    QLineEdit *Indirizzo;
    QLineEdit *txt_offset;
    QPushButton *cmd_aggiungi;
    QPushButton *cmd_rimuovi;
    QPushButton *cmd_ricerca;
    QPushButton *cmd_apri;
    QPushButton *cmd_salva;
    QPushButton *cmd_azzera;
    QTableView *lst_moduli;
    QGroupBox *Frame2;
    QPushButton *cmd_log_avvia;
    QPushButton *cmd_log_ferma;
    QComboBox *cmb_divisione;
    QLineEdit *txt_dimensione;
    QLabel *lbl_log;
    QGroupBox *Frame3;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // The window's groups, each built with its controls.
    QHBoxLayout *build_run_bar();
    QHBoxLayout *build_list_bar();
    QTableView *build_table();
    QGroupBox *build_modules();
    QGroupBox *build_log();
    QGroupBox *build_trend();
    void connect_controls();

    void rows_reset();
    void fit_row(int index);
    void pass_done(const core::Pass &pass);
    void update_choices();
    void set_running(bool on);
    void update_log_label();
    void model_chosen();
    QString ask_file(FileQuestion question);
    QString ask_line(const QStringList &lines);
    // Open... of a site file: the modules of the line the user chooses; the
    // communication window set to that line when its link is closed.
    void open_site(const QString &path, const QByteArray &text);

    Link &link_;
    LoopGuard guard_;
    core::BusOverview *overview_;
    BusRows *rows_;
    core::CsvLog log_;
    QString log_failure_;
    BusTrend *trend_;
    QSplitter *splitter_;
    QStringList header_;           // the log's header as last seen: the values on offer
    QString last_plant_;
};

} // namespace relvo
