// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/frm_bus.h"

#include "catalogue/catalogue.h"
#include "core/bus_scan.h"
#include "link/message.h"
#include "tools/bus_trend.h"
#include "tools/typed_box.h"
#include "util/convert.h"
#include "util/file_io.h"
#include "widgets/controls.h"
#include "widgets/guarded.h"
#include "widgets/led.h"

#include <lumkey/lumkey.h>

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
#include <QTableWidget>
#include <QVBoxLayout>

namespace relvo {

using core::ModuleRow;
using core::ModuleState;

namespace {

constexpr int longest_period_ms = 86'400'000;
constexpr int longest_retry_s = 3600;

const char *const headings[] = {"Address", "Model", "Name", "Firmware", "State", "Last (ms)",
                                "Mean (ms)", "Failures", "Retry (s)", "Coils", "Values"};
// The LEDs of a row: a line for each status register, coil n at place
// (n - 1) mod 16 of line (n - 1) / 16, its number under it.
constexpr int leds_a_line = 16;
constexpr int led_pitch = 18;
constexpr int led_line_pitch = 30;

QString ms_text(qint64 us)
{
    return us < 0 ? QString() : QString::number(static_cast<double>(us) / 1000.0, 'f', 1);
}

QColor state_colour(ModuleState s)
{
    switch (s) {
    case ModuleState::Answering:
        return QColor(0, 110, 0);
    case ModuleState::Timeout:
    case ModuleState::NoLink:
        return QColor(190, 0, 0);
    case ModuleState::Exception:
    case ModuleState::WrongAnswer:
        return QColor(170, 90, 0);
    case ModuleState::Unread:
        break;
    }
    return QColor(110, 110, 110);
}

bool is_coil(const catalogue::LiveValue &v)
{
    return v.item->coil > 0;
}

bool drawable(const catalogue::Item &item)
{
    return item.kind == catalogue::Kind::Number || item.kind == catalogue::Kind::Float32
           || item.kind == catalogue::Kind::Flag;
}

// "39 539": the module in the trend's list.
QString group_name(const ModuleRow &r)
{
    return QStringLiteral("%1 %2").arg(r.module.address).arg(r.module.model->name);
}

QString trend_key(int address, const QString &name)
{
    return QStringLiteral("%1 %2").arg(address).arg(name);
}

} // namespace

frm_bus::frm_bus(QWidget *parent, Link &link)
    : QWidget(parent), link_(link), guard_(this, link), overview_(new core::BusOverview(link, this))
{
    setObjectName(QStringLiteral("frm_bus"));
    setWindowTitle(QStringLiteral("Bus overview"));

    // ---- the modules and the run
    Frame1 = make_group(this, QStringLiteral("Frame1"), QStringLiteral("Modules"));
    cmd_start = make_button(Frame1, QStringLiteral("cmd_start"), QStringLiteral("Start"),
                            QStringLiteral("Read every module in turn, pass after pass"));
    cmd_stop = make_button(Frame1, QStringLiteral("cmd_stop"), QStringLiteral("Stop"));
    cmd_stop->setEnabled(false);
    txt_ciclo = make_field(Frame1, QStringLiteral("txt_ciclo"),
                           QStringLiteral("From the start of one pass to the start of the next (0: back to back)"),
                           QStringLiteral("1000"));
    txt_riprova = make_field(Frame1, QStringLiteral("txt_riprova"),
                             QStringLiteral("A module that does not answer is tried again after 1 s, then after twice "
                                            "as long each time, at most this long"),
                             QString::number(core::BusOverview::default_retry_limit_ms / 1000));
    for (QLineEdit *box : {txt_ciclo, txt_riprova}) {
        box->setFixedWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("00000000")) + 12);
        box->setAlignment(Qt::AlignRight);
    }
    lbl_passata = make_label(Frame1, QStringLiteral("lbl_passata"), QString());
    auto *run_bar = new QHBoxLayout;
    run_bar->addWidget(cmd_start);
    run_bar->addWidget(cmd_stop);
    run_bar->addSpacing(12);
    run_bar->addWidget(make_label(Frame1, QStringLiteral("lbl_ciclo"), QStringLiteral("A pass every")));
    run_bar->addWidget(txt_ciclo);
    run_bar->addWidget(make_label(Frame1, QStringLiteral("lbl_ciclo_ms"), QStringLiteral("ms")));
    run_bar->addSpacing(12);
    run_bar->addWidget(make_label(Frame1, QStringLiteral("lbl_riprova"), QStringLiteral("Silent modules tried again at most every")));
    run_bar->addWidget(txt_riprova);
    run_bar->addWidget(make_label(Frame1, QStringLiteral("lbl_riprova_s"), QStringLiteral("s")));
    run_bar->addStretch(1);
    run_bar->addWidget(lbl_passata);

    QStringList models;
    for (const catalogue::Model &m : catalogue::models())
        models << m.name;
    cmb_modello = make_combo(Frame1, QStringLiteral("cmb_modello"), models, QStringLiteral("The model of the module to add"));
    cmb_modello->setCurrentIndex(0);
    Indirizzo = make_field(Frame1, QStringLiteral("Indirizzo"), QStringLiteral("The address of the module to add (1 to 247)"),
                           QStringLiteral("1"));
    txt_offset = make_field(Frame1, QStringLiteral("txt_offset"), QStringLiteral("The 587's register offset"),
                            QStringLiteral("0"));
    for (QLineEdit *box : {Indirizzo, txt_offset})
        box->setFixedWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 12);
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
    auto *list_bar = new QHBoxLayout;
    list_bar->addWidget(make_label(Frame1, QStringLiteral("lbl_modello"), QStringLiteral("Model")));
    list_bar->addWidget(cmb_modello);
    list_bar->addWidget(make_label(Frame1, QStringLiteral("Label1"), QStringLiteral("Address")));
    list_bar->addWidget(Indirizzo);
    list_bar->addWidget(make_label(Frame1, QStringLiteral("lbl_offset"), QStringLiteral("Offset")));
    list_bar->addWidget(txt_offset);
    list_bar->addWidget(cmd_aggiungi);
    list_bar->addWidget(cmd_rimuovi);
    list_bar->addSpacing(12);
    list_bar->addWidget(cmd_ricerca);
    list_bar->addWidget(cmd_apri);
    list_bar->addWidget(cmd_salva);
    list_bar->addStretch(1);
    list_bar->addWidget(cmd_azzera);

    lst_moduli = new QTableWidget(0, ColumnCount, Frame1);
    lst_moduli->setObjectName(QStringLiteral("lst_moduli"));
    QStringList heads;
    for (const char *h : headings)
        heads << QString::fromLatin1(h);
    lst_moduli->setHorizontalHeaderLabels(heads);
    lst_moduli->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lst_moduli->setSelectionBehavior(QAbstractItemView::SelectRows);
    lst_moduli->setSelectionMode(QAbstractItemView::SingleSelection);
    lst_moduli->verticalHeader()->hide();
    lst_moduli->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    lst_moduli->verticalHeader()->setDefaultSectionSize(std::max(lst_moduli->fontMetrics().height() + 6, 22));
    lst_moduli->horizontalHeader()->setHighlightSections(false);
    lst_moduli->setToolTip(QStringLiteral("Double-click a module to open its page at its address"));
    const int digit = lst_moduli->fontMetrics().horizontalAdvance(u'0');
    const int widths[] = {7, 6, 6, 7, 12, 8, 9, 8, 8, 0, 30};
    for (int c = 0; c < ColumnCount; ++c)
        lst_moduli->setColumnWidth(c, std::max(widths[c] * digit, lst_moduli->fontMetrics().horizontalAdvance(heads[c]) + 2 * digit));
    lst_moduli->setColumnWidth(Coils, leds_a_line * led_pitch + 8);
    lst_moduli->horizontalHeader()->setStretchLastSection(true);
    lst_moduli->setWordWrap(true);
    lst_moduli->setMinimumHeight(8 * lst_moduli->verticalHeader()->defaultSectionSize());

    auto *modules = new QVBoxLayout(Frame1);
    modules->addLayout(run_bar);
    modules->addLayout(list_bar);
    modules->addWidget(lst_moduli, 1);

    // ---- the log
    Frame2 = make_group(this, QStringLiteral("Frame2"), QStringLiteral("Log"));
    cmd_log_avvia = make_button(Frame2, QStringLiteral("cmd_log_avvia"), QStringLiteral("Start log"),
                                QStringLiteral("Write every pass as a row of a CSV file"));
    cmd_log_ferma = make_button(Frame2, QStringLiteral("cmd_log_ferma"), QStringLiteral("Stop log"));
    cmd_log_ferma->setEnabled(false);
    cmb_divisione = make_combo(Frame2, QStringLiteral("cmb_divisione"),
                               {QStringLiteral("One file"), QStringLiteral("A file a day"), QStringLiteral("A file every")},
                               QStringLiteral("Split the log into files, each named by the time of its first row"));
    cmb_divisione->setCurrentIndex(1);
    txt_dimensione = make_field(Frame2, QStringLiteral("txt_dimensione"), QStringLiteral("The largest file, in MB"),
                                QStringLiteral("10"));
    txt_dimensione->setFixedWidth(txt_dimensione->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 12);
    txt_dimensione->setAlignment(Qt::AlignRight);
    lbl_log = make_label(Frame2, QStringLiteral("lbl_log"), QStringLiteral("Not logging"));
    auto *log_bar = new QHBoxLayout(Frame2);
    log_bar->addWidget(cmd_log_avvia);
    log_bar->addWidget(cmd_log_ferma);
    log_bar->addSpacing(12);
    log_bar->addWidget(cmb_divisione);
    log_bar->addWidget(txt_dimensione);
    log_bar->addWidget(make_label(Frame2, QStringLiteral("lbl_dimensione"), QStringLiteral("MB")));
    log_bar->addSpacing(12);
    log_bar->addWidget(lbl_log, 1);

    // ---- the trend
    Frame3 = make_group(this, QStringLiteral("Frame3"), QStringLiteral("Trend"));
    trend_ = new BusTrend(Frame3);
    auto *trend_box = new QVBoxLayout(Frame3);
    trend_box->addWidget(trend_);

    auto *top = new QWidget(this);
    auto *top_box = new QVBoxLayout(top);
    top_box->setContentsMargins(0, 0, 0, 0);
    top_box->addWidget(Frame1, 1);
    top_box->addWidget(Frame2);
    splitter_ = new QSplitter(Qt::Vertical, this);
    splitter_->setObjectName(QStringLiteral("splitter"));
    splitter_->addWidget(top);
    splitter_->addWidget(Frame3);
    splitter_->setStretchFactor(0, 3);
    splitter_->setStretchFactor(1, 2);
    splitter_->setChildrenCollapsible(false);
    auto *outer = new QVBoxLayout(this);
    outer->addWidget(splitter_);
    resize(1180, 760);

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
    connect(lst_moduli->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column) {
        if (column == Values)
            for (int i = 0; i < lst_moduli->rowCount(); ++i)
                fit_row(i);
    });
    connect(lst_moduli, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { open_module_page(row); });
    connect(overview_, &core::BusOverview::list_changed, this, &frm_bus::build_rows);
    connect(overview_, &core::BusOverview::row_changed, this, &frm_bus::show_row);
    connect(overview_, &core::BusOverview::pass_done, this, &frm_bus::pass_done);

    choose_file = [this](FileQuestion q) { return ask_file(q); };
    txt_dimensione->setEnabled(false);
    model_chosen();
}

frm_bus::~frm_bus() = default;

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
    const catalogue::Model *m = catalogue::find_model(cmb_modello->currentText());
    txt_offset->setEnabled(m && m->shifted);
}

void frm_bus::build_rows()
{
    const QList<ModuleRow> &rows = overview_->rows();
    lst_moduli->clearContents();
    lst_moduli->setRowCount(static_cast<int>(rows.size()));
    leds_ = QList<QList<Lumkey *>>(rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        for (int c = 0; c < ColumnCount; ++c) {
            if (c == Coils)
                continue;
            auto *item = new QTableWidgetItem;
            item->setTextAlignment((c == Values || c == Name || c == State ? Qt::AlignLeft : Qt::AlignRight)
                                   | Qt::AlignVCenter);
            lst_moduli->setItem(i, c, item);
        }
        show_row(i);
        fit_row(i);
    }
    update_choices();
}

void frm_bus::show_row(int index)
{
    const QList<ModuleRow> &rows = overview_->rows();
    if (index < 0 || index >= rows.size() || index >= lst_moduli->rowCount())
        return;
    const ModuleRow &r = rows[index];
    const bool fresh = r.state == ModuleState::Answering;
    // Texts are set only when they change: a poll shows the same ones many
    // times a second.
    const auto set = [&](int column, const QString &text, const QColor &colour = {}, const QString &tip = {}) {
        QTableWidgetItem *item = lst_moduli->item(index, column);
        if (!item)
            return;
        if (item->text() != text)
            item->setText(text);
        const QBrush brush = colour.isValid() ? QBrush(colour) : QBrush();
        if (item->foreground() != brush)
            item->setForeground(brush);
        if (item->toolTip() != tip)
            item->setToolTip(tip);
    };
    set(Address, QString::number(r.module.address));
    set(Model, r.module.model->name + (r.module.offset ? QStringLiteral(" @%1").arg(r.module.offset) : QString()));
    set(Name, r.name);
    set(Firmware, r.firmware);
    set(State, core::state_name(r.state), state_colour(r.state), r.detail);
    set(Last, ms_text(r.last_us));
    set(Mean, ms_text(r.mean_us()));
    set(Failures, QString::number(r.failures));
    set(Retry, r.retry_ms ? QString::number(r.retry_ms / 1000.0, 'g', 4) : QString(),
        {}, r.retry_ms ? QStringLiteral("Tried again every %1 s at most while it does not answer")
                                 .arg(overview_->retry_limit_ms() / 1000)
                           : QString());
    QStringList values;
    QStringList lines;
    QList<const catalogue::LiveValue *> coils;
    for (const catalogue::LiveValue &v : r.values) {
        if (is_coil(v)) {
            coils << &v;
            continue;
        }
        // A value wraps as a whole: its name, number and unit stay on one line.
        QString text = v.item->name + QStringLiteral(" ") + catalogue::display_text(v.value, v.unit);
        text.replace(u' ', QChar::Nbsp);
        values << text;
        lines << v.item->caption + QStringLiteral(" (") + v.item->name + QStringLiteral("): ")
                     + catalogue::display_text(v.value, v.unit);
    }
    // Values of a module that no longer answers are its last ones, in grey.
    const QString shown = values.join(QStringLiteral("   "));
    const bool longer = lst_moduli->item(index, Values) && lst_moduli->item(index, Values)->text().size() != shown.size();
    set(Values, shown, fresh ? QColor() : QColor(130, 130, 130), lines.join(u'\n'));
    if (longer)
        fit_row(index);

    // The LEDs of its coils: state only; a click does nothing here.
    QList<Lumkey *> &leds = leds_[index];
    if (leds.size() != coils.size()) {
        auto *cell = new QWidget;
        cell->setObjectName(QStringLiteral("coils_%1").arg(r.module.address));
        leds.clear();
        for (const catalogue::LiveValue *v : coils) {
            const int n = v->item->coil - 1;
            Lumkey *led = create_led(cell, QStringLiteral("Led_%1_%2").arg(r.module.address).arg(v->item->coil));
            led->setToolTip(QStringLiteral("Coil %1: %2 (%3)").arg(v->item->coil).arg(v->item->caption, v->item->name));
            led->setAttribute(Qt::WA_TransparentForMouseEvents);
            const int x = 4 + (n % leds_a_line) * led_pitch;
            const int y = 3 + (n / leds_a_line) * led_line_pitch;
            led->move(x, y);
            leds << led;
            auto *number = new QLabel(QString::number(v->item->coil), cell);
            number->setObjectName(QStringLiteral("lbl_coil_%1_%2").arg(r.module.address).arg(v->item->coil));
            number->setToolTip(led->toolTip());
            QFont small = number->font();
            small.setPointSizeF(small.pointSizeF() * 0.7);
            number->setFont(small);
            number->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            number->setAttribute(Qt::WA_TransparentForMouseEvents);
            number->setGeometry(x - 3, y + led->height(), led_pitch + 2, led_line_pitch - led->height());
        }
        lst_moduli->setCellWidget(index, Coils, cell);
    }
    for (qsizetype i = 0; i < coils.size(); ++i)
        if (leds[i]->Value() != coils[i]->value.toBool())
            leds[i]->setValue(coils[i]->value.toBool());
}

void frm_bus::fit_row(int index)
{
    // As many lines as its values take, wrapped in their column, or its LEDs
    // take; two at least.
    int last_coil = 1;
    for (const catalogue::Item &item : overview_->rows()[index].module.model->live)
        last_coil = std::max(last_coil, item.coil);
    const int led_lines = (last_coil - 1) / leds_a_line + 1;
    const int least = std::max(2 * lst_moduli->fontMetrics().height() + 8, led_lines * led_line_pitch + 6);
    // The size the delegate asks for wraps its text a little wider than it
    // paints it: a line more keeps the last one from being cut off.
    lst_moduli->resizeRowToContents(index);
    const int wanted = lst_moduli->rowHeight(index) + lst_moduli->fontMetrics().lineSpacing();
    lst_moduli->setRowHeight(index, std::max(least, wanted));
}

void frm_bus::update_choices()
{
    QList<TrendChoice> choices;
    for (const core::LogColumn &c : overview_->log_columns())
        if (drawable(*c.item))
            choices << TrendChoice{trend_key(overview_->rows()[c.module].module.address, c.item->name),
                                   group_name(overview_->rows()[c.module]),
                                   c.item->name + (c.unit.isEmpty() ? QString() : QStringLiteral(" [%1]").arg(c.unit))};
    trend_->set_choices(choices);
}

void frm_bus::pass_done(const core::Pass &pass)
{
    lbl_passata->setText(QStringLiteral("Pass %1 in %2 ms").arg(pass.number).arg(pass.took_ms));
    const QStringList header = overview_->log_header();
    if (header != header_) {
        header_ = header;
        update_choices();
    }
    const QList<ModuleRow> &rows = overview_->rows();
    for (int i = 0; i < rows.size() && i < pass.modules.size(); ++i) {
        const core::PassEntry &e = pass.modules[i];
        if (!e.read)
            continue;
        for (const catalogue::LiveValue &v : e.values)
            if (drawable(*v.item))
                trend_->add(trend_key(rows[i].module.address, v.item->name), pass.at,
                            v.value.isBool() ? (v.value.toBool() ? 1.0 : 0.0) : v.value.toDouble());
    }
    if (!log_.is_open())
        return;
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

void frm_bus::update_log_label()
{
    if (log_.parts().isEmpty() && !log_.is_open()) {
        lbl_log->setText(log_failure_.isEmpty() ? QStringLiteral("Not logging") : log_failure_);
        return;
    }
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
    cmd_start->setEnabled(!on);
    cmd_stop->setEnabled(on);
    txt_ciclo->setEnabled(!on);
    txt_riprova->setEnabled(!on);
}

void frm_bus::cmd_start_Click()
{
    if (guard_.looping())
        return;
    int every = 0;
    int retry_s = 0;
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
    link_.stop_flag = 0;
    set_running(true);
    overview_->begin();
    if (!guard_.run([this] { overview_->step(); }, [this] { return overview_->more(); }))
        return; // the window is gone
    set_running(false);
}

void frm_bus::cmd_stop_Click()
{
    // The one Stop of the program: every loop ends after its pass.
    link_.stop_flag = 1;
    overview_->stop();
}

void frm_bus::cmd_aggiungi_Click()
{
    guarded([this] {
        core::BusModule m;
        m.model = catalogue::find_model(cmb_modello->currentText());
        if (!m.model)
            throw Refused(QStringLiteral("Choose the model of the module"));
        m.address = whole_number(Indirizzo, QStringLiteral("The address"), 1, 247);
        if (m.model->shifted)
            m.offset = whole_number(txt_offset, QStringLiteral("The offset"), 0, m.model->max_offset);
        if (const auto why = overview_->add(m))
            throw Refused(*why);
    });
}

void frm_bus::cmd_rimuovi_Click()
{
    const int row = lst_moduli->currentRow();
    if (row < 0)
        return;
    overview_->remove(row);
}

void frm_bus::cmd_ricerca_Click()
{
    // The search window keeps what its scan found.
    QList<core::FoundModule> found;
    for (QWidget *top : QApplication::topLevelWidgets())
        for (const core::BusScan *scan : top->findChildren<core::BusScan *>())
            if (!scan->found().isEmpty())
                found = scan->found();
    if (found.isEmpty()) {
        msgbox(QStringLiteral("No search has found a module: run a search (Tools, Search) first, and leave its "
                              "window open"));
        return;
    }
    const QStringList left_out = overview_->add_found(found);
    if (!left_out.isEmpty())
        msgbox(left_out.join(u'\n'));
}

void frm_bus::cmd_apri_Click()
{
    const QString path = choose_file(FileQuestion::OpenPlant);
    if (path.isEmpty())
        return;
    const auto plant = core::read_plant(path);
    if (!plant) {
        msgbox(plant.error());
        return;
    }
    if (const auto why = overview_->set_modules(*plant)) {
        msgbox(*why);
        return;
    }
    last_plant_ = path;
}

void frm_bus::cmd_salva_Click()
{
    QString path = choose_file(FileQuestion::SavePlant);
    if (path.isEmpty())
        return;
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
    if (!guarded([&] {
            if (cmb_divisione->currentIndex() == 1)
                o.split = core::CsvLog::Split::Daily;
            if (cmb_divisione->currentIndex() == 2) {
                o.split = core::CsvLog::Split::Size;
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
    log_failure_.clear();
    cmd_log_avvia->setEnabled(false);
    cmd_log_ferma->setEnabled(true);
    update_log_label();
}

void frm_bus::cmd_log_ferma_Click()
{
    log_.close();
    cmd_log_avvia->setEnabled(true);
    cmd_log_ferma->setEnabled(false);
    update_log_label();
}

void frm_bus::open_module_page(int row)
{
    const QList<ModuleRow> &rows = overview_->rows();
    if (row < 0 || row >= rows.size() || !open_page)
        return;
    const core::BusModule m = rows[row].module;
    QWidget *page = open_page(m.model->name);
    if (!page)
        return;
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
