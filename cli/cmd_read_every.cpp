// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cmd_read_every.h"

#include "cli/cmd_module.h"
#include "cli/interrupts.h"
#include "cli/repeat.h"
#include "cli/session.h"
#include "core/bus_overview.h"

#include <QJsonArray>
#include <QJsonObject>

namespace relvo::cli {

using core::BusOverview;

namespace {

// Repeats the reading of one module at a set period, a CSV row or JSON line a pass, and falls back
// to a single reading when no period was given. BusOverview does the polling with a list of just
// one module, so index 0 is used throughout. Its pass_done signal drives the output and the count
// of answered passes, and both the pass limit and an interrupt end the run through
// overview.stop().
QJsonObject pass_object(const BusOverview &overview, const core::Pass &pass)
{
    const core::BusModule &m = overview.rows()[0].module;
    const core::PassEntry entry = pass.modules.value(0);
    QJsonArray values;
    for (const catalogue::LiveValue &v : entry.values)
        values.append(QJsonObject{{"name", v.item->name}, {"value", v.value}, {"unit", v.unit}});
    QJsonObject o{{"time", core::iso_time_ms(pass.at)}, {"address", m.address}, {"model", m.model->name},
                  {"state", core::state_name(entry.state)}};
    // A pass that read nothing has its time and state but no "values" key, so a reader can tell it
    // from a reading with an empty list.
    if (entry.read)
        o.insert(QStringLiteral("values"), values);
    return o;
}

// The passes of the bus overview over the one module, each a row under the
// header (again when a unit changes it), until the count or a signal.
int read_every(const Invocation &inv, Session &s, QTextStream &out)
{
    const int address = address_arg(inv.args[0]);
    const auto model = s.config().model_of(address, inv.model, inv.offset);
    if (!model)
        return s.fail(model.error());
    BusOverview overview(relvo::link());
    // The offset is passed on only for a model marked shifted; for others it is 0, whatever was
    // typed.
    if (const auto why = overview.set_modules({{address, *model, (*model)->shifted ? inv.offset : 0}}))
        return s.fail(*why);
    overview.set_period_ms(inv.every_ms);
    CsvOut csv;
    int answered = 0;
    // The lambda holds references to csv, answered and out, so it must not be called after this
    // function returns; overview is local too and takes the connection with it.
    QObject::connect(&overview, &BusOverview::pass_done, [&](const core::Pass &pass) {
        answered += pass.modules.value(0).read ? 1 : 0;
        if (inv.json) {
            print_json_line(out, pass_object(overview, pass));
        } else {
            csv.write(out, overview.log_header(), overview.log_row(pass));
        }
        // Zero passes means no limit, and the run then goes on until an interrupt.
        if (inv.passes && pass.number >= inv.passes)
            overview.stop();
    });
    const Interrupts interrupts([&] { overview.stop(); });
    relvo::link().stop_flag = 0;
    overview.run();
    // One answered pass is enough for success, even if others failed.
    if (!answered)
        return s.fail(QStringLiteral("address %1 never answered").arg(address));
    return done;
}

} // namespace

std::optional<QString> read_options(const QCommandLineParser &p, Invocation &inv)
{
    return read_repeat_options(p, inv);
}

int run_read_any(const Invocation &inv, QTextStream &out, QTextStream &err)
{
    // A negative period stands for --every not given; 0 still takes the repeating path.
    if (inv.every_ms < 0)
        return run_read(inv, out, err);
    Session s(inv, err);
    return s.open() ? read_every(inv, s, out) : failed;
}

} // namespace relvo::cli
