// SPDX-License-Identifier: GPL-3.0-or-later
// A site of one line of 16 modules at 115200 with fast replies, on a line
// that keeps time (relvo-line, relvo-sim behind it): the check of every
// module and a commission of one changed setting, each against the wire
// floor of the exchanges it made (request and reply at 11 bits a character,
// plus the two silences of 3.5 characters Modbus RTU keeps around each
// exchange), and the number of exchanges the commission made.
//   build/bench/bench_site [--repeat N]

#include "catalogue/catalogue.h"
#include "core/module_config.h"
#include "core/site.h"
#include "core/site_run.h"
#include "framing/framing.h"
#include "link/link.h"
#include "link/transports.h"
#include "link/windows_form.h"
#include "support/paced_line.h"
#include "wire_floor.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

using namespace relvo;

namespace {

// One rate for the simulated modules, the opened port, the site plan and the wire floor. If one of
// them differed, the ratios would mean nothing.
constexpr int baud = 115200;
// Not a port of the machine: main ties this number to the paced line's end through the
// environment, and the transport and the site plan both refer to the line by it.
constexpr int com = 11;

// The view handed to Link in a program without a window: texts for display are dropped and the two
// questions get constant answers.
class View : public LinkView {
public:
    void set_txt_mess(const QString &) override {}
    int trasmetti_testata() const override { return 1; }
    QString txt_timeout() const override { return QStringLiteral("1"); }
};

// Sixteen modules of the models that run at 115200, from address 1.
QStringList modules()
{
    QStringList args;
    int address = 1;
    // The catalogue is walked again until the addresses run out, so models repeat. With five
    // fitting models, addresses 1-5, 6-10 and 11-15 carry the same five and 16 the first again.
    // The inner test on address stops a walk halfway.
    while (address <= 16)
        for (const catalogue::Model &m : catalogue::models())
            if (m.baud_rates.size() == 8 && !m.shifted && address <= 16)
                args << QStringLiteral("--module") << QStringLiteral("%1@%2:%3").arg(m.name).arg(address++).arg(baud);
    return args;
}

// A ratio of 1 means no time beyond the floor: 150 ms over a floor of 120 ms prints 1.250.
void report(const char *what, double ms, const bench::WireTally &w)
{
    std::printf("%-40s %8.1f ms, floor %7.1f ms (%d exchanges, %lld bytes): ratio %.3f\n", what, ms, w.floor_ms(baud),
                w.exchanges, static_cast<long long>(w.bytes), ms / w.floor_ms(baud));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser options;
    options.addHelpOption();
    const QCommandLineOption repeat_option(QStringLiteral("repeat"), QStringLiteral("Runs of each (default 3)."),
                                           QStringLiteral("N"), QStringLiteral("3"));
    options.addOption(repeat_option);
    options.process(app);
    // Text that is not a number converts to 0 and so gives one run.
    const int repeat = std::max(1, options.value(repeat_option).toInt());

    test::PacedLine line;
    if (!line.start({"--adapter", "uart"}) || !line.start_sim(baud, QStringList{"--static"} + modules())) {
        std::fprintf(stderr, "bench_site: %s\n", qPrintable(line.error()));
        return 1;
    }
    if (!line.keeps_time())
        std::printf("(relvo-line may not run before ordinary processes here: the figures follow the machine's load)\n");
    // Has to come before port.open(), which is given only the number 11.
    qputenv(qPrintable(QStringLiteral("RELVO_COM%1").arg(com)), line.a().toLocal8Bit());
    SerialTransport port;
    View view;
    // Declared after the port and the view it is attached to, so it is destroyed before them.
    Link link;
    port.set_port_number(com);
    port.set_settings(QStringLiteral("%1,n,8,1").arg(baud));
    port.open();
    link.attach(&port, nullptr, &view);
    QObject::connect(&port, &SerialTransport::data_received, [&link] { link.serial_data_received(); });
    link.com_mode = Link::mode_rtu;
    windows_form(link).wait_reply = true;
    link.timeout_com = 1;
    link.fast_replies = true;
    // Both config and run talk through this one link, so an observer on it sees the exchanges of
    // either.
    const core::Exchanger exchange = [&link](const Request &r) { return link.try_exchange(r, {.fast = true}); };

    // The line as it is: its modules and their settings.
    core::ModuleConfig config(exchange);
    QList<core::Present> present;
    for (int a = 1; a <= 16; ++a) {
        const auto id = config.identify(a);
        if (!id) {
            std::fprintf(stderr, "bench_site: address %d: %s\n", a, qPrintable(id.error()));
            return 1;
        }
        present << core::Present{a, id->model, id->identity.name_text()};
    }
    core::SiteLink site_link;
    site_link.port = QStringLiteral("COM%1").arg(com);
    site_link.baud = baud;
    QStringList warnings;
    // The plan is taken from the modules themselves, so the checks below should find each of them
    // Ok, and a commission differs only by what change() alters.
    core::SiteLine planned = core::adopt_line(config, QStringLiteral("line1"), site_link, present, {}, &warnings);
    core::SiteRun run(exchange);

    for (int i = 0; i < repeat; ++i) {
        // A new tally each time keeps the runs apart. It lives on the stack, so it must be removed
        // from the link before the loop body ends.
        bench::WireTally wire;
        link.add_observer(&wire);
        QElapsedTimer t;
        t.start();
        const auto checks = run.check_line(planned);
        const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
        link.remove_observer(&wire);
        // A module that is not Ok is named on stderr, but neither the run nor the exit status
        // changes.
        for (const core::ModuleCheck &c : checks)
            if (c.status != core::ModuleCheck::Status::Ok)
                std::fprintf(stderr, "bench_site: %d is %s\n", c.address, qPrintable(core::status_name(c.status)));
        report("check of 16 modules", ms, wire);
    }
    // A reference into planned: what change() writes through it is what commission_line is given.
    core::SiteModule &m = planned.modules.first();
    const int delay = m.settings->value(QStringLiteral("delay")).toInt();
    // The planned value always differs from the one first read: 0 becomes 1, and anything else,
    // say 5, becomes 0. With false the value first read returns.
    const auto change = [&](bool on) { m.settings->insert(QStringLiteral("delay"), on ? (delay == 0 ? 1 : 0) : delay); };
    for (int i = 0; i < repeat; ++i) {
        // One setting of the first module planned otherwise, then back.
        change(true);
        bench::WireTally wire;
        link.add_observer(&wire);
        QElapsedTimer t;
        t.start();
        // Covers all 16 modules, so the time includes the fifteen that already match the plan.
        const auto results = run.commission_line(planned, {});
        const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
        link.remove_observer(&wire);
        report("commission, one setting changed", ms, wire);
        std::printf("  the module changed: %s\n", qPrintable(core::result_text(results.first())));
        change(false);
        // Puts the old value back into the module, untimed and uncounted. Without it the next
        // repeat would find the change already made.
        run.commission_line(planned, {}, m.address);
    }
    // Counted again with the address given, so that the other modules' exchanges stay out of the
    // number.
    change(true);
    bench::WireTally one;
    link.add_observer(&one);
    run.commission_line(planned, {}, m.address);
    link.remove_observer(&one);
    std::printf("exchanges of the commission of the module whose one setting differs: %d\n", one.exchanges);
    change(false);
    run.commission_line(planned, {}, m.address);
    link.attach(nullptr, nullptr, nullptr);
    return 0;
}
