// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cmd_loopcheck.h"

#include "cli/interrupts.h"
#include "cli/options.h"
#include "cli/session.h"
#include "core/loopcheck.h"

#include <QCommandLineParser>
#include <QEventLoop>
#include <QPointer>
#include <QSocketNotifier>

#include <cmath>
#include <unistd.h>

namespace relvo::cli {

using namespace catalogue;
using namespace core;

namespace {

// Checks one channel of one module in a site against an expected value and adds the result to the
// site's loop check record. loopcheck_options first fills inv.loop from the command line.
// run_loopcheck then loads the site, has target_of pick the module and channel, opens a session on
// that line and lets check_input or check_output fill in a LoopCheck. A Stop is shared by the
// interrupt handler, the probe and read_line, so that a signal can end the work wherever it is. A
// check that was stopped or could not be completed is neither printed nor recorded.
std::optional<double> number_in(const QString &text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

std::optional<QString> number_option(const QCommandLineParser &p, const char *name, double *to)
{
    // An option that was not given has an empty value and is refused like any other text that is
    // no number; callers with an optional one must test isSet first. *to is written only on
    // success.
    const auto v = number_in(p.value(QLatin1String(name)));
    if (!v)
        return QStringLiteral("--%1 %2: give a number").arg(QLatin1String(name), p.value(QLatin1String(name)));
    *to = *v;
    return std::nullopt;
}

std::optional<QString> whole_option(const QCommandLineParser &p, const char *name, int lo, int hi, int *to)
{
    // An option that was not given leaves *to at its default. Both limits are allowed: with 1 to
    // 10000, "1" passes and "0" is refused.
    if (!p.isSet(QLatin1String(name)))
        return std::nullopt;
    bool ok = false;
    const int v = p.value(QLatin1String(name)).trimmed().toInt(&ok);
    if (!ok || v < lo || v > hi)
        return QStringLiteral("--%1 %2: a number from %3 to %4").arg(QLatin1String(name), p.value(QLatin1String(name))).arg(lo).arg(hi);
    *to = v;
    return std::nullopt;
}

// The value as the record and the output show it.
QString number_text(double v)
{
    // Ten significant digits hide the noise of binary fractions: 20.000000001 has eleven and is
    // shown as 20.
    return QString::number(v, 'g', 10);
}

QString optional_text(std::optional<double> v)
{
    return v ? number_text(*v) : QStringLiteral("-");
}

void print_record(QTextStream &out, const LoopCheck &c)
{
    QStringList cols{c.tag.isEmpty() ? QString::number(c.address) : c.tag, c.channel, c.phase, number_text(c.expected),
                     number_text(c.tolerance)};
    // An output row has nine columns and an input row ten, because the mean, minimum and maximum
    // take the place of the read-back and measured values.
    if (c.output)
        cols << optional_text(c.read_back) << optional_text(c.measured);
    else
        cols << number_text(c.mean) << number_text(c.min) << number_text(c.max);
    cols << c.unit << (c.pass ? QStringLiteral("pass") : QStringLiteral("fail"));
    out << cols.join(u'\t') << '\n';
    out.flush();
}

// A signal's mark, and the wait it ends.
struct Stop {
    bool stopped = false;
    // A QPointer turns null when read_line's local loop is destroyed, so a signal that comes later
    // does not reach a dead object.
    QPointer<QEventLoop> waiting;
};

// One line of standard input, read from the event loop so that a signal
// ends the wait; nothing when stopped or at the end of the input.
std::optional<QString> read_line(Stop &stop)
{
    QByteArray line;
    QEventLoop loop;
    bool ended = false;
    QSocketNotifier n(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&n, &QSocketNotifier::activated, &loop, [&] {
        char c = 0;
        // Read one byte at a time so that nothing after the newline is taken from the input. The
        // bytes are decoded together at the end, which keeps multi-byte UTF-8 characters whole.
        const ssize_t got = ::read(STDIN_FILENO, &c, 1);
        if (got <= 0 || c == '\n') {
            // Only an end of input with nothing collected counts as ended; "4.02" without a
            // newline is still returned as a line.
            ended = got <= 0 && line.isEmpty();
            loop.quit();
            return;
        }
        line += c;
    });
    stop.waiting = &loop;
    // quit() has no effect on a loop that is not running yet, so a stop that came earlier must be
    // tested here or the wait would go on.
    if (!stop.stopped)
        loop.exec();
    if (stop.stopped || ended)
        return std::nullopt;
    return QString::fromUtf8(line).trimmed();
}

// The pointers are not owned. line and module point into the Site, which has to outlive the
// target, and they are set together.
struct Target {
    const SiteLine *line = nullptr;
    const SiteModule *module = nullptr;
    const Item *item = nullptr;
};

// The module and channel the command line names in the site; or why not.
Result<Target> target_of(const Invocation &inv, const Site &site)
{
    const int address = address_arg(inv.args[1]);
    Target t;
    for (const SiteLine &l : site.lines) {
        if (!inv.site.line.isEmpty() && l.name != inv.site.line)
            continue;
        if (const SiteModule *m = l.module(address)) {
            // The same address may occur on several lines of a site, so the search goes on after a
            // match and a second one is refused. With --line the other lines have been skipped
            // already.
            if (t.module)
                return failure(QStringLiteral("address %1 is on more than one line: give --line NAME").arg(address));
            t = {&l, m};
        }
    }
    if (!t.module)
        return failure(inv.site.line.isEmpty() ? QStringLiteral("the site has no module at %1").arg(address)
                                               : QStringLiteral("--line %1: no such line, or no module at %2 on it")
                                                     .arg(inv.site.line)
                                                     .arg(address));
    if (!t.module->model)
        return failure(QStringLiteral("the module at %1 is of a model nobody knows yet").arg(address));
    const auto item = loop_channel(*t.module->model, inv.args[2]);
    if (!item)
        return failure(item.error());
    t.item = *item;
    if (is_output(**item) != inv.loop.output)
        return failure(inv.loop.output ? QStringLiteral("%1 is an input: check it with --expect V").arg(inv.args[2])
                                       : QStringLiteral("%1 is an output: check it with --drive V").arg(inv.args[2]));
    // An early check against the settings stored in the site, made before the port is opened.
    // check_output repeats it with the settings read from the module itself.
    if (t.module->settings)
        if (const auto why = value_refusal(*t.module->model, **item, inv.loop.value, *t.module->settings))
            return failure(*why);
    return t;
}

LoopCheck record_for(const Invocation &inv, const Site &site, const Target &t)
{
    // The unit and the readings are left for the check to fill in, and the time is set only once
    // it is over. The model must not be null, which target_of has ensured.
    LoopCheck c;
    c.site = site.name;
    c.line = t.line->name;
    c.address = t.module->address;
    c.tag = t.module->tag;
    c.model = t.module->model->name;
    c.channel = t.item->name;
    c.phase = inv.loop.phase;
    c.expected = inv.loop.value;
    c.tolerance = inv.loop.tolerance;
    c.note = inv.loop.note;
    return c;
}

// The output driven, read back, measured and put back; false when it could
// not be done (said on err).
bool check_output(const Invocation &inv, LoopProbe &probe, const Target &t, LoopCheck &c, Stop &stop, QTextStream &err)
{
    const Model &m = *t.module->model;
    // This reading is made before anything is driven: it supplies the settings, the value to
    // restore and the basis handed to drive and write.
    const auto before = probe.read();
    if (!before) {
        err << "relvo-cli: " << before.error() << Qt::endl;
        return false;
    }
    const auto settings = decode_settings(m, *before);
    if (const auto why = value_refusal(m, *t.item, c.expected, settings ? *settings : Settings{})) {
        err << "relvo-cli: " << *why << Qt::endl;
        return false;
    }
    const auto original = LoopProbe::value_of(m, *t.item, *before, &c.unit);
    const auto back = probe.drive(*t.item, c.expected, *before);
    if (back)
        c.read_back = *back;
    c.measured = inv.loop.measured;
    // The prompt comes only after a successful drive, and a value from --measured replaces it.
    if (back && !c.measured && !stop.stopped) {
        err << QStringLiteral("%1 driven at %2 %3: enter the measured value").arg(c.channel, number_text(c.expected), c.unit)
            << Qt::endl;
        if (const auto line = read_line(stop)) {
            c.measured = number_in(*line);
            if (!c.measured)
                err << "relvo-cli: " << *line << ": not a number" << Qt::endl;
        }
    }
    // Reached after a failed drive or an unusable entry as well, so the original value is written
    // back then too. A stop overrides --hold, and without a known original value there is nothing
    // to write.
    if ((!inv.loop.hold || stop.stopped) && original)
        if (const auto why = probe.write(*t.item, *original, *before))
            err << "relvo-cli: the output was not put back: " << *why << Qt::endl;
    if (!back)
        err << "relvo-cli: " << back.error() << Qt::endl;
    conclude_output(c);
    // True means the check was carried out, not that it passed; whether the values agree is in
    // c.pass.
    return back && c.measured && !stop.stopped;
}

bool check_input(const Invocation &inv, LoopProbe &probe, const Target &t, LoopCheck &c, QTextStream &err)
{
    const auto samples = probe.sample(*t.item, inv.loop.samples, inv.loop.every_ms, &c.unit);
    if (!samples) {
        err << "relvo-cli: " << samples.error() << Qt::endl;
        return false;
    }
    c.samples = *samples;
    // As with outputs, a reading out of tolerance still returns true, so that the failed check
    // gets recorded.
    conclude_input(c);
    return true;
}

} // namespace

std::optional<QString> loopcheck_options(const QCommandLineParser &p, Invocation &inv)
{
    LoopArgs &a = inv.loop;
    inv.site.line = p.value("line");
    // Equal answers mean that both or neither were given, so a single comparison refuses the two
    // cases.
    if (p.isSet("expect") == p.isSet("drive"))
        return QStringLiteral("give --expect V for an input or --drive V for an output");
    a.output = p.isSet("drive");
    if (!p.isSet("tolerance"))
        return QStringLiteral("give the tolerance: --tolerance T");
    for (const auto &[name, to] : {std::pair{a.output ? "drive" : "expect", &a.value}, std::pair{"tolerance", &a.tolerance}})
        if (const auto why = number_option(p, name, to))
            return why;
    if (a.tolerance < 0)
        return QStringLiteral("--tolerance %1: the tolerance is 0 or more").arg(p.value("tolerance"));
    if (const auto why = whole_option(p, "samples", 1, 10000, &a.samples))
        return why;
    if (const auto why = whole_option(p, "every", 0, 3600000, &a.every_ms))
        return why;
    if (a.output && (p.isSet("samples") || p.isSet("every")))
        return QStringLiteral("--samples and --every go with --expect");
    if (!a.output && (p.isSet("measured") || p.isSet("hold")))
        return QStringLiteral("--measured and --hold go with --drive");
    a.phase = p.isSet("phase") ? p.value("phase") : as_found;
    if (a.phase != as_found && a.phase != as_left)
        return QStringLiteral("--phase %1: as-found or as-left").arg(a.phase);
    a.note = p.value("note");
    a.hold = p.isSet("hold");
    if (p.isSet("measured")) {
        double m = 0;
        if (const auto why = number_option(p, "measured", &m))
            return why;
        a.measured = m;
    }
    // The measured value would have to be typed in during the check, so without a terminal it must
    // be on the command line. This is tested before the output is touched.
    if (a.output && !a.measured && !::isatty(STDIN_FILENO))
        return QStringLiteral("standard input is not a terminal: give the measured value with --measured M");
    return std::nullopt;
}

int run_loopcheck(const Invocation &inv, QTextStream &out, QTextStream &err)
{
    QByteArray text;
    const auto site = load_site(inv.args[0], &text);
    if (!site) {
        err << "relvo-cli: " << site.error() << Qt::endl;
        return failed;
    }
    const auto t = target_of(inv, *site);
    if (!t) {
        err << "relvo-cli: " << t.error() << Qt::endl;
        // A target that does not fit the site returns 2, unlike the other errors of this function.
        return 2;
    }
    const Invocation here = line_invocation(inv, *t->line);
    Session s(here, err);
    if (!s.open())
        return failed;
    Stop stop;
    Interrupts interrupts([&stop] {
        stop.stopped = true;
        if (stop.waiting)
            stop.waiting->quit();
    });
    LoopProbe probe(s.exchanger(), *t->module->model, t->module->address, t->module->offset);
    // The probe asks this function whether to stop, so the handler's mark reaches it as well as
    // read_line.
    probe.set_stop([&stop] { return stop.stopped; });
    LoopCheck c = record_for(inv, *site, *t);
    const bool checked = inv.loop.output ? check_output(inv, probe, *t, c, stop, err)
                                         : check_input(inv, probe, *t, c, err);
    if (!checked || stop.stopped)
        return failed;
    c.time = QDateTime::currentDateTime();
    // Shown before it is appended, so the result is seen even when the record cannot be written;
    // the run then fails regardless of c.pass.
    inv.json ? print_json(out, to_json(c)) : print_record(out, c);
    if (const auto why = append_loopcheck(inv.args[0], c)) {
        err << "relvo-cli: " << *why << Qt::endl;
        return failed;
    }
    return c.pass ? done : failed;
}

} // namespace relvo::cli
