// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// relvo-cli loopcheck: one channel of a site's module checked end to end, an
// input sampled against the value standing at its sensor, an output driven,
// read back, measured in the field and put back; each check a record in the
// site's loopchecks.jsonl.

#include <QString>
#include <QTextStream>
#include <optional>

class QCommandLineParser;

namespace relvo::cli {

struct Invocation;

struct LoopArgs {
    bool output = false;           // --drive rather than --expect
    double value = 0;              // --expect V or --drive V
    double tolerance = 0;          // --tolerance T
    int samples = 5;               // --samples N
    int every_ms = 1000;           // --every MS
    QString phase;                 // --phase
    QString note;                  // --note
    std::optional<double> measured; // --measured M
    bool hold = false;             // --hold
};

std::optional<QString> loopcheck_options(const QCommandLineParser &p, Invocation &inv);
int run_loopcheck(const Invocation &inv, QTextStream &out, QTextStream &err);

} // namespace relvo::cli
