// SPDX-License-Identifier: GPL-3.0-or-later
// bench_report: the commissioning report of a 32-module site, two lines of
// 16 modules at 19200 with fast replies, each on a line that keeps time
// (relvo-line, relvo-sim behind it). The bus is read once, as the report
// reads it, and that time is stated against the wire floor of the exchanges
// it made; then the report is written from that data as PDF, HTML and
// JSON, and that writing is timed (best and median of five). Goal: at most
// 2 s for the PDF, the bus left out.

#include "catalogue/catalogue.h"
#include "cli/link_port.h"
#include "core/report.h"
#include "core/report_pdf.h"
#include "link/link.h"
#include "support/paced_line.h"
#include "wire_floor.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace relvo;

[[noreturn]] void die(const QString &what)
{
    std::fprintf(stderr, "bench_report: %s\n", qPrintable(what));
    std::exit(1);
}

// Sixteen modules of the analog and digital families at 1 to 16.
constexpr int baud = 19200;

core::SiteLine line_of(const QString &name, const QString &port, QStringList *sim_args)
{
    static const QStringList models = {"539", "531", "583", "557", "521", "525", "533", "537",
                                       "539", "531", "583", "557", "581", "589", "551", "553"};
    core::SiteLine l;
    l.name = name;
    l.link.port = port;
    l.link.baud = baud;
    for (int a = 1; a <= 16; ++a) {
        const QString model = models.at(a - 1);
        *sim_args << QStringLiteral("--module") << QStringLiteral("%1@%2:%3").arg(model).arg(a).arg(baud);
        core::SiteModule m;
        m.address = a;
        m.model = catalogue::find_model(model);
        m.tag = QStringLiteral("%1-%2").arg(name.toUpper()).arg(a, 2, 10, QLatin1Char('0'));
        l.modules << m;
    }
    return l;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    core::Report r;
    r.site = QStringLiteral("Bench plant");
    r.site_sha256 = QByteArray(64, 'a');
    r.operator_name = QStringLiteral("bench");
    r.time = QDateTime::currentDateTime();
    r.relvo_version = QStringLiteral("bench");
    std::vector<std::unique_ptr<test::PacedLine>> lines;
    double bus_ms = 0;
    bench::WireTally wire;
    bool timed = true;
    for (const QString &name : {QStringLiteral("a"), QStringLiteral("b")}) {
        lines.push_back(std::make_unique<test::PacedLine>());
        test::PacedLine &paced = *lines.back();
        QStringList args{"--static"};
        const core::SiteLine line = line_of(name, paced.a(), &args);
        if (!paced.start({"--adapter", "uart"}) || !paced.start_sim(baud, args))
            die(paced.error());
        timed = timed && paced.keeps_time();
        Link link;
        cli::LinkPort port(link);
        cli::LinkOptions o;
        o.port = paced.a();
        o.baud = baud;
        o.fast = true;
        if (const auto why = port.open(o))
            die(*why);
        link.add_observer(&wire);
        QElapsedTimer bus;
        bus.start();
        r.modules << core::read_line_for_report(port.exchanger(), line, 20);
        bus_ms += static_cast<double>(bus.nsecsElapsed()) / 1e6;
        link.remove_observer(&wire);
    }
    int answering = 0;
    for (const core::ModuleReport &m : r.modules)
        answering += m.state == u"ok" ? 1 : 0;
    QList<double> pdf, html, json;
    int pages_bytes = 0;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer t;
        t.start();
        const QByteArray bytes = core::report_pdf(r);
        pdf << static_cast<double>(t.nsecsElapsed()) / 1e9;
        pages_bytes = static_cast<int>(bytes.size());
        t.restart();
        const QByteArray h = core::to_html(r);
        html << static_cast<double>(t.nsecsElapsed()) / 1e9;
        t.restart();
        const QByteArray j = QJsonDocument(core::to_json(r)).toJson();
        json << static_cast<double>(t.nsecsElapsed()) / 1e9;
    }
    std::printf("modules: %d planned, %d answering\n", static_cast<int>(r.modules.size()), answering);
    if (!timed)
        std::printf("(relvo-line may not run before ordinary processes here: the bus figure follows the machine's load)\n");
    std::printf("bus (identity, settings, live values and 20 reads each, both lines): %.2f s, floor %.2f s "
                "(%d exchanges, %lld bytes): ratio %.3f\n",
                bus_ms / 1000, wire.floor_ms(baud) / 1000, wire.exchanges, static_cast<long long>(wire.bytes),
                bus_ms / wire.floor_ms(baud));
    std::printf("PDF: best %.3f s, median %.3f s (%d bytes); goal at most 2 s\n", *std::min_element(pdf.begin(), pdf.end()),
                median(pdf), pages_bytes);
    std::printf("HTML: median %.3f s; JSON: median %.3f s\n", median(html), median(json));
    return 0;
}
