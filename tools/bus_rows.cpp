// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/bus_rows.h"

#include "catalogue/catalogue.h"
#include "widgets/led.h"

#include <lumkey/lumkey.h>

#include <QColor>
#include <QLabel>

namespace relvo {

using core::ModuleRow;
using core::ModuleState;

namespace {

// Indexed by column number in headerData, so the order must follow the Column enum; a new column
// needs an entry at the same place here.
const char *const headings[] = {"Address", "Model", "Name", "Firmware", "State", "Last (ms)",
                                "Mean (ms)", "Failures", "Retry (s)", "Coils", "Values"};

// Microseconds as milliseconds with one decimal: 12340 gives "12.3". A negative time gives an
// empty text rather than a number.
QString ms_text(qint64 us)
{
    return us < 0 ? QString() : QString::number(static_cast<double>(us) / 1000.0, 'f', 1);
}

QColor state_colour(ModuleState s)
{
    // No default case, so a compiler can warn when a new state has no colour. Unread leaves the
    // switch and gets the grey below.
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

// Item numbers its coil from 1, and 0 means the value is no coil. This test splits a reading in
// two: coils go to the LEDs, the rest to the Values text and its tip.
bool is_coil(const catalogue::LiveValue &v)
{
    return v.item->coil > 0;
}

// A value wraps as a whole: its name, number and unit stay on one line.
QString values_text(const ModuleRow &r)
{
    QStringList values;
    for (const catalogue::LiveValue &v : r.values) {
        if (is_coil(v))
            continue;
        QString text = v.item->name + QStringLiteral(" ") + catalogue::display_text(v.value, v.unit);
        // Done before the join, so the plain spaces put between values are the only places where
        // the line can break.
        text.replace(u' ', QChar::Nbsp);
        values << text;
    }
    return values.join(QStringLiteral("   "));
}

// Same choice of values as values_text, but one on each line and with the caption before the name.
QString values_tip(const ModuleRow &r)
{
    QStringList lines;
    for (const catalogue::LiveValue &v : r.values)
        if (!is_coil(v))
            lines << v.item->caption + QStringLiteral(" (") + v.item->name + QStringLiteral("): ")
                         + catalogue::display_text(v.value, v.unit);
    return lines.join(u'\n');
}

} // namespace

BusRows::BusRows(core::BusOverview &overview, QObject *parent) : QAbstractTableModel(parent), overview_(overview)
{
    // A new list can change the number and order of the rows, so the views are reset. The lengths
    // are measured again inside the reset, so that row_changed compares with the texts of this
    // list and not of the one before.
    connect(&overview_, &core::BusOverview::list_changed, this, [this] {
        beginResetModel();
        values_length_.clear();
        for (const ModuleRow &r : overview_.rows())
            values_length_ << values_text(r).size();
        endResetModel();
    });
    connect(&overview_, &core::BusOverview::row_changed, this, &BusRows::row_changed);
}

int BusRows::rowCount(const QModelIndex &parent) const
{
    // A table has no rows below a row: a valid parent must give 0, or a view could take the cells
    // for branches. columnCount keeps the same rule.
    return parent.isValid() ? 0 : static_cast<int>(overview_.rows().size());
}

int BusRows::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant BusRows::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row headings and other roles go to the base class.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
        return QString::fromLatin1(headings[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
}

// Passes on a change of one row. The whole row is announced, as a reading can touch its state,
// times, coils and values at once.
void BusRows::row_changed(int index)
{
    // An index outside the list is dropped before it reaches rows()[index].
    if (index < 0 || index >= rowCount())
        return;
    emit dataChanged(this->index(index, 0), this->index(index, ColumnCount - 1));
    const qsizetype length = values_text(overview_.rows()[index]).size();
    // Only the length counts: 12.3 becoming 12.4 wraps as before, so the row need not be measured
    // again. The size test covers a row that changes before list_changed has filled the lengths.
    // The new length is stored before the signal goes out.
    if (index < values_length_.size() && values_length_[index] != length) {
        values_length_[index] = length;
        emit values_resized(index);
    }
}

QVariant BusRows::data(const QModelIndex &index, int role) const
{
    const QList<ModuleRow> &rows = overview_.rows();
    // The row is checked against the current list, since it indexes rows directly below. A column
    // without a case in text() or tip() just gives an empty text.
    if (!index.isValid() || index.row() >= rows.size())
        return {};
    const ModuleRow &r = rows[index.row()];
    const int c = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return text(r, c);
    case Qt::ToolTipRole:
        return tip(r, c);
    case Qt::ForegroundRole:
        if (c == State)
            return state_colour(r.state);
        // Values of a module that no longer answers are its last ones, in grey.
        if (c == Values && r.state != ModuleState::Answering)
            return QColor(130, 130, 130);
        return {};
    case Qt::TextAlignmentRole:
        return int((c == Values || c == Name || c == State ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
    case CoilsRole:
        return c == Coils ? coils(r) : QVariant();
    // Taken from the module's model and not from its values, so the row height is right before a
    // reading has come. A model without coils gives 0, which CoilLeds::height still counts as one
    // line.
    case LastCoilRole: {
        int last = 0;
        for (const catalogue::Item &item : r.module.model->live)
            last = std::max(last, item.coil);
        return last;
    }
    }
    return {};
}

QVariant BusRows::text(const ModuleRow &r, int column) const
{
    switch (column) {
    case Address:
        return QString::number(r.module.address);
    case Model:
        // The offset is shown only when it is not 0: a model named 531 with offset 100 reads "531
        // @100".
        return r.module.model->name + (r.module.offset ? QStringLiteral(" @%1").arg(r.module.offset) : QString());
    case Name:
        return r.name;
    case Firmware:
        return r.firmware;
    case State:
        return core::state_name(r.state);
    case Last:
        return ms_text(r.last_us);
    case Mean:
        return ms_text(r.mean_us());
    case Failures:
        return QString::number(r.failures);
    case Retry:
        // Seconds with at most four significant digits and no trailing zeros: 1500 gives "1.5",
        // 30000 gives "30". A retry of 0 leaves the cell empty.
        return r.retry_ms ? QString::number(r.retry_ms / 1000.0, 'g', 4) : QString();
    case Values:
        return values_text(r);
    }
    // Coils has no case above: its text stays empty, as the delegate shows that cell through
    // CoilsRole.
    return QString();
}

QVariant BusRows::tip(const ModuleRow &r, int column) const
{
    switch (column) {
    case State:
        return r.detail;
    case Retry:
        return r.retry_ms ? QStringLiteral("Tried again every %1 s at most while it does not answer")
                                .arg(overview_.retry_limit_ms() / 1000)
                          : QString();
    case Values:
        return values_tip(r);
    }
    return QString();
}

// One map for each coil among the row's values, in their order; setEditorData relies on that order
// to match coils and LEDs. The caption and name are put in by one arg call, so a percent sign in
// the caption is not taken for a place to fill.
QVariant BusRows::coils(const ModuleRow &r) const
{
    QVariantList out;
    for (const catalogue::LiveValue &v : r.values)
        if (is_coil(v))
            out << QVariantMap{{QStringLiteral("coil"), v.item->coil},
                               {QStringLiteral("on"), v.value.toBool()},
                               {QStringLiteral("address"), r.module.address},
                               {QStringLiteral("tip"), QStringLiteral("Coil %1: %2 (%3)")
                                                           .arg(v.item->coil)
                                                           .arg(v.item->caption, v.item->name)}};
    return out;
}

// ---- the LEDs ----------------------------------------------------------------------------

QWidget *CoilLeds::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    // Only an empty container; setEditorData fills it. Mouse events pass through to the view
    // beneath, so a click on the LEDs acts as a click on the cell.
    auto *cell = new QWidget(parent);
    cell->setAttribute(Qt::WA_TransparentForMouseEvents);
    return cell;
}

// Called again whenever the row's data changes. LEDs and numbers are made only when their count
// differs from that of the coils; otherwise just the states are updated.
void CoilLeds::setEditorData(QWidget *cell, const QModelIndex &index) const
{
    const QVariantList coils = index.data(BusRows::CoilsRole).toList();
    const int address = index.siblingAtColumn(BusRows::Address).data().toInt();
    const QString name = QStringLiteral("coils_%1").arg(address);
    if (cell->objectName() != name)
        cell->setObjectName(name);
    QList<Lumkey *> leds = cell->findChildren<Lumkey *>(Qt::FindDirectChildrenOnly);
    if (leds.size() != coils.size()) {
        // The coils a reading brings are known from the first one on.
        qDeleteAll(cell->children());
        leds.clear();
        for (const QVariant &c : coils) {
            const QVariantMap coil = c.toMap();
            const int number = coil.value(QStringLiteral("coil")).toInt();
            // Coil numbers start at 1, places at 0. Coil 18 gives n = 17: second place of the
            // second line, so x = 4 + 18 = 22 and y = 3 + 30 = 33.
            const int n = number - 1;
            Lumkey *led = create_led(cell, QStringLiteral("Led_%1_%2").arg(address).arg(number));
            led->setToolTip(coil.value(QStringLiteral("tip")).toString());
            led->setAttribute(Qt::WA_TransparentForMouseEvents);
            const int x = 4 + (n % leds_a_line) * led_pitch;
            const int y = 3 + (n / leds_a_line) * line_pitch;
            led->move(x, y);
            // A child added to a parent that is already visible stays hidden until it is shown.
            led->show();
            leds << led;
            auto *label = new QLabel(QString::number(number), cell);
            label->setObjectName(QStringLiteral("lbl_coil_%1_%2").arg(address).arg(number));
            label->setToolTip(led->toolTip());
            QFont small = label->font();
            small.setPointSizeF(small.pointSizeF() * 0.7);
            label->setFont(small);
            label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            // Slightly wider than the pitch, to give two digits room, and just high enough to end
            // where the next line of LEDs begins.
            label->setGeometry(x - 3, y + led->height(), led_pitch + 2, line_pitch - led->height());
            label->show();
        }
    }
    // LED i belongs to coil i, as both follow the order in which the LEDs were made. An LED
    // already in the right state is left alone, which saves a repaint.
    for (qsizetype i = 0; i < coils.size(); ++i) {
        const bool on = coils[i].toMap().value(QStringLiteral("on")).toBool();
        if (leds[i]->Value() != on)
            leds[i]->setValue(on);
    }
}

void CoilLeds::updateEditorGeometry(QWidget *cell, const QStyleOptionViewItem &option, const QModelIndex &) const
{
    cell->setGeometry(option.rect);
}

QSize CoilLeds::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    // Sixteen coils need one line, 30 + 6 = 36 pixels; a seventeenth makes it two, 66 pixels.
    return {width(), height(index.data(BusRows::LastCoilRole).toInt())};
}

} // namespace relvo
