// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The counter log: one reading of a module's counter register at a time
// (whoever calls it keeps the interval), each logged with the count, the
// rate since the previous reading and the time between the two. The rate
// is a true frequency when the module's counter restarts from zero at each
// reading (the counter module's reset-on-read setting).

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

namespace relvo {
class Link;
} // namespace relvo

namespace relvo::core {

struct CounterReading {
    int count = 0;                 // 0 to 65535
    std::optional<qint64> rate;    // counts a second, halves to the even neighbour; none for the first reading
    std::optional<double> seconds; // since the previous reading; none for the first
    QString line;                  // the log line: "count  rate  seconds", the count alone for the first
};

class CounterLog : public QObject {
    Q_OBJECT
public:
    // Counter channel c is read at register address c + register_base.
    static constexpr int register_base = 14;
    // The first line of a log.
    static QString header();

    explicit CounterLog(Link &link, QObject *parent = nullptr);

    // The next reading is the first: no rate.
    void restart();

    enum class Result { Logged, Skipped, Failed, Gone };
    // Reads register reg of slave (one input register) and logs it. Skipped
    // when another exchange holds the link; Failed (nothing logged, the link
    // has said why) when the exchange failed; Gone when this object was
    // destroyed meanwhile.
    Result read(uint8_t slave, int reg);

    // The clock of the readings in seconds (monotonic, so rates survive
    // midnight); tests set their own.
    void set_clock(std::function<double()> clock) { clock_ = std::move(clock); }

signals:
    void logged(const relvo::core::CounterReading &reading);

private:
    Link &link_;
    std::function<double()> clock_;
    std::optional<double> previous_; // seconds of the previous reading
};

} // namespace relvo::core
