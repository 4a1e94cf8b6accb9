// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rows and the statistics of the traffic window.
//
// Frames come from inside the link's transaction, so taking one is cheap: it
// is queued, and the queue goes into the rows when flush() runs (the window
// does that on a timer). The rows are capped: past the cap the oldest go, so
// a poll that runs for days keeps the memory of the cap. The statistics count
// every exchange, recorded in the rows or not.

#include "link/link.h"

#include <QAbstractTableModel>
#include <deque>
#include <map>
#include <set>
#include <vector>

namespace relvo {

class TrafficModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Time, Direction, Slave, Function, Meaning, RoundTrip, Bytes, ColumnCount };
    static constexpr int default_capacity = 20000;

    explicit TrafficModel(QObject *parent = nullptr);

    // Queues a frame, or counts it as not kept while paused. Flushes at once
    // when a whole cap of frames waits. meaning: the row's text when it is
    // not the frame's own (a frame heard by the listener, decoded with the
    // catalogue).
    void take(const TrafficFrame &f, const QString &meaning = {});
    // Moves the queued frames into the rows, dropping the oldest past the cap.
    void flush();
    bool has_queued() const { return !queue_.empty(); }

    void set_paused(bool paused) { paused_ = paused; }
    bool paused() const { return paused_; }
    // Frames left out while paused, since the last clear().
    qint64 not_kept() const { return not_kept_; }
    void clear();

    void set_capacity(int rows);
    int capacity() const { return capacity_; }
    // Rows kept (shown or filtered out).
    int kept() const { return static_cast<int>(rows_.size()); }

    // Shows the rows of one slave (-1: all) and only failed exchanges.
    void set_filter(int slave, bool failures_only);
    // Every slave seen since the window opened, in order.
    const std::set<int> &slaves() const { return slaves_; }

    const TrafficFrame &frame(int row) const;
    // The texts of a row as the list shows them.
    QString cell(int row, int column) const;
    static QString header(int column);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Row {
        TrafficFrame frame;
        uint64_t seq = 0;
        bool failed = false; // the exchange failed: its request and its end
        QString meaning;     // given with the frame; empty: the frame's own
    };
    const Row &visible_row(int row) const;
    bool passes(const Row &r) const;
    bool slave_passes(const Row &r) const;
    QString time_text(int64_t us) const;

    std::vector<std::pair<TrafficFrame, QString>> queue_;
    std::deque<Row> rows_;
    std::deque<uint64_t> visible_; // seq of the rows shown, in order
    uint64_t next_seq_ = 0;
    int capacity_ = default_capacity;
    bool paused_ = false;
    qint64 not_kept_ = 0;
    int slave_filter_ = -1;
    bool failures_only_ = false;
    std::set<int> slaves_;
    // The time of day that goes with a moment of the monotonic clock.
    int64_t anchor_us_ = 0;
    int64_t anchor_of_day_us_ = 0;
};

// Per slave: exchanges, failures by kind, round-trip times; one row "All"
// first, then one per slave.
class TrafficStats : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        Slave,
        Module,
        Exchanges,
        Failures,
        Timeouts,
        Checksums,
        Exceptions,
        WrongAnswers,
        LinkErrors,
        Discarded,
        RttMin,
        RttMean,
        RttMax,
        RttLast,
        ColumnCount
    };

    struct Counts {
        qint64 exchanges = 0;
        qint64 failures = 0;
        qint64 timeouts = 0;
        qint64 checksums = 0;
        qint64 exceptions = 0;
        qint64 wrong_answers = 0;
        qint64 link_errors = 0;
        qint64 discarded_bytes = 0; // bytes that belonged to no exchange (late replies, idle talk)
        qint64 timed = 0; // exchanges with a reply, so a round-trip time
        int64_t rtt_min_us = 0;
        int64_t rtt_max_us = 0;
        int64_t rtt_last_us = 0;
        double rtt_sum_us = 0;
        QString module; // the name and version the module last gave
    };

    explicit TrafficStats(QObject *parent = nullptr);

    // Counts the end of an exchange (requests are not counted twice), and
    // the bytes of a Discarded frame.
    void take(const TrafficFrame &f);
    // Shows what was counted since the last refresh.
    void refresh();
    void reset_counts();

    // -1: all slaves.
    const Counts &counts(int slave) const;
    QString cell(int row, int column) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const Counts &row_counts(int row) const;

    Counts all_;
    std::map<int, Counts> slaves_;
    bool changed_ = false;
    int shown_slaves_ = 0;
};

} // namespace relvo
