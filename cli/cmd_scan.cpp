// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cmd_scan.h"

#include "framing/comm_word.h"
#include "cli/options.h"
#include "cli/cmd_scan_tcp.h"
#include "cli/scan_report.h"
#include "cli/session.h"
#include "core/bus_scan.h"
#include "core/bus_scan_export.h"
#include "link/io.h"
#include "link/message.h"
#include "link/view.h"
#include "link/windows_form.h"

#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

namespace relvo::cli {

namespace {

// The rates a scan can be asked for: the search window's.
const QList<int> scan_rates(comm_baud_rates.begin(), comm_baud_rates.end());

// Accepts the unicast addresses of Modbus, 1 to 247, in decimal with surrounding spaces allowed.
// 0, 248 and "0x10" all give nullopt.
std::optional<int> address(const QString &text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    return ok && v >= 1 && v <= 247 ? std::optional<int>(v) : std::nullopt;
}

// The serial port of the scan, as the communication window holds it for
// the search: the scan reopens it at each rate.
class ScanPort : public LinkControl, public LinkView {
public:
    // The link is given this object as its control and its view, and port_ as its port, so link
    // has to outlive the ScanPort. Data and loss of the port are passed on to it through the two
    // connections.
    explicit ScanPort(Link &link) : link_(link)
    {
        QObject::connect(&port_, &SerialTransport::data_received, [this] { link_.serial_data_received(); });
        QObject::connect(&port_, &SerialTransport::lost, [this](const QString &why) { link_.connection_lost(why); });
        link_.attach(&port_, nullptr, this, this);
    }
    ~ScanPort() override
    {
        port_.close();
        // The link would otherwise keep pointers to port_ and to this object after both are gone.
        link_.attach(nullptr, nullptr, nullptr);
    }
    // The link and the connections hold this object's address, so a copy would not be the one they
    // call.
    ScanPort(const ScanPort &) = delete;
    ScanPort &operator=(const ScanPort &) = delete;

    SerialTransport &serial_port() override { return port_; }
    void close_link() override { port_.close(); }
    void set_txt_mess(const QString &s) override { mess_ = s; }
    // What the link last said (why a port went away).
    const QString &mess() const { return mess_; }

private:
    Link &link_;
    SerialTransport port_;
    QString mess_;
};

} // namespace

// Returns the text of the first refusal, or nullopt when the options are usable. args is filled
// step by step, so after a refusal it may hold some of the values and must not be used.
std::optional<QString> parse_scan_options(const QCommandLineParser &p, const LinkOptions &link, ScanArgs *args)
{
    if (link.tcp() && p.isSet("bauds"))
        return QStringLiteral("--bauds is for a serial line: behind a gateway each unit identifier is asked");
    // QCommandLineParser's value() gives the last of several values, so a repeated option would
    // silently drop the earlier ones.
    for (const char *single : {"from", "to", "bauds", "turnaround"})
        if (p.values(single).size() > 1)
            return QStringLiteral("--%1 is given more than once").arg(single);
    if (p.isSet("from")) {
        const auto a = address(p.value("from"));
        if (!a)
            return QStringLiteral("--from %1: the address is from 1 to 247").arg(p.value("from"));
        args->from = *a;
    }
    if (p.isSet("to")) {
        const auto a = address(p.value("to"));
        if (!a)
            return QStringLiteral("--to %1: the address is from 1 to 247").arg(p.value("to"));
        args->to = *a;
    }
    // Compared after both options are read, so defaults take part: --to 5 alone scans 1 to 5,
    // while --from 10 --to 5 is refused.
    if (args->from > args->to)
        return QStringLiteral("--from %1 is above --to %2").arg(args->from).arg(args->to);
    if (p.isSet("bauds")) {
        // Empty items are kept by split and fail as numbers, so "9600,,19200" and a trailing comma
        // are refused. The accepted rates keep the order they were given in.
        for (const QString &item : p.value("bauds").split(u',')) {
            bool ok = false;
            const int b = item.trimmed().toInt(&ok, 10);
            if (!ok || !scan_rates.contains(b))
                return QStringLiteral("--bauds %1: each rate must be one of %2")
                    .arg(p.value("bauds"), rate_list(comm_baud_rates));
            if (args->bauds.contains(b))
                return QStringLiteral("--bauds %1: %2 is given twice").arg(p.value("bauds")).arg(b);
            args->bauds << b;
        }
    }
    // Set before --turnaround is looked at, because that option is refused without it.
    args->quick = p.isSet("quick");
    if (p.isSet("turnaround")) {
        bool ok = false;
        const int ms = p.value("turnaround").trimmed().toInt(&ok, 10);
        if (!ok || ms < 0 || ms > core::ScanPlan::max_turnaround_ms)
            return QStringLiteral("--turnaround %1: the allowance is whole ms from 0 to %2")
                .arg(p.value("turnaround"))
                .arg(core::ScanPlan::max_turnaround_ms);
        if (!args->quick)
            return QStringLiteral("--turnaround goes with --quick");
        args->turnaround_ms = ms;
    }
    return std::nullopt;
}

// Builds the plan from the link and scan options, connects the scan's signals to the outputs, then
// runs it. Findings go to out and progress and failures to err, so out can be piped.
int run_scan(const Invocation &inv, QTextStream &out, QTextStream &err)
{
    if (inv.link.tcp())
        return run_scan_tcp(inv, out, err);
    if (port_missing(inv, err))
        return failed;
    const LinkOptions &l = inv.link;
    core::ScanPlan plan;
    plan.port = l.port_given;
    plan.device = l.port;
    // Without --bauds the scan tries just the rate of the link.
    plan.bauds = inv.scan.bauds.isEmpty() ? QList<int>{l.baud} : inv.scan.bauds;
    plan.framings = {l.ascii ? Framing::Ascii : Framing::Rtu};
    // Parity, data bits and one stop bit: parity N with 8 bits gives "N,8,1".
    plan.line = QStringLiteral("%1,%2,1").arg(QChar::fromLatin1(l.parity)).arg(l.bits);
    plan.from = inv.scan.from;
    plan.to = inv.scan.to;
    // The plan takes whole seconds: 2.5 becomes 3, since lround rounds halves away from zero, and
    // a timeout that is not positive gives 1.
    plan.timeout_s = l.timeout_s > 0 ? static_cast<int>(std::lround(l.timeout_s)) : 1;
    plan.quick = inv.scan.quick;
    plan.turnaround_ms = inv.scan.turnaround_ms;
    plan.garbled_conflicts = true;

    // The default scan's link says what it refuses in a box: here on stderr.
    const MessageHandler previous = set_message_handler([&err](const QString &text, MsgButtons, MsgIcon, const QString &) {
        err << "relvo-cli: " << text << Qt::endl;
        return true;
    });
    Link link;
    // Declared after link and therefore destroyed before it: the ScanPort destructor still needs
    // the link to detach itself.
    ScanPort port(link);
    windows_form(link).wait_reply = true;
    link.stop_flag = 1;
    core::BusScan scan(link);
    QJsonArray found;
    bool failure = false;
    // The total is one probe for each address at each rate: 1 to 247 at two rates makes 494.
    ScanReport report(out, err, (plan.to - plan.from + 1) * static_cast<int>(plan.bauds.size()), inv.scan_csv);
    // Modules and conflicts both come through here as findings. JSON objects are held back until
    // the end, while text lines are flushed one by one so that they show during a long scan.
    const auto tell = [&](const core::ScanFinding &f) {
        report.found(f);
        if (inv.json)
            found.append(core::scan_object(f));
        else if (!inv.scan_csv)
            out << core::scan_line(f) << Qt::endl;
    };
    QObject::connect(&scan, &core::BusScan::probe_started, [&](int address, const core::ScanPlace &where) {
        report.probe(address, where);
        // The first address of the range marks the start of a new rate, so the announcement
        // appears once for each rate and not for each probe.
        if (address == plan.from)
            err << QStringLiteral("relvo-cli: scanning %1 at %2 bps %3, addresses %4-%5")
                       .arg(where.port)
                       .arg(where.baud)
                       .arg(core::framing_name(where.framing))
                       .arg(plan.from)
                       .arg(plan.to)
                << Qt::endl;
    });
    QObject::connect(&scan, &core::BusScan::module_found, [&](const core::FoundModule &m) { tell(core::finding_of(m)); });
    QObject::connect(&scan, &core::BusScan::conflict, [&](const core::ScanConflict &c) { tell(core::finding_of(c)); });
    QObject::connect(&scan, &core::BusScan::failed, [&](const core::ScanFailure &f) {
        // A failure is remembered for the exit status. For a lost port the link's last message is
        // added, as it holds the reason.
        failure = true;
        err << "relvo-cli: " << f.text;
        if (f.kind == core::ScanFailure::Kind::PortLost && !port.mess().isEmpty())
            err << " (" << port.mess() << ")";
        err << Qt::endl;
    });
    scan.run(plan);
    // Restored once the scan is over, while err is still valid.
    set_message_handler(previous);
    report.finish();
    // Printed in one piece to form a single array, which is empty when nothing was found. An empty
    // result is still a success; only a failure changes the status.
    if (inv.json)
        out << QJsonDocument(found).toJson(QJsonDocument::Indented);
    out.flush();
    return failure ? failed : done;
}

} // namespace relvo::cli
