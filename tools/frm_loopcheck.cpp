// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/frm_loopcheck.h"

#include "widgets/controls.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace relvo {

using namespace catalogue;
using core::LoopCheck;

namespace {

// Table items are editable by default. Clearing this one flag makes a cell read-only and leaves it
// selectable.
QTableWidgetItem *fixed(const QString &text)
{
    auto *i = new QTableWidgetItem(text);
    i->setFlags(i->flags() & ~Qt::ItemIsEditable);
    return i;
}

std::optional<double> number_in(const QString &text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

QString number_text(double v)
{
    // Up to ten significant digits without trailing zeros: 12.50 becomes "12.5".
    return QString::number(v, 'g', 10);
}

} // namespace

frm_loopcheck::frm_loopcheck(const core::Site &site, const QString &site_path, int line, int address,
                             LineAccess access, QWidget *parent)
    : QWidget(parent, Qt::Window), site_(site), path_(site_path), access_(std::move(access))
{
    setObjectName(QStringLiteral("frm_loopcheck"));
    setWindowTitle(QStringLiteral("Loop checks: %1").arg(site_.name));
    // A negative line takes in the whole site; otherwise only that line counts, and address 0
    // stands for all its modules. Modules without a model are passed over, since the channels come
    // from the model. rows_ keeps pointers to modules inside site_, so those lists must not be
    // altered while the window exists.
    for (int li = 0; li < site_.lines.size(); ++li)
        for (const core::SiteModule &m : site_.lines[li].modules)
            if ((line < 0 || (li == line && (address == 0 || m.address == address))) && m.model)
                for (const Item *item : core::loop_channels(*m.model))
                    rows_ << Row{li, &m, item};
    tbl_loopcheck = new QTableWidget(0, Columns, this);
    tbl_loopcheck->setObjectName(QStringLiteral("tbl_loopcheck"));
    tbl_loopcheck->setHorizontalHeaderLabels(
        {"Tag", "Channel", "Unit", "Expected / driven", "Tolerance", "Measured", "Verdict"});
    tbl_loopcheck->setSelectionBehavior(QAbstractItemView::SelectRows);
    tbl_loopcheck->setSelectionMode(QAbstractItemView::SingleSelection);
    tbl_loopcheck->horizontalHeader()->setStretchLastSection(true);
    cmb_phase = new QComboBox(this);
    cmb_phase->setObjectName(QStringLiteral("cmb_phase"));
    cmb_phase->addItems({core::as_found, core::as_left});
    txt_measured = new QLineEdit(this);
    txt_measured->setObjectName(QStringLiteral("txt_measured"));
    txt_measured->setPlaceholderText(QStringLiteral("an output's measured value"));
    txt_note = new QLineEdit(this);
    txt_note->setObjectName(QStringLiteral("txt_note"));
    txt_note->setPlaceholderText(QStringLiteral("note"));
    cmd_take = make_button(this, QStringLiteral("cmd_take"), QStringLiteral("Take"),
                           QStringLiteral("Check the channel chosen and keep its record"));
    lbl_live = make_label(this, QStringLiteral("lbl_live"), QString());
    lbl_result = make_label(this, QStringLiteral("lbl_result"), QString());
    auto *bar = new QHBoxLayout;
    // The casts give the braced list a single element type, without which it could not be deduced.
    for (QWidget *w : {static_cast<QWidget *>(cmb_phase), static_cast<QWidget *>(txt_measured),
                       static_cast<QWidget *>(txt_note), static_cast<QWidget *>(cmd_take), static_cast<QWidget *>(lbl_live)})
        bar->addWidget(w);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(tbl_loopcheck, 1);
    layout->addLayout(bar);
    layout->addWidget(lbl_result);
    // The table is filled before its signal is connected, so filling it cannot start a reading.
    fill();
    connect(cmd_take, &QPushButton::clicked, this, &frm_loopcheck::cmd_take_Click);
    // The signal also fires when only the column changes; comparing the rows avoids reading the
    // module again for that. On the first choice the row before is -1, so the reading takes place.
    connect(tbl_loopcheck, &QTableWidget::currentCellChanged, this, [this](int row, int, int before) {
        if (row != before)
            show_live();
    });
    resize(900, 560);
}

void frm_loopcheck::fill()
{
    tbl_loopcheck->setRowCount(static_cast<int>(rows_.size()));
    // Table row i stands for rows_[i]. The other methods index rows_ with the table's current row,
    // so the table must not be sorted or reordered by itself.
    for (int i = 0; i < rows_.size(); ++i) {
        const Row &r = rows_[i];
        const QString tag = r.module->tag.isEmpty() ? QString::number(r.module->address) : r.module->tag;
        // The unit depends on the module's settings. Without them the cell stays blank until
        // finish() writes the unit found by the check.
        const QString unit = r.module->settings ? unit_of(*r.module->model, *r.item, *r.module->settings) : QString();
        const QStringList cells{tag, r.item->name, unit, QString(), QStringLiteral("0"), QString(), QString()};
        // Only the two cells that cmd_take_Click() reads back can be edited. Value starts empty,
        // so Take is refused until a number is entered.
        for (int c = 0; c < Columns; ++c)
            tbl_loopcheck->setItem(i, c, c == Value || c == Tolerance ? new QTableWidgetItem(cells[c]) : fixed(cells[c]));
    }
    tbl_loopcheck->resizeColumnsToContents();
    // Value and Measured start empty, so fitting to the contents alone would leave them little
    // wider than their headings.
    for (int c : {Value, Tolerance, Measured})
        tbl_loopcheck->setColumnWidth(c, std::max(tbl_loopcheck->columnWidth(c), 110));
}

void frm_loopcheck::show_live()
{
    // The current row is -1 while no cell is chosen.
    const int row = tbl_loopcheck->currentRow();
    if (row < 0 || row >= rows_.size())
        return;
    const Row r = rows_[row];
    QString text;
    // The callback leaves its reading or error in text. A message returned by access_ itself takes
    // precedence over it in the label.
    const QString why = access_(site_.lines[r.line], [&](const core::Exchanger &x) {
        core::LoopProbe probe(x, *r.module->model, r.module->address, r.module->offset);
        const auto regs = probe.read();
        QString unit;
        // A failed read is carried on as a failed Result, so the one test below covers both a read
        // error and a value error.
        const auto v = regs ? core::LoopProbe::value_of(*r.module->model, *r.item, *regs, &unit) : Result<double>(failure(regs.error()));
        text = v ? QStringLiteral("%1: %2 %3").arg(r.item->name, number_text(*v), unit) : v.error();
    });
    lbl_live->setText(why.isEmpty() ? text : why);
}

void frm_loopcheck::cmd_take_Click()
{
    const int row = tbl_loopcheck->currentRow();
    if (row < 0 || row >= rows_.size()) {
        lbl_result->setText(QStringLiteral("Choose a channel"));
        return;
    }
    const Row r = rows_[row];
    const auto value = number_in(tbl_loopcheck->item(row, Value)->text());
    const auto tolerance = number_in(tbl_loopcheck->item(row, Tolerance)->text());
    // Blank or non-numeric entries and a negative tolerance stop here, before any exchange with
    // the module.
    if (!value || !tolerance || *tolerance < 0) {
        lbl_result->setText(QStringLiteral("Give the value expected or driven and a tolerance of 0 or more"));
        return;
    }
    // The record starts with what the site, the table and the entry fields give. take_input() or
    // take_output() adds the unit, the readings and the conclusion, and finish() adds the time.
    LoopCheck c;
    c.site = site_.name;
    c.line = site_.lines[r.line].name;
    c.address = r.module->address;
    c.tag = r.module->tag;
    c.model = r.module->model->name;
    c.channel = r.item->name;
    c.phase = cmb_phase->currentText();
    c.expected = *value;
    c.tolerance = *tolerance;
    c.note = txt_note->text().trimmed();
    QString why;
    const auto done = core::is_output(*r.item) ? take_output(row, r, c, &why) : take_input(r, c, &why);
    // An empty result means that there is no record to keep. Its text is then an error or, for an
    // output, the prompt for the measured value.
    if (done)
        finish(row, *done);
    else if (!why.isEmpty())
        lbl_result->setText(why);
}

std::optional<LoopCheck> frm_loopcheck::take_input(const Row &r, LoopCheck c, QString *why)
{
    // Stays empty unless the callback reaches its end, so a failed sampling yields no record.
    std::optional<LoopCheck> out;
    *why = access_(site_.lines[r.line], [&](const core::Exchanger &x) {
        core::LoopProbe probe(x, *r.module->model, r.module->address, r.module->offset);
        const auto s = probe.sample(*r.item, samples, every_ms, &c.unit);
        if (!s) {
            *why = s.error();
            return;
        }
        c.samples = *s;
        // finish() shows the mean and the verdict, so the conclusion has to come after the samples
        // are stored and before the record is copied out.
        core::conclude_input(c);
        out = c;
    }) + *why;
    return out;
}

std::optional<LoopCheck> frm_loopcheck::take_output(int row, const Row &r, LoopCheck c, QString *why)
{
    // A missing value is not refused at once, because the output has to be driven before anyone
    // can measure it.
    const auto measured = number_in(txt_measured->text());
    std::optional<LoopCheck> out;
    *why = access_(site_.lines[r.line], [&](const core::Exchanger &x) {
        core::LoopProbe probe(x, *r.module->model, r.module->address, r.module->offset);
        // A second Take on the same row with the same expected value finds the output already
        // driven and goes straight on to the measured value. The exact comparison works because
        // the same text converts to the same number.
        if (!held_ || held_->row != row || held_->driven != c.expected) {
            const auto before = probe.read();
            const auto original = before ? core::LoopProbe::value_of(*r.module->model, *r.item, *before, &c.unit)
                                         : Result<double>(failure(before.error()));
            // Each step runs only if the one before succeeded, so back carries the first error of
            // the three, and before is dereferenced only after a good read.
            const auto back = original ? probe.drive(*r.item, c.expected, *before) : Result<double>(failure(original.error()));
            if (!back) {
                *why = back.error();
                return;
            }
            held_ = Held{row, c.expected, *back, *original, *before};
        }
        // Without a measured value the call ends here with no record. held_ stays set, which lets
        // the next Take continue from the driven output.
        if (!measured) {
            *why = QStringLiteral("%1 driven at %2 %3: enter the measured value").arg(c.channel, number_text(c.expected), c.unit);
            return;
        }
        // c is a new record on each Take, so a unit found while driving is not in it the second
        // time. It is worked out again from the registers kept in held_, with default settings if
        // those cannot be decoded.
        const auto settings = decode_settings(*r.module->model, held_->before);
        c.unit = unit_of(*r.module->model, *r.item, settings ? *settings : Settings{}, held_->before);
        // The held values have to be used before held_.reset() below empties them.
        c.read_back = held_->read_back;
        c.measured = *measured;
        if (const auto failed = probe.write(*r.item, held_->original, held_->before))
            *why = QStringLiteral("the output was not put back: ") + *failed;
        held_.reset();
        core::conclude_output(c);
        out = c;
    }) + *why;
    return out;
}

void frm_loopcheck::closeEvent(QCloseEvent *event)
{
    // The window can be closed between driving an output and entering its measured value. The
    // value read before driving is then written from here.
    if (held_) {
        const Row r = rows_[held_->row];
        const Held h = *held_;
        // Cleared before the exchange, with the copy in h, so another close arriving during the
        // write finds nothing held.
        held_.reset();
        access_(site_.lines[r.line], [&](const core::Exchanger &x) {
            core::LoopProbe(x, *r.module->model, r.module->address, r.module->offset).write(*r.item, h.original, h.before);
        });
    }
    QWidget::closeEvent(event);
}

void frm_loopcheck::finish(int row, const LoopCheck &c)
{
    LoopCheck kept = c;
    // c is const, so the time goes into the copy, which is the one appended to the site's records.
    kept.time = QDateTime::currentDateTime();
    const auto failed = core::append_loopcheck(path_, kept);
    tbl_loopcheck->item(row, Unit)->setText(c.unit);
    // An output shows the single value entered, an input the mean of its samples.
    tbl_loopcheck->item(row, Measured)->setText(c.output ? number_text(c.measured.value_or(0)) : number_text(c.mean));
    tbl_loopcheck->item(row, Verdict)->setText(c.pass ? QStringLiteral("pass") : QStringLiteral("fail"));
    // Emptied so that the next output is not concluded with this one's measured value.
    txt_measured->clear();
    // A storing error takes the place of the result line, while the verdict still stands in the
    // table.
    lbl_result->setText(failed ? *failed
                               : QStringLiteral("%1 %2 %3: %4").arg(c.tag.isEmpty() ? QString::number(c.address) : c.tag,
                                                                    c.channel, c.phase, c.pass ? "pass" : "fail"));
}

} // namespace relvo
