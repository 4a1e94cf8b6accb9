// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/frm_bus.h"

#include "catalogue/catalogue.h"
#include "core/bus_scan.h"
#include "link/message.h"
#include "tools/bus_rows.h"
#include "tools/bus_trend.h"
#include "tools/typed_box.h"
#include "util/convert.h"
#include "core/site.h"
#include "util/file_io.h"
#include "widgets/controls.h"
#include "widgets/guarded.h"
#include "widgets/window_host.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

namespace relvo {

using core::ModuleRow;
using core::ModuleState;

namespace {

// One day: 24 × 60 × 60 × 1000 ms. It fits an int, which is what whole_number fills for the pass
// period.
constexpr int longest_period_ms = 86'400'000;
// This limit is in seconds, unlike the one above. cmd_start_Click multiplies the typed value by
// 1000, so the largest becomes 3,600,000 ms, still well inside an int.
constexpr int longest_retry_s = 3600;

// Decides which catalogue items can go to the trend. update_choices and pass_done both ask it, so
// a value is fed only if its kind is also offered as a choice; a kind added here must be one that
// pass_done can turn into a double.
bool drawable(const catalogue::Item &item)
{
    return item.kind == catalogue::Kind::Number || item.kind == catalogue::Kind::Float32
           || item.kind == catalogue::Kind::Flag;
}

// "39 539": the module in the trend's list.
QString group_name(const ModuleRow &r)
{
    // The model is dereferenced without a check, so a row's module must have one;
    // cmd_aggiungi_Click refuses a module whose model is not found.
    return QStringLiteral("%1 %2").arg(r.module.address).arg(r.module.model->name);
}

// The key that ties a choice in the trend to the points added for it. The address keeps two
// modules of the same model apart, and the name is used without its unit; update_choices and
// pass_done must build it alike or the points would reach no choice.
QString trend_key(int address, const QString &name)
{
    return QStringLiteral("%1 %2").arg(address).arg(name);
}

// Fixes the width to that of a sample text in the box's own font, plus 12 pixels for the frame and
// margins. The sample sets only the width, not what may be typed. The box is returned so that the
// call can wrap make_field.
QLineEdit *narrow(QLineEdit *box, const QString &widest, bool right = true)
{
    box->setFixedWidth(box->fontMetrics().horizontalAdvance(widest) + 12);
    if (right)
        box->setAlignment(Qt::AlignRight);
    return box;
}

} // namespace

// rows_ is built on *overview_, so overview_ has to be initialised before it. The body then builds
// the groups, connects them, and last sets the states that the signals would otherwise have set.
frm_bus::frm_bus(QWidget *parent, Link &link)
    : QWidget(parent), link_(link), guard_(this, link), overview_(new core::BusOverview(link, this)),
      rows_(new BusRows(*overview_, this))
{
    setObjectName(QStringLiteral("frm_bus"));
    setWindowTitle(QStringLiteral("Bus overview"));

    // The modules and the log above, the trend below: the splitter shares
    // the height between them, and the trend can be folded away.
    auto *top = new QWidget(this);
    auto *top_box = new QVBoxLayout(top);
    top_box->setContentsMargins(0, 0, 0, 0);
    // The stretch of 1 gives the spare height to the module list; the log group below keeps the
    // height it asks for.
    top_box->addWidget(build_modules(), 1);
    top_box->addWidget(build_log());
    splitter_ = new QSplitter(Qt::Vertical, this);
    splitter_->setObjectName(QStringLiteral("splitter"));
    splitter_->addWidget(top);
    splitter_->addWidget(build_trend());
    // The stretch factors share out height gained or lost when the window is resized, 3 to 2; the
    // sizes set below are only the starting split.
    splitter_->setStretchFactor(0, 3);
    splitter_->setStretchFactor(1, 2);
    splitter_->setCollapsible(0, false);
    splitter_->setCollapsible(1, true);
    splitter_->setSizes({480, 200});
    auto *outer = new QVBoxLayout(this);
    outer->addWidget(splitter_);
    resize(sizeHint());

    // Every control must exist by now, since connecting dereferences the buttons, boxes and table
    // that the three groups made.
    connect_controls();
    // Open, Save and Start log ask for their path through this member rather than calling
    // ask_file, so a function assigned here takes the place of the dialogs.
    choose_file = [this](FileQuestion q) { return ask_file(q); };
    choose_line = [this](const QStringList &lines) { return ask_line(lines); };
    // build_log chose the daily split before the combo was connected, so the handler that switches
    // this box has not run; the size matters only for the third choice.
    txt_dimensione->setEnabled(false);
    // Called by hand for the same reason: the first model was chosen before the signal was
    // connected, and the offset box must match it from the start.
    model_chosen();
}

// ---- the window's groups ----------------------------------------------------------------

// Start, Stop, the period and the retry ceiling; the pass's time.
QHBoxLayout *frm_bus::build_run_bar()
{
    // Frame1 is the parent of everything made here, so build_modules has to create it before
    // calling this.
    cmd_start = make_button(Frame1, QStringLiteral("cmd_start"), QStringLiteral("Start"),
                            QStringLiteral("Read every module in turn, pass after pass"));
    cmd_stop = make_button(Frame1, QStringLiteral("cmd_stop"), QStringLiteral("Stop"));
    cmd_stop->setEnabled(false);
    txt_ciclo = narrow(make_field(Frame1, QStringLiteral("txt_ciclo"),
                                  QStringLiteral("From the start of one pass to the start of the next (0: back to back)"),
                                  QStringLiteral("1000")),
                       QStringLiteral("00000000"));
    // The box is in seconds while the core's default is in milliseconds, hence the division by
    // 1000; cmd_start_Click multiplies it back.
    txt_riprova = narrow(make_field(Frame1, QStringLiteral("txt_riprova"),
                                    QStringLiteral("A module that does not answer is tried again after 1 s, then after "
                                                   "twice as long each time, at most this long"),
                                    QString::number(core::BusOverview::default_retry_limit_ms / 1000)),
                         QStringLiteral("00000000"));
    lbl_passata = make_label(Frame1, QStringLiteral("lbl_passata"), QString());
    auto *bar = new QHBoxLayout;
    bar->addWidget(cmd_start);
    bar->addWidget(cmd_stop);
    bar->addSpacing(12);
    bar->addWidget(make_label(Frame1, QStringLiteral("lbl_ciclo"), QStringLiteral("A pass every")));
    bar->addWidget(txt_ciclo);
    bar->addWidget(make_label(Frame1, QStringLiteral("lbl_ciclo_ms"), QStringLiteral("ms")));
    bar->addSpacing(12);
    bar->addWidget(make_label(Frame1, QStringLiteral("lbl_riprova"), QStringLiteral("Silent modules tried again at most every")));
    bar->addWidget(txt_riprova);
    bar->addWidget(make_label(Frame1, QStringLiteral("lbl_riprova_s"), QStringLiteral("s")));
    bar->addStretch(1);
    bar->addWidget(lbl_passata);
    return bar;
}

// The list: a module by model and address, from the last search, or from a plant file.
QHBoxLayout *frm_bus::build_list_bar()
{
    QStringList models;
    for (const catalogue::Model &m : catalogue::models())
        models << m.name;
    // The combo holds the catalogue's names as they are, because model_chosen and
    // cmd_aggiungi_Click look the model up again by the text shown.
    cmb_modello = make_combo(Frame1, QStringLiteral("cmb_modello"), models, QStringLiteral("The model of the module to add"));
    cmb_modello->setCurrentIndex(0);
    Indirizzo = narrow(make_field(Frame1, QStringLiteral("Indirizzo"), QStringLiteral("The address of the module to add (1 to 247)"),
                                  QStringLiteral("1")),
                       QStringLiteral("000000"), false);
    txt_offset = narrow(make_field(Frame1, QStringLiteral("txt_offset"), QStringLiteral("The 587's register offset"),
                                   QStringLiteral("0")),
                        QStringLiteral("000000"), false);
    cmd_aggiungi = make_button(Frame1, QStringLiteral("cmd_aggiungi"), QStringLiteral("Add"),
                               QStringLiteral("Add the module of this model at this address"));
    cmd_rimuovi = make_button(Frame1, QStringLiteral("cmd_rimuovi"), QStringLiteral("Remove"),
                              QStringLiteral("Remove the module of the row chosen"));
    cmd_ricerca = make_button(Frame1, QStringLiteral("cmd_ricerca"), QStringLiteral("From search"),
                              QStringLiteral("Add the modules the last search found"));
    cmd_apri = make_button(Frame1, QStringLiteral("cmd_apri"), QStringLiteral("Open..."),
                           QStringLiteral("Open a plant file: a list of modules"));
    cmd_salva = make_button(Frame1, QStringLiteral("cmd_salva"), QStringLiteral("Save..."),
                            QStringLiteral("Save the list of modules as a plant file"));
    cmd_azzera = make_button(Frame1, QStringLiteral("cmd_azzera"), QStringLiteral("Reset"),
                             QStringLiteral("Start the failure counts and round trips again from zero"));
    auto *bar = new QHBoxLayout;
    bar->addWidget(make_label(Frame1, QStringLiteral("lbl_modello"), QStringLiteral("Model")));
    bar->addWidget(cmb_modello);
    bar->addWidget(make_label(Frame1, QStringLiteral("Label1"), QStringLiteral("Address")));
    bar->addWidget(Indirizzo);
    bar->addWidget(make_label(Frame1, QStringLiteral("lbl_offset"), QStringLiteral("Offset")));
    bar->addWidget(txt_offset);
    bar->addWidget(cmd_aggiungi);
    bar->addWidget(cmd_rimuovi);
    bar->addSpacing(12);
    bar->addWidget(cmd_ricerca);
    bar->addWidget(cmd_apri);
    bar->addWidget(cmd_salva);
    bar->addStretch(1);
    bar->addWidget(cmd_azzera);
    return bar;
}

// The rows, one a module, its coils' LEDs drawn by their delegate.
QTableView *frm_bus::build_table()
{
    lst_moduli = new QTableView(Frame1);
    lst_moduli->setObjectName(QStringLiteral("lst_moduli"));
    lst_moduli->setModel(rows_);
    // The delegate is a child of the table, which does not take ownership of a delegate by itself;
    // the parent is what deletes it.
    lst_moduli->setItemDelegateForColumn(Coils, new CoilLeds(lst_moduli));
    lst_moduli->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lst_moduli->setSelectionBehavior(QAbstractItemView::SelectRows);
    lst_moduli->setSelectionMode(QAbstractItemView::SingleSelection);
    lst_moduli->verticalHeader()->hide();
    // Fixed keeps the user from dragging the row heights and Qt from choosing them; fit_row sets
    // each one. The default below serves until then and is 22 pixels at the least.
    lst_moduli->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    lst_moduli->verticalHeader()->setDefaultSectionSize(std::max(lst_moduli->fontMetrics().height() + 6, 22));
    lst_moduli->horizontalHeader()->setHighlightSections(false);
    lst_moduli->setToolTip(QStringLiteral("Double-click a module to open its page at its address"));
    const int digit = lst_moduli->fontMetrics().horizontalAdvance(u'0');
    // Widths in digits, one entry per column in the order of the column enum, so a new column
    // needs its entry here. With a digit 8 pixels wide, the first column gets 7 × 8 = 56 pixels,
    // or its heading plus 16 if that is wider.
    const int widths[] = {7, 6, 6, 7, 12, 8, 9, 8, 8, 0, 30};
    for (int c = 0; c < ColumnCount; ++c) {
        const QString heading = rows_->headerData(c, Qt::Horizontal).toString();
        lst_moduli->setColumnWidth(c, std::max(widths[c] * digit, lst_moduli->fontMetrics().horizontalAdvance(heading) + 2 * digit));
    }
    // Replaces the width the loop gave this column: the LEDs are drawn at a set size, which does
    // not follow the font's digits.
    lst_moduli->setColumnWidth(Coils, CoilLeds::width());
    lst_moduli->horizontalHeader()->setStretchLastSection(true);
    // fit_row relies on the wrapping: it is what turns a narrow column into a taller row.
    lst_moduli->setWordWrap(true);
    // The heading and a few rows at least; the splitter gives it the rest.
    lst_moduli->setMinimumHeight(5 * lst_moduli->verticalHeader()->defaultSectionSize());
    return lst_moduli;
}

QGroupBox *frm_bus::build_modules()
{
    // Made before the bars and the table, which all take Frame1 as their parent.
    Frame1 = make_group(this, QStringLiteral("Frame1"), QStringLiteral("Modules"));
    auto *modules = new QVBoxLayout(Frame1);
    modules->addLayout(build_run_bar());
    modules->addLayout(build_list_bar());
    modules->addWidget(build_table(), 1);
    return Frame1;
}

// The log: Start log, Stop log, how it is split, where it goes.
QGroupBox *frm_bus::build_log()
{
    Frame2 = make_group(this, QStringLiteral("Frame2"), QStringLiteral("Log"));
    cmd_log_avvia = make_button(Frame2, QStringLiteral("cmd_log_avvia"), QStringLiteral("Start log"),
                                QStringLiteral("Write every pass as a row of a CSV file"));
    cmd_log_ferma = make_button(Frame2, QStringLiteral("cmd_log_ferma"), QStringLiteral("Stop log"));
    cmd_log_ferma->setEnabled(false);
    // The order of the entries is a rule: cmd_log_avvia_Click reads index 1 as daily and 2 as by
    // size, and connect_controls enables the size box at index 2.
    cmb_divisione = make_combo(Frame2, QStringLiteral("cmb_divisione"),
                               {QStringLiteral("One file"), QStringLiteral("A file a day"), QStringLiteral("A file every")},
                               QStringLiteral("Split the log into files, each named by the time of its first row"));
    cmb_divisione->setCurrentIndex(1);
    txt_dimensione = narrow(make_field(Frame2, QStringLiteral("txt_dimensione"), QStringLiteral("The largest file, in MB"),
                                       QStringLiteral("10")),
                            QStringLiteral("000000"));
    lbl_log = make_label(Frame2, QStringLiteral("lbl_log"), QStringLiteral("Not logging"));
    auto *bar = new QHBoxLayout(Frame2);
    bar->addWidget(cmd_log_avvia);
    bar->addWidget(cmd_log_ferma);
    bar->addSpacing(12);
    bar->addWidget(cmb_divisione);
    bar->addWidget(txt_dimensione);
    bar->addWidget(make_label(Frame2, QStringLiteral("lbl_dimensione"), QStringLiteral("MB")));
    bar->addSpacing(12);
    bar->addWidget(lbl_log, 1);
    return Frame2;
}

QGroupBox *frm_bus::build_trend()
{
    Frame3 = make_group(this, QStringLiteral("Frame3"), QStringLiteral("Trend"));
    trend_ = new BusTrend(Frame3);
    auto *box = new QVBoxLayout(Frame3);
    box->addWidget(trend_);
    return Frame3;
}

// Runs once, after all the groups are built; connecting a second time would make each click act
// twice.
void frm_bus::connect_controls()
{
    connect(cmd_start, &QPushButton::clicked, this, &frm_bus::cmd_start_Click);
    connect(cmd_stop, &QPushButton::clicked, this, &frm_bus::cmd_stop_Click);
    connect(cmd_aggiungi, &QPushButton::clicked, this, &frm_bus::cmd_aggiungi_Click);
    connect(cmd_rimuovi, &QPushButton::clicked, this, &frm_bus::cmd_rimuovi_Click);
    connect(cmd_ricerca, &QPushButton::clicked, this, &frm_bus::cmd_ricerca_Click);
    connect(cmd_apri, &QPushButton::clicked, this, &frm_bus::cmd_apri_Click);
    connect(cmd_salva, &QPushButton::clicked, this, &frm_bus::cmd_salva_Click);
    connect(cmd_azzera, &QPushButton::clicked, this, &frm_bus::cmd_azzera_Click);
    connect(cmd_log_avvia, &QPushButton::clicked, this, &frm_bus::cmd_log_avvia_Click);
    connect(cmd_log_ferma, &QPushButton::clicked, this, &frm_bus::cmd_log_ferma_Click);
    connect(cmb_modello, &QComboBox::currentIndexChanged, this, &frm_bus::model_chosen);
    connect(cmb_divisione, &QComboBox::currentIndexChanged, this,
            [this](int i) { txt_dimensione->setEnabled(i == 2); });
    // A new width of the values' column wraps their text differently, so every row is measured
    // again. The other columns do not start this work.
    connect(lst_moduli->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column) {
        if (column == Values)
            for (int i = 0; i < rows_->rowCount(); ++i)
                fit_row(i);
    });
    connect(lst_moduli, &QTableView::doubleClicked, this,
            [this](const QModelIndex &index) { open_module_page(index.row()); });
    // The view connected itself to the model's reset in build_table, through setModel, so it has
    // already dropped its old editors when rows_reset opens the new ones.
    connect(rows_, &QAbstractItemModel::modelReset, this, &frm_bus::rows_reset);
    connect(rows_, &BusRows::values_resized, this, &frm_bus::fit_row);
    connect(overview_, &core::BusOverview::pass_done, this, &frm_bus::pass_done);
}

frm_bus::~frm_bus() = default;

// Returns an empty string when the user cancels, which every caller takes as "do nothing". Both
// plant questions start from the last plant file opened or saved, once there is one.
QString frm_bus::ask_file(FileQuestion question)
{
    const QString plants = QStringLiteral("Plant files (*.json)");
    switch (question) {
    case FileQuestion::OpenPlant:
        return QFileDialog::getOpenFileName(this, QStringLiteral("Open a plant file"),
                                            last_plant_.isEmpty() ? QDir::homePath() : last_plant_, plants);
    case FileQuestion::SavePlant:
        return QFileDialog::getSaveFileName(
            this, QStringLiteral("Save the plant file"),
            last_plant_.isEmpty() ? QDir::home().filePath(QStringLiteral("plant.json")) : last_plant_, plants);
    case FileQuestion::Log:
        return QFileDialog::getSaveFileName(this, QStringLiteral("Log to a CSV file"),
                                            QDir::home().filePath(QStringLiteral("bus-log.csv")),
                                            QStringLiteral("CSV files (*.csv)"));
    }
    return {};
}

// ---- the rows ---------------------------------------------------------------------

void frm_bus::model_chosen()
{
    // The lookup gives null for a name that is not in the catalogue; the offset box is then
    // disabled, as it is for a model without a register offset.
    const catalogue::Model *m = catalogue::find_model(cmb_modello->currentText());
    txt_offset->setEnabled(m && m->shifted);
}

void frm_bus::rows_reset()
{
    // Every row with its LEDs' cell, as tall as its values or LEDs take.
    for (int i = 0; i < rows_->rowCount(); ++i) {
        // The table has no edit triggers, so the LEDs' cell would not open an editor by itself. A
        // reset of the model discards the editors, so they have to be opened again for every row.
        lst_moduli->openPersistentEditor(rows_->index(i, Coils));
        fit_row(i);
    }
    // A reset means another list of modules, and with it other values that can be drawn.
    update_choices();
}

void frm_bus::fit_row(int index)
{
    // As many lines as its values take, wrapped in their column, or its LEDs
    // take; two at least.
    const int last_coil = rows_->index(index, Coils).data(BusRows::LastCoilRole).toInt();
    // With a font 16 pixels high the two lines come to 2 × 16 + 8 = 40 pixels; a module whose LEDs
    // need more gets their height instead.
    const int least = std::max(2 * lst_moduli->fontMetrics().height() + 8, CoilLeds::height(last_coil));
    // The size the delegate asks for wraps its text a little wider than it
    // paints it: a line more keeps the last one from being cut off.
    lst_moduli->resizeRowToContents(index);
    // The row is first resized to its contents and then read back. If that gives 52 pixels and a
    // line takes 17, the row becomes 69, unless the minimum above is larger.
    const int wanted = lst_moduli->rowHeight(index) + lst_moduli->fontMetrics().lineSpacing();
    lst_moduli->setRowHeight(index, std::max(least, wanted));
}

// Rebuilds the trend's list from the log's columns, leaving out the kinds that cannot be drawn.
// Each column's module is an index into rows(), so both must come from the same state of the
// overview. The unit appears in the label, as in "name [V]", but not in the key.
void frm_bus::update_choices()
{
    QList<TrendChoice> choices;
    for (const core::LogColumn &c : overview_->log_columns())
        if (drawable(*c.item))
            choices << TrendChoice{trend_key(overview_->rows()[c.module].module.address, c.item->name),
                                   group_name(overview_->rows()[c.module]),
                                   c.item->name + (c.unit.isEmpty() ? QString() : QStringLiteral(" [%1]").arg(c.unit)),
                                   c.unit};
    trend_->set_choices(choices);
}

// Takes a finished pass to the label, the trend and the log, in that order. The trend is fed
// whether or not a log is open.
void frm_bus::pass_done(const core::Pass &pass)
{
    lbl_passata->setText(QStringLiteral("Pass %1 in %2 ms").arg(pass.number).arg(pass.took_ms));
    const QStringList header = overview_->log_header();
    // The columns can change from one pass to the next. The choices are rebuilt only when they do,
    // and before the points are added, so that new values find their choice.
    if (header != header_) {
        header_ = header;
        update_choices();
    }
    const QList<ModuleRow> &rows = overview_->rows();
    // Rows and entries are matched by index, and the loop ends at the shorter list: 5 rows against
    // a pass of 4 entries feed the trend from the first 4.
    for (int i = 0; i < rows.size() && i < pass.modules.size(); ++i) {
        const core::PassEntry &e = pass.modules[i];
        // A module not read in this pass adds no point at all, rather than a zero or its last
        // value again.
        if (!e.read)
            continue;
        for (const catalogue::LiveValue &v : e.values)
            if (drawable(*v.item))
                trend_->add(trend_key(rows[i].module.address, v.item->name), pass.at,
                            v.value.isBool() ? (v.value.toBool() ? 1.0 : 0.0) : v.value.toDouble());
    }
    if (!log_.is_open())
        return;
    // write gives back a reason only when it fails. The reason is kept for the label, and the
    // buttons and label are set before the message appears, so the window already shows the log as
    // stopped while the message is up.
    if (const auto why = log_.write(header, pass.at, overview_->log_row(pass))) {
        log_failure_ = *why;
        cmd_log_avvia->setEnabled(true);
        cmd_log_ferma->setEnabled(false);
        update_log_label();
        msgbox(QStringLiteral("The log stopped: %1").arg(*why), MsgButtons::Ok, MsgIcon::Critical);
        return;
    }
    update_log_label();
}

// Covers three cases: no log yet, or one that failed without a file, shows the plain text or the
// failure; an open log and a finished one show the file and its rows, with the failure added if
// there was one.
void frm_bus::update_log_label()
{
    if (log_.parts().isEmpty() && !log_.is_open()) {
        lbl_log->setText(log_failure_.isEmpty() ? QStringLiteral("Not logging") : log_failure_);
        return;
    }
    // Until a first file is listed, the path the user chose stands in; after that the newest file
    // is shown, and the tooltip lists them all.
    const QString file = log_.parts().isEmpty() ? log_.options().path : log_.parts().last();
    QString text = QStringLiteral("%1 %2: %3 rows").arg(log_.is_open() ? QStringLiteral("Logging to") : QStringLiteral("Logged to"),
                                                        QDir::toNativeSeparators(file), grouped_text(log_.rows()));
    if (log_.parts().size() > 1)
        text += QStringLiteral(" in %1 files").arg(log_.parts().size());
    if (!log_failure_.isEmpty())
        text += QStringLiteral(" (stopped: %1)").arg(log_failure_);
    lbl_log->setText(text);
    lbl_log->setToolTip(log_.parts().join(u'\n'));
}

// ---- the run --------------------------------------------------------------------

void frm_bus::set_running(bool on)
{
    // The period and the retry limit are read once, when the run starts, so their boxes are locked
    // while it lasts: a change would have no effect until the next Start.
    cmd_start->setEnabled(!on);
    cmd_stop->setEnabled(on);
    txt_ciclo->setEnabled(!on);
    txt_riprova->setEnabled(!on);
}

void frm_bus::cmd_start_Click()
{
    // A loop is already running under this guard, and a second one must not start inside it.
    if (guard_.looping())
        return;
    int every = 0;
    int retry_s = 0;
    // A box out of range or an empty list is refused before anything has changed, so the overview
    // keeps its earlier settings and the buttons their state.
    if (!guarded([&] {
            every = whole_number(txt_ciclo, QStringLiteral("A pass every"), 0, longest_period_ms);
            retry_s = whole_number(txt_riprova, QStringLiteral("Silent modules tried again at most every"), 1, longest_retry_s);
            if (overview_->rows().isEmpty())
                throw Refused(QStringLiteral("There is no module to read: add one by model and address, from the "
                                             "last search, or from a plant file"));
        }))
        return;
    overview_->set_period_ms(every);
    overview_->set_retry(core::BusOverview::default_retry_first_ms, retry_s * 1000);
    // Stop leaves this flag at 1, so it has to be cleared or the new run would start with the old
    // request still standing.
    link_.stop_flag = 0;
    set_running(true);
    overview_->begin();
    // The click handler stays in this call for the whole run. If it returns false the window has
    // been destroyed, and no member may be touched after that, not even to reset the buttons.
    if (!guard_.run([this] { overview_->step(); }, [this] { return overview_->more(); }))
        return; // the window is gone
    set_running(false);
}

void frm_bus::cmd_stop_Click()
{
    // The one Stop of the program: every loop ends after its pass.
    link_.stop_flag = 1;
    // The buttons are not changed here: cmd_start_Click does that when its loop returns, so Start
    // stays disabled until the current pass has ended.
    overview_->stop();
}

void frm_bus::cmd_aggiungi_Click()
{
    // Each refusal is thrown inside guarded, including the reason add gives back, so nothing is
    // added unless every check passes.
    guarded([this] {
        core::BusModule m;
        m.model = catalogue::find_model(cmb_modello->currentText());
        if (!m.model)
            throw Refused(QStringLiteral("Choose the model of the module"));
        m.address = whole_number(Indirizzo, QStringLiteral("The address"), 1, 247);
        // The offset box is read only for a model that uses one; for the others whatever it holds
        // is ignored and the module keeps its default offset.
        if (m.model->shifted)
            m.offset = whole_number(txt_offset, QStringLiteral("The offset"), 0, m.model->max_offset);
        if (const auto why = overview_->add(m))
            throw Refused(*why);
    });
}

void frm_bus::cmd_rimuovi_Click()
{
    // Without a current row the index is invalid and its row is -1, so Remove does nothing.
    const int row = lst_moduli->currentIndex().row();
    if (row < 0)
        return;
    overview_->remove(row);
}

void frm_bus::cmd_ricerca_Click()
{
    // The search window keeps what its scan found.
    QList<core::FoundModule> found;
    // Looks through all the windows, and through their children at every depth, for scans that
    // have found something. Lists are not merged: if two scans have results, the one met later
    // replaces the other.
    for (QWidget *top : QApplication::topLevelWidgets())
        for (const core::BusScan *scan : top->findChildren<core::BusScan *>())
            if (!scan->found().isEmpty())
                found = scan->found();
    if (found.isEmpty()) {
        msgbox(QStringLiteral("No search has found a module: run a search (Tools, Search) first, and leave its "
                              "window open"));
        return;
    }
    // Gives back one line for each module left out; they are shown together in a single message.
    const QStringList left_out = overview_->add_found(found);
    if (!left_out.isEmpty())
        msgbox(left_out.join(u'\n'));
}

void frm_bus::cmd_apri_Click()
{
    const QString path = choose_file(FileQuestion::OpenPlant);
    if (path.isEmpty())
        return;
    QByteArray text;
    if (const auto why = util::read_file(path, &text)) {
        msgbox(util::file_text(path, *why));
        return;
    }
    // The text is read first because its content, not its name, tells a site file from a plant
    // file. A site file goes its own way in open_site; a plant file is read again from its path.
    if (core::is_site_file(text)) {
        open_site(path, text);
        return;
    }
    const auto plant = core::read_plant(path);
    if (!plant) {
        msgbox(plant.error());
        return;
    }
    if (const auto why = overview_->set_modules(*plant)) {
        msgbox(*why);
        return;
    }
    // Reached only when the modules have been accepted, so a file that fails does not become the
    // next dialog's starting point.
    last_plant_ = path;
}

void frm_bus::cmd_salva_Click()
{
    QString path = choose_file(FileQuestion::SavePlant);
    if (path.isEmpty())
        return;
    // Only a name without any suffix gets one: "plant" becomes "plant.json", while "plant.txt"
    // stays as typed.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".json");
    if (const auto why = util::write_file(path, core::plant_to_json(overview_->modules()))) {
        msgbox(QStringLiteral("The plant file could not be saved to %1: %2").arg(QDir::toNativeSeparators(path), *why),
               MsgButtons::Ok, MsgIcon::Critical);
        return;
    }
    last_plant_ = path;
}

void frm_bus::cmd_azzera_Click()
{
    overview_->reset_counts();
}

void frm_bus::cmd_log_avvia_Click()
{
    if (log_.is_open())
        return;
    core::CsvLog::Options o;
    // The split and size are checked before the file is asked for, so a wrong size is refused
    // without opening the dialog. "One file" sets nothing and leaves the options' default.
    if (!guarded([&] {
            if (cmb_divisione->currentIndex() == 1)
                o.split = core::CsvLog::Split::Daily;
            if (cmb_divisione->currentIndex() == 2) {
                o.split = core::CsvLog::Split::Size;
                // The shift by 20 multiplies by 1,048,576, so 10 MB become 10,485,760 bytes. The
                // cast comes first because the largest size, 100000 MB, is about 105 thousand
                // million bytes and would overflow an int.
                o.max_bytes = qint64(whole_number(txt_dimensione, QStringLiteral("The size of a file"), 1, 100000)) << 20;
            }
        }))
        return;
    o.path = choose_file(FileQuestion::Log);
    if (o.path.isEmpty())
        return;
    if (QFileInfo(o.path).suffix().isEmpty())
        o.path += QStringLiteral(".csv");
    // A log that is there is continued, never overwritten.
    o.append = o.split == core::CsvLog::Split::None && QFileInfo::exists(o.path);
    if (const auto why = log_.open(o)) {
        msgbox(*why, MsgButtons::Ok, MsgIcon::Critical);
        return;
    }
    // Forgets the failure of an earlier log, which the label would otherwise add to the new one.
    log_failure_.clear();
    cmd_log_avvia->setEnabled(false);
    cmd_log_ferma->setEnabled(true);
    update_log_label();
}

void frm_bus::cmd_log_ferma_Click()
{
    // The label is refreshed after the close, since it asks the log whether it is open to choose
    // between "Logging to" and "Logged to".
    log_.close();
    cmd_log_avvia->setEnabled(true);
    cmd_log_ferma->setEnabled(false);
    update_log_label();
}

void frm_bus::open_module_page(int row)
{
    const QList<ModuleRow> &rows = overview_->rows();
    // The row comes from a double-click and is checked against the list as it is now.
    if (row < 0 || row >= rows.size())
        return;
    // A copy, so the address and offset used below do not depend on the overview's list once the
    // page is open.
    const core::BusModule m = rows[row].module;
    QWidget *page = open_page_beside(this, m.model->name);
    if (!page)
        return;
    // The page's boxes are found by object name. A page without a box of that name still opens,
    // with nothing filled in.
    if (auto *box = page->findChild<QLineEdit *>(QStringLiteral("Indirizzo")))
        box->setText(QString::number(m.address));
    if (m.model->shifted)
        if (auto *box = page->findChild<QLineEdit *>(QStringLiteral("offset")))
            box->setText(QString::number(m.offset));
}

void frm_bus::closeEvent(QCloseEvent *event)
{
    // A close during a pass is Stop, then close once the pass is over.
    if (guard_.defer_close(event)) {
        overview_->stop();
        return;
    }
    log_.close();
    event->accept();
}

} // namespace relvo
