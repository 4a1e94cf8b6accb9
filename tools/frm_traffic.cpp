// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/frm_traffic.h"

#include "framing/comm_word.h"
#include "link/message.h"
#include "link/transports.h"
#include "widgets/controls.h"
#include "util/convert.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace relvo {

namespace {

// New frames show at most this late; between frames the window sleeps.
constexpr int refresh_ms = 500;

// Shared by the frame rows and the statistics. The view does not own its model, so the model must
// outlive it. Fixed row heights without wrapping spare the view from measuring each row.
QTableView *make_table(QWidget *parent, const QString &name, QAbstractItemModel *model)
{
    auto *t = new QTableView(parent);
    t->setObjectName(name);
    // Rows of plain Latin text need no shaping; it is most of a repaint.
    QFont font = t->font();
    font.setStyleStrategy(QFont::PreferNoShaping);
    t->setFont(font);
    t->setModel(model);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setWordWrap(false);
    t->setTextElideMode(Qt::ElideRight);
    t->verticalHeader()->hide();
    t->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Must come after setFont, because the height is taken from the view's font: 16 pixels of text
    // give rows of 20.
    t->verticalHeader()->setDefaultSectionSize(t->fontMetrics().height() + 4);
    t->horizontalHeader()->setStretchLastSection(true);
    t->horizontalHeader()->setHighlightSections(false);
    return t;
}

QString silence_text(const core::Heard &h)
{
    // No text without raw bytes, or when the silence is negative. 3500 microseconds read "after
    // 3.5 ms: ", ready to stand before the meaning in heard.
    if (h.piece.raw.isEmpty() || h.piece.silence_us < 0)
        return {};
    return QStringLiteral("after %1 ms: ").arg(static_cast<double>(h.piece.silence_us) / 1000.0, 0, 'f', 1);
}

// "COM 3" (or "com3") is the communication window's COM 3; anything else a
// device path.
QString device_of(const QString &port)
{
    const QString t = port.trimmed();
    if (t.startsWith(QStringLiteral("COM"), Qt::CaseInsensitive)) {
        bool ok = false;
        const int n = t.mid(3).trimmed().toInt(&ok);
        // "COM 12" is mapped to a device, while "COM 13" and "COMX" fall through and return
        // trimmed but otherwise as typed.
        if (ok && n >= 1 && n <= 12)
            return serial_device_for(n);
    }
    return t;
}

} // namespace

// The four build methods create the widgets that the connections below use, so they run first. The
// timer and the listener follow, and the window joins the link's observers last.
frm_traffic::frm_traffic(QWidget *parent, Link &link) : QWidget(parent), link_(link)
{
    setObjectName(QStringLiteral("frm_traffic"));
    setWindowTitle(QStringLiteral("Traffic"));

    // The rows and the statistics share what the listening and its
    // diagnosis leave, by a splitter; the diagnosis is always in view.
    splitter_ = new QSplitter(Qt::Vertical, this);
    splitter_->setObjectName(QStringLiteral("splitter"));
    splitter_->addWidget(build_frames());
    splitter_->addWidget(build_statistics());
    splitter_->setStretchFactor(0, 3);
    splitter_->setStretchFactor(1, 1);
    splitter_->setChildrenCollapsible(false);
    splitter_->setSizes({260, 170});
    auto *outer = new QVBoxLayout(this);
    outer->addWidget(splitter_, 1);
    outer->addWidget(build_listen());
    outer->addWidget(build_diagnosis());
    resize(sizeHint());

    refresh_timer_ = new QTimer(this);
    refresh_timer_->setSingleShot(true);
    refresh_timer_->setInterval(refresh_ms);
    connect(refresh_timer_, &QTimer::timeout, this, &frm_traffic::refresh);

    connect(cmd_pausa, &QPushButton::clicked, this, &frm_traffic::cmd_pausa_Click);
    connect(cmd_cancella, &QPushButton::clicked, this, &frm_traffic::cmd_cancella_Click);
    connect(cmd_salva, &QPushButton::clicked, this, &frm_traffic::cmd_salva_Click);
    connect(cmd_azzera, &QPushButton::clicked, this, &frm_traffic::cmd_azzera_Click);
    // Connected only after the combo has been filled, so building it does not run filter_changed.
    connect(cmb_slave, &QComboBox::currentIndexChanged, this, &frm_traffic::filter_changed);
    connect(chk_errori, &QCheckBox::toggled, this, &frm_traffic::filter_changed);

    connect(cmd_ascolta, &QPushButton::clicked, this, &frm_traffic::cmd_ascolta_Click);

    // Must exist before show_diagnosis is called below, which dereferences it.
    listener_ = std::make_unique<core::LineListener>();
    connect(listener_.get(), &core::LineListener::heard, this, &frm_traffic::heard);
    connect(listener_.get(), &core::LineListener::diagnosis_changed, this, &frm_traffic::show_diagnosis);
    connect(listener_.get(), &core::LineListener::stopped, this, &frm_traffic::listening_ended);

    // The dialog is reached through a function member, so another way to choose the file can take
    // its place.
    choose_file = [this](bool *csv) { return choose_file_dialog(csv); };
    update_count();
    show_diagnosis();
    // From here frame can be called at any moment, and it uses the rows, the timer and the
    // listener; registering earlier would let a frame meet members not yet set.
    link_.add_observer(this);
}

// ---- the window's groups ----------------------------------------------------------------

// The frames: their rows, the filters, Pause, Clear and Save.
QGroupBox *frm_traffic::build_frames()
{
    Frame1 = make_group(this, QStringLiteral("Frame1"), QStringLiteral("Frames"));
    cmd_pausa = make_button(Frame1, QStringLiteral("cmd_pausa"), QStringLiteral("Pause"),
                            QStringLiteral("Stop adding rows (the statistics go on counting)"));
    cmd_cancella = make_button(Frame1, QStringLiteral("cmd_cancella"), QStringLiteral("Clear"),
                               QStringLiteral("Remove every row"));
    lbl_slave = make_label(Frame1, QStringLiteral("lbl_slave"), QStringLiteral("Slave"));
    // "All" must stay the first entry: filter_changed takes index 0 as no filter.
    cmb_slave = make_combo(Frame1, QStringLiteral("cmb_slave"), {QStringLiteral("All")},
                           QStringLiteral("Show the rows of one slave"));
    cmb_slave->setCurrentIndex(0);
    cmb_slave->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    lbl_slave->setBuddy(cmb_slave);
    chk_errori = make_check(Frame1, QStringLiteral("chk_errori"), QStringLiteral("Failures only"));
    chk_errori->setToolTip(QStringLiteral("Show only the exchanges that failed: the request and how it failed"));
    lbl_righe = make_label(Frame1, QStringLiteral("lbl_righe"), QString());
    // Wide enough for large counts: a longer text does not move the bar.
    lbl_righe->setMinimumWidth(lbl_righe->fontMetrics().horizontalAdvance(
        QStringLiteral("1,000,000 shown, 1,000,000 kept of 1,000,000")));
    lbl_righe->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    cmd_salva = make_button(Frame1, QStringLiteral("cmd_salva"), QStringLiteral("Save..."),
                            QStringLiteral("Save the rows shown as text or CSV"));
    lst_traffico = make_table(Frame1, QStringLiteral("lst_traffico"), &rows_);
    const int digit = lst_traffico->fontMetrics().horizontalAdvance(u'0');
    // Widths are counted in digits of the table's own font, so they follow its size: at 8 pixels a
    // digit the first column is 136 wide.
    const QList<int> widths = {17 * digit, 4 * digit, 6 * digit, 8 * digit, 42 * digit, 9 * digit};
    for (int c = 0; c < widths.size(); ++c)
        lst_traffico->setColumnWidth(c, widths[c]);
    // A few rows at least; the splitter gives it the room the others leave.
    lst_traffico->setMinimumHeight(6 * (lst_traffico->fontMetrics().height() + 4));

    auto *bar = new QHBoxLayout;
    bar->addWidget(cmd_pausa);
    bar->addWidget(cmd_cancella);
    bar->addSpacing(16);
    bar->addWidget(lbl_slave);
    bar->addWidget(cmb_slave);
    bar->addSpacing(8);
    bar->addWidget(chk_errori);
    bar->addStretch(1);
    bar->addWidget(lbl_righe);
    bar->addSpacing(8);
    bar->addWidget(cmd_salva);
    auto *frames = new QVBoxLayout(Frame1);
    frames->addLayout(bar);
    frames->addWidget(lst_traffico, 1);
    return Frame1;
}

// The statistics per slave.
QGroupBox *frm_traffic::build_statistics()
{
    const int digit = fontMetrics().horizontalAdvance(u'0');
    Frame2 = make_group(this, QStringLiteral("Frame2"), QStringLiteral("Statistics"));
    lst_statistiche = make_table(Frame2, QStringLiteral("lst_statistiche"), &stats_);
    // Columns as wide as their headings (and a module name): no new widths,
    // so no new layout, as the counts change.
    for (int c = 0; c < TrafficStats::ColumnCount; ++c) {
        const QString heading = stats_.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        const QString widest = c == TrafficStats::Module ? QStringLiteral("M539P 2.4H") : heading;
        // Two digits of room are added to the measured text, so a heading 50 pixels wide at 8
        // pixels a digit gets 66.
        lst_statistiche->setColumnWidth(c, lst_statistiche->fontMetrics().horizontalAdvance(widest) + 2 * digit);
    }
    lst_statistiche->setSelectionMode(QAbstractItemView::NoSelection);
    // The heading and three rows at least: all slaves and two of them.
    lst_statistiche->setMinimumHeight(lst_statistiche->horizontalHeader()->sizeHint().height()
                                      + 3 * lst_statistiche->verticalHeader()->defaultSectionSize()
                                      + 2 * lst_statistiche->frameWidth());
    cmd_azzera = make_button(Frame2, QStringLiteral("cmd_azzera"), QStringLiteral("Reset"),
                             QStringLiteral("Start the statistics again from zero"));
    // Reset beside the table: the rows keep the height.
    auto *reset_column = new QVBoxLayout;
    reset_column->addWidget(cmd_azzera);
    reset_column->addStretch(1);
    auto *statistics = new QHBoxLayout(Frame2);
    statistics->addWidget(lst_statistiche, 1);
    statistics->addLayout(reset_column);
    return Frame2;
}

// Listen: the line's port and settings, the models at its addresses.
QGroupBox *frm_traffic::build_listen()
{
    Frame3 = make_group(this, QStringLiteral("Frame3"), QStringLiteral("Listen"));
    lbl_porta = make_label(Frame3, QStringLiteral("lbl_porta"), QStringLiteral("Port"));
    QStringList ports;
    // The same 1 to 12 that device_of accepts as COM numbers; the two limits must change together.
    for (int n = 1; n <= 12; ++n)
        ports << QStringLiteral("COM %1").arg(n);
    cmb_porta = make_combo(Frame3, QStringLiteral("cmb_porta"), ports,
                           QStringLiteral("The serial port of the line to listen to (COM n, or a device)"));
    // Editable, so that a device path can be typed in place of a COM number.
    cmb_porta->setEditable(true);
    cmb_porta->setCurrentIndex(0);
    lbl_porta->setBuddy(cmb_porta);
    lbl_velocita = make_label(Frame3, QStringLiteral("lbl_velocita"), QStringLiteral("Baud"));
    lbl_parita = make_label(Frame3, QStringLiteral("lbl_parita"), QStringLiteral("Parity"));
    lbl_bit = make_label(Frame3, QStringLiteral("lbl_bit"), QStringLiteral("Data bits"));
    cmb_velocita = make_combo(Frame3, QStringLiteral("cmb_velocita"),
                              rate_texts(line_baud_rates),
                              QStringLiteral("The line's baud rate"));
    cmb_velocita->setCurrentText(QStringLiteral("9600"));
    cmb_parita = make_combo(Frame3, QStringLiteral("cmb_parita"), line_parities,
                            QStringLiteral("The line's parity"));
    cmb_parita->setCurrentIndex(0);
    cmb_bit = make_combo(Frame3, QStringLiteral("cmb_bit"), {"8", "7"}, QStringLiteral("The line's data bits"));
    cmb_bit->setCurrentIndex(0);
    // cmd_ascolta_Click compares the chosen text with "ASCII", and anything else counts as RTU; a
    // renamed entry must be changed there too.
    cmb_protocollo = make_combo(Frame3, QStringLiteral("cmb_protocollo"), {"RTU", "ASCII"},
                                QStringLiteral("The line's framing"));
    cmb_protocollo->setCurrentIndex(0);
    lbl_modelli = make_label(Frame3, QStringLiteral("lbl_modelli"), QStringLiteral("Models"));
    txt_modelli = make_field(Frame3, QStringLiteral("txt_modelli"),
                             QStringLiteral("The model at each address, like 5:539 7:557; a module that the master "
                                            "asks for its name is known without it"));
    txt_modelli->setPlaceholderText(QStringLiteral("5:539 7:557"));
    lbl_modelli->setBuddy(txt_modelli);
    cmd_ascolta = make_button(Frame3, QStringLiteral("cmd_ascolta"), QStringLiteral("Listen"),
                              QStringLiteral("Hear the line without sending anything (the communication window's "
                                             "port must be closed)"));
    auto *listen_row = new QHBoxLayout(Frame3);
    listen_row->addWidget(lbl_porta);
    listen_row->addWidget(cmb_porta);
    for (const auto &[label, box] : {std::pair{lbl_velocita, cmb_velocita}, std::pair{lbl_parita, cmb_parita},
                                     std::pair{lbl_bit, cmb_bit}}) {
        label->setBuddy(box);
        listen_row->addSpacing(8);
        listen_row->addWidget(label);
        listen_row->addWidget(box);
    }
    listen_row->addSpacing(8);
    listen_row->addWidget(cmb_protocollo);
    listen_row->addSpacing(8);
    listen_row->addWidget(lbl_modelli);
    listen_row->addWidget(txt_modelli, 1);
    listen_row->addWidget(cmd_ascolta);
    return Frame3;
}

// The line diagnosis: what troubles the line shows.
QGroupBox *frm_traffic::build_diagnosis()
{
    const int digit = fontMetrics().horizontalAdvance(u'0');
    Frame4 = make_group(this, QStringLiteral("Frame4"), QStringLiteral("Line diagnosis"));
    lbl_diagnosi = make_label(Frame4, QStringLiteral("lbl_diagnosi"), QString());
    // The four columns stand in the order in which show_diagnosis fills its cells: name, count,
    // evidence, hint.
    lst_diagnosi = new QTableWidget(0, 4, Frame4);
    lst_diagnosi->setObjectName(QStringLiteral("lst_diagnosi"));
    lst_diagnosi->setHorizontalHeaderLabels({"Trouble", "Count", "Evidence", "Hint"});
    lst_diagnosi->verticalHeader()->hide();
    lst_diagnosi->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lst_diagnosi->setSelectionMode(QAbstractItemView::NoSelection);
    lst_diagnosi->setWordWrap(false);
    lst_diagnosi->horizontalHeader()->setStretchLastSection(true);
    lst_diagnosi->setColumnWidth(0, 36 * digit);
    lst_diagnosi->setColumnWidth(1, 7 * digit);
    lst_diagnosi->setColumnWidth(2, 60 * digit);
    // The heading and four troubles: the panel takes no more from the rows.
    lst_diagnosi->setFixedHeight(lst_diagnosi->horizontalHeader()->sizeHint().height()
                                 + 4 * lst_diagnosi->verticalHeader()->defaultSectionSize()
                                 + 2 * lst_diagnosi->frameWidth());
    auto *diagnosis = new QVBoxLayout(Frame4);
    diagnosis->addWidget(lbl_diagnosi);
    diagnosis->addWidget(lst_diagnosi, 1);
    return Frame4;
}

frm_traffic::~frm_traffic()
{
    // The link is held by reference and must outlive this window. Leaving its observers here keeps
    // it from calling frame on a window that is being destroyed.
    link_.remove_observer(this);
}

// The link's frames enter here. The statistics take each one whole, while the rows and the
// diagnosis get only what idle_ cuts from it; what idle_ still holds comes out in a later refresh.
void frm_traffic::frame(const TrafficFrame &f)
{
    stats_.take(f);
    // What came between exchanges is cut into frames, a row each.
    std::vector<core::IdleBytes::Cut> cuts;
    idle_.take(f, line_baud(), cuts);
    show_cuts(cuts);
    // A running timer is not started again: on a busy line each frame would push the refresh
    // further off and the rows might never show.
    if (!refresh_timer_->isActive())
        refresh_timer_->start();
}

int frm_traffic::line_baud() const
{
    // A port set below 1200 baud counts as 1200. Without a communication window the default of
    // LineSetting is used.
    return link_.control() ? std::max(link_.control()->serial_port().baud_rate(), 1200) : core::LineSetting{}.baud;
}

// Each cut carries two forms of a frame: the one told to the diagnosis and the one shown as a row.
void frm_traffic::show_cuts(const std::vector<core::IdleBytes::Cut> &cuts)
{
    for (const core::IdleBytes::Cut &c : cuts) {
        diagnose(c.told);
        rows_.take(c.row);
    }
}

// Follows relvo's own polling only. TCP has no serial line to judge, and while the listener runs
// its own diagnosis is the one shown.
void frm_traffic::diagnose(const TrafficFrame &f)
{
    // relvo's own polling on a serial line: the panel tells what the line
    // does with it.
    if (f.mode == Link::mode_tcp || listener_->listening())
        return;
    // Made at the first serial frame, with the mode, baud rate and timeout of that moment. They
    // stay as they are until a listening resets own_ and a later frame makes a new one.
    if (!own_) {
        core::LineSetting line;
        line.ascii = f.mode == Link::mode_ascii;
        line.baud = line_baud();
        // The timeout counts as at least 1 and is widened to 64 bits before the multiplication, so
        // 3 gives 3,000,000 and a large value does not overflow an int.
        own_ = std::make_unique<core::LineDiagnosis>(line, true,
                                                     int64_t{std::max<int>(link_.timeout_com, 1)} * 1'000'000);
        own_->start(f.time_us);
    }
    own_->traffic(f);
}

// Moves what was gathered since the last time into view. It runs from the timer, and is also
// called directly before a pause and when a listening ends, so rows are not left waiting.
void frm_traffic::refresh()
{
    // A direct call makes the pending tick needless; the timer starts again below only if idle_
    // still holds bytes.
    refresh_timer_->stop();
    QScrollBar *scroll = lst_traffico->verticalScrollBar();
    // Position and row count must be read before the flush, since new rows move the scroll bar's
    // maximum and a list at its end would no longer seem so.
    const bool at_end = scroll->value() == scroll->maximum();
    const int before = rows_.rowCount();
    std::vector<core::IdleBytes::Cut> cuts;
    // Given the present time, idle_ can release bytes that no later frame came to close. Their
    // rows go in before the flush and so show in this pass.
    idle_.idle(traffic_clock_us(), cuts);
    show_cuts(cuts);
    if (idle_.holding())
        refresh_timer_->start(); // the rest of a frame may still come
    rows_.flush();
    stats_.refresh();
    update_slaves();
    update_count();
    // During a listening the panel is redrawn by the listener's diagnosis_changed signal instead.
    if (own_ && !listener_->listening())
        show_diagnosis();
    // The list follows the newest row unless the user scrolled away from it.
    if (at_end && rows_.rowCount() != before)
        lst_traffico->scrollToBottom();
}

void frm_traffic::update_slaves()
{
    const std::set<int> &seen = rows_.slaves();
    // One more than the slaves, for "All": three slaves make four entries. With nothing new the
    // combo is left alone, so an open list is not disturbed.
    if (cmb_slave->count() == static_cast<int>(seen.size()) + 1)
        return;
    const QString current = cmb_slave->currentText();
    // Clearing and filling move the current index; unblocked, each move would run filter_changed
    // and scroll the list to its end.
    QSignalBlocker block(cmb_slave);
    cmb_slave->clear();
    cmb_slave->addItem(QStringLiteral("All"));
    for (int s : seen)
        cmb_slave->addItem(QString::number(s));
    // Found again by text, not by position: with slave 5 chosen and slave 3 newly seen, 5 moves
    // from index 1 to index 2.
    const int at = cmb_slave->findText(current);
    cmb_slave->setCurrentIndex(at < 0 ? 0 : at);
}

// The paused and saved parts are added only while they apply, so callers run this after any change
// to the rows, the pause or the saved name.
void frm_traffic::update_count()
{
    QString text = QStringLiteral("%1 shown, %2 kept of %3")
                       .arg(grouped_text(rows_.rowCount()), grouped_text(rows_.kept()), grouped_text(rows_.capacity()));
    if (rows_.paused())
        text += QStringLiteral(", paused: %1 not kept").arg(grouped_text(rows_.not_kept()));
    if (!last_saved_.isEmpty())
        text += QStringLiteral(", saved to %1").arg(last_saved_);
    lbl_righe->setText(text);
}

void frm_traffic::filter_changed()
{
    // -1 stands for all slaves and covers both "All" and a combo without a current entry. Other
    // entries are plain numbers, as update_slaves writes them.
    const int slave = cmb_slave->currentIndex() <= 0 ? -1 : cmb_slave->currentText().toInt();
    rows_.set_filter(slave, chk_errori->isChecked());
    update_count();
    lst_traffico->scrollToBottom();
}

void frm_traffic::cmd_pausa_Click()
{
    // What came before the pause is kept.
    if (!rows_.paused())
        refresh();
    // The button's text is read from the new state, so it must be set after the switch.
    rows_.set_paused(!rows_.paused());
    cmd_pausa->setText(rows_.paused() ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    update_count();
}

void frm_traffic::cmd_cancella_Click()
{
    // Only the rows and the note of the saved file go; the statistics have their own Reset.
    rows_.clear();
    last_saved_.clear();
    update_count();
}

void frm_traffic::cmd_azzera_Click()
{
    stats_.reset_counts();
}

// One button starts and stops the listening. Everything is checked before the listener starts, so
// a refused plan leaves the window as it was and can be corrected at once.
void frm_traffic::cmd_ascolta_Click()
{
    if (listener_->listening()) {
        listener_->stop();
        // An empty reason tells listening_ended that the user asked for the stop, so no message
        // appears.
        listening_ended({});
        return;
    }
    const auto models = core::parse_model_list(txt_modelli->text());
    if (!models) {
        msgbox(QStringLiteral("Models: %1").arg(models.error()), MsgButtons::Ok, MsgIcon::Critical);
        return;
    }
    core::ListenPlan plan;
    // Two forms of the port are kept: the text as chosen, which the diagnosis shows, and the
    // device that is opened.
    plan.port_name = cmb_porta->currentText().trimmed();
    plan.device = device_of(plan.port_name);
    plan.line.baud = cmb_velocita->currentText().toInt();
    // Only the first letter of the parity entry is used, so the entries must begin with the letter
    // the plan expects.
    plan.line.parity = cmb_parita->currentText().at(0).toLatin1();
    plan.line.bits = cmb_bit->currentText().toInt();
    plan.line.ascii = cmb_protocollo->currentText() == u"ASCII";
    plan.models = *models;
    // RTU frames carry full 8-bit bytes, so 7 data bits could not hold them. For ASCII these
    // settings pass unchecked.
    if (!plan.line.ascii && (plan.line.parity != 'n' || plan.line.bits != 8)) {
        msgbox(QStringLiteral("RTU takes 8 data bits and parity n: other bits or parity go with ASCII"),
               MsgButtons::Ok, MsgIcon::Critical);
        return;
    }
    // A returned text is the reason for failure; the fields are still enabled at that point.
    if (const auto why = listener_->start(plan, link_)) {
        msgbox(*why, MsgButtons::Ok, MsgIcon::Critical);
        return;
    }
    // show_diagnosis looks at own_ before it looks at a finished listening, so one left from
    // earlier polling would hide the summary once this listening ends.
    own_.reset();
    cmd_ascolta->setText(QStringLiteral("Stop listening"));
    // The plan was copied at the start, so later edits would have no effect; the fields stay
    // locked until listening_ended.
    for (QWidget *w : std::initializer_list<QWidget *>{cmb_porta, cmb_velocita, cmb_parita, cmb_bit, cmb_protocollo,
                                                       txt_modelli})
        w->setEnabled(false);
    show_diagnosis();
}

// Listened frames arrive already cut, so they skip idle_ and go straight to the statistics and the
// rows, with the silence before them and their meaning as text.
void frm_traffic::heard(const core::Heard &h)
{
    const TrafficFrame f = h.traffic(listener_->plan().line.ascii ? Link::mode_ascii : Link::mode_rtu);
    stats_.take(f);
    rows_.take(f, silence_text(h) + h.meaning);
    if (!refresh_timer_->isActive())
        refresh_timer_->start();
}

// Reached from the Stop click with an empty reason and from the listener's stopped signal with its
// own. Either way the button and the fields return to their state before the listening.
void frm_traffic::listening_ended(const QString &why)
{
    cmd_ascolta->setText(QStringLiteral("Listen"));
    for (QWidget *w : std::initializer_list<QWidget *>{cmb_porta, cmb_velocita, cmb_parita, cmb_bit, cmb_protocollo,
                                                       txt_modelli})
        w->setEnabled(true);
    refresh();
    // refresh redraws the panel only for relvo's own polling, so the summary of the listening
    // needs this call.
    show_diagnosis();
    // Comes last, so the window behind the message already shows the ended state.
    if (!why.isEmpty())
        msgbox(why, MsgButtons::Ok, MsgIcon::Critical);
}

// The order of the cases matters: a running listening comes first, then relvo's own polling, then
// the summary of a finished listening, and a plain invitation when there is none of these.
void frm_traffic::show_diagnosis()
{
    const core::LineListener &l = *listener_;
    const bool listened = !l.plan().device.isEmpty(); // a listening ran
    QString text;
    if (l.listening()) {
        // While listening the panel shows the troubles of the moment; the finished case takes the
        // summary of the whole time instead.
        shown_ = l.diagnosis().now();
        text = QStringLiteral("Listening on %1 (%2 %3): %4 frames, %5 bytes. Now:")
                   .arg(l.plan().port_name, l.plan().line.text(),
                        l.plan().line.ascii ? QStringLiteral("ASCII") : QStringLiteral("RTU"))
                   .arg(l.frames_heard())
                   .arg(l.bytes_heard());
    } else if (own_) {
        // The diagnosis is brought up to the present before it is read, so that the time since the
        // last frame counts too.
        own_->update(traffic_clock_us());
        shown_ = own_->now();
        text = QStringLiteral("relvo polling. Now:");
    } else if (listened) {
        shown_ = l.diagnosis().summary();
        // The duration is rounded to whole seconds: 12,600,000 microseconds read as 13 s.
        text = QStringLiteral("Listened on %1 for %2 s: %3 frames, %4 bytes. Every trouble seen:")
                   .arg(l.plan().port_name)
                   .arg(static_cast<double>(l.ended_us() - l.started_us()) / 1e6, 0, 'f', 0)
                   .arg(l.frames_heard())
                   .arg(l.bytes_heard());
    } else {
        shown_.clear();
        text = QStringLiteral("Listen to a line, or poll with relvo, and what is wrong with the line shows here.");
    }
    // Added only where something was observed; the invitation says nothing about a line's state.
    if (shown_.isEmpty() && (l.listening() || own_ || listened))
        text += QStringLiteral(" no trouble seen.");
    lbl_diagnosi->setText(text);
    // Shrinking the table drops surplus rows from the last time. The cells that remain are
    // replaced below, and the table deletes the old items and owns the new ones.
    lst_diagnosi->setRowCount(static_cast<int>(shown_.size()));
    for (int r = 0; r < shown_.size(); ++r) {
        const core::Finding &f = shown_[r];
        const QStringList cells = {f.name, QString::number(f.count), f.evidence, f.hint};
        for (int c = 0; c < cells.size(); ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            // The columns have set widths and do not wrap, so the tooltip is where a long evidence
            // or hint can be read in full.
            item->setToolTip(cells[c]);
            lst_diagnosi->setItem(r, c, item);
        }
    }
}

} // namespace relvo
