// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/module_config.h"

#include "catalogue/to_request.h"

#include <QRegularExpression>

namespace relvo::core {

using namespace catalogue;

namespace {

constexpr int identity_registers = 7;
// Bound while the program starts. The list lives inside the function and is built on its first
// call, so it exists by then whatever the order of start-up.
const QStringList &line_settings = line_setting_names();

QString quoted_name(const QString &name)
{
    return QStringLiteral("\"%1\"").arg(name);
}

QString at_address(int address)
{
    return QStringLiteral("address %1").arg(address);
}

// What the module said instead of a reply, for a message.
QString refusal_of(const Exchange &x, int address)
{
    return QStringLiteral("%1: %2").arg(at_address(address), failure_text(x));
}

// Only a timeout counts as silence. The refusals that ask makes up itself do not, which keeps a
// stop apart from a module that gives no answer.
bool silent(const Exchange &x)
{
    return x.result == ExchangeResult::Timeout;
}

// The communication word a snapshot read (register 40006), when it has it;
// refused when its settings say another line than the word.
Result<std::optional<int>> line_word(const Snapshot &s)
{
    // Three outcomes: an error when settings and word disagree, an empty optional when the word
    // was not read, otherwise the word itself.
    if (!s.registers.contains(40006))
        return std::optional<int>();
    if (const auto why = line_disagreement(*s.model, s.settings, s.registers))
        return failure(QStringLiteral("the snapshot's settings and its registers disagree: ") + *why);
    return std::optional<int>(s.registers.value(40006));
}

// The settings of writes: those of the first `sent` into written, the others
// into not_written. Consecutive writes that carry the same settings are one
// group; a group the stop cut is named as partly written.
void split_by_stop(const QList<PlannedWrite> &writes, int sent, QStringList *written, QStringList *not_written)
{
    // Writes A, A, B with one sent: the group of A ends at 2, past 1, but starts before it, so A
    // is partly written; B starts at 2 and goes to not_written.
    for (qsizetype first = 0; first < writes.size();) {
        qsizetype end = first + 1;
        while (end < writes.size() && writes[end].what.what == writes[first].what.what)
            ++end;
        // One write can carry several settings; its label names them joined by a comma and a
        // space, and they are listed one by one.
        const QStringList names = writes[first].what.what.split(QStringLiteral(", "), Qt::SkipEmptyParts);
        if (end <= sent)
            *written << names;
        else if (first >= sent)
            *not_written << names;
        else
            for (const QString &n : names)
                *written << QStringLiteral("%1 (partly written)").arg(n);
        first = end;
    }
}

} // namespace

// The names must match the keys used in Settings: plan_from removes and compares settings by them.
const QStringList &line_setting_names()
{
    static const QStringList names = {"address", "baud", "data_bits", "parity", "protocol"};
    return names;
}

// The detail is added only when it says more than the text, so a message does not repeat itself in
// brackets.
QString failure_text(const Exchange &x)
{
    if (x.detail.isEmpty() || x.detail == x.text)
        return x.text;
    return QStringLiteral("%1 (%2)").arg(x.text, x.detail);
}

QString status_name(ModuleResult::Status s)
{
    switch (s) {
    case ModuleResult::Status::Written:
        return QStringLiteral("written");
    case ModuleResult::Status::Differs:
        return QStringLiteral("differs");
    case ModuleResult::Status::NoAnswer:
        return QStringLiteral("no answer");
    case ModuleResult::Status::Refused:
        return QStringLiteral("refused");
    case ModuleResult::Status::Failed:
        return QStringLiteral("failed");
    case ModuleResult::Status::Stopped:
        return QStringLiteral("stopped");
    }
    return {};
}

// A read reply is the slave address, the function code, a byte count, then the registers, high
// byte first. Fewer than 3 bytes gives an empty list, so callers must compare the size with what
// they asked for.
QList<int> reply_values(const QByteArray &reply)
{
    QList<int> out;
    if (reply.size() < 3)
        return out;
    // The count in the reply is capped by the bytes really there. A reply of 6 bytes that claims 4
    // data bytes has 3: one register comes out and the odd byte is dropped.
    const int bytes = std::min<int>(static_cast<uint8_t>(reply[2]), reply.size() - 3);
    for (int i = 0; i + 1 < bytes; i += 2)
        out << (static_cast<uint8_t>(reply[3 + i]) << 8 | static_cast<uint8_t>(reply[4 + i]));
    return out;
}

ModuleConfig::ModuleConfig(Exchanger exchange) : exchange_(std::move(exchange)) {}

// Nothing returned means the request may go. Otherwise the caller gets a finished exchange with
// result Refused, which it can treat like any other failure.
std::optional<Exchange> broadcast_refusal(const Request &r)
{
    if (r.slave() != broadcast_address && r.slave() != 0)
        return std::nullopt;
    Exchange x;
    x.request = r.adu;
    x.result = ExchangeResult::Refused;
    x.text = QStringLiteral("no broadcast is sent");
    return x;
}

// One question, one answer, in turn. The call to next() that gives nothing is needed as well:
// RegisterRead checks the address and sets its result there.
void run_sequence(ExchangeSequence &s, const Exchanger &exchange)
{
    while (const auto q = s.next())
        s.take(exchange(*q));
}

// The requests of this class go through here. It notes whether the last one was stopped or met
// silence; carry_out and failed_plan read those notes to choose a status.
Exchange ModuleConfig::ask(const Request &r)
{
    // Never a broadcast: a configuration talks to the modules it names.
    if (auto refused = broadcast_refusal(r))
        return *refused;
    last_stopped_ = hooks_.stop && hooks_.stop();
    if (last_stopped_) {
        // Clears the note of an earlier timeout, since a request that was never sent says nothing
        // about the module.
        last_silent_ = false;
        Exchange x;
        x.request = r.adu;
        x.result = ExchangeResult::Refused;
        x.text = QStringLiteral("stopped");
        return x;
    }
    Exchange x = exchange_(r);
    last_silent_ = silent(x);
    return x;
}

// Either source is enough: the stop given with the call or the one in the hooks. Both may be
// empty, which means go on.
bool ModuleConfig::stopping(const std::function<bool()> &stop)
{
    return (stop && stop()) || (hooks_.stop && hooks_.stop());
}

// A factory name that fits no model is not an error here: model stays null and the caller decides.
// Only a failed exchange or a short reply fails.
Result<Identified> ModuleConfig::identify(int address, int offset)
{
    // The 587 moves its block, 40001 aside, by its offset: read from there.
    const Exchange a = ask(Request::read_input(static_cast<uint8_t>(address), offset, identity_registers));
    if (!a.ok())
        return failure(refusal_of(a, address));
    // The ADU as from 40001: a read at an offset is still the block's first.
    const std::optional<Identity> id = decode_identity(a.reply);
    if (!id || !id->whole)
        return failure(QStringLiteral("%1: the reply holds fewer than %2 registers").arg(at_address(address)).arg(identity_registers));
    Identified out;
    out.address = address;
    out.identity = *id;
    out.model = find_by_factory_name(id->name_text());
    if (out.model) {
        // The registers are numbered from 40001 whatever the offset, as the catalogue names them.
        Registers regs = registers_of(ReadBlock{40001, identity_registers}, reply_values(a.reply));
        out.firmware = firmware_text(*out.model, regs).value();
    } else {
        out.firmware = id->version_text(id->version[3] >= 'A');
    }
    return out;
}

// A given model is returned at once, with no exchange and no check that the module really is one.
// Without it the module is asked for its name.
Result<const Model *> ModuleConfig::model_of(int address, const Model *given, int offset)
{
    if (given)
        return given;
    const auto id = identify(address, offset);
    if (!id)
        return id.failure();
    if (!id->model)
        return failure(QStringLiteral("%1: the module is called %2, which is no model's factory name: say which model "
                                      "it is with --model")
                           .arg(at_address(address), quoted_name(id->identity.name_text())));
    return id->model;
}

// When the requests cannot be worked out, the sequence starts already over with the error as its
// result, so nothing is sent. Counters are asked for only when the model has a counter read.
RegisterRead::RegisterRead(const Model &m, int address, int offset, bool with_counters, int holds)
    : model_(&m), address_(address), offset_(offset), holds_(holds)
{
    auto requests = read_requests(m, offset, with_counters && m.counter_read.has_value());
    if (requests) {
        requests_ = *requests;
    } else {
        result_ = requests.failure();
        over_ = true;
    }
}

// Hands out the request at index_, which only take() moves on. After the last answer it checks
// whose registers these are and settles the result.
std::optional<Request> RegisterRead::next()
{
    if (over_)
        return std::nullopt;
    if (index_ < requests_.size())
        return to_request(requests_[index_], static_cast<uint8_t>(address_));
    over_ = true;
    // The low byte of register 40007 is the address the module holds. When that register was not
    // read, the -1 turns into 255, which lies outside the addresses 1-247.
    const int held = registers_.value(40007, -1) & 0xFF;
    // holds_ is the address expected in the register when it is not the one asked; 0 means they
    // are the same. Asked at 10 with holds_ 12, a register holding 10 is refused.
    if (held != (holds_ ? holds_ : address_))
        result_ = failure(QStringLiteral("%1: the module's address register holds %2: another module answers for it, or "
                                         "the register offset is not the module's")
                              .arg(at_address(address_))
                              .arg(held));
    else
        result_ = registers_;
    return std::nullopt;
}

// Call it once for each request next() gave. The first bad answer ends the sequence, and the
// registers gathered so far are not handed out.
void RegisterRead::take(const Exchange &a)
{
    if (over_)
        return;
    // index_ moves on here, so the next call of next() gives the request after this one.
    const ModbusRequest &r = requests_[index_++];
    if (!a.ok()) {
        result_ = failure(refusal_of(a, address_));
        over_ = true;
        return;
    }
    const QList<int> values = reply_values(a.reply);
    // A short reply is a failure: part of a block kept as whole would leave registers missing
    // without a word.
    if (values.size() < r.count) {
        result_ = failure(QStringLiteral("%1: %2 registers asked for, %3 came back")
                              .arg(at_address(address_))
                              .arg(r.count)
                              .arg(values.size()));
        over_ = true;
        return;
    }
    // Registers are kept as at offset 0.
    const int first = 40001 + r.address - (model_->shifted ? offset_ : 0);
    // Values beyond the count asked for are cut off, so they cannot land in registers of another
    // block.
    const Registers part = registers_of(ReadBlock{first, r.count}, values.mid(0, r.count));
    for (auto it = part.begin(); it != part.end(); ++it)
        registers_.insert(it.key(), it.value());
}

// Each request passes through ask, so a stop can end the read between two blocks. The result is
// then an error and not a part of the registers.
Result<Registers> ModuleConfig::read_registers(const Model &m, int address, int offset, bool with_counters, int holds)
{
    RegisterRead read(m, address, offset, with_counters, holds);
    run_sequence(read, [this](const Request &q) { return ask(q); });
    return read.result();
}

// Only reads the module. The snapshot is stamped with this computer's local time, taken after the
// last register came in.
Result<Snapshot> ModuleConfig::backup(const Model &m, int address, int offset)
{
    const auto regs = read_registers(m, address, offset);
    if (!regs)
        return regs.failure();
    return make_snapshot(m, address, offset, *regs, QDateTime::currentDateTime());
}

// Reads the registers by the snapshot's model without asking the module for its name; the check of
// the address register is the only one on who answers.
Result<QList<Difference>> ModuleConfig::compare(const Snapshot &s, int address, int offset)
{
    const auto regs = read_registers(*s.model, address, offset);
    if (!regs)
        return regs.failure();
    const auto settings = decode_settings(*s.model, *regs);
    if (!settings)
        return settings.failure();
    return diff(*s.model, s.settings, *settings);
}

// Only reads, so a plan can be made and shown without changing the module. The name is checked
// before the registers are read, as they only make sense for the right model.
Result<RestorePlan> ModuleConfig::plan_restore(const Snapshot &s, int address, const RestoreOptions &o)
{
    const Model &m = *s.model;
    if (o.model && o.model != &m)
        return failure(QStringLiteral("the snapshot is of a %1, not of a %2").arg(m.name, o.model->name));
    last_other_model_ = nullptr;
    const auto id = identify(address, o.offset);
    if (!id)
        return id.failure();
    // Only a known other model is refused; a module whose name fits no model goes on as the
    // snapshot's. The model found is kept so that failed_plan can report it.
    if (id->model && id->model != &m) {
        last_other_model_ = id->model;
        return failure(QStringLiteral("%1: the module is a %2 (its name is %3), the snapshot is of a %4")
                           .arg(at_address(address), id->model->name, quoted_name(id->identity.name_text()), m.name));
    }
    const auto current = read_registers(m, address, o.offset);
    if (!current)
        return current.failure();
    return plan_from(s, address, *current, o);
}

// Builds the plan from registers already read. The bus is used only when the address is to change,
// to see whether the new one is free.
Result<RestorePlan> ModuleConfig::plan_from(const Snapshot &s, int address, const Registers &current,
                                            const RestoreOptions &o)
{
    const Model &m = *s.model;
    RestorePlan plan;
    plan.address = address;
    plan.current = current;
    plan.settings = s.settings;
    // Without with_address the line settings leave the plan, so the module stays reachable where
    // it is. held_back lists only those the snapshot really had.
    if (!o.with_address)
        for (const QString &n : line_settings)
            if (plan.settings.remove(n))
                plan.held_back << n;
    if (!o.with_name && plan.settings.remove(QStringLiteral("name")))
        plan.held_back << QStringLiteral("name");
    // The communication word goes as the snapshot read it.
    const auto word = o.with_address ? line_word(s) : Result<std::optional<int>>(std::optional<int>());
    if (!word)
        return word.failure();
    // Runs after the settings held back are gone, so these cannot make the plan fail. A
    // communication word from the snapshot switches the line rule to AsRead.
    const auto valid = validate_settings(m, plan.settings, false, *word ? LineRule::AsRead : LineRule::Page);
    if (!valid)
        return valid.failure();
    plan.settings = *valid;

    if (o.with_address) {
        const auto held = decode_settings(m, current);
        if (!held)
            return held.failure();
        // Lists what will change on the line, for example baud 9600 -> 19200; settings that stay
        // the same are left out.
        for (const QString &n : line_settings)
            if (held->value(n) != plan.settings.value(n))
                plan.line_changes << QStringLiteral("%1 %2 -> %3")
                                         .arg(n, display_text(held->value(n)), display_text(plan.settings.value(n)));
        const int to = plan.settings.value(QStringLiteral("address")).toInt();
        if (to != address) {
            // Two modules on one address would answer over each other, so the new address is asked
            // first. Only a timeout lets the plan go on.
            const Exchange a = ask(Request::read_input(static_cast<uint8_t>(to), 0, identity_registers));
            if (!silent(a))
                return failure(QStringLiteral("address %1 answers already: the new address must be free on the bus")
                                   .arg(to));
        }
    }

    PlanOptions po;
    po.line_settings = o.with_address;
    po.offset = o.offset;
    po.line_word = *word;
    const auto writes = plan_writes(m, plan.settings, current, po);
    if (!writes)
        return writes.failure();
    // What plan_writes could not write leaves the settings too, or the read back in carry_out
    // would count it as a difference.
    for (const QString &n : writes->not_written)
        plan.settings.remove(n);
    plan.not_written = writes->not_written;
    for (const ModbusRequest &r : writes->requests) {
        // A plan is for one module, so broadcast requests are dropped here.
        if (r.broadcast)
            continue;
        plan.writes << PlannedWrite{to_request(r, static_cast<uint8_t>(address)), r};
    }
    return plan;
}

// Sends the writes in the plan's order, then reads everything back and compares. A failure or stop
// ends it where it stands; writes already made are not undone.
ModuleResult ModuleConfig::carry_out(const Snapshot &s, const RestorePlan &plan, int offset,
                                     const std::function<bool()> &stop)
{
    ModuleResult out;
    out.address = plan.address;
    const int planned = static_cast<int>(plan.writes.size());
    int sent = 0;
    // Fills in the result for a stop at any point. sent counts the writes the module confirmed,
    // and split_by_stop sorts the settings by it.
    const auto stopped_before = [&](const QString &what) {
        out.status = ModuleResult::Status::Stopped;
        out.detail = QStringLiteral("stopped before %1").arg(what);
        split_by_stop(plan.writes, sent, &out.written, &out.not_written);
        return out;
    };
    for (const PlannedWrite &w : plan.writes) {
        if (stop && stop())
            return stopped_before(w.what.what);
        const Exchange a = ask(w.request);
        // The stop in the hooks is asked inside ask, which answers with a refusal. Checked before
        // ok(), or the stop would be reported as a failed write.
        if (last_stopped_)
            return stopped_before(w.what.what);
        if (!a.ok()) {
            out.status = silent(a) ? ModuleResult::Status::NoAnswer : ModuleResult::Status::Failed;
            out.detail = QStringLiteral("%1: %2").arg(w.what.what, failure_text(a));
            return out;
        }
        ++sent;
        if (hooks_.written)
            hooks_.written(sent, planned);
    }
    // Gives 0 when the address was held back, and the read back then expects the old one. For a
    // move from 10 to 12 it still asks at 10 but expects the register to hold 12.
    const int new_address = plan.settings.value(QStringLiteral("address")).toInt();
    const auto back = read_registers(*s.model, plan.address, offset, false, new_address);
    if (!back) {
        // By now all writes have been sent, so their settings are all listed as written, though
        // not confirmed by a read back.
        if (last_stopped_)
            return stopped_before(QStringLiteral("the read back"));
        out.status = ModuleResult::Status::Failed;
        out.detail = QStringLiteral("read back: ") + back.error();
        return out;
    }
    out.read_back = *back;
    const auto held = decode_settings(*s.model, *back);
    if (!held) {
        out.status = ModuleResult::Status::Failed;
        out.detail = QStringLiteral("read back: ") + held.error();
        return out;
    }
    Settings now;
    // Only the planned settings are compared. Those held back may well differ from the snapshot
    // and are no fault of the restore.
    for (auto it = plan.settings.begin(); it != plan.settings.end(); ++it)
        now.insert(it.key(), held->value(it.key()));
    out.differences = diff(*s.model, plan.settings, now);
    out.status = out.differences.isEmpty() ? ModuleResult::Status::Written : ModuleResult::Status::Differs;
    return out;
}

// Reads the notes ask left, so call it straight after the plan failed, before another exchange. A
// stop comes first, then silence; anything else counts as refused.
ModuleResult ModuleConfig::failed_plan(int address, const QString &why) const
{
    ModuleResult r;
    r.address = address;
    r.status = last_stopped_  ? ModuleResult::Status::Stopped
               : last_silent_ ? ModuleResult::Status::NoAnswer
                              : ModuleResult::Status::Refused;
    r.detail = why;
    if (r.status == ModuleResult::Status::Refused)
        r.other_model = last_other_model_;
    return r;
}

// Plans first and sends nothing unless the whole plan stands, so a wrong model or an invalid
// setting leaves the module untouched.
ModuleResult ModuleConfig::restore(const Snapshot &s, int address, const RestoreOptions &o,
                                   const std::function<bool()> &stop)
{
    const auto plan = plan_restore(s, address, o);
    if (!plan)
        return failed_plan(address, plan.error());
    // A dry run still talks to the module, as the plan needs its name and registers, but ends
    // before the first write.
    if (o.dry_run) {
        ModuleResult r;
        r.address = address;
        r.detail = QStringLiteral("dry run: %1 writes planned, none sent").arg(plan->writes.size());
        return r;
    }
    return carry_out(s, *plan, o.offset, stop);
}

QList<ModuleResult> ModuleConfig::clone(const Snapshot &s, const QList<int> &addresses, const RestoreOptions &o,
                                        const std::function<void(int, int, const ModuleResult &)> &progress,
                                        const std::function<bool()> &stop)
{
    RestoreOptions each = o;
    // Every module keeps its own address, whatever the options say; otherwise all of them would be
    // given the one in the snapshot.
    each.with_address = false;
    QList<ModuleResult> out;
    for (int address : addresses) {
        ModuleResult r;
        // A stop does not leave the loop: the addresses left are entered as not started, so the
        // list has one result for each address, in the order given. A module that fails does not
        // end the run either.
        if (stopping(stop)) {
            r.address = address;
            r.status = ModuleResult::Status::Stopped;
            r.detail = QStringLiteral("not started");
            r.not_started = true;
        } else {
            r = restore(s, address, each, stop);
        }
        out << r;
        if (progress)
            progress(static_cast<int>(out.size()), static_cast<int>(addresses.size()), r);
    }
    return out;
}

// Turns 1,3-5 into 1, 3, 4, 5, in the order written. The first bad part fails the whole text, and
// so does empty text, since its single empty part matches nothing.
Result<QList<int>> parse_address_list(const QString &text)
{
    static const QRegularExpression item(QStringLiteral(R"(^\s*(\d{1,3})\s*(?:-\s*(\d{1,3})\s*)?$)"));
    QList<int> out;
    const QStringList parts = text.split(u',');
    for (const QString &part : parts) {
        const auto m = item.match(part);
        if (!m.hasMatch())
            return failure(QStringLiteral("%1 is not an address or a range of addresses like 3-10")
                               .arg(quoted_name(part.trimmed())));
        const int from = m.captured(1).toInt();
        const int to = m.captured(2).isEmpty() ? from : m.captured(2).toInt();
        if (to < from)
            return failure(QStringLiteral("%1: a range goes from the lower address to the higher").arg(part.trimmed()));
        for (int a = from; a <= to; ++a) {
            // Checked address by address, so the message names the first one outside: 240-250
            // stops at 248.
            if (a < 1 || a > 247)
                return failure(QStringLiteral("address %1 is outside 1-247").arg(a));
            // Ranges that overlap are refused as well: 3-5,4 fails on 4, so clone does not write
            // the same module twice.
            if (out.contains(a))
                return failure(QStringLiteral("address %1 is given twice").arg(a));
            out << a;
        }
    }
    return out;
}

} // namespace relvo::core
