// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Loop checks: a channel checked end to end. An input is read a few times
// while a known signal stands at its sensor side; an output is driven to a
// value, read back, and measured in the field. Each check is a record
// appended to "loopchecks.jsonl" in the site's run folder, one JSON object
// per line:
//
//   {"site": "Boiler house", "line": "line1", "address": 10, "tag": "TT-101",
//    "model": "539", "channel": "ch3.input", "phase": "as-found",
//    "kind": "input", "expected": 100, "tolerance": 0.5,
//    "samples": [100.1, 99.9], "mean": 100, "min": 99.9, "max": 100.1,
//    "unit": "°C", "verdict": "pass", "time": "2027-01-03T12:40:00.000+00:00",
//    "note": ""}
//   an output: "kind": "output", "driven", "read_back", "measured" instead
//   of "expected", "samples", "mean", "min", "max".
//
// A record is never rewritten; a check done again is a new record. relvo-cli
// loopcheck, the loop check window and the report draw on it.

#include "catalogue/values.h"
#include "core/module_config.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace relvo::core {

inline const QString as_found = QStringLiteral("as-found");
inline const QString as_left = QStringLiteral("as-left");

struct LoopCheck {
    QString site{};
    QString line{};
    int address = 0;
    QString tag{};
    QString model{};
    QString channel{};          // a live value's catalogue name: "ch3.input", "ch1.output"
    QString phase = as_found; // as_found or as_left
    bool output = false;
    double expected = 0;      // an input's expected value; an output's value driven
    double tolerance = 0;
    QList<double> samples{};    // input
    double mean = 0, min = 0, max = 0;
    QString unit{};
    std::optional<double> read_back{}; // output
    std::optional<double> measured{};  // output
    bool pass = false;
    QDateTime time{};
    QString note{};
};

// An input passes when the mean is within tolerance of the expected value
// and so is every sample.
bool input_passes(double expected, double tolerance, const QList<double> &samples);
// An output passes when the read-back is the value driven and the value
// measured is within tolerance of it.
bool output_passes(double driven, double tolerance, std::optional<double> read_back, std::optional<double> measured);
// The mean, minimum, maximum and verdict of an input's samples.
void conclude_input(LoopCheck &c);
void conclude_output(LoopCheck &c);

QJsonObject to_json(const LoopCheck &c);
// The record of a line of the file, or why it is not one.
catalogue::Result<LoopCheck> loopcheck_from_json(const QJsonObject &o);

// "plant.runs/loopchecks.jsonl" of "plant.json".
QString loopchecks_path(const QString &site_path);
// Appends the record to the site's file (made with its folder when not
// there), whole or not at all. A file whose last line is not whole is
// refused. The reason, naming the file, when it failed.
std::optional<QString> append_loopcheck(const QString &site_path, const LoopCheck &c);
// Every record of the site's file, in the order they were taken; none when
// there is no file yet. A line that is not a record is refused with its number.
catalogue::Result<QList<LoopCheck>> read_loopchecks(const QString &site_path);

// A live value that can be loop checked: a number; an output when the
// module's page writes it.
bool is_output(const catalogue::Item &item);
// The channel of that name, or why it cannot be checked: a channel the model
// does not have, a setting given as a channel, a value that is no number.
catalogue::Result<const catalogue::Item *> loop_channel(const catalogue::Model &m, const QString &name);
// Every channel of the model that can be loop checked.
QList<const catalogue::Item *> loop_channels(const catalogue::Model &m);
// Why value cannot stand for the channel (outside its range; an output's
// finer than its step) under these settings; nothing when it can.
std::optional<QString> value_refusal(const catalogue::Model &m, const catalogue::Item &item, double value,
                                     const catalogue::Settings &settings);

// A module's channel read and driven over an exchanger.
class LoopProbe {
public:
    LoopProbe(Exchanger exchange, const catalogue::Model &m, int address, int offset = 0);
    // Asked before every exchange; true ends the check there.
    void set_stop(std::function<bool()> stop) { stop_ = std::move(stop); }

    // The module's registers as read now.
    Result<catalogue::Registers> read();
    // The channel's value and unit in registers.
    static Result<double> value_of(const catalogue::Model &m, const catalogue::Item &item,
                                   const catalogue::Registers &registers, QString *unit = nullptr);
    // n readings of the channel, every_ms apart (the first at once).
    Result<QList<double>> sample(const catalogue::Item &item, int n, int every_ms, QString *unit);
    // Writes value to the output as its page does (never stopped: an output
    // is always put back). current: the module's registers, for the scale.
    std::optional<QString> write(const catalogue::Item &item, double value, const catalogue::Registers &current);
    // write, then the output read back.
    Result<double> drive(const catalogue::Item &item, double value, const catalogue::Registers &current);

private:
    ModuleConfig config_;
    Exchanger exchange_;
    const catalogue::Model &model_;
    int address_;
    int offset_;
    std::function<bool()> stop_;
};

} // namespace relvo::core
