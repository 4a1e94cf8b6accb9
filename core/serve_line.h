// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One line of a served site: its modules read in turn, pass after pass, one
// exchange at a time, a silent module tried again at growing intervals (as
// the bus overview does), each module's state turning offline after a number
// of failed reads in a row and online at the first good one.
//
// The line runs from the event loop, by timers: nothing here waits. A read
// goes through a LineReader, which starts it and hands its result to a
// callback. LinkReader runs it on the line's own link, a request at a time
// from the link's finished signal, so that every line of a process has its
// exchange in flight at once.

#include "catalogue/values.h"
#include "core/bus_overview.h"
#include "core/module_config.h"
#include "core/serve_write.h"
#include "link/link.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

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

// A line's port or connection as its reader needs it: opened when a request
// finds it closed, closed again after a link error (the next request opens
// it anew).
class LineConnection {
public:
    virtual ~LineConnection() = default;
    virtual Link &link() = 0;
    virtual bool is_open() const = 0;
    // Opens the port, or starts connecting; ready is called once, with the
    // reason when it could not, perhaps before open returns. A connection
    // is waited for from the event loop, at most the line's reply timeout.
    virtual void open(std::function<void(std::optional<QString>)> ready) = 0;
    virtual void close() = 0;
};

// Reads and writes on the line's own link: each request started by
// Link::start and the next one from its finished, never waiting, so the
// lines' exchanges are in flight together; one at a time on each line.
class LinkReader final : public QObject, public LineReader {
public:
    explicit LinkReader(LineConnection &line);
    void start_read(const BusModule &m, std::function<void(ModuleRead)> done) override;
    void start_write(const BusModule &m, const catalogue::Item &item, const QList<QJsonValue> &values,
                     std::function<void(WriteOutcome)> done) override;

private:
    // Runs the sequence; over() with its exchanges once it has no request left.
    void run(std::unique_ptr<ExchangeSequence> steps, std::function<void(QList<Exchange>)> over);
    void step();
    void send(const Request &q);
    void exchanged(const Exchange &x);

    LineConnection &line_;
    std::unique_ptr<ExchangeSequence> steps_;
    std::function<void(QList<Exchange>)> over_;
    QList<Exchange> exchanges_;
    bool waiting_ = false;  // an exchange of ours is under way on the link
    bool starting_ = false; // inside Link::start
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
