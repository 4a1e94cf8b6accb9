// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rows of the bus overview window: a table model over BusOverview's
// list (one row a module: address, model, name, firmware, state, round
// trips, failures, retry, coils, values with their units) and the delegate
// that shows a row's coils as LEDs, each with its number under it. The
// model follows the overview's signals; the window only places the view.

#include "core/bus_overview.h"

#include <QAbstractTableModel>
#include <QStyledItemDelegate>

namespace relvo {

class BusRows : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Address, Model, Name, Firmware, State, Last, Mean, Failures, Retry, Coils, Values, ColumnCount };
    // The coils of a row, for the delegate: a list of QVariantMap with
    // "coil" (its number), "on", "tip" and "address" (the module's).
    static constexpr int CoilsRole = Qt::UserRole + 1;
    // The highest coil number a row's model has, so the LEDs' lines are
    // known before the first reading.
    static constexpr int LastCoilRole = Qt::UserRole + 2;

    explicit BusRows(core::BusOverview &overview, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    // A row's values text changed its length: it may take more lines.
    void values_resized(int row);

private:
    void row_changed(int index);
    QVariant text(const core::ModuleRow &r, int column) const;
    QVariant tip(const core::ModuleRow &r, int column) const;
    QVariant coils(const core::ModuleRow &r) const;

    core::BusOverview &overview_;
    QList<qsizetype> values_length_; // of each row's values text, as last shown
};

// The LEDs of a row's coils: a cell widget (the view keeps one open for
// every row, "coils_<address>"), LED "Led_<address>_<coil>" and number
// "lbl_coil_<address>_<coil>"; a line for each status register, coil n at
// place (n - 1) mod 16 of line (n - 1) / 16. They show state only: a click
// does nothing here.
class CoilLeds : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int leds_a_line = 16;
    static constexpr int led_pitch = 18;
    static constexpr int line_pitch = 30;
    // The width of a line of LEDs, and the height of lines of them.
    static int width() { return leds_a_line * led_pitch + 8; }
    static int height(int last_coil) { return ((std::max(last_coil, 1) - 1) / leds_a_line + 1) * line_pitch + 6; }

    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const override {}
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace relvo
