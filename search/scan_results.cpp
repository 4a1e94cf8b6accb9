// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/scan_results.h"

#include <QTreeWidgetItem>

namespace relvo {

int ScanResults::add(int device, Device what)
{
    entries_ << Entry{device, std::move(what)};
    // Entries are only ever appended, so an index stays good until clear(): the third add returns
    // 2.
    return static_cast<int>(entries_.size() - 1);
}

bool ScanResults::has_modules() const
{
    for (const Entry &e : entries_)
        if (std::holds_alternative<core::FoundModule>(e.what))
            return true;
    return false;
}

const core::FoundModule *ScanResults::module(int index) const
{
    // The range test comes first because index_of's -1 may arrive here. The pointer aims into the
    // list, so a later add or clear can leave it dangling; copy the module to keep it.
    return index >= 0 && index < entries_.size() ? std::get_if<core::FoundModule>(&entries_[index].what) : nullptr;
}

const core::Gateway *ScanResults::gateway(int index) const
{
    return index >= 0 && index < entries_.size() ? std::get_if<core::Gateway>(&entries_[index].what) : nullptr;
}

int ScanResults::device(int index) const
{
    return index >= 0 && index < entries_.size() ? entries_[index].device : 0;
}

QList<core::FoundModule> ScanResults::modules() const
{
    QList<core::FoundModule> out;
    for (const Entry &e : entries_)
        if (const auto *m = std::get_if<core::FoundModule>(&e.what))
            out << *m;
    return out;
}

QList<core::ScanFinding> ScanResults::findings() const
{
    QList<core::ScanFinding> out;
    // The generic lambda is compiled for each alternative, so a kind added to Device needs a
    // finding_of too.
    for (const Entry &e : entries_)
        out << std::visit([](const auto &device) { return core::finding_of(device); }, e.what);
    return out;
}

int ScanResults::index_of(const QTreeWidgetItem *item)
{
    if (!item)
        return -1;
    const QVariant index = item->data(0, index_role);
    // A root has no index_role data; toInt on its invalid QVariant would give 0, the first entry's
    // index.
    return index.isValid() ? index.toInt() : -1;
}

} // namespace relvo
