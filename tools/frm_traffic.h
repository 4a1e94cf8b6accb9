// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The traffic window: every frame the link sends and every reply or failure
// it gets, one row each, with its meaning; statistics per slave. It listens
// to the link only while it is open.
//
// Listen: a serial line that another master drives, heard without a word
// (core/listen.h), its frames in the same rows and statistics; the line
// diagnosis panel names what is wrong with the line, while listening and
// while relvo polls (then an adapter's echo and another master too).
// What the link's port receives between exchanges (another master's
// frames, while relvo polls or sits idle) is cut into frames, a row each.

#include "core/listen.h"
#include "core/listen_idle.h"
#include "link/link.h"
#include "tools/traffic_model.h"

#include <QWidget>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTableView;
class QTableWidget;
class QTimer;

namespace relvo {

class frm_traffic : public QWidget, public TrafficObserver {
    Q_OBJECT
public:
    explicit frm_traffic(QWidget *parent = nullptr, Link &link = relvo::link());
    ~frm_traffic() override;

    // The size it opens at: the rows, statistics and diagnosis on a laptop's
    // screen (the splitter shares out whatever it is given).
    QSize sizeHint() const override { return {1000, 680}; }

    // TrafficObserver: called from inside the transaction.
    void frame(const TrafficFrame &f) override;

    // Shows what came in since the last refresh (the window does it on a
    // timer; tests call it to see at once).
    void refresh();

    // Pause/Resume, Clear, Save, Reset; the two filters.
    void cmd_pausa_Click();
    void cmd_cancella_Click();
    void cmd_salva_Click();
    void cmd_azzera_Click();
    void filter_changed();

    enum class FileFormat { Text, Csv };
    // Writes the rows shown (the filters apply) to path; false with the
    // reason in *error when the file cannot be written.
    bool save_to(const QString &path, FileFormat format, QString *error) const;
    // Asks the user for the file to save to: the path (empty: cancelled) and,
    // in *csv, whether the CSV filter was chosen. Tests replace it.
    std::function<QString(bool *csv)> choose_file;

    TrafficModel &rows() { return rows_; }
    TrafficStats &stats() { return stats_; }

    // Listen / Stop listening; refused with a message when the
    // communication window has its port open or the settings are wrong.
    void cmd_ascolta_Click();
    core::LineListener &listener() { return *listener_; }
    // What the panel shows: while listening (or relvo polls), what holds
    // now; after a listening, the summary of the run.
    const QList<core::Finding> &findings_shown() const { return shown_; }

    QGroupBox *Frame1;
    QPushButton *cmd_pausa;
    QPushButton *cmd_cancella;
    QLabel *lbl_slave;
    QComboBox *cmb_slave;
    QCheckBox *chk_errori;
    QLabel *lbl_righe;
    QPushButton *cmd_salva;
    QTableView *lst_traffico;
    QGroupBox *Frame2;
    QTableView *lst_statistiche;
    QPushButton *cmd_azzera;
    QGroupBox *Frame3;
    QLabel *lbl_porta;
    QComboBox *cmb_porta;
    QLabel *lbl_velocita;
    QComboBox *cmb_velocita;
    QLabel *lbl_parita;
    QComboBox *cmb_parita;
    QLabel *lbl_bit;
    QComboBox *cmb_bit;
    QComboBox *cmb_protocollo;
    QLabel *lbl_modelli;
    QLineEdit *txt_modelli;
    QPushButton *cmd_ascolta;
    QGroupBox *Frame4;
    QLabel *lbl_diagnosi;
    QTableWidget *lst_diagnosi;

private:
    // The window's groups, each built with its controls.
    QGroupBox *build_frames();
    QGroupBox *build_statistics();
    QGroupBox *build_listen();
    QGroupBox *build_diagnosis();

    // The baud rate of the link's serial port (for the silences between frames).
    int line_baud() const;
    void show_cuts(const std::vector<core::IdleBytes::Cut> &cuts);
    void diagnose(const TrafficFrame &f);
    void update_slaves();
    void update_count();
    QString choose_file_dialog(bool *csv);
    void heard(const core::Heard &h);
    void listening_ended(const QString &why);
    void show_diagnosis();

    Link &link_;
    QSplitter *splitter_;
    TrafficModel rows_;
    TrafficStats stats_;
    QTimer *refresh_timer_;
    QString last_saved_;
    std::unique_ptr<core::LineListener> listener_;
    // relvo's own polling, as the link announces it.
    std::unique_ptr<core::LineDiagnosis> own_;
    // What the link received between its exchanges, cut into frames.
    core::IdleBytes idle_;
    QList<core::Finding> shown_;
};

} // namespace relvo
