// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/traffic_model.h"

#include "framing/framing.h"
#include "tools/traffic_text.h"

#include <QBrush>
#include <QColor>
#include <QFontDatabase>
#include <QTime>
#include <algorithm>
#include <iterator>

namespace relvo {

namespace {

using Result = TrafficFrame::Result;
using Dir = TrafficFrame::Direction;


// Holds the traffic rows and the statistics per slave as two table models, both fed through take.
// TrafficModel queues frames until flush numbers them, marks failed exchanges, drops the oldest
// past the capacity and tells the views. Its visible_ holds the sequence numbers of the rows that
// pass the filter, and a row is found in rows_ by subtracting the first number there, so the
// numbers in rows_ must run without gaps. TrafficStats counts at once, but its views hear of it
// only at refresh.
QString ms_text(double us)
{
    return QString::number(us / 1000.0, 'f', 3);
}

// A reply came back, so the exchange has a round-trip time.
bool answered(Result r)
{
    return r == Result::Ok || r == Result::Checksum || r == Result::Exception || r == Result::WrongAnswer;
}

QFont fixed_font()
{
    // This font is used for times and bytes, which need no ligatures or complex script layout, so
    // shaping can be skipped.
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

const QColor failure_background(255, 222, 222);
const QColor failure_text(150, 0, 0);

} // namespace

// ---- rows --------------------------------------------------------------------------

TrafficModel::TrafficModel(QObject *parent) : QAbstractTableModel(parent)
{
    // The two clocks are read back to back, so that a traffic time can later be turned into a time
    // of day. At 10:00 the day is 36,000,000 ms old, or 36,000,000,000 us, which is past 32 bits;
    // hence the cast before the multiplication.
    anchor_us_ = traffic_clock_us();
    anchor_of_day_us_ = static_cast<int64_t>(QTime::currentTime().msecsSinceStartOfDay()) * 1000;
}

void TrafficModel::take(const TrafficFrame &f, const QString &meaning)
{
    // A frame that comes during a pause is only counted, so resuming does not bring it back.
    // Frames queued before the pause still become rows at the next flush.
    if (paused_) {
        ++not_kept_;
        return;
    }
    queue_.emplace_back(f, meaning);
    // Reaching the capacity flushes at once, so the queue stays bounded even if no refresh comes.
    if (static_cast<int>(queue_.size()) >= capacity_)
        flush();
}

bool TrafficModel::slave_passes(const Row &r) const
{
    // A negative filter lets every slave through. With a slave chosen, a row without a request is
    // hidden, as it has no address to compare. The cast keeps high addresses positive: byte 0xF7
    // is 247, not -9.
    return slave_filter_ < 0 || (!r.frame.request.isEmpty() && static_cast<uint8_t>(r.frame.request[0]) == slave_filter_);
}

bool TrafficModel::passes(const Row &r) const
{
    return slave_passes(r) && (!failures_only_ || r.failed);
}

void TrafficModel::flush()
{
    if (queue_.empty())
        return;
    std::deque<Row> incoming;
    for (auto &[f, meaning] : queue_) {
        Row r{std::move(f), next_seq_++, false, std::move(meaning)};
        // Noted before the cap is applied, so a slave stays in the set even when its rows are
        // dropped; clear leaves the set alone too.
        if (!r.frame.request.isEmpty())
            slaves_.insert(static_cast<uint8_t>(r.frame.request[0]));
        if (r.frame.direction == Dir::Reply && traffic::is_failure(r.frame.result)) {
            r.failed = true;
            // The request of a failed exchange is the row just before its
            // end, but for what the link discarded while it waited.
            bool kept = false; // the request is a row already
            Row *asked = nullptr;
            // Searches from the newest row back, first in this batch and then among the kept rows,
            // and stops at the first one that is not a discard. The pointer stays good because
            // neither container changes before it is used.
            for (auto it = incoming.rbegin(); it != incoming.rend() && !asked; ++it)
                if (it->frame.result != Result::Discarded)
                    asked = &*it;
            for (auto it = rows_.rbegin(); it != rows_.rend() && !asked; ++it)
                if (it->frame.result != Result::Discarded) {
                    asked = &*it;
                    kept = true;
                }
            // The nearest row need not be this exchange's request, for instance when that was sent
            // during a pause. Comparing direction and bytes keeps an unrelated row from being
            // marked.
            if (asked && asked->frame.direction == Dir::Request && asked->frame.request == r.frame.request
                && !asked->failed) {
                asked->failed = true;
                // A request still in incoming needs no signal: it meets the filter further down
                // with its mark already set.
                if (kept) {
                    // Already a row: it changes colour, or comes into a
                    // list of failures (at its end, where it belongs).
                    const auto shown = std::find(visible_.rbegin(), visible_.rend(), asked->seq);
                    if (shown != visible_.rend()) {
                        // The distance to rend is one more than the index: for the last of 5
                        // visible rows it is 5, and the index is 4.
                        const int at = static_cast<int>(visible_.rend() - shown) - 1;
                        emit dataChanged(index(at, 0), index(at, ColumnCount - 1));
                    } else if (passes(*asked)) {
                        const int at = rowCount();
                        beginInsertRows({}, at, at);
                        visible_.push_back(asked->seq);
                        endInsertRows();
                    }
                }
            }
        }
        incoming.push_back(std::move(r));
    }
    queue_.clear();

    // Past the cap the oldest rows go: first those already kept, then the
    // oldest of the incoming, which are never shown.
    const auto excess = static_cast<long long>(rows_.size() + incoming.size()) - capacity_;
    if (excess > 0) {
        // With a capacity of 1000, 990 kept rows and 30 incoming give an excess of 20, all taken
        // from the kept. With 5 kept and 1010 incoming the excess is 15: the 5 kept go, then the
        // 10 oldest incoming.
        const auto from_rows = std::min<long long>(excess, static_cast<long long>(rows_.size()));
        if (from_rows > 0) {
            // If the front row is number 41 and 20 rows go, 61 is the first number that stays.
            // visible_ is in ascending order, so the numbers below 61 form one run at its start;
            // when the filter hid them all, the run is empty and the views are told nothing.
            const uint64_t first_kept = rows_.front().seq + static_cast<uint64_t>(from_rows);
            const auto shown = std::find_if(visible_.begin(), visible_.end(), [first_kept](uint64_t s) {
                return s >= first_kept;
            }) - visible_.begin();
            if (shown > 0)
                beginRemoveRows({}, 0, static_cast<int>(shown) - 1);
            visible_.erase(visible_.begin(), visible_.begin() + shown);
            rows_.erase(rows_.begin(), rows_.begin() + from_rows);
            if (shown > 0)
                endRemoveRows();
        }
        // Reached with something to drop only when rows_ has been emptied, so the numbers skipped
        // here leave no gap inside it.
        incoming.erase(incoming.begin(), incoming.begin() + (excess - from_rows));
    }

    // Collected first because beginInsertRows must be given the final count before the rows
    // change. Rows the filter hides still go into rows_, where a later filter can find them.
    std::vector<uint64_t> added;
    for (const Row &r : incoming)
        if (passes(r))
            added.push_back(r.seq);
    if (!added.empty())
        beginInsertRows({}, rowCount(), rowCount() + static_cast<int>(added.size()) - 1);
    std::move(incoming.begin(), incoming.end(), std::back_inserter(rows_));
    visible_.insert(visible_.end(), added.begin(), added.end());
    if (!added.empty())
        endInsertRows();
}

// The numbering goes on from where it was: visible_row works from whatever number the first new
// row gets.
void TrafficModel::clear()
{
    beginResetModel();
    queue_.clear();
    rows_.clear();
    visible_.clear();
    not_kept_ = 0;
    endResetModel();
}

void TrafficModel::set_capacity(int rows)
{
    // At least one row is kept, so rows_.front() below exists after the cut. Frames still queued
    // are not counted here; the next flush holds them to the new capacity.
    capacity_ = std::max(rows, 1);
    const auto excess = static_cast<long long>(rows_.size()) - capacity_;
    if (excess <= 0)
        return;
    beginResetModel();
    rows_.erase(rows_.begin(), rows_.begin() + excess);
    const uint64_t first_kept = rows_.front().seq;
    while (!visible_.empty() && visible_.front() < first_kept)
        visible_.pop_front();
    endResetModel();
}

void TrafficModel::set_filter(int slave, bool failures_only)
{
    beginResetModel();
    slave_filter_ = slave;
    failures_only_ = failures_only;
    visible_.clear();
    // Tests every kept row afresh, so rows hidden by the former filter can come back. Queued
    // frames meet the new filter in flush.
    for (const Row &r : rows_)
        if (passes(r))
            visible_.push_back(r.seq);
    endResetModel();
}

const TrafficModel::Row &TrafficModel::visible_row(int row) const
{
    // With number 61 at the front of rows_, a visible entry of 75 is rows_[14]. The row is not
    // checked, so callers must pass one below rowCount().
    return rows_[static_cast<std::size_t>(visible_[static_cast<std::size_t>(row)] - rows_.front().seq)];
}

const TrafficFrame &TrafficModel::frame(int row) const
{
    return visible_row(row).frame;
}

QString TrafficModel::time_text(int64_t us) const
{
    return core::time_of_day_text(us, anchor_us_, anchor_of_day_us_);
}

QString TrafficModel::cell(int row, int column) const
{
    const TrafficFrame &f = frame(row);
    switch (column) {
    case Time:
        return time_text(f.time_us);
    case Direction:
        return f.direction == Dir::Request ? QStringLiteral("TX") : QStringLiteral("RX");
    case Slave:
        return f.request.isEmpty() ? QString() : QString::number(static_cast<uint8_t>(f.request[0]));
    case Function:
        return f.request.size() < 2 ? QString() : QString::number(static_cast<uint8_t>(f.request[1]));
    case Meaning: {
        // A meaning handed in with the frame wins; otherwise it is worked out from the frame at
        // each call.
        const QString &given = visible_row(row).meaning;
        return given.isEmpty() ? traffic::meaning(f) : given;
    }
    case RoundTrip:
        // A timeout shows its time here as well, although the statistics leave it out of their
        // round trips.
        return f.direction == Dir::Reply && f.result != Result::Sent ? ms_text(static_cast<double>(f.round_trip_us))
                                                                     : QString();
    case Bytes:
        return frame_text(f.wire, f.mode == Link::mode_ascii);
    default:
        return {};
    }
}

QString TrafficModel::header(int column)
{
    static const char *names[] = {"Time", "Dir", "Slave", "Function", "Meaning", "RTT ms", "Bytes"};
    return column >= 0 && column < ColumnCount ? QString::fromLatin1(names[column]) : QString();
}

int TrafficModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat: Qt asks with a valid parent for the children of a cell, and there are
    // none.
    return parent.isValid() ? 0 : static_cast<int>(visible_.size());
}

int TrafficModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TrafficModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row &r = visible_row(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return cell(index.row(), index.column());
    case Qt::ToolTipRole:
        return index.column() == Meaning || index.column() == Bytes ? cell(index.row(), index.column()) : QVariant();
    case Qt::BackgroundRole:
        // Both rows of a failed exchange get red text, but only the row that ended it gets the red
        // background.
        return r.failed && r.frame.direction == Dir::Reply ? QBrush(failure_background) : QVariant();
    case Qt::ForegroundRole:
        return r.failed ? QBrush(failure_text) : QVariant();
    case Qt::FontRole:
        if (index.column() == Bytes || index.column() == Time) {
            // Made once, at the first cell that needs it. The font database needs the running
            // application, so a constant at namespace level would come too early.
            static const QFont fixed = fixed_font();
            return fixed;
        }
        return {};
    case Qt::TextAlignmentRole:
        return index.column() == Slave || index.column() == Function || index.column() == RoundTrip
                   ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                   : QVariant();
    default:
        return {};
    }
}

QVariant TrafficModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return header(section);
}

// ---- statistics ----------------------------------------------------------------------

TrafficStats::TrafficStats(QObject *parent) : QAbstractTableModel(parent) {}

void TrafficStats::take(const TrafficFrame &f)
{
    // Discarded bytes end no exchange, so they are added up here and touch none of the counters
    // below.
    if (f.result == Result::Discarded) {
        all_.discarded_bytes += f.discarded;
        if (!f.request.isEmpty())
            slaves_[static_cast<uint8_t>(f.request[0])].discarded_bytes += f.discarded;
        changed_ = true;
        return;
    }
    // An exchange is counted once, at its end. A reply without a request names no slave and is
    // left out.
    if (f.direction != Dir::Reply || f.request.isEmpty())
        return;
    QString module;
    const QByteArray &q = f.request;
    // The module is looked for only in a good read, function 3 or 4, that starts at register 0.
    // The request 01 03 00 00 00 0A qualifies; 01 03 00 01 00 0A starts at register 1 and does
    // not.
    if (f.result == Result::Ok && q.size() >= 6 && (q[1] == 3 || q[1] == 4) && q[2] == 0 && q[3] == 0)
        module = traffic::module_of(q, traffic::frame_adu(f));
    // The totals and the slave's own counts take the same steps, so the exchanges under All stay
    // the sum of the slaves'. Indexing adds the slave at its first exchange.
    for (Counts *c : {&all_, &slaves_[static_cast<uint8_t>(q[0])]}) {
        ++c->exchanges;
        switch (f.result) {
        case Result::Timeout: ++c->timeouts; break;
        case Result::Checksum: ++c->checksums; break;
        case Result::Exception: ++c->exceptions; break;
        case Result::WrongAnswer: ++c->wrong_answers; break;
        case Result::LinkError: ++c->link_errors; break;
        default: break;
        }
        if (traffic::is_failure(f.result))
            ++c->failures;
        // Timeouts and link errors stay out of the times, so waiting in vain does not raise the
        // mean. The first time sets both minimum and maximum. After 5200, 4800 and 6000 us the
        // minimum is 4800, the maximum and last are 6000, and the mean shows as 5.333 ms.
        if (answered(f.result)) {
            const int64_t t = f.round_trip_us;
            c->rtt_min_us = c->timed == 0 ? t : std::min(c->rtt_min_us, t);
            c->rtt_max_us = c->timed == 0 ? t : std::max(c->rtt_max_us, t);
            c->rtt_last_us = t;
            c->rtt_sum_us += static_cast<double>(t);
            ++c->timed;
        }
        // An empty name does not wipe out one found earlier.
        if (!module.isEmpty() && c != &all_)
            c->module = module;
    }
    changed_ = true;
}

void TrafficStats::refresh()
{
    if (!changed_)
        return;
    changed_ = false;
    // rowCount answers with shown_slaves_, so a slave met since the last refresh adds its row only
    // through this reset. With the same number of slaves, announcing changed cells is enough, and
    // the view keeps its selection.
    if (static_cast<int>(slaves_.size()) != shown_slaves_) {
        beginResetModel();
        shown_slaves_ = static_cast<int>(slaves_.size());
        endResetModel();
        return;
    }
    emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

void TrafficStats::reset_counts()
{
    beginResetModel();
    all_ = Counts{};
    slaves_.clear();
    // Must fall to zero together with the map, or row_counts would step past its end.
    shown_slaves_ = 0;
    changed_ = false;
    endResetModel();
}

const TrafficStats::Counts &TrafficStats::counts(int slave) const
{
    // An unknown slave gets this shared default, so asking about it does not add it to the map. A
    // negative number asks for the totals.
    static const Counts none;
    if (slave < 0)
        return all_;
    const auto it = slaves_.find(slave);
    return it == slaves_.end() ? none : it->second;
}

const TrafficStats::Counts &TrafficStats::row_counts(int row) const
{
    if (row == 0)
        return all_;
    // Row 0 is the totals, so row 1 is the first entry of the map.
    return std::next(slaves_.begin(), row - 1)->second;
}

QString TrafficStats::cell(int row, int column) const
{
    const Counts &c = row_counts(row);
    const auto rtt = [&c](double us) { return c.timed == 0 ? QString() : ms_text(us); };
    switch (column) {
    case Slave:
        return row == 0 ? QStringLiteral("All") : QString::number(std::next(slaves_.begin(), row - 1)->first);
    case Module: return c.module;
    case Exchanges: return QString::number(c.exchanges);
    case Failures: return QString::number(c.failures);
    case Timeouts: return QString::number(c.timeouts);
    case Checksums: return QString::number(c.checksums);
    case Exceptions: return QString::number(c.exceptions);
    case WrongAnswers: return QString::number(c.wrong_answers);
    case LinkErrors: return QString::number(c.link_errors);
    case Discarded: return QString::number(c.discarded_bytes);
    case RttMin: return rtt(static_cast<double>(c.rtt_min_us));
    // The division is worked out before rtt looks at timed, so a count of zero needs its own guard
    // here.
    case RttMean: return rtt(c.timed == 0 ? 0.0 : c.rtt_sum_us / static_cast<double>(c.timed));
    case RttMax: return rtt(static_cast<double>(c.rtt_max_us));
    case RttLast: return rtt(static_cast<double>(c.rtt_last_us));
    default: return {};
    }
}

int TrafficStats::rowCount(const QModelIndex &parent) const
{
    // The All row is there even before any slave has been heard.
    return parent.isValid() ? 0 : 1 + shown_slaves_;
}

int TrafficStats::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TrafficStats::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::DisplayRole)
        return cell(index.row(), index.column());
    if (role == Qt::ForegroundRole && index.column() == Failures && row_counts(index.row()).failures > 0)
        return QBrush(failure_text);
    if (role == Qt::TextAlignmentRole && index.column() != Module)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant TrafficStats::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // Indexed by column number, so the names must stay in the order of the columns that cell
    // switches on, with one for each.
    static const char *names[] = {"Slave",       "Module",     "Exchanges",    "Failures",   "Timeout",
                                  "Checksum",    "Exception",  "Wrong answer", "Link error", "Discarded bytes",
                                  "RTT min ms",  "RTT mean ms", "RTT max ms",  "RTT last ms"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(names[section]) : QVariant();
}

} // namespace relvo
