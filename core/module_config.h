// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Module configurations over the link: which module answers at an address,
// its settings and live values, a snapshot of them (a backup), how a module
// differs from a snapshot, and a snapshot written back to one module
// (restore) or to many (clone). relvo-cli and the module configuration
// window are views over it.
//
// Every exchange goes through an Exchanger whose failures are values: nothing
// here shows a message, touches stop_flag or ends another window's loop. A
// refusal (another model, a wrong address, a value out of range) comes back
// before anything is written.

#include "catalogue/plan.h"
#include "catalogue/snapshot.h"
#include "framing/identity.h"
#include "framing/request.h"
#include "link/exchange.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace relvo::core {

using catalogue::Failure;
using catalogue::Result;

// One exchange, its failure a value (Link::try_exchange, or a test's fake).
using Exchanger = std::function<Exchange(const Request &)>;

// The settings that move a module on its line: the address and the
// communication word's (written only when asked for, and last).
const QStringList &line_setting_names();

// What the link says of a failed exchange: its text, and why in a few words.
QString failure_text(const Exchange &x);

// Exchanges one after another, each request known once the exchange before
// it ended: asked for its next request until it has none, and handed each
// exchange in turn. A blocking caller runs it through an Exchanger
// (run_sequence); relvo-cli serve runs it from the link's finished signal.
class ExchangeSequence {
public:
    virtual ~ExchangeSequence() = default;
    // The next request; nothing once the sequence is over.
    virtual std::optional<Request> next() = 0;
    virtual void take(const Exchange &x) = 0;
};
void run_sequence(ExchangeSequence &s, const Exchanger &exchange);

// A broadcast or slave 0 is never sent by a configuration: the refusal, as
// an exchange, for such a request.
std::optional<Exchange> broadcast_refusal(const Request &r);

// The registers of a model's Read, a request at a time (see
// ModuleConfig::read_registers).
class RegisterRead final : public ExchangeSequence {
public:
    RegisterRead(const catalogue::Model &m, int address, int offset = 0, bool with_counters = false, int holds = 0);
    std::optional<Request> next() override;
    void take(const Exchange &x) override;
    // Once next() said nothing.
    const Result<catalogue::Registers> &result() const { return result_; }

private:
    const catalogue::Model *model_;
    int address_, offset_, holds_;
    QList<catalogue::ModbusRequest> requests_;
    qsizetype index_ = 0;
    catalogue::Registers registers_;
    Result<catalogue::Registers> result_ = catalogue::failure(QString());
    bool over_ = false;
};

// The module at an address as its identity block shows it.
struct Identified {
    int address = 0;
    Identity identity;
    // The model whose factory name the module carries; null for a name of
    // the user's own.
    const catalogue::Model *model = nullptr;
    // The version as the model's page shows it (the bytes as letters when
    // the model is not known and the last byte is a letter).
    QString firmware;
};

// One result of a clone, or of a restore as a whole.
struct ModuleResult {
    enum class Status { Written, Differs, NoAnswer, Refused, Failed, Stopped };
    int address = 0;
    Status status = Status::Written;
    QString detail; // why refused, what failed
    QList<catalogue::Difference> differences; // after the read back (Differs)
    catalogue::Registers read_back; // the module's registers after the writes (Written, Differs)
    // Stopped in the writes: the settings written before the stop, and those
    // of the plan not written; a group of several requests that was cut is
    // named among the written as "NAME (partly written)".
    QStringList written;
    QStringList not_written;
    bool not_started = false; // a clone stopped before it came to this module
    // Refused because the module is of another model than the snapshot: that model.
    const catalogue::Model *other_model = nullptr;
};
QString status_name(ModuleResult::Status s); // "written", "differs", "no answer", ...

// A write that a restore sends, or would send on a dry run.
struct PlannedWrite {
    Request request;
    catalogue::ModbusRequest what;
};

struct RestoreOptions {
    bool dry_run = false;      // plan and read, send no write
    bool with_address = false; // the address and communication word too, last
    bool with_name = true;     // the module name (a clone keeps each target's own unless asked)
    int offset = 0;            // the 587's register offset of the target
    // The model the user named; a snapshot of another is refused.
    const catalogue::Model *model = nullptr;
};

struct RestorePlan {
    int address = 0;
    catalogue::Registers current;       // the target's registers as read (as at offset 0)
    catalogue::Settings settings;       // what is written
    QList<PlannedWrite> writes;         // in the order they go
    QStringList line_changes;           // with_address: "address 12 -> 5", ...
    QStringList held_back;              // settings left alone (address and line, the name)
    QStringList not_written;            // settings no page writes (the 521's hysteresis)
};

// What a window follows a run with.
struct Hooks {
    // Asked before every exchange. True: the exchange is not sent and the
    // call ends there, as stopped (ModuleResult::Status::Stopped; a failure
    // "... stopped" of the calls that return a Result).
    std::function<bool()> stop;
    // Told after each write of carry_out: writes sent, writes planned.
    std::function<void(int, int)> written;
};

class ModuleConfig {
public:
    explicit ModuleConfig(Exchanger exchange);
    void set_hooks(Hooks hooks) { hooks_ = std::move(hooks); }

    // Reads the identity block (seven registers from 40001, the 587's at its
    // offset). Fails when the module does not answer or answers short.
    Result<Identified> identify(int address, int offset = 0);
    // The model: the one given, else the one the module's factory name names
    // (refused for a name of the user's own).
    Result<const catalogue::Model *> model_of(int address, const catalogue::Model *given, int offset = 0);
    // The registers of the model's Read (as at offset 0; the 587's counters
    // too when asked), after checking that the module's address register
    // holds the address spoken to.
    // The module's address register is to hold `holds` instead when it is
    // not 0 (a new address written, which the module takes at power-up).
    Result<catalogue::Registers> read_registers(const catalogue::Model &m, int address, int offset = 0,
                                                bool with_counters = false, int holds = 0);
    Result<catalogue::Snapshot> backup(const catalogue::Model &m, int address, int offset = 0);
    // The module's settings beside the snapshot's: one entry per difference.
    Result<QList<catalogue::Difference>> compare(const catalogue::Snapshot &s, int address, int offset = 0);

    // Reads the target and plans the writes that give it the snapshot's
    // settings; refused before anything is sent for another model, an
    // address register that does not hold the address, a line setting that
    // cannot be written, a new address that answers already.
    Result<RestorePlan> plan_restore(const catalogue::Snapshot &s, int address, const RestoreOptions &o);
    // The same plan over registers just read from the module at address.
    Result<RestorePlan> plan_from(const catalogue::Snapshot &s, int address, const catalogue::Registers &current,
                                  const RestoreOptions &o);
    // Sends the plan's writes in order, then reads the module back and
    // compares. stop() is asked between writes (the hooks' stop before every
    // exchange).
    ModuleResult carry_out(const catalogue::Snapshot &s, const RestorePlan &plan, int offset,
                           const std::function<bool()> &stop = {});
    // A plan_restore that failed as a result row: stopped, no answer (the
    // module was silent, whatever step met it) or refused.
    ModuleResult failed_plan(int address, const QString &why) const;
    // plan_restore, then (unless a dry run) carry_out.
    ModuleResult restore(const catalogue::Snapshot &s, int address, const RestoreOptions &o,
                         const std::function<bool()> &stop = {});

    // The snapshot to each address in turn, never the address or the
    // communication word, each target's own name unless with_name. A target
    // that another model's factory name names is refused; a failing module
    // does not stop the others. progress(done, total, row) after each one;
    // stop() (and the hooks' stop) before each one: once it says stop, every
    // module left is "stopped", with nothing sent to it.
    QList<ModuleResult> clone(const catalogue::Snapshot &s, const QList<int> &addresses, const RestoreOptions &o,
                              const std::function<void(int, int, const ModuleResult &)> &progress = {},
                              const std::function<bool()> &stop = {});

    // The last exchange got no reply in time.
    bool last_silent() const { return last_silent_; }

private:
    Exchange ask(const Request &r);
    // stop() or the hooks' stop asks for the run to end.
    bool stopping(const std::function<bool()> &stop);
    Exchanger exchange_;
    Hooks hooks_;
    bool last_silent_ = false;  // the last exchange got no reply in time
    bool last_stopped_ = false; // the last exchange was not sent: a stop was asked for
    const catalogue::Model *last_other_model_ = nullptr; // the last plan_restore met another model
};

// "3-10,12" -> 3, 4, ..., 10, 12, in the order given. Refused: a malformed
// list, an address outside 1-247, an address given twice.
Result<QList<int>> parse_address_list(const QString &text);

// The registers of a read reply's ADU (function 3 or 4): values from first.
QList<int> reply_values(const QByteArray &reply);

} // namespace relvo::core
