// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One line of a served site: its modules read in turn, pass after pass, one
// exchange at a time, a silent module tried again at growing intervals (as
// the bus overview does), each module's state turning offline after a number
// of failed reads in a row and online at the first good one.
//
// The line runs from the event loop, by timers: nothing here waits. A read
// goes through a LineReader, which starts it and hands its result to a
// callback. Today's reader (ExchangerReader) runs the read through the
// link's blocking exchange, and lets one read of the whole process run at a
// time; a reader on links whose exchanges are in flight together drops in
// behind the same interface.

#include "catalogue/values.h"
#include "core/bus_overview.h"
#include "core/module_config.h"
#include "core/serve_write.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

namespace relvo::core {

// A failure of one exchange, as the metrics count it.
enum class FailureKind { Timeout, Checksum, Exception, WrongAnswer, Link };
// "timeout", "checksum", "exception", "wrong_answer", "link".
QString failure_kind_name(FailureKind k);
std::optional<FailureKind> failure_kind(const Exchange &x);

// One read of a module as its reader hands it over.
struct ModuleRead {
    catalogue::Result<catalogue::Registers> registers = catalogue::failure(QString());
    QList<Exchange> exchanges; // every exchange of the read, in order
};

class LineReader {
public:
    virtual ~LineReader() = default;
    // Starts a read of m; done is called once with its result, never from
    // inside this call.
    virtual void start_read(const BusModule &m, std::function<void(ModuleRead)> done) = 0;
    // Starts a write of the item (the first of values it takes) with its
    // read-back; done as for a read.
    virtual void start_write(const BusModule &m, const catalogue::Item &item, const QList<QJsonValue> &values,
                             std::function<void(WriteOutcome)> done) = 0;
};

// A reader over a link's blocking exchange. Reads of every such reader of the
// process go one at a time, in the order they were started.
class ExchangerReader : public LineReader {
public:
    explicit ExchangerReader(Exchanger exchange);
    ~ExchangerReader() override;
    void start_read(const BusModule &m, std::function<void(ModuleRead)> done) override;
    void start_write(const BusModule &m, const catalogue::Item &item, const QList<QJsonValue> &values,
                     std::function<void(WriteOutcome)> done) override;

private:
    static void queue_job(std::function<void()> job);
    static void run_next();
    Exchanger exchange_;
    std::shared_ptr<bool> alive_;
};

// A module of a served line as known now.
struct ServedModule {
    BusModule module;
    QString tag;
    bool online = false;
    bool known = false;                 // its state was told at least once
    int failed = 0;                     // failed reads in a row
    int silent = 0;                     // silent reads in a row (back-off)
    qint64 next_try_ms = 0;
    QDateTime last_seen;                // of the last good read
    QList<catalogue::LiveValue> values; // of the last good read
    bool read_ok = false;               // the last read came back whole
};

class ServeLine : public QObject {
    Q_OBJECT
public:
    ServeLine(QString name, QList<ServedModule> modules, std::unique_ptr<LineReader> reader, QObject *parent = nullptr);

    void set_period_ms(int ms) { period_ms_ = std::max(0, ms); }
    void set_offline_after(int n) { offline_after_ = std::max(1, n); }
    void set_retry(int first_ms, int limit_ms);

    const QString &name() const { return name_; }
    const QList<ServedModule> &modules() const { return modules_; }

    void start();
    // The write goes between two reads; done with its outcome.
    void write(int index, const catalogue::Item &item, const QList<QJsonValue> &values,
               std::function<void(WriteOutcome)> done);
    // Ends after the read in flight; stopped() then.
    void stop();
    bool running() const { return running_; }

signals:
    // A read of the module ended (its row updated first).
    void module_read(int index, const relvo::core::ModuleRead &read);
    // The module turned online or offline (or was told the first time).
    void state_changed(int index, bool online);
    void stopped();

private:
    struct PendingWrite {
        int index;
        const catalogue::Item *item;
        QList<QJsonValue> values;
        std::function<void(WriteOutcome)> done;
    };
    void pass();
    void next();
    // Starts the first write waiting; false when none waits.
    bool start_write();
    void take(int index, const ModuleRead &r);
    void finish_pass();

    QString name_;
    QList<ServedModule> modules_;
    std::unique_ptr<LineReader> reader_;
    QList<PendingWrite> writes_;
    QTimer timer_;
    QElapsedTimer clock_;
    int period_ms_ = 1000;
    int offline_after_ = 1;
    int retry_first_ms_ = BusOverview::default_retry_first_ms;
    int retry_limit_ms_ = BusOverview::default_retry_limit_ms;
    int cursor_ = 0;
    qint64 pass_due_ms_ = 0;
    bool running_ = false;
    bool reading_ = false;
    bool in_pass_ = false;
    bool stopping_ = false;
};

} // namespace relvo::core
