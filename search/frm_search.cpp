#include "search/frm_search.h"

#include "framing/discovery.h"
#include "framing/identity.h"
#include "link/message.h"
#include "framing/request.h"
#include "link/transports.h"
#include "widgets/controls.h"
#include "util/convert.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QPushButton>
#include <QTcpSocket>
#include <QTimer>
#include <QTreeWidget>
#include <QUdpSocket>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace relvo {

namespace {

const QStringList baud_captions = {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};

constexpr quint16 default_setup_port = 9999;

// The default settings the setup dialogue writes.
const QList<int> default_ip = {192, 168, 1, 100};
const QList<int> default_gateway = {192, 168, 1, 1};
const QList<int> default_mask = {255, 255, 255, 0};

// Each step of the setup dialogue waits this long for its reply.
constexpr int setup_step_ms = 2000;
// A reply that has reached its minimum is complete after this much silence.
constexpr int setup_quiet_ms = 200;

// The longest discovery wait, whatever the TimeOut box says.
constexpr double max_listen_s = 3600;

QString octets(const QList<int> &address)
{
    QString out;
    for (int o : address)
        out += QString::number(o) + u'\r';
    return out;
}

struct SetupStep {
    QByteArray text;
    int minimum;
};

QList<SetupStep> setup_steps()
{
    const QString network = QStringLiteral("1") + octets(default_ip) + u'Y' + octets(default_gateway) + u'Y'
                            + octets(default_mask);
    return {
        {QByteArray(), 100},
        {QByteArray("\r"), 900},
        {network.toLatin1(), 200},
        {QByteArray("N"), 800},
        {QByteArray("2"), 40},
        {QByteArray("1\r1\r1\r38400,8,N,1\r"), 1000},
        {QByteArray("S"), 40},
    };
}

frm_search::UrlOpener &url_opener()
{
    static frm_search::UrlOpener opener = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    return opener;
}

// Where the discovery datagrams go: RELVO_DISCOVERY=HOST:PORT, else the
// broadcast address. Nothing when the variable cannot be read.
std::optional<std::pair<QHostAddress, quint16>> discovery_target()
{
    const QString env = qEnvironmentVariable("RELVO_DISCOVERY").trimmed();
    if (env.isEmpty())
        return std::pair{QHostAddress(QHostAddress::Broadcast), discovery::default_port};
    const qsizetype colon = env.lastIndexOf(u':');
    const QHostAddress host(env.left(colon));
    bool ok = false;
    const uint port = env.mid(colon + 1).toUInt(&ok);
    if (colon < 0 || host.isNull() || host.protocol() != QAbstractSocket::IPv4Protocol || !ok || port == 0
        || port > 65535)
        return std::nullopt;
    return std::pair{host, static_cast<quint16>(port)};
}

std::optional<quint16> setup_port()
{
    const QString env = qEnvironmentVariable("RELVO_SETUP_PORT").trimmed();
    if (env.isEmpty())
        return default_setup_port;
    bool ok = false;
    const uint port = env.toUInt(&ok);
    if (!ok || port == 0 || port > 65535)
        return std::nullopt;
    return static_cast<quint16>(port);
}

// A slave address typed into From or To.
int typed_limit(const QLineEdit *box, const QString &what)
{
    const QString text = box->text().trimmed();
    const auto v = is_number(text) ? leading_number(text) : std::nullopt;
    if (!v || *v != std::floor(*v) || *v < 0 || *v > 255)
        throw Refused(QStringLiteral("%1 must be a whole number from 0 to 255 (\"%2\")").arg(what, quoted(text)));
    return static_cast<int>(*v);
}

QString ansi_text(const QByteArray &bytes)
{
    QString s;
    for (char c : bytes)
        s += from_ansi(static_cast<uint8_t>(c));
    return s;
}

} // namespace

int key_number(const QString &key)
{
    qsizetype start = key.size();
    while (start > 0 && key[start - 1].isDigit())
        --start;
    // Keys are ours; more digits than a device number has select nothing.
    const QString digits = key.mid(start);
    if (digits.isEmpty() || digits.size() > 9)
        return 0;
    return digits.toInt();
}

frm_search::UrlOpener frm_search::set_url_opener(UrlOpener opener)
{
    return std::exchange(url_opener(), std::move(opener));
}

// ---- the window ------------------------------------------------------------------------

frm_search::frm_search(QWidget *parent, Link &link)
    : QWidget(parent), link_(link), guard_(this, link), records_(max_devices + 1)
{
    setObjectName(QStringLiteral("frm_search"));
    setWindowTitle(QStringLiteral("Search"));

    Winsock1 = new QUdpSocket(this);
    Winsock1->setObjectName(QStringLiteral("Winsock1"));
    connect(Winsock1, &QUdpSocket::readyRead, this, &frm_search::datagrams_arrived);
    telnet = new QTcpSocket(this);
    telnet->setObjectName(QStringLiteral("telnet"));

    Frame2 = make_group(this, QStringLiteral("Frame2"), QStringLiteral("Channels"));
    auto *channels = new QGridLayout(Frame2);
    const QStringList channel_captions = {QStringLiteral("Serial Port"), QStringLiteral("Ethernet")};
    for (int i = 0; i < 2; ++i) {
        Chk_canale[i] = make_check(Frame2, indexed_name(QStringLiteral("Chk_canale"), i), channel_captions[i]);
        cmd_options[i] = make_button(Frame2, indexed_name(QStringLiteral("cmd_options"), i), QStringLiteral("Options"));
        channels->addWidget(Chk_canale[i], i, 0);
        channels->addWidget(cmd_options[i], i, 1);
        connect(cmd_options[i], &QPushButton::clicked, this, [this, i] { cmd_options_Click(i); });
    }

    // The two option panels lie on the same place; the serial one shows first.
    auto *panels = new QWidget(this);
    auto *stack = new QGridLayout(panels);
    stack->setContentsMargins(0, 0, 0, 0);
    frm_opz[0] = build_serial_panel();
    frm_opz[1] = build_ethernet_panel();
    for (QWidget *p : frm_opz) {
        p->setParent(panels);
        // The place fits either panel, so nothing moves when they swap.
        QSizePolicy policy = p->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        p->setSizePolicy(policy);
        stack->addWidget(p, 0, 0);
    }
    frm_opz[1]->hide();

    cmd_Search = make_button(this, QStringLiteral("cmd_Search"), QStringLiteral("Search"));
    cmd_stop = make_button(this, QStringLiteral("cmd_stop"), QStringLiteral("Stop"));
    connect(cmd_Search, &QPushButton::clicked, this, &frm_search::cmd_Search_Click);
    connect(cmd_stop, &QPushButton::clicked, this, &frm_search::cmd_stop_Click);

    Elenco = new QTreeWidget(this);
    Elenco->setObjectName(QStringLiteral("Elenco"));
    Elenco->setHeaderHidden(true);
    Elenco->setColumnCount(1);
    Elenco->setMinimumWidth(240);
    connect(Elenco, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) { Elenco_NodeClick(item); });
    connect(Elenco, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) { Elenco_DblClick(item); });

    lbl_search = make_label(this, QStringLiteral("lbl_search"), QStringLiteral("Label9"));

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(cmd_Search);
    buttons->addWidget(cmd_stop);
    buttons->addStretch(1);

    auto *left = new QVBoxLayout;
    left->addWidget(Frame2);
    left->addWidget(panels);
    left->addStretch(1);
    left->addLayout(buttons);

    auto *top = new QHBoxLayout;
    top->addLayout(left);
    top->addWidget(Elenco, 1);

    auto *all = new QVBoxLayout(this);
    all->addLayout(top, 1);
    all->addWidget(lbl_search);
}

frm_search::~frm_search() = default;

QWidget *frm_search::build_serial_panel()
{
    auto *panel = new QWidget(this);
    panel->setObjectName(indexed_name(QStringLiteral("frm_opz"), 0));
    frm_optCOM = make_group(panel, QStringLiteral("frm_optCOM"));
    auto *g = new QGridLayout(frm_optCOM);

    Label5_0 = make_label(frm_optCOM, indexed_name(QStringLiteral("Label5"), 0), QStringLiteral("Port"));
    QStringList ports;
    for (int n = 1; n <= 12; ++n)
        ports << QStringLiteral("COM %1").arg(n);
    cmb_porta = make_combo(frm_optCOM, QStringLiteral("cmb_porta"), ports);
    cmb_porta->setCurrentIndex(0);
    connect(cmb_porta, &QComboBox::activated, this, &frm_search::cmb_porta_Click);
    g->addWidget(Label5_0, 0, 0);
    g->addWidget(cmb_porta, 0, 1, 1, 2);

    Label1 = make_label(frm_optCOM, QStringLiteral("Label1"), QStringLiteral("Mode:"));
    chk_modo[0] = make_check(frm_optCOM, indexed_name(QStringLiteral("chk_modo"), 0), QStringLiteral("RTU"));
    chk_modo[1] = make_check(frm_optCOM, indexed_name(QStringLiteral("chk_modo"), 1), QStringLiteral("ASCII"));
    g->addWidget(Label1, 1, 0);
    g->addWidget(chk_modo[0], 1, 1);
    g->addWidget(chk_modo[1], 1, 2);

    Label2 = make_label(frm_optCOM, QStringLiteral("Label2"), QStringLiteral("BaudRate:"));
    g->addWidget(Label2, 2, 0);
    for (int i = 0; i < 8; ++i) {
        chk_baud[i] = make_check(frm_optCOM, indexed_name(QStringLiteral("chk_baud"), i), baud_captions[i]);
        g->addWidget(chk_baud[i], 2 + i / 2, 1 + i % 2);
    }

    // The mode and baud boxes appear once a port is chosen; their place is kept.
    QList<QWidget *> after_port = {Label1, chk_modo[0], chk_modo[1], Label2};
    for (QCheckBox *c : chk_baud)
        after_port << c;
    for (QWidget *w : after_port) {
        QSizePolicy p = w->sizePolicy();
        p.setRetainSizeWhenHidden(true);
        w->setSizePolicy(p);
        w->hide();
    }

    Label3 = make_label(frm_optCOM, QStringLiteral("Label3"), QStringLiteral("Node:"));
    Label4 = make_label(frm_optCOM, QStringLiteral("Label4"), QStringLiteral("From:"));
    txt_indir[0] = make_field(frm_optCOM, indexed_name(QStringLiteral("txt_indir"), 0), {}, QStringLiteral("1"));
    Label6 = make_label(frm_optCOM, QStringLiteral("Label6"), QStringLiteral("To:"));
    txt_indir[1] = make_field(frm_optCOM, indexed_name(QStringLiteral("txt_indir"), 1), {}, QStringLiteral("255"));
    auto *range = new QHBoxLayout;
    for (QWidget *w : {static_cast<QWidget *>(Label4), static_cast<QWidget *>(txt_indir[0]),
                       static_cast<QWidget *>(Label6), static_cast<QWidget *>(txt_indir[1])})
        range->addWidget(w);
    txt_indir[0]->setMaximumWidth(48);
    txt_indir[1]->setMaximumWidth(48);
    range->addStretch(1);
    g->addWidget(Label3, 6, 0);
    g->addLayout(range, 6, 1, 1, 2);

    auto *v = new QVBoxLayout(panel);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(frm_optCOM);
    return panel;
}

QWidget *frm_search::build_ethernet_panel()
{
    auto *panel = new QWidget(this);
    panel->setObjectName(indexed_name(QStringLiteral("frm_opz"), 1));
    auto *v = new QVBoxLayout(panel);
    v->setContentsMargins(0, 0, 0, 0);
    auto *frame = new QGroupBox(panel);
    v->addWidget(frame);
    auto *g = new QGridLayout(frame);

    chk_disp_ethernet[0] = make_check(frame, indexed_name(QStringLiteral("chk_disp_ethernet"), 0), kind_web_gateway);
    chk_disp_ethernet[1] = make_check(frame, indexed_name(QStringLiteral("chk_disp_ethernet"), 1), kind_modbus_gateway);
    g->addWidget(chk_disp_ethernet[0], 0, 0, 1, 3);
    g->addWidget(chk_disp_ethernet[1], 1, 0, 1, 3);

    Label7 = make_label(frame, QStringLiteral("Label7"), QStringLiteral("TimeOut"));
    txt_timeout_ethernet = make_field(frame, QStringLiteral("txt_timeout_ethernet"), {}, QStringLiteral("1"));
    txt_timeout_ethernet->setMaximumWidth(48);
    Label8 = make_label(frame, QStringLiteral("Label8"), QStringLiteral("sec."));
    g->addWidget(Label7, 2, 0);
    g->addWidget(txt_timeout_ethernet, 2, 1);
    g->addWidget(Label8, 2, 2);

    // Read by nothing yet: a search of sub-nodes through a gateway is to come.
    Frame1 = make_group(frame, QStringLiteral("Frame1"), QStringLiteral("Sub-nodes"));
    auto *f = new QGridLayout(Frame1);
    chk_subnodi = make_check(Frame1, QStringLiteral("chk_subnodi"), QStringLiteral("Search Sub-Nodes"));
    Label10 = make_label(Frame1, QStringLiteral("Label10"), QStringLiteral("From:"));
    txt_indir[2] = make_field(Frame1, indexed_name(QStringLiteral("txt_indir"), 2), {}, QStringLiteral("1"));
    Label11 = make_label(Frame1, QStringLiteral("Label11"), QStringLiteral("To:"));
    txt_indir[3] = make_field(Frame1, indexed_name(QStringLiteral("txt_indir"), 3), {}, QStringLiteral("255"));
    txt_indir[2]->setMaximumWidth(48);
    txt_indir[3]->setMaximumWidth(48);
    f->addWidget(chk_subnodi, 0, 0, 1, 4);
    f->addWidget(Label10, 1, 0);
    f->addWidget(txt_indir[2], 1, 1);
    f->addWidget(Label11, 1, 2);
    f->addWidget(txt_indir[3], 1, 3);
    g->addWidget(Frame1, 3, 0, 1, 4);
    g->setColumnStretch(3, 1);
    g->setRowStretch(4, 1);
    return panel;
}

const DeviceRecord &frm_search::record(int n) const
{
    static const DeviceRecord none;
    return n >= 1 && n <= max_devices ? records_[n] : none;
}

QTreeWidgetItem *frm_search::node(const QString &key) const
{
    return nodes_.value(key);
}

// ---- controls -------------------------------------------------------------------------

void frm_search::cmd_options_Click(int index)
{
    for (QWidget *p : frm_opz)
        p->hide();
    frm_opz[index]->show();
}

void frm_search::cmb_porta_Click()
{
    Label1->show();
    chk_modo[0]->show();
    chk_modo[1]->show();
    Label2->show();
    for (QCheckBox *c : chk_baud)
        c->show();
}

void frm_search::cmd_stop_Click()
{
    searching_ = false;
}

void frm_search::closeEvent(QCloseEvent *event)
{
    if (guard_.defer_close(event)) {
        // Stop, then close: the run ends at its next step and the window goes.
        searching_ = false;
        if (discovery_wait_)
            discovery_wait_->quit();
        return;
    }
    event->accept();
}

// ---- the tree ---------------------------------------------------------------------------

QTreeWidgetItem *frm_search::add_node(const QString &parent_key, const QString &key, const QString &text)
{
    QTreeWidgetItem *item;
    if (QTreeWidgetItem *parent = node(parent_key))
        item = new QTreeWidgetItem(parent, QStringList{text});
    else
        item = new QTreeWidgetItem(Elenco, QStringList{text});
    item->setData(0, Qt::UserRole, key);
    nodes_.insert(key, item);
    return item;
}

void frm_search::show_device(const QString &key)
{
    QTreeWidgetItem *item = node(key);
    item->setExpanded(true);
    Elenco->scrollToItem(item);
}

void frm_search::clear_tree()
{
    Elenco->clear();
    nodes_.clear();
}

int frm_search::next_device()
{
    if (device_no_ >= max_devices) {
        // Nothing is numbered twice or overwritten: the run ends here.
        run_note_ = QStringLiteral("%1 devices listed, no more can be added").arg(max_devices);
        lbl_search->setText(run_note_);
        searching_ = false;
        return 0;
    }
    return ++device_no_;
}

void frm_search::Elenco_NodeClick(QTreeWidgetItem *item)
{
    if (item)
        selected_ = key_number(item->data(0, Qt::UserRole).toString());
}

void frm_search::Elenco_DblClick(QTreeWidgetItem *item)
{
    Elenco_NodeClick(item);
    const DeviceRecord &r = record(selected_);
    if (r.kind == kind_web_gateway) {
        url_opener()(QUrl(QStringLiteral("http://") + r.ip));
    } else if (r.kind == kind_modbus_gateway) {
        // One dialogue at a time, and none while a run refills the records.
        if (guard_.busy())
            return;
        if (msgbox(QStringLiteral("Write default prog?"), MsgButtons::OkCancel))
            write_default_prog();
    }
}

// ---- the run -------------------------------------------------------------------------------

void frm_search::cmd_Search_Click()
{
    if (guard_.busy())
        return;
    auto hold = guard_.hold();
    const bool serial = Chk_canale[0]->isChecked();
    int from = 0;
    int to = 0;
    if (serial) {
        try {
            from = typed_limit(txt_indir[0], QStringLiteral("From"));
            to = typed_limit(txt_indir[1], QStringLiteral("To"));
        } catch (const Refused &r) {
            msgbox(r.text());
            return;
        }
    }

    const int16_t mode_before = link_.com_mode;
    link_.timeout_com = 1;
    searching_ = true;
    cmd_Search->setEnabled(false);
    clear_tree();
    device_no_ = 0;
    selected_ = 0;
    run_note_.clear();
    std::fill(records_.begin(), records_.end(), DeviceRecord{});

    if (serial && !serial_scan(from, to))
        return;
    if (Chk_canale[1]->isChecked() && searching_ && !ethernet_discovery())
        return;
    end_run(mode_before);
}

void frm_search::end_run(int16_t mode_before)
{
    if (LinkControl *control = link_.control()) {
        control->close_link();
        // A TCP/IP link that was open before the scan took the serial port is
        // closed too, so the communication window can open it again.
        if (mode_before == Link::mode_tcp && link_.com_mode != Link::mode_tcp) {
            link_.com_mode = Link::mode_tcp;
            control->close_link();
        }
    }
    QString text = QStringLiteral("Search Complete");
    if (!run_note_.isEmpty())
        text += QStringLiteral(" - ") + run_note_;
    lbl_search->setText(text);
    cmd_Search->setEnabled(true);
    searching_ = false;
}

// ---- serial scan ------------------------------------------------------------------------------

bool frm_search::serial_scan(int from, int to)
{
    const QString port_text = cmb_porta->currentText();
    add_node({}, QStringLiteral("com"), port_text);
    const int number = port_text.right(2).trimmed().toInt();
    // Every probe is RTU unless only "ASCII" is ticked; "ASCII" ticked scans
    // each baud rate a second time in ASCII.
    QList<bool> modes;
    if (chk_modo[0]->isChecked() || !chk_modo[1]->isChecked())
        modes << false;
    if (chk_modo[1]->isChecked())
        modes << true;

    for (int b = 0; b < 8; ++b) {
        if (!chk_baud[b]->isChecked())
            continue;
        if (!searching_)
            return true;
        if (!open_port(number, baud_captions[b]))
            continue;
        for (bool ascii : modes) {
            if (!searching_)
                return true;
            if (!scan_addresses({port_text, baud_captions[b], ascii}, from, to))
                return false;
            if (!port_open()) {
                // The device went away under the scan (the communication
                // window says why): no other baud rate can find it.
                const QString reason = QStringLiteral("%1 was lost during the scan at %2bps")
                                           .arg(port_text, baud_captions[b]);
                lbl_search->setText(reason);
                msgbox(reason, MsgButtons::Ok, MsgIcon::Critical, trap_title);
                return true;
            }
        }
    }
    return true;
}

bool frm_search::open_port(int number, const QString &baud)
{
    try {
        LinkControl *control = link_.control();
        if (!control)
            throw RuntimeError("No communication window holds the serial port");
        SerialTransport &port = control->serial_port();
        if (port.is_open())
            port.close();
        port.set_port_number(number);
        port.set_settings(baud + QStringLiteral(",n,8,1"));
        port.open();
        return true;
    } catch (const std::exception &e) {
        const QString reason = QString::fromStdString(e.what());
        lbl_search->setText(reason);
        msgbox(reason, MsgButtons::Ok, MsgIcon::Critical, trap_title);
        return false;
    }
}

bool frm_search::scan_addresses(const ScanLine &line, int from, int to)
{
    if (from > to)
        return true;
    int address = from;
    return guard_.run([&] { probe(address++, line); },
                      [&] { return searching_ && address <= to && port_open(); });
}

bool frm_search::port_open() const
{
    return link_.control() && link_.control()->serial_port().is_open();
}

void frm_search::probe(int address, const ScanLine &line)
{
    lbl_search->setText(QStringLiteral("Searching: %1; %2bps; %3Addr: %4")
                            .arg(line.port, line.baud, line.ascii ? QStringLiteral("ASCII; ") : QString())
                            .arg(address));
    link_.com_mode = line.ascii ? Link::mode_ascii : Link::mode_rtu;
    // A silent address is the usual answer here: no "TimeOut" box for it.
    link_.quiet_timeout = true;
    const Outcome outcome = link_.exchange(Request::read_input(static_cast<uint8_t>(address), 0, 7));
    link_.quiet_timeout = false;
    // Seven registers or nothing: a shorter reply would show older bytes.
    if (outcome != Outcome::Ok || link_.n_rx < 17)
        return;
    const std::optional<Identity> id = decode_identity(to_bytes(link_.buff_rx, link_.n_rx));
    if (!id || !id->whole)
        return;
    const QString version = id->version_text(id->version[3] >= 65);
    const QString name = id->name_text();
    const QString rate = baud_captions[id->baud_code()];
    const QString module_address = QString::number(id->address);

    const int n = next_device();
    if (n == 0)
        return;
    const QString nodo = QStringLiteral("nodo%1").arg(n);
    add_node(QStringLiteral("com"), nodo, name);
    add_node(nodo, QStringLiteral("addr%1").arg(n), QStringLiteral("Addr: ") + module_address);
    add_node(nodo, QStringLiteral("baud%1").arg(n), QStringLiteral("Baud: ") + rate);
    add_node(nodo, QStringLiteral("vers%1").arg(n), QStringLiteral("Vers: ") + version);
    show_device(nodo);
}

// ---- Ethernet discovery ----------------------------------------------------------------------

bool frm_search::ethernet_discovery()
{
    const auto target = discovery_target();
    if (!target) {
        msgbox(QStringLiteral("RELVO_DISCOVERY must be an IPv4 address and a port, HOST:PORT (for example "
                              "192.168.1.255:30718): \"%1\"")
                   .arg(quoted(qEnvironmentVariable("RELVO_DISCOVERY"))));
        return true;
    }
    add_node({}, QStringLiteral("rete"), QStringLiteral("Ethernet"));
    Winsock1->close();
    if (!Winsock1->bind(QHostAddress(QHostAddress::AnyIPv4), 0)) {
        const QString reason = QStringLiteral("Discovery socket: ") + Winsock1->errorString();
        lbl_search->setText(reason);
        msgbox(reason);
        return true;
    }
    bool alive = true;
    if (chk_disp_ethernet[0]->isChecked() && searching_)
        alive = discovery_phase(Phase::Web, target->first, target->second);
    if (alive && chk_disp_ethernet[1]->isChecked() && searching_)
        alive = discovery_phase(Phase::ModbusTcp, target->first, target->second);
    if (alive)
        Winsock1->close();
    return alive;
}

bool frm_search::discovery_phase(Phase phase, const QHostAddress &host, quint16 port)
{
    auto hold = guard_.hold();
    const bool web = phase == Phase::Web;
    phase_ = phase;
    lbl_search->setText(QStringLiteral("Searching: Ethernet; ") + (web ? kind_web_gateway : kind_modbus_gateway));
    if (Winsock1->writeDatagram(discovery::request(web ? discovery::GatewayKind::Web
                                                       : discovery::GatewayKind::ModbusTcp),
                                host, port) < 0) {
        phase_ = Phase::None;
        const QString reason = QStringLiteral("Discovery datagram to %1:%2 not sent: %3")
                                   .arg(host.toString())
                                   .arg(port)
                                   .arg(Winsock1->errorString());
        lbl_search->setText(reason);
        msgbox(reason);
        return hold.alive();
    }

    // Listens for as long as the TimeOut box says, read again whenever it
    // changes; replies arrive meanwhile.
    QEventLoop wait;
    discovery_wait_ = &wait;
    QElapsedTimer since;
    since.start();
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &wait, &QEventLoop::quit);
    bool over = false;
    const auto rearm = [&] {
        const double limit = std::clamp(val(txt_timeout_ethernet->text()), 0.0, max_listen_s);
        const double left_ms = limit * 1000.0 - static_cast<double>(since.elapsed());
        if (left_ms <= 0) {
            over = true;
            wait.quit();
        } else {
            deadline.start(static_cast<int>(std::ceil(left_ms)));
        }
    };
    const auto watch = connect(txt_timeout_ethernet, &QLineEdit::textChanged, &wait, rearm);
    rearm();
    if (!over)
        wait.exec();
    if (!hold.alive())
        return false;
    disconnect(watch);
    phase_ = Phase::None;
    return true;
}

void frm_search::datagrams_arrived()
{
    while (Winsock1->hasPendingDatagrams()) {
        const QNetworkDatagram d = Winsock1->receiveDatagram();
        if (phase_ != Phase::None)
            add_gateway(phase_, d);
    }
}

void frm_search::add_gateway(Phase phase, const QNetworkDatagram &d)
{
    const int n = next_device();
    if (n == 0) {
        // No room for more: the rest of this phase's replies are dropped.
        phase_ = Phase::None;
        if (discovery_wait_)
            discovery_wait_->quit();
        return;
    }
    const QByteArray data = d.data();
    bool v4 = false;
    const quint32 sender = d.senderAddress().toIPv4Address(&v4);
    DeviceRecord r;
    r.ip = v4 ? QHostAddress(sender).toString() : d.senderAddress().toString();
    if (phase == Phase::Web) {
        const discovery::GatewayReply reply = discovery::read_reply(discovery::GatewayKind::Web, data);
        r.kind = kind_web_gateway;
        r.name = ansi_text(reply.name);
        r.mac = discovery::mac_text(reply.mac);
        r.addr = reply.address;
    } else {
        r.kind = kind_modbus_gateway;
        r.name = kind_modbus_gateway;
        r.mac = discovery::mac_text(discovery::read_reply(discovery::GatewayKind::ModbusTcp, data).mac);
        r.addr = 0;
    }
    records_[n] = r;

    const QString nodo = QStringLiteral("nodo%1").arg(n);
    add_node(QStringLiteral("rete"), nodo, r.name);
    add_node(nodo, QStringLiteral("ip%1").arg(n), QStringLiteral("IP: ") + r.ip);
    add_node(nodo, QStringLiteral("mac%1").arg(n), QStringLiteral("MAC: ") + r.mac);
    if (phase == Phase::Web)
        add_node(nodo, QStringLiteral("addr%1").arg(n),
                 QStringLiteral("ADDR: ") + (r.addr ? QString::number(*r.addr) : QString()));
    show_device(nodo);
}

// ---- default programming of an ORVA595-MBTCP ------------------------------------------

void frm_search::write_default_prog()
{
    if (programming_)
        return;
    const DeviceRecord r = record(selected_);
    if (r.ip.isEmpty()) {
        msgbox(QStringLiteral("Selezionare dispositivo"));
        return;
    }
    const auto port = setup_port();
    if (!port) {
        msgbox(QStringLiteral("RELVO_SETUP_PORT must be a TCP port from 1 to 65535: \"%1\"")
                   .arg(quoted(qEnvironmentVariable("RELVO_SETUP_PORT"))));
        return;
    }
    auto hold = guard_.hold();
    programming_ = true;
    telnet->abort();
    telnet->connectToHost(r.ip, *port);
    bool ok = true;
    for (const SetupStep &step : setup_steps()) {
        ok = setup_step(step.text, step.minimum);
        if (!hold.alive())
            return;
        if (!ok)
            break;
    }
    telnet->abort();
    programming_ = false;
    msgbox(ok ? QStringLiteral("Parameters saved, Restarting ...") : QStringLiteral("errore"));
}

bool frm_search::setup_step(const QByteArray &text, int minimum)
{
    // What is left of an earlier answer is not this step's.
    telnet->readAll();
    qsizetype received = 0;
    if (!text.isEmpty() && telnet->state() == QAbstractSocket::ConnectedState)
        telnet->write(text);

    QEventLoop wait;
    QTimer deadline;
    QTimer quiet;
    deadline.setSingleShot(true);
    quiet.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &wait, &QEventLoop::quit);
    connect(&quiet, &QTimer::timeout, &wait, &QEventLoop::quit);
    // An answer may come in pieces: they count together until it is long
    // enough and then falls silent.
    const auto take = [&] {
        received += telnet->readAll().size();
        if (received >= minimum)
            quiet.start(setup_quiet_ms);
    };
    const auto gone = [&] {
        take();
        wait.quit();
    };
    const QList<QMetaObject::Connection> links = {
        connect(telnet, &QTcpSocket::readyRead, &wait, take),
        connect(telnet, &QTcpSocket::disconnected, &wait, gone),
        connect(telnet, &QTcpSocket::errorOccurred, &wait, gone),
    };
    const bool closed = telnet->state() == QAbstractSocket::UnconnectedState;
    if (!closed) {
        deadline.start(setup_step_ms);
        wait.exec(QEventLoop::ExcludeUserInputEvents);
    }
    for (const auto &c : links)
        disconnect(c);
    return received >= minimum;
}

} // namespace relvo
