// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/models.h"

#include "catalogue/catalogue.h"
#include "framing/comm_word.h"
#include "sim/families.h"

#include <QMap>
#include <QRegularExpression>
#include <algorithm>

namespace relvo::sim {

namespace {

// The firmware each model reports; another reports 1.0H.
const QMap<QString, QByteArray> &versions()
{
    // Keys are matched against the catalogue's names exactly, case included, so a key spelt "539P"
    // would be missed and the default version used.
    static const QMap<QString, QByteArray> v = {
        {"531", "2.4H"}, {"533", "2.4H"}, {"537", "2.4H"}, {"539", "2.4H"}, {"539p", "3.1H"}, {"521", "1.7H"},
        {"525", "1.2H"}, {"527", "1.3H"}, {"581", "1.5H"}, {"583", "1.5H"}, {"587", "1.6H"}, {"589", "1.1H"},
        {"551", "1.4H"}, {"553", "2.2H"}, {"557", "2.2H"}, {"559", "2.2H"},
    };
    return v;
}

// Items of the model named like "ch3.input" or "di11": prefix, a number, suffix.
int numbered(const catalogue::Model &m, const QString &prefix, const QString &suffix)
{
    // Anchored at both ends, so "ch3.input" counts and a longer name that merely begins that way
    // does not. The suffix is escaped because its dot would match any character; the prefix goes
    // in raw.
    const QRegularExpression form(QStringLiteral("^%1\\d+%2$").arg(prefix, QRegularExpression::escape(suffix)));
    int n = 0;
    for (const QList<catalogue::Item> *list : {&m.settings, &m.live})
        for (const catalogue::Item &i : *list)
            if (form.match(i.name).hasMatch())
                ++n;
    return n;
}

ModelInfo info_of(const catalogue::Model &m)
{
    ModelInfo i;
    i.name = m.name;
    i.make = family::of(m);
    i.registers = m.register_count;
    // The catalogue numbers registers from 40001 and the module's map from 0: 40007 becomes index
    // 6.
    i.wdt_register = m.wdt_register - 40001;
    i.status_first = m.status_registers.first() - 40001;
    i.status_count = static_cast<int>(m.status_registers.size());
    // Analog inputs or outputs, or digital inputs; one on a single-channel model.
    i.channels = numbered(m, QStringLiteral("ch"), QStringLiteral(".input")) + numbered(m, QStringLiteral("ch"), QStringLiteral(".output"))
                 + numbered(m, QStringLiteral("di"), {});
    i.channels = std::max(i.channels, 1);
    i.outputs = numbered(m, QStringLiteral("do"), {});
    // The last rate is taken as the highest, so the catalogue must list rates in ascending order
    // and never leave the list empty.
    i.max_baud = m.baud_rates.last().toInt();
    i.version = versions().value(m.name, QByteArrayLiteral("1.0H"));
    i.tag = m.factory_name.toLatin1();
    return i;
}

const QList<ModelInfo> &models()
{
    // Built on the first call and kept in catalogue order, which is also the order of
    // model_names().
    static const QList<ModelInfo> table = [] {
        QList<ModelInfo> out;
        for (const catalogue::Model &m : catalogue::models())
            out << info_of(m);
        return out;
    }();
    return table;
}

} // namespace

std::optional<ModelInfo> find_model(const QString &name)
{
    for (const ModelInfo &m : models()) {
        if (m.name.compare(name, Qt::CaseInsensitive) == 0)
            return m;
    }
    return std::nullopt;
}

QStringList model_names()
{
    QStringList out;
    for (const ModelInfo &m : models())
        out << m.name;
    return out;
}

int coil_count(const ModelInfo &m)
{
    // Each status register holds 16 coils; Module::coil_location() uses the same bound by default.
    return m.status_count * 16;
}

int baud_of_code(int code, int max_baud)
{
    const int rate = CommWord::decode(code).baud();
    // A code for 38400 on a model limited to 19200 gives 19200.
    return rate > max_baud ? max_baud : rate;
}

int code_of_baud(int baud)
{
    return baud_code_of(baud);
}

} // namespace relvo::sim
