// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cmd_listen.h"

#include "cli/interrupts.h"
#include "core/listen.h"
#include "framing/framing.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTime>
#include <QTimer>

namespace relvo::cli {

namespace {

using core::Finding;
using core::Heard;

// Runs a LineListener inside an event loop and prints each thing it hears as one text or JSON
// line, then a summary of the line's troubles. run_listen turns the Invocation into a plan,
// connects the listener's signals, starts it and waits until the timer, an interrupt or the
// listener itself quits the loop. listen_refusal has to pass first, because run_listen
// dereferences the parsed model list and duration without testing them. Frames and the summary go
// to out, while status and error messages go to err, so that out can be piped.
QString ms_text(int64_t us)
{
    return QString::number(static_cast<double>(us) / 1000.0, 'f', 1);
}

// The frames' times as the time of day: the listening's start on the wall
// clock, then the monotonic clock.
class Clock {
public:
    // Both clocks are sampled once, here, so a later change of the wall clock does not shift the
    // printed times. The milliseconds are widened to 64 bits before the multiplication: noon is
    // 43,200,000 ms, or 43,200,000,000 us, which a 32-bit int cannot hold.
    Clock()
        : start_us_(traffic_clock_us()),
          start_of_day_us_(int64_t{QTime::currentTime().msecsSinceStartOfDay()} * 1000)
    {
    }
    QString text(int64_t t_us) const { return core::time_of_day_text(t_us, start_us_, start_of_day_us_); }

private:
    int64_t start_us_;
    int64_t start_of_day_us_;
};

void print_frame(QTextStream &out, const Heard &h, const Clock &clock, bool json, bool ascii)
{
    // Something heard without raw bytes gives an empty hex text; its silence is then shown as
    // absent too, and the bracketed part is left out of the text line.
    const QString hex = h.piece.raw.isEmpty() ? QString() : frame_text(h.piece.raw, ascii);
    const int slave = h.slave();
    const int fc = h.function();
    if (json) {
        // Absent values are written as JSON null, so each object has the same keys. A negative
        // slave, function or silence means there is none; a silence of 1500 us becomes 1.5.
        QJsonObject o{{"time", clock.text(h.time_us)},
                      {"silence_ms", h.piece.silence_us < 0 || h.piece.raw.isEmpty()
                                         ? QJsonValue()
                                         : QJsonValue(static_cast<double>(h.piece.silence_us) / 1000.0)},
                      {"direction", h.direction()},
                      {"slave", slave < 0 ? QJsonValue() : QJsonValue(slave)},
                      {"function", fc < 0 ? QJsonValue() : QJsonValue(fc)},
                      {"result", core::result_name(h.traffic(ascii ? Link::mode_ascii : Link::mode_rtu).result)},
                      {"meaning", h.meaning},
                      {"hex", hex}};
        out << QJsonDocument(o).toJson(QJsonDocument::Compact) << "\n";
        // Flushed per frame so that a program reading the pipe gets each object as it is heard.
        out.flush();
        return;
    }
    // 3500 us reads "+3.5 ms", padded on the left to 11 characters; longer texts are not cut, they
    // only push the columns out.
    const QString silence = h.piece.silence_us < 0 || h.piece.raw.isEmpty()
                                ? QStringLiteral("-")
                                : QStringLiteral("+%1 ms").arg(ms_text(h.piece.silence_us));
    out << clock.text(h.time_us) << "  " << silence.rightJustified(11) << "  " << h.direction() << "  "
        << (slave < 0 ? QStringLiteral("-") : QString::number(slave)).rightJustified(3) << "  "
        << (fc < 0 ? QStringLiteral("-") : QString::number(fc)).rightJustified(3) << "  " << h.meaning;
    if (!hex.isEmpty())
        out << "  [" << hex << "]";
    out << Qt::endl;
}

// The line's diagnosis; true when it named any trouble.
bool print_summary(QTextStream &out, const core::LineListener &l, int64_t now_us, bool json)
{
    const QList<Finding> summary = l.diagnosis().summary();
    // now_us must come from traffic_clock_us(), as the listener's start is subtracted from it.
    // 12,340,000 us gives 12.34 in the JSON and 12.3 in the text.
    const double seconds = static_cast<double>(now_us - l.started_us()) / 1e6;
    if (json) {
        QJsonArray troubles;
        for (const Finding &f : summary)
            troubles << QJsonObject{{"trouble", f.name},
                                    {"count", f.count},
                                    {"evidence", f.evidence},
                                    {"hint", f.hint},
                                    {"at_the_end", f.now}};
        out << QJsonDocument(QJsonObject{{"summary", QJsonObject{{"seconds", seconds},
                                                                 {"bytes", l.bytes_heard()},
                                                                 {"frames", l.frames_heard()},
                                                                 {"troubles", troubles}}}})
                   .toJson(QJsonDocument::Compact)
            << "\n";
        out.flush();
        return !summary.isEmpty();
    }
    out << QStringLiteral("-- %1 s listened: %2 bytes, %3 frames").arg(seconds, 0, 'f', 1).arg(l.bytes_heard()).arg(
               l.frames_heard())
        << "\n";
    if (summary.isEmpty())
        out << "-- no trouble seen on the line\n";
    for (const Finding &f : summary) {
        out << QStringLiteral("-- %1 (count %2%3)").arg(f.name).arg(f.count).arg(
                   f.now ? QStringLiteral(", still at the end") : QString())
            << "\n"
            << "   " << f.evidence << "\n"
            << "   " << f.hint << "\n";
    }
    out.flush();
    // A trouble counts even when it was over before the end, since f.now changes only the wording.
    return !summary.isEmpty();
}

} // namespace

std::optional<QString> listen_refusal(const Invocation &inv)
{
    if (!inv.link_given || inv.link.tcp())
        return QStringLiteral("listen hears a serial line: give --port DEVICE, not --tcp");
    if (inv.link.timeout_s > 0 || inv.link.fast || inv.offset_given)
        return QStringLiteral("listen sends nothing: --timeout, --fast and --offset have no use in it");
    // Joined with spaces, so that several --model options are read as one list. run_listen repeats
    // the same join and relies on this check.
    if (const auto list = core::parse_model_list(inv.models.join(u' ')); !list)
        return QStringLiteral("--model: %1").arg(list.error());
    if (!inv.duration.isEmpty() && !parse_duration(inv.duration))
        return QStringLiteral("--for %1: a duration is like 30s, 10m or 2h").arg(inv.duration);
    return std::nullopt;
}

int run_listen(const Invocation &inv, QTextStream &out, QTextStream &err)
{
    core::ListenPlan plan;
    plan.device = inv.link.port;
    plan.port_name = inv.link.port_given;
    plan.line.baud = inv.link.baud;
    plan.line.parity = inv.link.parity;
    plan.line.bits = inv.link.bits;
    plan.line.ascii = inv.link.ascii;
    plan.models = *core::parse_model_list(inv.models.join(u' '));

    core::LineListener listener;
    const Clock clock;
    // Both signals are connected before start(), so nothing heard or reported from then on is
    // missed. The lambdas hold references to locals of this function, which therefore must stay
    // alive as long as the listener.
    QObject::connect(&listener, &core::LineListener::heard, [&](const Heard &h) {
        print_frame(out, h, clock, inv.json, inv.link.ascii);
    });
    int status = 0;
    QEventLoop loop;
    QObject::connect(&listener, &core::LineListener::stopped, [&](const QString &why) {
        err << "relvo-cli: " << why << Qt::endl;
        status = 1;
        loop.quit();
    });
    if (const auto why = listener.start(plan)) {
        err << "relvo-cli: " << *why << Qt::endl;
        return 1;
    }
    err << "relvo-cli: listening on " << inv.link.describe() << ", sending nothing (Ctrl-C ends)" << Qt::endl;
    const Interrupts interrupts([&loop] { loop.quit(); });
    QTimer until;
    until.setSingleShot(true);
    QObject::connect(&until, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Without --for no timer is started, and only an interrupt or the listener's stopped signal
    // ends the loop.
    if (!inv.duration.isEmpty())
        until.start(static_cast<int>(*parse_duration(inv.duration)));
    loop.exec();
    listener.stop();
    // A trouble named fails the run, whether it ended by --for or Ctrl-C.
    const bool trouble = print_summary(out, listener, traffic_clock_us(), inv.json);
    // Reads as (status != 0 || trouble) ? 1 : 0, so a lost port fails the run even when the
    // summary is empty.
    return status != 0 || trouble ? 1 : 0;
}

} // namespace relvo::cli
