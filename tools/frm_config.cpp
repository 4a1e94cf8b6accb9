// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/frm_config.h"

#include "catalogue/plan.h"
#include "link/message.h"
#include "tools/config_rows.h"
#include "tools/typed_box.h"
#include "util/file_io.h"
#include "widgets/controls.h"
#include "widgets/guarded.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace relvo {

using namespace catalogue;

namespace {

// Shows a module's settings beside a file's and keeps the labels, tables and enabled controls in
// step with two optional snapshots. Open fills file_ here, the runs in frm_config_run.cpp fill
// module_, and after either change show_settings and show_sources redraw from both. target and
// typed_offset turn the boxes into checked numbers and throw Refused on bad input, so they are
// called inside guarded and before a run disables the boxes. Stop and close raise flags that a run
// looks at before its next exchange.
const QString from_name = QStringLiteral("from the module's name");
const QString power_up_note = QStringLiteral("takes effect at power-up");
const QString file_filter = QStringLiteral("Configuration files (*.json);;All files (*)");

// The largest offset any model allows bounds the Offset box when it is first read. The limit of
// the model itself is tested apart, by offset_refusal, once a model is known.
int max_offset()
{
    int out = 0;
    for (const Model &m : models())
        out = std::max(out, m.max_offset);
    return out;
}

// Read-only, with whole rows selected and one line of text a row: wrapping is off and the row
// height is fixed at the font's height plus 6, so a long text widens or cuts a cell but never
// makes its row taller.
QTableWidget *make_table(QWidget *parent, const QString &name, const QStringList &headings)
{
    auto *t = new QTableWidget(0, static_cast<int>(headings.size()), parent);
    t->setObjectName(name);
    t->setHorizontalHeaderLabels(headings);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setWordWrap(false);
    t->verticalHeader()->hide();
    t->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    t->verticalHeader()->setDefaultSectionSize(t->fontMetrics().height() + 6);
    t->horizontalHeader()->setStretchLastSection(true);
    t->horizontalHeader()->setHighlightSections(false);
    return t;
}

} // namespace

const QColor frm_config::differs_colour(255, 228, 160);
const QColor frm_config::failed_colour(255, 200, 200);

// setItem takes ownership of the new item and deletes the one it replaces, so a table can be
// redrawn over itself. A colour left at its default is invalid and keeps the table's own
// background.
void frm_config::set_cell(QTableWidget *t, int row, int column, const QString &text, const QColor &background)
{
    auto *item = new QTableWidgetItem(text);
    if (background.isValid())
        item->setBackground(background);
    t->setItem(row, column, item);
}

// ---- the window -----------------------------------------------------------------------------

frm_config::frm_config(QWidget *parent, Link &link) : QWidget(parent), link_(link), guard_(this, link)
{
    setObjectName(QStringLiteral("frm_config"));
    setWindowTitle(QStringLiteral("Module configuration"));

    // The build order matters: build_run creates lbl_result without placing it, so it has to come
    // before the line that adds that label to the outer layout.
    auto *outer = new QVBoxLayout(this);
    outer->addWidget(build_module());
    outer->addLayout(build_middle(), 1);
    outer->addLayout(build_run());
    outer->addWidget(lbl_result);
    resize(sizeHint());

    // Connected only after the groups are built, because model_changed touches the offset box,
    // which is created after the model list. Filling the list therefore reaches no slot, and
    // model_changed is called by hand below to set the first state.
    connect(cmb_model, &QComboBox::currentIndexChanged, this, &frm_config::model_changed);
    connect(cmd_read, &QPushButton::clicked, this, &frm_config::cmd_read_Click);
    connect(cmd_save, &QPushButton::clicked, this, &frm_config::cmd_save_Click);
    connect(cmd_open, &QPushButton::clicked, this, &frm_config::cmd_open_Click);
    connect(cmd_write, &QPushButton::clicked, this, &frm_config::cmd_write_Click);
    connect(cmd_clone, &QPushButton::clicked, this, &frm_config::cmd_clone_Click);
    connect(cmd_stop, &QPushButton::clicked, this, &frm_config::cmd_stop_Click);

    choose_save_file = [this](const QString &suggested) { return save_dialog(suggested); };
    choose_open_file = [this] { return open_dialog(); };
    model_changed();
    show_settings();
    show_sources();
}

// The module: model, address, the 587's offset, Read.
QGroupBox *frm_config::build_module()
{
    grp_module = make_group(this, QStringLiteral("grp_module"), QStringLiteral("Module"));
    // The entry for the module's own name comes first, so the model at position i of models() sits
    // at index i + 1 of the list. chosen_model undoes that shift; another entry put before the
    // models would break it.
    QStringList model_items{from_name};
    for (const Model &m : models())
        model_items << model_title(m);
    cmb_model = make_combo(grp_module, QStringLiteral("cmb_model"), model_items,
                           QStringLiteral("The module's model, or the one its factory name names"));
    cmb_model->setCurrentIndex(0);
    txt_address = make_field(grp_module, QStringLiteral("txt_address"), QStringLiteral("The module's address, 1 to 247"),
                             QStringLiteral("1"));
    txt_address->setFixedWidth(48);
    lbl_offset = make_label(grp_module, QStringLiteral("lbl_offset"), QStringLiteral("Offset"));
    txt_offset = make_field(grp_module, QStringLiteral("txt_offset"),
                            QStringLiteral("The register offset of an ORVA 587"), QStringLiteral("0"));
    txt_offset->setFixedWidth(48);
    cmd_read = make_button(grp_module, QStringLiteral("cmd_read"), QStringLiteral("Read"),
                           QStringLiteral("Read the module's settings"));
    lbl_module = make_label(grp_module, QStringLiteral("lbl_module"), QString());
    auto *top = new QHBoxLayout(grp_module);
    top->addWidget(make_label(grp_module, QStringLiteral("lbl_model"), QStringLiteral("Model")));
    top->addWidget(cmb_model);
    top->addSpacing(8);
    top->addWidget(make_label(grp_module, QStringLiteral("lbl_address"), QStringLiteral("Address")));
    top->addWidget(txt_address);
    top->addSpacing(8);
    top->addWidget(lbl_offset);
    top->addWidget(txt_offset);
    top->addSpacing(8);
    top->addWidget(cmd_read);
    top->addSpacing(12);
    top->addWidget(lbl_module, 1);
    return grp_module;
}

// The settings, beside a file's.
QHBoxLayout *frm_config::build_middle()
{
    tbl_settings = make_table(this, QStringLiteral("tbl_settings"),
                              {QStringLiteral("Setting"), QStringLiteral("Caption"), QStringLiteral("Module"),
                               QStringLiteral("File"), QStringLiteral("Unit"), QStringLiteral("Register"),
                               QStringLiteral("Raw"), QStringLiteral("Note")});
    // Widths are counted in digits of the table's font, so they follow the font size. The list
    // needs one entry for each SettingColumn, as the loop indexes it by column. They add up to 117
    // digits against a minimum width of 72, and hold until show_settings first has rows to
    // measure.
    const int digit = tbl_settings->fontMetrics().horizontalAdvance(u'0');
    const QList<int> widths = {14, 20, 12, 12, 9, 12, 12, 26};
    for (int c = 0; c < SettingColumns; ++c)
        tbl_settings->setColumnWidth(c, widths[c] * digit);
    // Narrower than its columns, it scrolls.
    tbl_settings->setMinimumSize(72 * digit, 16 * tbl_settings->verticalHeader()->defaultSectionSize());
    lbl_differences = make_label(this, QStringLiteral("lbl_differences"), QString());
    cmd_open = make_button(this, QStringLiteral("cmd_open"), QStringLiteral("Open..."),
                           QStringLiteral("Show a configuration file beside the module"));
    cmd_save = make_button(this, QStringLiteral("cmd_save"), QStringLiteral("Save..."),
                           QStringLiteral("Save the module's configuration as a file (relvo-cli reads it too)"));
    lbl_file = make_label(this, QStringLiteral("lbl_file"), QString());
    auto *files = new QHBoxLayout;
    files->addWidget(lbl_differences);
    files->addStretch(1);
    files->addWidget(lbl_file);
    files->addSpacing(8);
    files->addWidget(cmd_open);
    files->addWidget(cmd_save);

    auto *left = new QVBoxLayout;
    left->addWidget(tbl_settings, 1);
    left->addLayout(files);
    auto *right = new QVBoxLayout;
    right->addWidget(build_write());
    right->addWidget(build_clone(), 1);
    auto *middle = new QHBoxLayout;
    middle->addLayout(left, 3);
    middle->addLayout(right, 1);
    return middle;
}

// Write the file to the module.
QGroupBox *frm_config::build_write()
{
    // A group of its own lets set_running switch off the tick box and the button together.
    grp_write = make_group(this, QStringLiteral("grp_write"), QStringLiteral("Write to module"));
    chk_with_address = make_check(grp_write, QStringLiteral("chk_with_address"),
                                  QStringLiteral("Address and communication too"));
    chk_with_address->setToolTip(QStringLiteral("Written last; the module takes them at its next power-up"));
    cmd_write = make_button(grp_write, QStringLiteral("cmd_write"), QStringLiteral("Write to module"),
                            QStringLiteral("Write the file's settings to the module and read them back"));
    auto *write = new QVBoxLayout(grp_write);
    write->addWidget(chk_with_address);
    write->addWidget(cmd_write, 0, Qt::AlignLeft);
    return grp_write;
}

// Clone: the same settings to many modules.
QGroupBox *frm_config::build_clone()
{
    grp_clone = make_group(this, QStringLiteral("grp_clone"), QStringLiteral("Clone"));
    lbl_clone_source = make_label(grp_clone, QStringLiteral("lbl_clone_source"), QString());
    lbl_clone_source->setWordWrap(true);
    txt_clone = make_field(grp_clone, QStringLiteral("txt_clone"),
                           QStringLiteral("Addresses and ranges of addresses, as 3-10,12"));
    txt_clone->setPlaceholderText(QStringLiteral("3-10,12"));
    chk_with_name = make_check(grp_clone, QStringLiteral("chk_with_name"), QStringLiteral("The name too"));
    chk_with_name->setToolTip(QStringLiteral("Without it each module keeps its own name"));
    cmd_clone = make_button(grp_clone, QStringLiteral("cmd_clone"), QStringLiteral("Clone"),
                            QStringLiteral("Write the settings to each module listed and read them back"));
    tbl_clone = make_table(grp_clone, QStringLiteral("tbl_clone"), {QStringLiteral("Address"), QStringLiteral("Result")});
    const int digit = tbl_clone->fontMetrics().horizontalAdvance(u'0');
    tbl_clone->setColumnWidth(CloneAddress, 8 * digit);
    tbl_clone->setMinimumWidth(44 * digit);
    auto *clone = new QGridLayout(grp_clone);
    clone->addWidget(lbl_clone_source, 0, 0, 1, 3);
    clone->addWidget(make_label(grp_clone, QStringLiteral("lbl_clone"), QStringLiteral("Addresses")), 1, 0);
    clone->addWidget(txt_clone, 1, 1);
    clone->addWidget(cmd_clone, 1, 2);
    clone->addWidget(chk_with_name, 2, 1, 1, 2);
    // The results span all three columns, and their row alone stretches, so spare height goes to
    // the table.
    clone->addWidget(tbl_clone, 3, 0, 1, 3);
    clone->setRowStretch(3, 1);
    clone->setColumnStretch(1, 1);
    return grp_clone;
}

// The run: progress, Stop, what came of it.
QHBoxLayout *frm_config::build_run()
{
    prg_progress = new QProgressBar(this);
    prg_progress->setObjectName(QStringLiteral("prg_progress"));
    // A range of 0 to 1 at value 0 draws an empty bar; 0 to 0 would make Qt show its moving busy
    // bar instead.
    prg_progress->setRange(0, 1);
    prg_progress->setValue(0);
    cmd_stop = make_button(this, QStringLiteral("cmd_stop"), QStringLiteral("Stop"),
                           QStringLiteral("Stop before the next exchange"));
    // Off until set_running turns it on for the time of a run.
    cmd_stop->setEnabled(false);
    // Made here but placed by the constructor, below the bar over the full width. It wraps because
    // a failure text can be long, and its text can be selected for copying.
    lbl_result = make_label(this, QStringLiteral("lbl_result"), QString());
    lbl_result->setWordWrap(true);
    lbl_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *run = new QHBoxLayout;
    run->addWidget(prg_progress, 1);
    run->addWidget(cmd_stop);
    return run;
}

frm_config::~frm_config() = default;

// ---- the boxes ------------------------------------------------------------------------------

const Model *frm_config::chosen_model() const
{
    // Index 0 (from the module's name) and -1 (nothing selected) both give null; index 1 gives
    // models()[0]. The pointer is to the catalogue's own entry, and the runs compare models by
    // that address, so a copy of a Model must not be returned here.
    const int i = cmb_model->currentIndex();
    return i >= 1 && i <= models().size() ? &models()[i - 1] : nullptr;
}

void frm_config::model_changed()
{
    // Only the 587 moves its registers; a module known by its name may be one.
    const Model *m = chosen_model();
    // More than looks hangs on this: typed_offset reads the box only while it is enabled.
    const bool offset = !m || m->shifted;
    lbl_offset->setEnabled(offset);
    txt_offset->setEnabled(offset);
}

frm_config::Target frm_config::target() const
{
    Target t;
    t.model = chosen_model();
    t.address = whole_number(txt_address, QStringLiteral("Address"), 1, 247);
    t.offset = typed_offset();
    // With no model chosen the offset has passed only the general range, since the model is not
    // known until the module has been asked for its name.
    if (t.model)
        if (const auto why = offset_refusal(*t.model, t.offset))
            throw Refused(*why);
    return t;
}

// Switching the model does not clear the box. With 30 typed for a shifted model and then one
// without an offset chosen, the text still says 30 but the result is 0. A run also disables the
// box, so the offset has to be read before the run starts.
int frm_config::typed_offset() const
{
    return txt_offset->isEnabled() ? whole_number(txt_offset, QStringLiteral("Offset"), 0, max_offset()) : 0;
}

// An open file wins over the module, even one read later. The pointer goes into file_ or module_
// and is good only until that snapshot is replaced; cmd_clone_Click copies what it points to
// before it exchanges anything.
const Snapshot *frm_config::clone_source() const
{
    if (file_)
        return &*file_;
    return module_ ? &*module_ : nullptr;
}

// ---- what the window shows ------------------------------------------------------------------

void frm_config::show_settings()
{
    // The module read decides which model's settings are listed, and the file only when there is
    // no module. So a file alone always matches m and shows its column, while a file of another
    // model than the module's is hidden and takes no part in the comparison.
    const Model *m = module_ ? module_->model : file_ ? file_->model : nullptr;
    const bool with_file = file_ && file_->model == m;
    tbl_settings->setColumnHidden(Module, !module_);
    tbl_settings->setColumnHidden(File, !with_file);
    const QList<SettingRow> rows =
        m ? setting_rows(*m, module_ ? &module_->registers : nullptr, with_file ? &*file_ : nullptr) : QList<SettingRow>();
    tbl_settings->setRowCount(static_cast<int>(rows.size()));
    int differ = 0;
    for (int r = 0; r < rows.size(); ++r) {
        const SettingRow &row = rows[r];
        const QColor colour = row.differs ? differs_colour : QColor();
        differ += row.differs ? 1 : 0;
        // The cells stand in the order of SettingColumn, as the loop below uses the column number
        // as the index.
        const QStringList cells = {row.name, row.caption, row.module, row.file, row.unit, row.reg, row.raw,
                                   row.power_up ? power_up_note : QString()};
        for (int c = 0; c < SettingColumns; ++c)
            set_cell(tbl_settings, r, c, cells[c], colour);
    }
    // Each model's captions and values as wide as they are, with some air;
    // the notes take what is left.
    if (!rows.isEmpty()) {
        const int air = 2 * tbl_settings->fontMetrics().horizontalAdvance(u'0');
        QHeaderView *header = tbl_settings->horizontalHeader();
        // Stretching is off while the columns are measured, so that the last one too is sized from
        // its content; each then gets two digits of air, and the last takes the spare room again
        // at the end.
        header->setStretchLastSection(false);
        tbl_settings->resizeColumnsToContents();
        for (int c = 0; c < SettingColumns; ++c)
            tbl_settings->setColumnWidth(c, tbl_settings->columnWidth(c) + air);
        header->setStretchLastSection(true);
    }

    // The order of these tests keeps the later ones sound: past the first two, both snapshots
    // exist and may be dereferenced, and past the third they are of one model, so the count of
    // differences means something.
    if (!file_)
        lbl_differences->clear();
    else if (!module_)
        lbl_differences->setText(QStringLiteral("Read the module to compare it with the file"));
    else if (!with_file)
        lbl_differences->setText(QStringLiteral("The file is of an %1, the module of an %2: they are not compared")
                                     .arg(model_title(*file_->model), model_title(*module_->model)));
    else
        lbl_differences->setText(differences_text(differ));
}

void frm_config::show_sources()
{
    // The name comes out of the module and may hold any text. It is filled in together with the
    // firmware in one arg call, so a "%5" inside the name is not taken for the firmware's place.
    if (module_)
        lbl_module->setText(QStringLiteral("%1 at address %2%3: name \"%4\", firmware %5")
                                .arg(model_title(*module_->model))
                                .arg(module_->address)
                                .arg(module_->model->shifted ? QStringLiteral(", offset %1").arg(module_->offset) : QString())
                                .arg(module_->name, module_->firmware));
    else
        lbl_module->setText(QStringLiteral("No module read"));
    if (file_)
        lbl_file->setText(QStringLiteral("%1: %2 read at address %3 on %4")
                              .arg(QFileInfo(file_path_).fileName(), model_title(*file_->model))
                              .arg(file_->address)
                              .arg(file_->read_at.toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
    else
        lbl_file->setText(QStringLiteral("No file open"));
    // The same precedence as clone_source, file before module; the two must change together or the
    // label would name settings other than those Clone sends.
    if (file_)
        lbl_clone_source->setText(QStringLiteral("The settings of the file %1 (%2) go to the modules at")
                                      .arg(QFileInfo(file_path_).fileName(), model_title(*file_->model)));
    else if (module_)
        lbl_clone_source->setText(QStringLiteral("The settings of the %1 read at address %2 go to the modules at")
                                      .arg(model_title(*module_->model))
                                      .arg(module_->address));
    else
        lbl_clone_source->setText(QStringLiteral("Read a module or open a file: its settings go to the modules at"));
}

void frm_config::set_running(bool on)
{
    // The clone's controls are switched off one by one and not by their group, so that its result
    // table can still be scrolled while the run fills it.
    for (QWidget *w : {static_cast<QWidget *>(cmb_model), static_cast<QWidget *>(txt_address),
                       static_cast<QWidget *>(cmd_read), static_cast<QWidget *>(cmd_save),
                       static_cast<QWidget *>(cmd_open), static_cast<QWidget *>(grp_write),
                       static_cast<QWidget *>(txt_clone), static_cast<QWidget *>(chk_with_name),
                       static_cast<QWidget *>(cmd_clone)})
        w->setEnabled(!on);
    // After a run the model decides again whether the offset box is on. Enabling it outright would
    // let typed_offset pick up a number left over for a model that has no offset.
    if (on)
        txt_offset->setEnabled(false);
    else
        model_changed();
    cmd_stop->setEnabled(on);
}

// ---- files ----------------------------------------------------------------------------------

QString frm_config::save_dialog(const QString &suggested)
{
    // Save and Open share the last folder used and start in the home folder until a path has been
    // chosen.
    const QString dir = last_folder_.isEmpty() ? QDir::homePath() : last_folder_;
    return QFileDialog::getSaveFileName(this, QStringLiteral("Save configuration"), QDir(dir).filePath(suggested),
                                        file_filter);
}

QString frm_config::open_dialog()
{
    const QString dir = last_folder_.isEmpty() ? QDir::homePath() : last_folder_;
    return QFileDialog::getOpenFileName(this, QStringLiteral("Open configuration"), dir, file_filter);
}

void frm_config::cmd_save_Click()
{
    // A run lets pending events through between exchanges, so this can be reached while one is
    // under way; it then does nothing.
    if (guard_.busy())
        return;
    if (!guarded([this] {
            if (!module_)
                throw Refused(QStringLiteral("Read a module first: Save keeps the configuration of the module read"));
        }))
        return;
    // The copy is taken before the dialog, which runs an event loop of its own, so the suggested
    // name and the content written belong to one snapshot. A model named X at address 12 suggests
    // X-12.json.
    const Snapshot snap = *module_;
    const QString path =
        choose_save_file(QStringLiteral("%1-%2.json").arg(snap.model->name).arg(snap.address));
    if (path.isEmpty())
        return;
    // Remembered before the write, so after a failed save the next dialog opens in the same
    // folder.
    last_folder_ = QFileInfo(path).absolutePath();
    if (const auto why = util::write_file(path, to_json(snap))) {
        msgbox(QStringLiteral("The configuration could not be saved to %1: %2").arg(path, *why),
               MsgButtons::Ok, MsgIcon::Critical);
        return;
    }
    lbl_result->setText(QStringLiteral("Saved to %1").arg(QFileInfo(path).fileName()));
}

void frm_config::cmd_open_Click()
{
    if (guard_.busy())
        return;
    const QString path = choose_open_file();
    if (path.isEmpty())
        return;
    last_folder_ = QFileInfo(path).absolutePath();
    QByteArray text;
    // Starts as a failure only to have a value; one of the two branches below replaces it, with
    // the reason the file could not be read or with the outcome of parsing it.
    Result<Snapshot> snap = failure(QString());
    if (const auto why = util::read_file(path, &text))
        snap = failure(*why);
    else
        snap = parse_snapshot(text);
    // A file that cannot be read or parsed leaves the one already open, its path and the tables as
    // they were.
    if (!snap) {
        msgbox(QStringLiteral("%1 is not opened: %2").arg(QFileInfo(path).fileName(), snap.error()));
        return;
    }
    // Snapshot and path are set together before the redraw, as show_sources takes the file's name
    // from the path and the rest from the snapshot.
    file_ = *snap;
    file_path_ = path;
    show_settings();
    show_sources();
    lbl_result->setText(QStringLiteral("Opened %1").arg(QFileInfo(path).fileName()));
}

// ---- Stop, close ----------------------------------------------------------------------------

void frm_config::cmd_stop_Click()
{
    // The one Stop of the program: this run ends before its next exchange,
    // and every loop after its pass.
    stop_requested_ = true;
    // The flag stays at 1 after the run: Run's destructor puts back the value it found only when
    // the flag is still 0, so the stop also reaches a loop this run came inside.
    link_.stop_flag = 1;
}

void frm_config::closeEvent(QCloseEvent *event)
{
    // Stop, then close: the run ends before its next exchange and the window goes.
    if (guard_.defer_close(event)) {
        stop_requested_ = true;
        return;
    }
    event->accept();
}


} // namespace relvo
