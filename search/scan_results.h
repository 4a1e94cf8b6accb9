// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What one run of the search window listed, in the order listed: the one
// list that the tree, Export... and the tree's actions read. Each entry is a
// device under its number (the tree's keys end with it, "nodo3"): a module
// found on the serial line, a suspected address conflict, or an Ethernet
// gateway. A tree item carries the index of its entry (index_role), the
// device's node and its lines alike.

#include "core/bus_scan.h"
#include "core/bus_scan_export.h"
#include "core/gateway_discovery.h"

#include <QList>
#include <QVariant>
#include <variant>

class QTreeWidgetItem;

namespace relvo {

class ScanResults {
public:
    using Device = std::variant<core::FoundModule, core::ScanConflict, core::Gateway>;
    struct Entry {
        int device = 0;
        Device what;
    };
    // The role of a tree item's entry index (an int; none on the roots).
    static constexpr int index_role = Qt::UserRole + 1;

    void clear() { entries_.clear(); }
    // The index of the new entry.
    int add(int device, Device what);
    const QList<Entry> &entries() const { return entries_; }
    bool has_modules() const;

    // The entry's module or gateway; null for another kind or an index
    // outside the list.
    const core::FoundModule *module(int index) const;
    const core::Gateway *gateway(int index) const;
    // The device number of an entry; 0 outside the list.
    int device(int index) const;

    QList<core::FoundModule> modules() const;
    // Export...'s rows, in the order listed.
    QList<core::ScanFinding> findings() const;

    // The entry of a tree item; -1 for a root or no item.
    static int index_of(const QTreeWidgetItem *item);

private:
    QList<Entry> entries_;
};

} // namespace relvo
