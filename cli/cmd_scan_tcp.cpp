// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cmd_scan_tcp.h"

#include "cli/scan_report.h"
#include "cli/session.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

namespace relvo::cli {

namespace {

constexpr int round_trips_measured = 5;

// A gateway's word for no module at the unit: exception 0Ah (path
// unavailable) or 0Bh (target device failed to respond).
bool gateway_says_absent(const Exchange &x)
{
    // The gateway's answer is recognised by the start of its text. Other exceptions come from a
    // unit that is there, or from another fault, and are reported.
    return x.result == ExchangeResult::Exception
           && (x.detail.startsWith(QLatin1String("Exception 0A")) || x.detail.startsWith(QLatin1String("Exception 0B")));
}

// The median of a few round trips to the unit, in ms.
double median_round_trip_ms(LinkPort &port, int unit)
{
    QList<double> trips;
    for (int i = 0; i < round_trips_measured; ++i) {
        const Exchange x = port.exchange(Request::read_input(static_cast<uint8_t>(unit), 0, 7));
        // Failed exchanges are left out, so a timeout does not stretch the median.
        if (x.ok())
            trips << static_cast<double>(x.round_trip_us()) / 1000.0;
    }
    // With no usable trip the result is 0, and quick_wait then allows for the turnaround alone.
    if (trips.isEmpty())
        return 0;
    std::sort(trips.begin(), trips.end());
    // Trips of 3, 4, 5, 9 and 40 ms give 5, so one slow answer has no weight. With an even number
    // the upper of the two middle values is taken.
    return trips[trips.size() / 2];
}

} // namespace

int run_scan_tcp(const Invocation &inv, QTextStream &out, QTextStream &err)
{
    LinkPort port;
    QElapsedTimer connecting;
    connecting.start();
    if (const auto why = port.open(inv.link)) {
        err << "relvo-cli: " << *why << Qt::endl;
        return failed;
    }
    // Until a module has answered, the time the connection took is the only measure of the
    // network's delay.
    const double connect_ms = static_cast<double>(connecting.nsecsElapsed()) / 1e6;
    // Adds the turnaround allowance and converts to seconds: 30 ms with an allowance of 50 ms
    // gives a timeout of 0.08 s.
    const auto quick_wait = [&](double base_ms) { port.set_timeout_s((base_ms + inv.scan.turnaround_ms) / 1000.0); };
    if (inv.scan.quick)
        quick_wait(connect_ms);
    Exchange last;
    // Each exchange is also kept in last, because a failed identify is explained below from the
    // exchange behind it.
    core::ModuleConfig config([&](const Request &r) { return last = port.exchange(r); });
    const Framing framing = inv.link.rtu_over_tcp ? Framing::RtuOverTcp : Framing::Tcp;
    err << QStringLiteral("relvo-cli: scanning %1, unit identifiers %2-%3").arg(inv.link.describe()).arg(inv.scan.from).arg(inv.scan.to)
        << Qt::endl;
    ScanReport report(out, err, inv.scan.to - inv.scan.from + 1, inv.scan_csv);
    QJsonArray found;
    bool answered = false;
    for (int unit = inv.scan.from; unit <= inv.scan.to; ++unit) {
        // There is no baud rate over TCP, so the place carries 0.
        report.probe(unit, core::ScanPlace{inv.link.describe(), 0, framing});
        const auto id = config.identify(unit);
        if (!id) {
            // Silence and a gateway's report of an absent unit are the normal outcome for an
            // unused identifier and are passed over. Anything else is shown, but does not end the
            // scan or change its exit status.
            if (!config.last_silent() && !gateway_says_absent(last))
                err << "relvo-cli: unit " << unit << ": " << core::failure_text(last) << Qt::endl;
            continue;
        }
        core::FoundModule m;
        m.probed = unit;
        m.identity = id->identity;
        m.where = core::ScanPlace{inv.link.describe(), 0, framing};
        const core::ScanFinding f = core::finding_of(m);
        report.found(f);
        if (inv.json)
            found.append(core::scan_object(f));
        else if (!inv.scan_csv)
            out << core::scan_line(f) << Qt::endl;
        // The first module to answer replaces the estimate from the connection with measured round
        // trips. This is done once; later units share that timeout.
        if (inv.scan.quick && !answered)
            quick_wait(median_round_trip_ms(port, unit));
        answered = true;
    }
    report.finish();
    if (inv.json)
        out << QJsonDocument(found).toJson(QJsonDocument::Indented);
    out.flush();
    return done;
}

} // namespace relvo::cli
