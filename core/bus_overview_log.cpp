// SPDX-License-Identifier: GPL-3.0-or-later
// The bus overview's log: a column per live value of each module, a row per pass.
#include "core/bus_overview.h"

#include <QJsonValue>
#include <cstdlib>

namespace relvo::core {

using namespace catalogue;

namespace {

// Turns the list and its passes into rows of text: a header, then one row per pass. Both walk the
// modules in list order and, within each, the same live_items() sequence, which keeps a value
// under its heading. States and values come from the pass but the modules from the current list,
// so a header fits only rows made for the same list.
QString cell_text(const QJsonValue &v)
{
    if (v.isBool())
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (v.isDouble())
        return display_text(v); // the shortest text, "." whatever the locale
    return v.toString();
}

QString column_prefix(const BusModule &m)
{
    return QStringLiteral("%1 %2 ").arg(m.address).arg(m.model ? m.model->name : QString());
}

} // namespace

QString iso_time_ms(const QDateTime &t)
{
    const int offset = t.offsetFromUtc();
    // The sign is set apart, so that quotient and remainder stay positive: -12600 s gives 210
    // minutes, "-03:30".
    const int minutes = std::abs(offset) / 60;
    return t.toOffsetFromUtc(offset).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))
           + QStringLiteral("%1%2:%3")
                 .arg(QChar(offset < 0 ? u'-' : u'+'))
                 .arg(minutes / 60, 2, 10, QChar(u'0'))
                 .arg(minutes % 60, 2, 10, QChar(u'0'));
}

// ---- the log --------------------------------------------------------------------

QList<LogColumn> BusOverview::log_columns() const
{
    QList<LogColumn> out;
    for (int i = 0; i < rows_.size(); ++i) {
        const ModuleRow &r = rows_[i];
        for (const Item *item : live_items(*r.module.model)) {
            LogColumn c{i, item, item->unit};
            // Until a whole read has filled the values, the item's own unit stands.
            for (const LiveValue &v : r.values)
                if (v.item == item)
                    c.unit = v.unit;
            out << c;
        }
    }
    return out;
}

QString BusOverview::column_name(const LogColumn &c) const
{
    return column_prefix(rows_[c.module].module) + c.item->name
           + (c.unit.isEmpty() ? QString() : QStringLiteral(" [%1]").arg(c.unit));
}

QStringList BusOverview::log_header() const
{
    QStringList out{QStringLiteral("time")};
    const QList<LogColumn> columns = log_columns();
    int at = 0;
    for (int i = 0; i < rows_.size(); ++i) {
        out << column_prefix(rows_[i].module) + QStringLiteral("state");
        // One index runs on through all modules, which works because log_columns() groups its
        // columns in list order.
        for (; at < columns.size() && columns[at].module == i; ++at)
            out << column_name(columns[at]);
    }
    return out;
}

QStringList BusOverview::log_row(const Pass &pass) const
{
    QStringList out{iso_time_ms(pass.at)};
    for (int i = 0; i < rows_.size(); ++i) {
        const PassEntry entry = i < pass.modules.size() ? pass.modules[i] : PassEntry{};
        out << state_name(entry.state);
        for (const Item *item : live_items(*rows_[i].module.model)) {
            QString cell;
            // A module skipped while silent still shows its state, such as "timeout", but no old
            // values.
            if (entry.read)
                for (const LiveValue &v : entry.values)
                    if (v.item == item)
                        cell = cell_text(v.value);
            // An empty cell is added too, or later values would slip a column to the left.
            out << cell;
        }
    }
    return out;
}

} // namespace relvo::core
