// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The search window: scans the serial bus of the link for modules over the
// ticked baud rates and an address range, finds the family's Ethernet
// gateways by UDP discovery, and lists both in one tree. A double click on a
// gateway opens its web page (ORVA950) or writes its default settings over
// its setup dialogue (ORVA595-MBTCP); what the tree offers on a module is in
// tree_actions.h.
//
// "Quick" in the serial options makes the scan quick (core::ScanPlan::quick)
// with the turnaround allowance typed beside it; a quick scan lists address
// conflicts in the tree. A bar shows the scan's progress with the time the
// run has left; Export... writes what the tree lists as CSV or JSON.
//
// The window is a view: the scan, the discovery and the setup dialogue are
// the cores of core/ (BusScan, GatewayDiscovery, GatewaySetup), whose events
// it lists in the tree and the progress label. A run ends with the
// communication window's Close action.

#include "core/bus_scan.h"
#include "core/bus_scan_export.h"
#include "core/gateway_discovery.h"
#include "core/gateway_setup.h"
#include "link/link.h"
#include "search/scan_results.h"
#include "widgets/loop_guard.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QUrl;

namespace relvo {

class TreeActions;

// A gateway found by the discovery, kept under its device number.
using DeviceRecord = core::Gateway;

class frm_search : public QWidget {
    Q_OBJECT
public:
    explicit frm_search(QWidget *parent = nullptr, Link &link = relvo::link());
    ~frm_search() override;

    // Devices one run can list; record numbers run from 1 to this.
    static constexpr int max_devices = 1024;

    // How a gateway's web page is opened (the desktop's browser by default).
    // Returns the opener it replaces.
    using UrlOpener = std::function<void(const QUrl &)>;
    static UrlOpener set_url_opener(UrlOpener opener);
    // Where Export... writes (a save dialogue by default; an empty path
    // writes nothing). Returns the chooser it replaces.
    using ExportChooser = std::function<QString(QWidget *parent, core::ExportFormat *format)>;
    static ExportChooser set_export_chooser(ExportChooser chooser);

    // ---- state ----------------------------------------------------------------------
    bool searching() const { return searching_; }
    // Number of the last device the run added (its keys end with it).
    int device_no() const { return device_no_; }
    // The device a click on the tree chose (0: none).
    int selected() const { return results_.device(selected_); }
    // The gateway of device number n (an empty one for another device or none).
    const DeviceRecord &record(int n) const;
    // The node of that key, or null.
    QTreeWidgetItem *node(const QString &key) const;
    // What the run listed, in the tree's order: the tree, Export... and the
    // tree's actions read it.
    ScanResults &results() { return results_; }
    // Export...'s rows.
    QList<core::ScanFinding> findings() const { return results_.findings(); }
    // What the tree offers on the modules found.
    TreeActions *tree_actions() const { return tree_actions_; }

    // ---- actions ----------------------------------------------------------------------
    void cmd_Search_Click();
    void cmd_stop_Click();
    void cmd_options_Click(int index);
    void cmb_porta_Click();
    void Elenco_NodeClick(QTreeWidgetItem *node);
    // Acts on the device of the node (selecting it first): a module's page,
    // a gateway's action.
    void Elenco_DblClick(QTreeWidgetItem *node);
    // Writes the default settings into the selected ORVA595-MBTCP.
    void write_default_prog();
    void cmd_export_Click();
    // Writes findings() to path; false after saying why.
    bool export_to(const QString &path, core::ExportFormat format);

    // ---- controls ---------------------------------------------------------------------
    QGroupBox *Frame2;
    std::array<QCheckBox *, 2> Chk_canale;
    std::array<QPushButton *, 2> cmd_options;
    std::array<QWidget *, 2> frm_opz;
    QGroupBox *frm_optCOM;
    QLabel *Label5_0;
    QComboBox *cmb_porta;
    QLabel *Label1;
    std::array<QCheckBox *, 2> chk_modo;
    QLabel *Label2;
    std::array<QCheckBox *, 8> chk_baud;
    QLabel *Label3;
    QLabel *Label4;
    QLabel *Label6;
    std::array<QLineEdit *, 4> txt_indir;
    std::array<QCheckBox *, 2> chk_disp_ethernet;
    QLabel *Label7;
    QLineEdit *txt_timeout_ethernet;
    QLabel *Label8;
    QGroupBox *Frame1;
    QCheckBox *chk_subnodi;
    QLabel *Label10;
    QLabel *Label11;
    QTreeWidget *Elenco;
    QPushButton *cmd_Search;
    QPushButton *cmd_stop;
    QLabel *lbl_search;
    QCheckBox *chk_quick;
    QLabel *lbl_turnaround;
    QLineEdit *txt_turnaround;
    QLabel *lbl_turnaround_ms;
    QPushButton *cmd_export;
    QProgressBar *prg_search;
    QLabel *lbl_time_left;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QWidget *build_serial_panel();
    QWidget *build_ethernet_panel();
    // "Quick" and its allowance on row of the serial options' grid; the
    // progress bar and time left as a row of their own.
    void build_quick_options(QGridLayout *grid, int row);
    QLayout *build_progress_row();
    // The turnaround allowance typed, in ms (refused outside 0 to 1000).
    int typed_turnaround() const;

    // The parts of a run; false when the window went away meanwhile.
    bool serial_scan(int from, int to);
    bool ethernet_discovery();
    bool discovery_phase(discovery::GatewayKind kind, const core::DiscoveryTarget &target);
    void end_run(int16_t mode_before);

    // What the scan and the discovery tell.
    void probe_started(int address, const core::ScanPlace &where);
    void module_found(const core::FoundModule &module);
    void scan_failed(const core::ScanFailure &failure);
    void gateway_found(const core::Gateway &gateway);
    void conflict_found(const core::ScanConflict &conflict);
    void scan_progress(int done, int total);

    // The next device number, or 0 when the run has listed max_devices.
    int next_device();
    // A node under parent_key's; index: the entry of results() it shows (-1: a root).
    QTreeWidgetItem *add_node(const QString &parent_key, const QString &key, const QString &text, int index = -1);
    void show_device(const QString &key);
    void clear_tree();

    Link &link_;
    LoopGuard guard_;
    core::BusScan *scan_;
    core::GatewayDiscovery *discovery_;
    core::GatewaySetup *setup_;
    TreeActions *tree_actions_;

    bool searching_ = false;
    int device_no_ = 0;
    int selected_ = -1; // the entry of results() chosen
    QString run_note_;
    ScanResults results_;
    QHash<QString, QTreeWidgetItem *> nodes_; // by key, for the lines added under a node
    // Listening time of the Ethernet phases still to come in this run (ms).
    qint64 ethernet_left_ms_ = 0;
    int turnaround_ms_ = core::ScanPlan::default_turnaround_ms;
};

} // namespace relvo
