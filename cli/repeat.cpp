// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/repeat.h"

#include "cli/interrupts.h"
#include "core/csv_log.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QTimer>

namespace relvo::cli {

namespace {

// 24 hours in milliseconds, which fits an int, the type every_ms is kept in.
constexpr int longest_period_ms = 86'400'000;

} // namespace

// Returns the refusal text, or nothing when the options are fine. An option not given leaves its
// field at the default (every_ms -1, passes 0). After a refusal inv may already hold the bad
// number, so it must not be run.
std::optional<QString> read_repeat_options(const QCommandLineParser &p, Invocation &inv)
{
    bool ok = true;
    if (p.isSet("every")) {
        inv.every_ms = p.value("every").trimmed().toInt(&ok);
        if (!ok || inv.every_ms < 0 || inv.every_ms > longest_period_ms)
            return QStringLiteral("--every %1: the period is whole milliseconds from 0 to %2")
                .arg(p.value("every"))
                .arg(longest_period_ms);
    }
    if (p.isSet("count")) {
        if (!p.isSet("every"))
            return QStringLiteral("--count %1 counts the passes of --every MS: give --every").arg(p.value("count"));
        inv.passes = p.value("count").trimmed().toInt(&ok);
        // 0 is refused because inv.passes 0 already means running until interrupted.
        if (!ok || inv.passes < 1)
            return QStringLiteral("--count %1: the count is a whole number of passes from 1").arg(p.value("count"));
    }
    return std::nullopt;
}

bool repeat_passes(const Invocation &inv, const std::function<void()> &pass)
{
    QEventLoop loop;
    QTimer next;
    next.setSingleShot(true);
    QObject::connect(&next, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Quitting cuts a wait short, but a quit is lost while the loop is not running, so raised() is
    // also asked before each pass and each wait.
    Interrupts interrupts([&loop] { loop.quit(); });
    QElapsedTimer clock;
    clock.start();
    qint64 due = 0;
    for (int n = 0; inv.passes == 0 || n < inv.passes; ++n) {
        if (interrupts.raised())
            return true;
        pass();
        // Leaves without waiting after the last pass. With passes 0 this never matches, as n + 1
        // starts at 1.
        if (n + 1 == inv.passes)
            break;
        // Counted from the previous due time, not from now, so a pass's own duration does not add
        // up: at 1000 ms, a first pass of 300 ms leaves a wait of 700.
        due += inv.every_ms;
        if (due < clock.elapsed())
            due = clock.elapsed(); // an overrun: the next pass at once, the schedule from there
        next.start(static_cast<int>(due - clock.elapsed()));
        if (!interrupts.raised())
            loop.exec();
    }
    return interrupts.raised();
}

void CsvOut::write(QTextStream &out, const QStringList &header, const QStringList &row)
{
    // header_ starts empty, so the first non-empty header is written.
    if (header != header_) {
        header_ = header;
        out << core::CsvLog::line(header);
    }
    out << core::CsvLog::line(row);
    out.flush();
}

void Overruns::add(const core::Pass &pass, QTextStream &err)
{
    // A pass of exactly the period is no overrun, and a period of 0 or less turns the check off.
    if (period_ms_ <= 0 || pass.took_ms <= period_ms_)
        return;
    if (++count_ == 1)
        err << "relvo-cli: " << core::iso_time_ms(pass.at) << " pass " << pass.number << " took " << pass.took_ms
            << " ms, more than its period of " << period_ms_ << " ms" << Qt::endl;
}

void Overruns::finish(QTextStream &err) const
{
    // With a period set, the line appears even for a count of 0.
    if (period_ms_ > 0)
        err << "relvo-cli: " << count_ << (count_ == 1 ? " pass" : " passes") << " overran the period of "
            << period_ms_ << " ms" << Qt::endl;
}

void print_json_line(QTextStream &out, const QJsonObject &o)
{
    out << QJsonDocument(o).toJson(QJsonDocument::Compact) << "\n";
    out.flush();
}

} // namespace relvo::cli
