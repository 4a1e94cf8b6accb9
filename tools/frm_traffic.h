#pragma once
// The traffic window: every frame the link sends and every reply or failure
// it gets, one row each, with its meaning; statistics per slave. It listens
// to the link only while it is open.

#include "link/link.h"
#include "tools/traffic_model.h"

#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTableView;
class QTimer;

namespace relvo {

class frm_traffic : public QWidget, public TrafficObserver {
    Q_OBJECT
public:
    explicit frm_traffic(QWidget *parent = nullptr, Link &link = relvo::link());
    ~frm_traffic() override;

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

private:
    void update_slaves();
    void update_count();
    QString choose_file_dialog(bool *csv);

    Link &link_;
    TrafficModel rows_;
    TrafficStats stats_;
    QTimer *refresh_timer_;
    QString last_saved_;
};

} // namespace relvo
