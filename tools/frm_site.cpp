// SPDX-License-Identifier: GPL-3.0-or-later
// The Site window's layout, its tree and grid, and the edits of the site
// (see frm_site.h); its runs are in frm_site_run.cpp.

#include "tools/frm_site.h"

#include "catalogue/snapshot.h"
#include "link/message.h"
#include "link/transports.h"
#include "tools/typed_box.h"
#include "widgets/controls.h"
#include "util/file_io.h"
#include "widgets/guarded.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace relvo {

using namespace catalogue;
using core::ModuleCheck;

namespace {

// Each tree item carries its place under these two roles: the index of its line in site_.lines,
// and the module's address, or 0 on a line's own item. chosen reads them back, so they have to
// match site_ whenever lines are added or removed, which is why those edits rebuild the tree.
constexpr int line_role = Qt::UserRole;
constexpr int address_role = Qt::UserRole + 1;

// The same three colours mark modules in the tree and settings in the grid, through the two
// colour_of overloads.
const QColor ok_colour(0xc8, 0xe6, 0xc9);
const QColor differs_colour(0xff, 0xe0, 0xb2);
const QColor failed_colour(0xff, 0xcd, 0xd2);

// The Site column's editor: a list of the setting's choices (and an empty
// entry: not planned), or a box to type the value in.
class SiteDelegate : public QStyledItemDelegate {
public:
    // The item function is asked again for each edit instead of being given a list of settings,
    // because the rows belong to whichever module is chosen at that moment.
    SiteDelegate(QObject *parent, std::function<const Item *(int row)> item)
        : QStyledItemDelegate(parent), item_(std::move(item))
    {
    }
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const Item *i = item_(index.row());
        // A row without a catalogue item, or whose item has no choices, falls back to Qt's
        // standard text editor. The two data methods below tell the cases apart by casting the
        // editor to QComboBox.
        const QStringList choices = i ? site_choices(*i) : QStringList{};
        if (choices.isEmpty())
            return QStyledItemDelegate::createEditor(parent, option, index);
        auto *list = new QComboBox(parent);
        list->setObjectName(QStringLiteral("cmb_site_value"));
        list->addItem(QString());
        list->addItems(choices);
        return list;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        // findText gives -1 for a text that is not among the choices, and max turns that into 0,
        // the empty entry added first in createEditor. An empty cell ends at the same entry.
        if (auto *list = qobject_cast<QComboBox *>(editor))
            list->setCurrentIndex(std::max(0, list->findText(index.data().toString().section(u' ', 0, -1))));
        else
            QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        // Writing to the model raises cellChanged on the table, so a choice from the list and a
        // typed value both reach the site through site_cell_changed.
        if (auto *list = qobject_cast<QComboBox *>(editor))
            model->setData(index, list->currentText());
        else
            QStyledItemDelegate::setModelData(editor, model, index);
    }

private:
    std::function<const Item *(int row)> item_;
};

// Every status other than Ok and Differs takes the failure colour, so a status added to the enum
// later shows as a failure until it is given a case here.
QColor colour_of(ModuleCheck::Status s)
{
    switch (s) {
    case ModuleCheck::Status::Ok: return ok_colour;
    case ModuleCheck::Status::Differs: return differs_colour;
    default: return failed_colour;
    }
}

QColor colour_of(SettingStatus s)
{
    switch (s) {
    case SettingStatus::Equal:
    case SettingStatus::Written: return ok_colour;
    case SettingStatus::Differs: return differs_colour;
    case SettingStatus::ReadError:
    case SettingStatus::WriteError: return failed_colour;
    // The remaining statuses give an invalid QColor, which show_module tests with isValid to leave
    // the cell's background alone.
    default: return {};
    }
}

// With tag PT-1, model M and address 5 the text is "PT-1 — M at 5"; without a tag it is "M at 5".
// A null model is allowed here, as a site may hold a module whose model is not known.
QString module_text(const core::SiteModule &m)
{
    const QString model = m.model ? m.model->name : QStringLiteral("model unknown");
    return m.tag.isEmpty() ? QStringLiteral("%1 at %2").arg(model).arg(m.address)
                           : QStringLiteral("%1 — %2 at %3").arg(m.tag, model).arg(m.address);
}

// why is written only on failure, so callers pass in an empty string and test that afterwards. The
// text returned cannot serve as the test, since an empty file also gives an empty text.
QString read_whole(const QString &path, QString *why)
{
    QByteArray bytes;
    if (const auto failed = util::read_file(path, &bytes)) {
        *why = util::file_text(path, *failed);
        return {};
    }
    return QString::fromUtf8(bytes);
}

} // namespace

frm_site::frm_site(QWidget *parent, Link &link) : QWidget(parent), link_(link), guard_(this, link)
{
    setObjectName(QStringLiteral("frm_site"));
    setWindowTitle(QStringLiteral("Site"));
    tree_site = new QTreeWidget(this);
    tree_site->setObjectName(QStringLiteral("tree_site"));
    tree_site->setHeaderLabels({QStringLiteral("Line / module"), QStringLiteral("Status")});
    tree_site->setColumnWidth(0, 220);
    lbl_module = make_label(this, QStringLiteral("lbl_module"), QString());
    tbl_site = new QTableWidget(0, Columns, this);
    tbl_site->setObjectName(QStringLiteral("tbl_site"));
    tbl_site->setHorizontalHeaderLabels({QStringLiteral("Setting"), QStringLiteral("Caption"), QStringLiteral("Site"),
                                         QStringLiteral("Module"), QStringLiteral("Unit"), QStringLiteral("Status")});
    tbl_site->verticalHeader()->hide();
    tbl_site->horizontalHeader()->setStretchLastSection(true);
    // Five widths for six columns: the last, Status, stretches to fill what is left.
    const QList<int> widths = {110, 150, 110, 110, 60};
    for (int c = 0; c < widths.size(); ++c)
        tbl_site->setColumnWidth(c, widths[c]);
    // The view does not take ownership of a delegate, so the window is its parent and deletes it.
    // The lambda looks the module up through chosen_module each time, because a pointer kept from
    // here would dangle once site_ is replaced or its module list changes. The setting is found by
    // the name in the row's first column.
    tbl_site->setItemDelegateForColumn(SiteValue, new SiteDelegate(this, [this](int row) -> const Item * {
        const core::SiteModule *m = chosen_module();
        const QTableWidgetItem *name = tbl_site->item(row, Setting);
        return m && m->model && name ? m->model->setting(name->text()) : nullptr;
    }));

    auto *right = new QWidget(this);
    auto *grid = new QVBoxLayout(right);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(lbl_module);
    grid->addWidget(tbl_site, 1);
    auto *split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("spl_site"));
    split->addWidget(tree_site);
    split->addWidget(right);
    split->setStretchFactor(1, 1);
    split->setSizes({400, 580});

    auto *all = new QVBoxLayout(this);
    all->addWidget(build_bar());
    all->addWidget(split, 1);
    all->addWidget(build_run_bar());
    resize(1000, 620);

    // Every change of the tree's current item refills the grid, so code that moves the selection
    // with choose need not do it. Choosing the item that is already current raises no signal, and
    // then the caller has to call show_module itself.
    connect(tree_site, &QTreeWidget::currentItemChanged, this, [this] { show_module(); });
    connect(tbl_site, &QTableWidget::cellChanged, this, &frm_site::site_cell_changed);
    // The dialogs are reached through these replaceable functions, and the actions call choose_...
    // and not ask_... directly. Each returns an empty string when the user cancels.
    choose_open_file = [this] { return ask_open_file(); };
    choose_save_file = [this](const QString &s) { return ask_save_file(s); };
    choose_snapshot_file = [this] { return ask_snapshot_file(); };
    choose_name = [this](const QString &what, const QString &s) { return ask_name(what, s); };
    // This has to come after both bars are built, as set_running uses their buttons through plain
    // pointers. It also sets the grid's edit triggers for the idle state.
    set_running(false);
}

frm_site::~frm_site() = default;

QWidget *frm_site::build_bar()
{
    auto *bar = new QWidget(this);
    cmd_open = make_button(bar, QStringLiteral("cmd_open"), QStringLiteral("Open..."), QStringLiteral("Open a site file"));
    cmd_save = make_button(bar, QStringLiteral("cmd_save"), QStringLiteral("Save..."), QStringLiteral("Save the site file"));
    cmd_adopt = make_button(bar, QStringLiteral("cmd_adopt"), QStringLiteral("Adopt..."),
                            QStringLiteral("A new site from the modules on the bus the communication window has open"));
    cmd_add_line = make_button(bar, QStringLiteral("cmd_add_line"), QStringLiteral("Add line..."),
                               QStringLiteral("A new line, on the serial line the communication window is set to"));
    QStringList titles;
    // The titles go in the order of models(), because cmd_add_module_Click uses the combo's index
    // directly as an index into that list. Sorting or filtering the titles here would add the
    // wrong model.
    for (const Model &m : models())
        titles << m.title;
    cmb_model = make_combo(bar, QStringLiteral("cmb_model"), titles, QStringLiteral("The model of the module to add"));
    cmb_model->setCurrentIndex(0);
    txt_address = make_field(bar, QStringLiteral("txt_address"), QStringLiteral("Its address, 1 to 247"), QStringLiteral("1"));
    txt_address->setFixedWidth(44);
    cmd_add_module = make_button(bar, QStringLiteral("cmd_add_module"), QStringLiteral("Add module"),
                                 QStringLiteral("Add a module of this model at this address to the line chosen"));
    cmd_remove = make_button(bar, QStringLiteral("cmd_remove"), QStringLiteral("Remove"),
                             QStringLiteral("Remove the module or the line chosen"));
    cmd_from_file = make_button(bar, QStringLiteral("cmd_from_file"), QStringLiteral("From file..."),
                                QStringLiteral("The chosen module's settings from a configuration file"));
    cmd_from_module = make_button(bar, QStringLiteral("cmd_from_module"), QStringLiteral("From module"),
                                  QStringLiteral("The chosen module's settings as the module holds them (read it first)"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    for (QWidget *w : {static_cast<QWidget *>(cmd_open), static_cast<QWidget *>(cmd_save), static_cast<QWidget *>(cmd_adopt)})
        row->addWidget(w);
    row->addSpacing(12);
    row->addWidget(cmd_add_line);
    row->addWidget(make_label(bar, QStringLiteral("lbl_model"), QStringLiteral("Model")));
    row->addWidget(cmb_model);
    row->addWidget(make_label(bar, QStringLiteral("lbl_address"), QStringLiteral("Address")));
    row->addWidget(txt_address);
    row->addWidget(cmd_add_module);
    row->addWidget(cmd_remove);
    row->addSpacing(12);
    row->addWidget(cmd_from_file);
    row->addWidget(cmd_from_module);
    row->addStretch(1);
    connect(cmd_open, &QPushButton::clicked, this, &frm_site::cmd_open_Click);
    connect(cmd_save, &QPushButton::clicked, this, &frm_site::cmd_save_Click);
    connect(cmd_adopt, &QPushButton::clicked, this, &frm_site::cmd_adopt_Click);
    connect(cmd_add_line, &QPushButton::clicked, this, &frm_site::cmd_add_line_Click);
    connect(cmd_add_module, &QPushButton::clicked, this, &frm_site::cmd_add_module_Click);
    connect(cmd_remove, &QPushButton::clicked, this, &frm_site::cmd_remove_Click);
    connect(cmd_from_file, &QPushButton::clicked, this, &frm_site::cmd_from_file_Click);
    connect(cmd_from_module, &QPushButton::clicked, this, &frm_site::cmd_from_module_Click);
    return bar;
}

QWidget *frm_site::build_run_bar()
{
    auto *bar = new QWidget(this);
    chk_replace = make_check(bar, QStringLiteral("chk_replace"), QStringLiteral("Replace missing modules"));
    chk_replace->setToolTip(QStringLiteral("Commission gives a missing module's place to a new module of its model found "
                                           "at its factory address (1) or elsewhere on the line"));
    cmd_check = make_button(bar, QStringLiteral("cmd_check"), QStringLiteral("Check"),
                            QStringLiteral("Every module of the site against the bus"));
    cmd_commission = make_button(bar, QStringLiteral("cmd_commission"), QStringLiteral("Commission"),
                                 QStringLiteral("Write to every module the settings that differ from the site, then "
                                                "read it back"));
    cmd_stop = make_button(bar, QStringLiteral("cmd_stop"), QStringLiteral("Stop"), QStringLiteral("End the run"));
    prg_progress = new QProgressBar(bar);
    prg_progress->setObjectName(QStringLiteral("prg_progress"));
    // The range 0 to 1 with value 0 shows an empty bar; a range of 0 to 0 would make Qt show a
    // moving busy indicator.
    prg_progress->setRange(0, 1);
    prg_progress->setValue(0);
    prg_progress->setFixedWidth(180);
    lbl_result = make_label(bar, QStringLiteral("lbl_result"), QString());
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(cmd_check);
    row->addWidget(cmd_commission);
    row->addWidget(chk_replace);
    row->addWidget(cmd_stop);
    add_report_buttons(bar, row);
    row->addWidget(prg_progress);
    row->addWidget(lbl_result, 1);
    connect(cmd_check, &QPushButton::clicked, this, &frm_site::cmd_check_Click);
    connect(cmd_commission, &QPushButton::clicked, this, &frm_site::cmd_commission_Click);
    connect(cmd_stop, &QPushButton::clicked, this, &frm_site::cmd_stop_Click);
    return bar;
}

// The findings are dropped before the tree is drawn, since they are keyed by line index and
// address and would otherwise colour modules of the new site with results of the old one. The
// first module of the first line is then chosen, or the line itself, by address 0, when it has no
// modules.
void frm_site::set_site(const core::Site &site, const QString &path)
{
    site_ = site;
    path_ = path;
    findings_.clear();
    show_tree();
    if (!site_.lines.isEmpty())
        choose(0, site_.lines.first().modules.isEmpty() ? 0 : site_.lines.first().modules.first().address);
}

// Gives null when no run has recorded anything for the module. The pointer is into findings_, so
// it should not be kept across a change of that map.
const frm_site::Finding *frm_site::finding(int line, int address) const
{
    const auto it = findings_.find({line, address});
    return it == findings_.end() ? nullptr : &*it;
}

// The pair is {-1, 0} with nothing selected, {2, 0} for the third line itself and {2, 17} for the
// module at address 17 on it. Callers have to test the line for -1 before using it as an index.
std::pair<int, int> frm_site::chosen() const
{
    const QTreeWidgetItem *i = tree_site->currentItem();
    if (!i)
        return {-1, 0};
    return {i->data(0, line_role).toInt(), i->data(0, address_role).toInt()};
}

// When the line or the address is not in the tree the selection is left as it is. show_tree relies
// on this when it asks for a module that has just been removed.
void frm_site::choose(int line, int address)
{
    for (int l = 0; l < tree_site->topLevelItemCount(); ++l) {
        QTreeWidgetItem *top = tree_site->topLevelItem(l);
        if (l != line)
            continue;
        if (address == 0) {
            tree_site->setCurrentItem(top);
            return;
        }
        for (int c = 0; c < top->childCount(); ++c)
            if (top->child(c)->data(0, address_role).toInt() == address)
                tree_site->setCurrentItem(top->child(c));
    }
}

// Gives null for no selection and also for a line, as no module matches address 0. The pointer is
// into the line's module list, so adding, sorting or removing modules there makes it invalid.
core::SiteModule *frm_site::chosen_module()
{
    const auto [line, address] = chosen();
    // The upper bound matters while the tree is behind site_: set_site and cmd_remove_Click change
    // the lines first, and the old item can still be current until show_tree has cleared it.
    if (line < 0 || line >= site_.lines.size())
        return nullptr;
    for (core::SiteModule &m : site_.lines[line].modules)
        if (m.address == address)
            return &m;
    return nullptr;
}

void frm_site::show_tree()
{
    // The selection is read before clear discards the items, and restored by choose at the end
    // once the new ones exist.
    const auto [line, address] = chosen();
    tree_site->clear();
    for (int l = 0; l < site_.lines.size(); ++l) {
        const core::SiteLine &sl = site_.lines[l];
        auto *top = new QTreeWidgetItem(tree_site, {sl.name});
        top->setToolTip(0, sl.link.describe());
        top->setText(1, sl.link.describe());
        top->setData(0, line_role, l);
        top->setData(0, address_role, 0);
        for (const core::SiteModule &m : sl.modules) {
            auto *child = new QTreeWidgetItem(top, {module_text(m)});
            child->setData(0, line_role, l);
            child->setData(0, address_role, m.address);
            if (const Finding *f = finding(l, m.address); f && f->check) {
                child->setText(1, f->result ? core::result_text(*f->result) : core::status_name(f->check->status));
                // A module keeps the check recorded for it, so one that differed and was then
                // written would still be orange. When the commissioning result is Written it is
                // coloured as Ok instead; in every other case the colour follows the check.
                for (int c = 0; c < 2; ++c)
                    child->setBackground(c, colour_of(f->check->status == ModuleCheck::Status::Differs && f->result &&
                                                              f->result->status == core::CommissionResult::Status::Written
                                                          ? ModuleCheck::Status::Ok
                                                          : f->check->status));
            }
        }
        top->setExpanded(true);
    }
    choose(line, address);
}

// Refills the grid from the site's settings and the last findings, without touching the bus.
// Filling the cells raises cellChanged, so showing_ is set for the whole fill and has to be
// cleared on every way out, or later edits by the user would be ignored.
void frm_site::show_module()
{
    showing_ = true;
    tbl_site->setRowCount(0);
    const core::SiteModule *m = chosen_module();
    const auto [line, address] = chosen();
    // A line or an empty selection clears the label, while a module of unknown model still shows
    // its address. Either way the grid stays empty, as its rows come from the model's settings.
    if (!m || !m->model) {
        lbl_module->setText(m ? QStringLiteral("Address %1: model unknown").arg(m->address) : QString());
        showing_ = false;
        return;
    }
    const Finding *f = finding(line, address);
    // A module that no run has read is shown against empty findings, so its planned values appear
    // all the same.
    const ModuleFindings none;
    const QList<SiteRow> rows = site_rows(*m->model, m->settings ? &*m->settings : nullptr, f ? f->rows : none);
    lbl_module->setText(QStringLiteral("%1 (%2), line %3").arg(module_text(*m), m->model->title, site_.lines[line].name));
    tbl_site->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const SiteRow &row = rows[r];
        // The order has to follow the Column enum, because the loop below uses each index as the
        // column number.
        const QStringList cells = {row.name, row.caption, row.site, row.module, row.unit, status_text(row.status)};
        for (int c = 0; c < Columns; ++c) {
            auto *cell = new QTableWidgetItem(cells[c]);
            // Only the Site column may be edited; the others lose the editable flag that a new
            // table item has by default.
            if (c != SiteValue)
                cell->setFlags(cell->flags() & ~Qt::ItemIsEditable);
            if (c == Status && colour_of(row.status).isValid())
                cell->setBackground(colour_of(row.status));
            tbl_site->setItem(r, c, cell);
        }
    }
    showing_ = false;
}

// Stores one edited value in the chosen module's plan. An undefined value removes the setting,
// which makes it not planned, and a refused one leaves the plan unchanged. The grid is refilled
// through the event queue because this runs inside the table's own change signal, and refilling at
// once would delete the cell still being handled. The refill also puts the old value back after a
// refusal.
void frm_site::site_cell_changed(int row, int column)
{
    core::SiteModule *m = chosen_module();
    if (showing_ || column != SiteValue || !m || !m->model)
        return;
    const Item *item = m->model->setting(tbl_site->item(row, Setting)->text());
    Settings settings = m->settings.value_or(Settings{});
    const auto value = site_value(*m->model, *item, tbl_site->item(row, SiteValue)->text(), settings);
    if (!value) {
        msgbox(value.error());
    } else {
        if (value->isUndefined())
            settings.remove(item->name);
        else
            settings.insert(item->name, *value);
        m->settings = settings;
    }
    // After the edit the grid shows what the site now holds.
    QMetaObject::invokeMethod(this, [this] { show_module(); }, Qt::QueuedConnection);
}

void frm_site::cmd_open_Click()
{
    if (guard_.busy())
        return;
    const QString path = choose_open_file();
    if (path.isEmpty())
        return;
    QString why;
    const QString text = read_whole(path, &why);
    if (!why.isEmpty()) {
        msgbox(why);
        return;
    }
    // The site on screen is replaced only after the file has been read and parsed, so a file that
    // fails leaves the current site and its findings as they were.
    const auto site = core::parse_site(text.toUtf8());
    if (!site) {
        msgbox(QStringLiteral("%1: %2").arg(path, site.error()));
        return;
    }
    set_site(*site, path);
    lbl_result->setText(QStringLiteral("Opened %1").arg(QFileInfo(path).fileName()));
}

void frm_site::cmd_save_Click()
{
    if (guard_.busy())
        return;
    const QString path = choose_save_file(path_.isEmpty() ? QStringLiteral("site.json") : path_);
    if (path.isEmpty())
        return;
    if (const auto why = util::write_file(path, core::to_json(site_))) {
        msgbox(QStringLiteral("%1 was not saved: %2").arg(path, *why));
        return;
    }
    // The path is taken over only after the write succeeded, so a failed save still leaves the
    // earlier file as the next suggestion.
    path_ = path;
    lbl_result->setText(QStringLiteral("Saved %1").arg(QFileInfo(path).fileName()));
}

// With two lines in the site the name suggested is "line3". The new line goes at the end, which
// keeps the indexes of the others, and with them the keys of findings_, unchanged.
void frm_site::cmd_add_line_Click()
{
    if (guard_.busy())
        return;
    const QString name = choose_name(QStringLiteral("The new line's name"), QStringLiteral("line%1").arg(site_.lines.size() + 1));
    if (name.trimmed().isEmpty())
        return;
    if (site_.line(name)) {
        msgbox(QStringLiteral("The site has a line \"%1\" already").arg(name));
        return;
    }
    core::SiteLine line;
    line.name = name;
    // The port and baud rate come from the communication window's serial port when the link has a
    // control; otherwise the port is COM1 and the baud rate stays at SiteLine's default.
    if (LinkControl *control = link_.control()) {
        const SerialTransport &port = control->serial_port();
        line.link.port = QStringLiteral("COM%1").arg(port.port_number());
        line.link.baud = port.baud_rate();
    } else {
        line.link.port = QStringLiteral("COM1");
    }
    line.link.ascii = link_.com_mode == Link::mode_ascii;
    if (site_.name.isEmpty())
        site_.name = QStringLiteral("Site");
    site_.lines << line;
    show_tree();
    choose(static_cast<int>(site_.lines.size()) - 1, 0);
}

void frm_site::cmd_add_module_Click()
{
    if (guard_.busy())
        return;
    const auto [line, address] = chosen();
    // The line is captured by an initialiser because a C++17 lambda cannot capture a structured
    // binding by name. The checks throw before anything is changed, so a refusal leaves the site
    // as it was.
    guarded([&, line = line] {
        if (line < 0)
            throw Refused(QStringLiteral("Choose the line to add the module to"));
        const int a = whole_number(txt_address, QStringLiteral("Address"), 1, 247);
        if (site_.lines[line].module(a))
            throw Refused(QStringLiteral("Line %1 has a module at address %2 already").arg(site_.lines[line].name).arg(a));
        core::SiteModule m;
        m.address = a;
        // The module holds a pointer into models(), so that list has to outlive the site.
        m.model = &models()[cmb_model->currentIndex()];
        site_.lines[line].modules << m;
        // Modules are kept in address order: adding 5 to a line with 3 and 9 gives 3, 5, 9.
        // Findings are keyed by address and not by position, so the sort does not disturb them.
        std::sort(site_.lines[line].modules.begin(), site_.lines[line].modules.end(),
                  [](const auto &x, const auto &y) { return x.address < y.address; });
        show_tree();
        choose(line, a);
    });
    (void)address;
}

void frm_site::cmd_remove_Click()
{
    if (guard_.busy())
        return;
    const auto [line, address] = chosen();
    if (line < 0)
        return;
    if (address == 0) {
        site_.lines.removeAt(line);
        findings_.clear();
    } else {
        auto &modules = site_.lines[line].modules;
        modules.erase(std::remove_if(modules.begin(), modules.end(), [a = address](const auto &m) { return m.address == a; }),
                      modules.end());
        findings_.remove({line, address});
    }
    show_tree();
    // The removed module has no item left to be chosen, so the grid is refilled here and does not
    // depend on a selection signal.
    show_module();
}

void frm_site::cmd_from_file_Click()
{
    core::SiteModule *m = chosen_module();
    if (guard_.busy() || !m || !m->model)
        return;
    const QString path = choose_snapshot_file();
    if (path.isEmpty())
        return;
    QString why;
    const QString text = read_whole(path, &why);
    // A read error is turned into a failed Result so that one test below covers reading and
    // parsing. The message then uses why as it stands for a read error, and puts the path before a
    // parse error.
    const auto snapshot = why.isEmpty() ? parse_snapshot(text.toUtf8()) : Result<Snapshot>(failure(why));
    if (!snapshot) {
        msgbox(why.isEmpty() ? QStringLiteral("%1: %2").arg(path, snapshot.error()) : why);
        return;
    }
    // Models are compared by pointer, so both have to come from the same catalogue list.
    if (snapshot->model != m->model) {
        msgbox(QStringLiteral("%1 is of a %2, the module is a %3").arg(path, snapshot->model->title, m->model->title));
        return;
    }
    // The file's settings replace the module's whole plan and are not merged into it: a setting
    // planned before but absent from the file is no longer planned. The names in
    // line_setting_names are taken out first, as cmd_from_module_Click also does.
    Settings s = snapshot->settings;
    for (const QString &n : core::line_setting_names())
        s.remove(n);
    m->settings = s;
    show_module();
}

void frm_site::cmd_from_module_Click()
{
    core::SiteModule *m = chosen_module();
    const auto [line, address] = chosen();
    const Finding *f = finding(line, address);
    if (guard_.busy() || !m || !m->model)
        return;
    // The values come from the registers kept by the last run, not from a new read, so a change
    // made in the module since then is not seen.
    if (!f || f->rows.registers.isEmpty()) {
        msgbox(QStringLiteral("The module has not been read: Check the site first"));
        return;
    }
    const auto held = decode_settings(*m->model, f->rows.registers);
    if (!held)
        return;
    Settings s = *held;
    for (const QString &n : core::line_setting_names())
        s.remove(n);
    m->settings = s;
    show_module();
}

void frm_site::cmd_stop_Click()
{
    // This only raises a flag, so the click returns at once and the run ends when it next looks at
    // it.
    stop_requested_ = true;
}

void frm_site::set_running(bool on)
{
    // The tree is not in this list, so modules can still be looked at during a run while the grid
    // refuses edits. A new button that changes the site or starts a run belongs here.
    const std::initializer_list<QAbstractButton *> idle_only = {
        cmd_open,       cmd_save,  cmd_adopt,      cmd_add_line, cmd_add_module, cmd_remove, cmd_from_file,
        cmd_from_module, cmd_check, cmd_commission, cmd_report,   cmd_loopcheck,  chk_replace};
    for (QAbstractButton *w : idle_only)
        w->setEnabled(!on);
    cmd_stop->setEnabled(on);
    tbl_site->setEditTriggers(on ? QAbstractItemView::NoEditTriggers
                                 : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
}

void frm_site::closeEvent(QCloseEvent *event)
{
    // When the guard takes the close event, the run is asked to stop and the event is left as the
    // guard set it; accepting it here would close the window under the run.
    if (guard_.defer_close(event)) {
        stop_requested_ = true;
        return;
    }
    event->accept();
}

QString frm_site::ask_open_file()
{
    // The dialog starts in the folder of the site file now open, and a cancelled dialog returns an
    // empty string, which cmd_open_Click takes as no choice.
    return QFileDialog::getOpenFileName(this, QStringLiteral("Open a site"), QFileInfo(path_).absolutePath(),
                                        QStringLiteral("Site files (*.json);;All files (*)"));
}

QString frm_site::ask_save_file(const QString &suggested)
{
    return QFileDialog::getSaveFileName(this, QStringLiteral("Save the site"), suggested,
                                        QStringLiteral("Site files (*.json);;All files (*)"));
}

QString frm_site::ask_snapshot_file()
{
    return QFileDialog::getOpenFileName(this, QStringLiteral("A module configuration"), QFileInfo(path_).absolutePath(),
                                        QStringLiteral("Module configurations (*.json);;All files (*)"));
}

} // namespace relvo
