#pragma once
// The search window: scans the serial bus of the link for modules over the
// ticked baud rates and an address range, finds the family's Ethernet
// gateways by UDP discovery, and lists both in one tree. A double click on a
// gateway opens its web page (ORVA950) or writes its default settings over
// its setup dialogue (ORVA595-MBTCP).
//
// The scan uses the one serial port of the link (reached through
// LinkControl) and ends with the communication window's Close action. Where
// the discovery datagrams go and which TCP port the setup dialogue uses can
// be set from outside: RELVO_DISCOVERY=HOST:PORT (default
// 255.255.255.255:30718) and RELVO_SETUP_PORT (default 9999).

#include "link/link.h"
#include "widgets/loop_guard.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QEventLoop;
class QGroupBox;
class QLabel;
class QLineEdit;
class QNetworkDatagram;
class QPushButton;
class QTcpSocket;
class QTreeWidget;
class QTreeWidgetItem;
class QUdpSocket;
class QUrl;

namespace relvo {

inline const QString kind_web_gateway = QStringLiteral("ORVA950");
inline const QString kind_modbus_gateway = QStringLiteral("ORVA595-MBTCP");

// A gateway found by the discovery, kept under its device number.
struct DeviceRecord {
    QString kind; // kind_web_gateway, kind_modbus_gateway; empty: no gateway
    QString ip;   // dotted decimal
    QString mac;  // "02-00-AB-12-34-56"
    std::optional<int> addr; // Modbus address of an ORVA950's reply, if it had one
    QString name;
};

// The number formed by the digits at the end of a tree key ("nodo11" -> 11);
// 0 when there are none ("com", "rete").
int key_number(const QString &key);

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

    // ---- state ----------------------------------------------------------------------
    bool searching() const { return searching_; }
    // Number of the last device the run added (its keys end with it).
    int device_no() const { return device_no_; }
    // The device a click on the tree chose (0: none).
    int selected() const { return selected_; }
    // Record n (an empty one outside 1..max_devices).
    const DeviceRecord &record(int n) const;
    // The node of that key, or null.
    QTreeWidgetItem *node(const QString &key) const;

    // ---- actions ----------------------------------------------------------------------
    void cmd_Search_Click();
    void cmd_stop_Click();
    void cmd_options_Click(int index);
    void cmb_porta_Click();
    void Elenco_NodeClick(QTreeWidgetItem *node);
    // Acts on the gateway of the node (selecting it first).
    void Elenco_DblClick(QTreeWidgetItem *node);
    // Writes the default settings into the selected ORVA595-MBTCP.
    void write_default_prog();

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

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    enum class Phase { None, Web, ModbusTcp };
    // One pass of the serial scan: the port as the list names it, a baud
    // rate and the framing.
    struct ScanLine {
        QString port;
        QString baud;
        bool ascii = false;
    };

    QWidget *build_serial_panel();
    QWidget *build_ethernet_panel();

    // The parts of a run; false when the window went away meanwhile.
    bool serial_scan(int from, int to);
    bool scan_addresses(const ScanLine &line, int from, int to);
    void probe(int address, const ScanLine &line);
    bool open_port(int number, const QString &baud);
    bool port_open() const;
    bool ethernet_discovery();
    bool discovery_phase(Phase phase, const QHostAddress &host, quint16 port);
    void datagrams_arrived();
    void add_gateway(Phase phase, const QNetworkDatagram &datagram);
    void end_run(int16_t mode_before);

    // The next device number, or 0 when the run has listed max_devices.
    int next_device();
    QTreeWidgetItem *add_node(const QString &parent_key, const QString &key, const QString &text);
    void show_device(const QString &key);
    void clear_tree();

    bool setup_step(const QByteArray &text, int minimum);

    Link &link_;
    LoopGuard guard_;
    QUdpSocket *Winsock1;
    QTcpSocket *telnet;

    bool searching_ = false;
    bool programming_ = false;
    int device_no_ = 0;
    int selected_ = 0;
    Phase phase_ = Phase::None;
    QString run_note_;
    QList<DeviceRecord> records_;
    QHash<QString, QTreeWidgetItem *> nodes_;
    QPointer<QEventLoop> discovery_wait_;
};

} // namespace relvo
