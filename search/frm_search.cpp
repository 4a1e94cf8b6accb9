// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/frm_search.h"

#include "framing/comm_word.h"
#include "link/message.h"
#include "search/tree_actions.h"
#include "widgets/controls.h"
#include "widgets/guarded.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace relvo {

namespace {

// Searches the serial bus and the Ethernet network and lists the modules and gateways that answer
// in a tree. cmd_Search_Click() runs the serial scan, then the discovery, each only if its channel
// is ticked. What they find reaches module_found() and gateway_found(), which number the device,
// store it in results_ and add its nodes. Each device node carries its index in results_, and a
// double click uses it to open a page or program a gateway. guard_ keeps a second search from
// starting; a phase that returns false means the window is gone, and no member may be touched
// after it.
const QStringList baud_captions = rate_texts(comm_baud_rates);

// The opener is created at first use and handed out by reference, which lets set_url_opener()
// replace it in place.
frm_search::UrlOpener &url_opener()
{
    static frm_search::UrlOpener opener = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    return opener;
}

// A slave address typed into From or To.
int typed_limit(const QLineEdit *box, const QString &what)
{
    const QString text = box->text().trimmed();
    const auto v = is_number(text) ? leading_number(text) : std::nullopt;
    // The test for an empty result comes first, because the others read *v. A fraction such as 3.5
    // is refused, not rounded, while 0 and 255 both pass.
    if (!v || *v != std::floor(*v) || *v < 0 || *v > 255)
        throw Refused(QStringLiteral("%1 must be a whole number from 0 to 255 (\"%2\")").arg(what, quoted(text)));
    return static_cast<int>(*v);
}

} // namespace

// Returns the opener used until now, so that a caller can put it back later.
frm_search::UrlOpener frm_search::set_url_opener(UrlOpener opener)
{
    return std::exchange(url_opener(), std::move(opener));
}

// ---- the window ------------------------------------------------------------------------

frm_search::frm_search(QWidget *parent, Link &link)
    : QWidget(parent), link_(link), guard_(this, link), scan_(new core::BusScan(link, this)),
      discovery_(new core::GatewayDiscovery(this)), setup_(new core::GatewaySetup(this))
{
    setObjectName(QStringLiteral("frm_search"));
    setWindowTitle(QStringLiteral("Search"));

    // The scan and the discovery only report. Numbering, results_, the tree and the status line
    // are left to the slots connected here.
    connect(scan_, &core::BusScan::probe_started, this, &frm_search::probe_started);
    connect(scan_, &core::BusScan::module_found, this, &frm_search::module_found);
    connect(scan_, &core::BusScan::failed, this, &frm_search::scan_failed);
    connect(scan_, &core::BusScan::conflict, this, &frm_search::conflict_found);
    connect(scan_, &core::BusScan::progress, this, &frm_search::scan_progress);
    connect(discovery_, &core::GatewayDiscovery::gateway_found, this, &frm_search::gateway_found);

    Frame2 = make_group(this, QStringLiteral("Frame2"), QStringLiteral("Channels"));
    auto *channels = new QGridLayout(Frame2);
    const QStringList channel_captions = {QStringLiteral("Serial Port"), QStringLiteral("Ethernet")};
    // The index ties three arrays together: 0 is serial and 1 is Ethernet in Chk_canale,
    // cmd_options and frm_opz.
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
    // Takes the pointers to the tree and the status label, so both must have been created by now.
    tree_actions_ = new TreeActions(this, Elenco, lbl_search, guard_, link_, results_);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(cmd_Search);
    buttons->addWidget(cmd_stop);
    cmd_export = make_button(this, QStringLiteral("cmd_export"), QStringLiteral("Export..."));
    connect(cmd_export, &QPushButton::clicked, this, &frm_search::cmd_export_Click);
    buttons->addWidget(cmd_export);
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
    all->addLayout(build_progress_row());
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
    // The text of the chosen entry is what serial_scan() passes on as the port, so a changed
    // caption changes the port name too.
    for (int n = 1; n <= 12; ++n)
        ports << QStringLiteral("COM %1").arg(n);
    cmb_porta = make_combo(frm_optCOM, QStringLiteral("cmb_porta"), ports);
    // Selecting an entry in code does not send activated, so the mode and baud boxes stay hidden
    // until the user picks a port, although COM 1 is already selected.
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
        // Box i stands for baud_captions[i], and serial_scan() relies on the two running in step.
        chk_baud[i] = make_check(frm_optCOM, indexed_name(QStringLiteral("chk_baud"), i), baud_captions[i]);
        // Two boxes to a row: i = 5 lands in row 2 + 2 = 4, column 1 + 1 = 2. The eight boxes fill
        // rows 2 to 5, which is why the node range sits in row 6 and the quick options in row 7.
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
    build_quick_options(g, 7);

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

    // The captions are the same kind names that Elenco_DblClick() compares a record with. Box 0 is
    // the web gateway and box 1 the Modbus gateway, as ethernet_discovery() expects.
    for (int i = 0; i < 2; ++i)
        chk_disp_ethernet[i] = make_check(frame, indexed_name(QStringLiteral("chk_disp_ethernet"), i),
                                          i == 0 ? core::kind_web_gateway : core::kind_modbus_gateway);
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
    // Returned when no gateway has the number n, so callers always get a record and can tell the
    // miss by its empty fields.
    static const DeviceRecord none;
    // n is the device number shown in the node keys, not an index into results_, hence the search.
    // An entry with that number that is no gateway is passed over.
    for (int i = 0; i < results_.entries().size(); ++i)
        if (results_.device(i) == n)
            if (const DeviceRecord *gateway = results_.gateway(i))
                return *gateway;
    return none;
}

QTreeWidgetItem *frm_search::node(const QString &key) const
{
    // An unknown key gives null, which add_node() takes as "no parent".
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
    // Clearing searching_ keeps the run from entering its next phase; stopping the scan ends only
    // the serial loop.
    searching_ = false;
    scan_->stop();
    tree_actions_->stop();
}

void frm_search::closeEvent(QCloseEvent *event)
{
    // True means a run or dialogue is still active. The window cannot go beneath it, so each part
    // is told to end and the close follows once the guard is free.
    if (guard_.defer_close(event)) {
        // Stop, then close: the run ends at its next step and the window goes.
        searching_ = false;
        scan_->stop();
        // Ends the listening at once; otherwise the close would have to wait until the TimeOut of
        // the phase has passed.
        discovery_->end_phase();
        tree_actions_->stop();
        return;
    }
    event->accept();
}

// ---- the tree ---------------------------------------------------------------------------

QTreeWidgetItem *frm_search::add_node(const QString &parent_key, const QString &key, const QString &text, int index)
{
    QTreeWidgetItem *item;
    // An empty or unknown parent key makes a top-level node, as for "com" and "rete". Those two
    // must be added before any device, or its node would not hang below them.
    if (QTreeWidgetItem *parent = node(parent_key))
        item = new QTreeWidgetItem(parent, QStringList{text});
    else
        item = new QTreeWidgetItem(Elenco, QStringList{text});
    item->setData(0, Qt::UserRole, key);
    // A negative index leaves the role unset, so the node leads to no entry of results_.
    if (index >= 0)
        item->setData(0, ScanResults::index_role, index);
    nodes_.insert(key, item);
    return item;
}

void frm_search::show_device(const QString &key)
{
    // The node is used without a null check, so the key must have been added before.
    QTreeWidgetItem *item = node(key);
    item->setExpanded(true);
    Elenco->scrollToItem(item);
}

void frm_search::clear_tree()
{
    // The three are emptied together: clearing the tree deletes the items nodes_ points to, and
    // the items carry indices into results_.
    Elenco->clear();
    nodes_.clear();
    results_.clear();
}

int frm_search::next_device()
{
    // Numbers run from 1, as device_no_ is set to 0 at the start of a run, which leaves 0 free to
    // say that the list is full. Callers must test for it before they store anything. The note is
    // kept in run_note_ so that end_run() can show it again.
    if (device_no_ >= max_devices) {
        // Nothing is numbered twice or overwritten: the run ends here.
        run_note_ = QStringLiteral("%1 devices listed, no more can be added").arg(max_devices);
        lbl_search->setText(run_note_);
        searching_ = false;
        scan_->stop();
        return 0;
    }
    return ++device_no_;
}

void frm_search::Elenco_NodeClick(QTreeWidgetItem *item)
{
    // The lines below a device carry the same index as the device itself, so a click on any of
    // them selects it.
    if (item)
        selected_ = ScanResults::index_of(item);
}

void frm_search::Elenco_DblClick(QTreeWidgetItem *item)
{
    // Selects first, because write_default_prog() works on selected_ and not on the item.
    Elenco_NodeClick(item);
    if (results_.module(selected_)) {
        tree_actions_->open_page(selected_);
        return;
    }
    const DeviceRecord *gateway = results_.gateway(selected_);
    // Nodes without a device, such as the port or "Ethernet", end here.
    if (!gateway)
        return;
    const DeviceRecord &r = *gateway;
    if (r.kind == core::kind_web_gateway) {
        url_opener()(QUrl(QStringLiteral("http://") + r.ip));
    } else if (r.kind == core::kind_modbus_gateway) {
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
    // Held for the whole run, so that another click on Search or a gateway's double click finds
    // the guard busy and returns.
    auto hold = guard_.hold();
    const bool serial = Chk_canale[0]->isChecked();
    int from = 0;
    int to = 0;
    // The input is checked before anything is cleared: if From or To is refused, the results of
    // the last search stay in the tree.
    if (serial && !guarded([&] {
            from = typed_limit(txt_indir[0], QStringLiteral("From"));
            to = typed_limit(txt_indir[1], QStringLiteral("To"));
            if (chk_quick->isChecked())
                turnaround_ms_ = typed_turnaround();
        }))
        return;

    // Kept from before the scan, since close_after_search() is given the mode the link had when
    // the run began.
    const int16_t mode_before = link_.com_mode;
    link_.timeout_com = 1;
    searching_ = true;
    cmd_Search->setEnabled(false);
    clear_tree();
    device_no_ = 0;
    // An index from the last run would point into results_, which has just been emptied.
    selected_ = -1;
    run_note_.clear();
    cmd_export->setEnabled(false);
    // Adds two booleans, so phases is 0, 1 or 2.
    const int phases = Chk_canale[1]->isChecked() ? chk_disp_ethernet[0]->isChecked() + chk_disp_ethernet[1]->isChecked() : 0;
    // The time the discovery is expected to take: both kinds ticked with a TimeOut of 2 give 2 * 2
    // * 1000 = 4000 ms. A negative TimeOut counts as 0.
    ethernet_left_ms_ = static_cast<qint64>(phases * std::max(val(txt_timeout_ethernet->text()), 0.0) * 1000);
    prg_search->setValue(0);

    // False means that the window is gone, so the run returns without end_run(), which would touch
    // its controls.
    if (serial && !serial_scan(from, to))
        return;
    // searching_ is false after Stop or when the list is full, and the discovery is then left out.
    // The run still reaches end_run().
    if (Chk_canale[1]->isChecked() && searching_ && !ethernet_discovery())
        return;
    end_run(mode_before);
}

void frm_search::end_run(int16_t mode_before)
{
    // Reached by stopped runs as well as complete ones, so the buttons come back either way; only
    // run_note_ makes the closing text differ.
    core::close_after_search(link_, mode_before);
    QString text = QStringLiteral("Search Complete");
    if (!run_note_.isEmpty())
        text += QStringLiteral(" - ") + run_note_;
    lbl_search->setText(text);
    cmd_Search->setEnabled(true);
    cmd_export->setEnabled(true);
    lbl_time_left->clear();
    searching_ = false;
}

// ---- serial scan ------------------------------------------------------------------------------

bool frm_search::serial_scan(int from, int to)
{
    core::ScanPlan plan;
    plan.port = cmb_porta->currentText();
    // Added before the scan begins, because module_found() hangs its nodes below the key "com".
    add_node({}, QStringLiteral("com"), plan.port);
    for (int b = 0; b < 8; ++b)
        if (chk_baud[b]->isChecked())
            plan.bauds << baud_captions[b].toInt();
    // Every probe is RTU unless only "ASCII" is ticked; "ASCII" ticked scans
    // each baud rate a second time in ASCII.
    plan.framings.clear();
    // With neither box ticked this still adds RTU, so the list of framings is never empty.
    if (chk_modo[0]->isChecked() || !chk_modo[1]->isChecked())
        plan.framings << Framing::Rtu;
    if (chk_modo[1]->isChecked())
        plan.framings << Framing::Ascii;
    plan.from = from;
    plan.to = to;
    plan.quick = chk_quick->isChecked();
    // Read from its field only when the quick option is ticked; otherwise it still holds an
    // earlier value, and plan.quick is false.
    plan.turnaround_ms = turnaround_ms_;
    // One probe a pass; Stop and the other clicks are served between two.
    scan_->begin(plan);
    scan_progress(0, plan.probes());
    // Each pass makes one step for as long as more() is true. The result is false only when the
    // window went during the loop, and cmd_Search_Click() relies on that.
    return guard_.run([this] { scan_->step(); }, [this] { return scan_->more(); });
}

void frm_search::probe_started(int address, const core::ScanPlace &where)
{
    // The framing is named only for ASCII: "Searching: COM 3; 9600bps; ASCII; Addr: 12", while RTU
    // leaves that part out.
    lbl_search->setText(QStringLiteral("Searching: %1; %2bps; %3Addr: %4")
                            .arg(where.port)
                            .arg(where.baud)
                            .arg(where.framing == Framing::Ascii ? QStringLiteral("ASCII; ") : QString())
                            .arg(address));
}

void frm_search::module_found(const core::FoundModule &module)
{
    const int n = next_device();
    if (n == 0)
        return;
    const Identity &id = module.identity;
    const int index = results_.add(n, module);
    // Modules and gateways draw their numbers from the same counter, so keys such as "nodo3" or
    // "addr3" cannot clash between them within a run.
    const QString nodo = QStringLiteral("nodo%1").arg(n);
    add_node(QStringLiteral("com"), nodo, id.name_text(), index);
    add_node(nodo, QStringLiteral("addr%1").arg(n), QStringLiteral("Addr: ") + QString::number(id.address), index);
    // The code indexes baud_captions directly, so it must lie within that list. The rate comes
    // from the module's identity, not from the speed of the probe that found it.
    add_node(nodo, QStringLiteral("baud%1").arg(n), QStringLiteral("Baud: ") + baud_captions[id.baud_code()], index);
    add_node(nodo, QStringLiteral("vers%1").arg(n), QStringLiteral("Vers: ") + core::listed_version(id), index);
    show_device(nodo);
}

void frm_search::scan_failed(const core::ScanFailure &failure)
{
    lbl_search->setText(failure.text);
    msgbox(failure.text, MsgButtons::Ok, MsgIcon::Critical, trap_title);
}

// ---- Ethernet discovery ----------------------------------------------------------------------

bool frm_search::ethernet_discovery()
{
    // The result tells only whether the window still exists. A missing target or a failed open is
    // shown to the user and still returns true, so that end_run() can finish the run.
    QString error;
    const std::optional<core::DiscoveryTarget> target = core::discovery_target(&error);
    if (!target) {
        msgbox(error);
        return true;
    }
    add_node({}, QStringLiteral("rete"), QStringLiteral("Ethernet"));
    if (!discovery_->open(&error)) {
        lbl_search->setText(error);
        msgbox(error);
        return true;
    }
    bool alive = true;
    // searching_ is asked before each kind, as Stop or a full list may have ended the run
    // meanwhile.
    if (chk_disp_ethernet[0]->isChecked() && searching_)
        alive = discovery_phase(discovery::GatewayKind::Web, *target);
    if (alive && chk_disp_ethernet[1]->isChecked() && searching_)
        alive = discovery_phase(discovery::GatewayKind::ModbusTcp, *target);
    // discovery_ is a child of the window and goes with it, so it may be closed only while the
    // window lives.
    if (alive)
        discovery_->close();
    return alive;
}

bool frm_search::discovery_phase(discovery::GatewayKind kind, const core::DiscoveryTarget &target)
{
    // The phase lasts as long as the TimeOut, and the window can go in that time; the hold tells
    // so afterwards.
    auto hold = guard_.hold();
    lbl_search->setText(QStringLiteral("Searching: Ethernet; ") + core::gateway_kind_name(kind));
    // Listens for as long as the TimeOut box says, read again whenever it
    // changes; replies arrive meanwhile.
    const auto watch = connect(txt_timeout_ethernet, &QLineEdit::textChanged, this,
                               [this](const QString &text) { discovery_->set_listen_time(val(text)); });
    QString error;
    const core::GatewayDiscovery::Phase phase =
        discovery_->phase(kind, target, val(txt_timeout_ethernet->text()), &error);
    if (!hold.alive())
        return false;
    // Without this each phase would leave one more connection behind, and a later edit would set
    // the listen time outside a phase.
    disconnect(watch);
    // Takes this phase from the expected time: 4000 ms with a TimeOut of 2 leaves 2000. If the box
    // was raised to 5 meanwhile, 4000 - 5000 is held at 0.
    ethernet_left_ms_ = std::max<qint64>(0, ethernet_left_ms_ - static_cast<qint64>(val(txt_timeout_ethernet->text()) * 1000));
    // A request that could not be sent is reported, but the result stays true, so the other kind
    // is still tried.
    if (phase == core::GatewayDiscovery::Phase::NotSent) {
        lbl_search->setText(error);
        msgbox(error);
    }
    return true;
}

void frm_search::gateway_found(const core::Gateway &gateway)
{
    const int n = next_device();
    if (n == 0) {
        // No room for more: the rest of this phase's replies are dropped.
        discovery_->end_phase();
        return;
    }
    const int index = results_.add(n, gateway);
    const QString nodo = QStringLiteral("nodo%1").arg(n);
    add_node(QStringLiteral("rete"), nodo, gateway.name, index);
    add_node(nodo, QStringLiteral("ip%1").arg(n), QStringLiteral("IP: ") + gateway.ip, index);
    add_node(nodo, QStringLiteral("mac%1").arg(n), QStringLiteral("MAC: ") + gateway.mac, index);
    // Only web gateways get this line; its value stays blank when the reply held no address.
    if (gateway.kind == core::kind_web_gateway)
        add_node(nodo, QStringLiteral("addr%1").arg(n),
                 QStringLiteral("ADDR: ") + (gateway.addr ? QString::number(*gateway.addr) : QString()), index);
    show_device(nodo);
}

// ---- default programming of an ORVA595-MBTCP ------------------------------------------

void frm_search::write_default_prog()
{
    if (setup_->busy())
        return;
    const DeviceRecord *gateway = results_.gateway(selected_);
    // A copy, so that r.ip stays good while write_defaults() waits. Without a selected gateway the
    // record is empty, and the test of its address below catches that.
    const DeviceRecord r = gateway ? *gateway : DeviceRecord{};
    if (r.ip.isEmpty()) {
        msgbox(QStringLiteral("Selezionare dispositivo"));
        return;
    }
    QString error;
    const std::optional<quint16> port = core::setup_port(&error);
    if (!port) {
        msgbox(error);
        return;
    }
    // Keeps the guard busy while the gateway is written, so no search can empty results_ in the
    // meantime.
    auto hold = guard_.hold();
    const core::GatewaySetup::Result result = setup_->write_defaults(r.ip, *port);
    // No message is shown in either case, as there is no window left to show it for.
    if (!hold.alive() || result == core::GatewaySetup::Result::Gone)
        return;
    msgbox(result == core::GatewaySetup::Result::Saved ? QStringLiteral("Parameters saved, Restarting ...")
                                                 : QStringLiteral("errore"));
}

} // namespace relvo
