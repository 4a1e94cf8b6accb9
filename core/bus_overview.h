// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The bus overview: a list of modules read in turn through the one link, one
// exchange at a time, pass after pass, each module with its state, round
// trips, failures and live values decoded by the catalogue. The bus overview
// window and relvo-cli's log are views over it.
//
// Every exchange goes through Link::try_exchange: a module's failure is a
// value in its row, never a message box, and touches neither stop_flag nor
// another loop. A module that stops answering (a timeout) is tried again at
// growing intervals, from retry_first_ms doubling up to retry_limit_ms, so
// that a dead module costs the others one timeout now and then; it is read
// every pass again as soon as it answers.
//
// Whoever runs it lets events run between two steps, as with the bus scan:
// a window through its LoopGuard (begin, then step() while more()), a
// program without a window through run(). A step reads one module, or, when
// none is due, waits in the event loop (timers, no spinning) until one is,
// at most max_wait_ms at a time. stop(), or stop_flag set to 1 by any
// window's Stop, ends the run before its next read.

#include "catalogue/values.h"
#include "core/module_config.h"
#include "core/plant_file.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QEventLoop;

namespace relvo {
class Link;
} // namespace relvo

namespace relvo::core {

struct FoundModule;

enum class ModuleState {
    Unread,      // not asked yet
    Answering,   // its last read came back whole
    Timeout,     // no reply in time
    Exception,   // a Modbus exception instead of the registers
    WrongAnswer, // a bad check value, another slave or function, too few registers, another address register
    NoLink,      // nothing could be sent: the port or connection is closed
};
// "not read", "answering", "timeout", "exception", "wrong answer", "no link".
QString state_name(ModuleState s);

// A module of the list as the overview knows it now.
struct ModuleRow {
    BusModule module;
    ModuleState state = ModuleState::Unread;
    QString detail;                       // the failure in the link's words ("Timeout", "Eccezione ...")
    QString name;                         // the module's name, as last read
    QString firmware;                     // as the model's page shows it
    qint64 last_us = -1;                  // round trip of the last reply; -1: none yet
    qint64 total_us = 0;                  // of every reply, for the mean
    int replies = 0;
    int reads = 0;                        // reads that came back whole
    int failures = 0;                     // reads that failed
    int silent = 0;                       // timeouts in a row
    int retry_ms = 0;                     // while silent: the wait before the next try; 0: every pass
    qint64 next_try_ms = 0;               // when it is tried again (the overview's clock)
    catalogue::Registers registers;       // of the last whole read
    QList<catalogue::LiveValue> values;   // live values of the last whole read, coils among them

    // Mean round trip of the replies in microseconds; -1: none yet.
    qint64 mean_us() const { return replies ? total_us / replies : -1; }
};

// One module in one pass.
struct PassEntry {
    ModuleState state = ModuleState::Unread;
    bool read = false;                    // asked in this pass and answered whole: values hold its reading
    QList<catalogue::LiveValue> values;
};

// One pass over the list: every module that was due, asked once.
struct Pass {
    QDateTime at;          // when it began (the overview's wall clock)
    int number = 0;        // from 1 since begin()
    qint64 took_ms = 0;
    QList<PassEntry> modules; // in list order
};

// A column of the log: a live value of a module, with its unit as known now.
struct LogColumn {
    int module = 0; // index into the list
    const catalogue::Item *item = nullptr;
    QString unit;
};

class BusOverview : public QObject {
    Q_OBJECT
public:
    static constexpr int default_retry_first_ms = 1000;
    static constexpr int default_retry_limit_ms = 60000;
    // The longest wait of one step: a Stop given elsewhere (stop_flag) is
    // noticed within it.
    static constexpr int max_wait_ms = 200;

    explicit BusOverview(Link &link, QObject *parent = nullptr);
    ~BusOverview() override;

    // ---- the list ---------------------------------------------------------------
    const QList<ModuleRow> &rows() const { return rows_; }
    QList<BusModule> modules() const;
    // Why a module cannot be listed: an address outside 1-247, no model, an
    // offset the model cannot take, an address listed already.
    std::optional<QString> refusal(const BusModule &m) const;
    // Adds the module at the end; its refusal otherwise.
    std::optional<QString> add(const BusModule &m);
    void remove(int index);
    // The whole list at once, or nothing and why.
    std::optional<QString> set_modules(const QList<BusModule> &list);
    // The modules a search found, in the order found, each by the model its
    // factory name names; one line for each that is not added (a name of the
    // user's own, an address listed already).
    QStringList add_found(const QList<FoundModule> &found);
    // Read and failure counts and round trips start again.
    void reset_counts();

    // ---- settings -------------------------------------------------------------------
    // From the start of one pass to the start of the next; 0: back to back.
    void set_period_ms(int ms) { period_ms_ = std::max(0, ms); }
    int period_ms() const { return period_ms_; }
    // A silent module is tried again after first_ms, then after twice as
    // long each time, at most limit_ms.
    void set_retry(int first_ms, int limit_ms);
    int retry_first_ms() const { return retry_first_ms_; }
    int retry_limit_ms() const { return retry_limit_ms_; }
    // The wall clock of the passes' times; tests set their own.
    void set_clock(std::function<QDateTime()> clock) { wall_ = std::move(clock); }

    // ---- the schedule ------------------------------------------------------------
    // A run from a new pass; the counts stay.
    void begin();
    // Reads the next module of the pass that is due, or waits until one is.
    void step();
    // True until stop() or stop_flag is 1.
    bool more() const;
    // Ends the run before its next read; a wait under way ends at once.
    void stop();
    bool stopped() const { return stopped_; }
    // begin(), then step() while more(), events running between two steps.
    // False when this object was destroyed meanwhile.
    bool run();
    int passes() const { return passes_; }

    // ---- the log --------------------------------------------------------------------
    // The value columns, module by module in list order: every live value a
    // read of the module brings, with the unit of its last reading (an
    // item's own unit until then).
    QList<LogColumn> log_columns() const;
    // The name of a value column: "39 539 ch0.input [°C]" (no brackets
    // without a unit).
    QString column_name(const LogColumn &c) const;
    // "time", then for each module "<address> <model> state" and its values.
    QStringList log_header() const;
    // The timestamp (ISO 8601 with milliseconds and UTC offset), each
    // module's state and its values; empty cells for what the pass did not read.
    QStringList log_row(const Pass &pass) const;

signals:
    void row_changed(int index);
    void list_changed();
    // A module is about to be asked (its row index).
    void reading(int index);
    void pass_done(const relvo::core::Pass &pass);

private:
    enum class Read { Done, Refused, Gone };
    // Puts the module at the end of the list, or tells why not.
    std::optional<QString> append(const BusModule &m);
    Read read_module(int index);
    void start_pass(qint64 now);
    void finish_pass(qint64 now);
    bool due(const ModuleRow &row, qint64 now) const;
    // Waits ms (at most max_wait_ms) in the event loop, user input let
    // through; false when this object was destroyed meanwhile.
    bool wait(qint64 ms);
    void list_edited();
    Exchange exchange(const Request &r);

    Link &link_;
    ModuleConfig config_;
    QList<ModuleRow> rows_;
    QList<Exchange> asked_;         // the exchanges of the read under way
    int period_ms_ = 0;
    int retry_first_ms_ = default_retry_first_ms;
    int retry_limit_ms_ = default_retry_limit_ms;
    std::function<QDateTime()> wall_;
    QElapsedTimer clock_;
    bool stopped_ = false;
    bool in_pass_ = false;
    int cursor_ = 0;                // the next module of the pass
    qint64 pass_start_ms_ = 0;
    qint64 planned_ms_ = 0;         // when the pass under way was due
    qint64 next_pass_ms_ = 0;
    bool pass_asked_ = false;       // the pass under way asked a module
    Pass pass_;
    int passes_ = 0;
    int generation_ = 0;            // grows with every change of the list
    QEventLoop *waiting_ = nullptr; // the wait under way
};

// The live values a read of the model brings, in catalogue order: a
// module's columns of the log.
const QList<const catalogue::Item *> &live_items(const catalogue::Model &m);

// ISO 8601 with milliseconds and the UTC offset: "2024-05-02T14:03:11.250+02:00".
QString iso_time_ms(const QDateTime &t);

} // namespace relvo::core
