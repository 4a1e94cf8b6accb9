// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/serve_write.h"

#include "catalogue/plan.h"
#include "catalogue/to_request.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace relvo::core {

using namespace catalogue;

// The match is exact, with case and spaces counting: "All" gives nothing.
std::optional<WriteScope> write_scope(const QString &text)
{
    if (text == u"none")
        return WriteScope::None;
    if (text == u"outputs")
        return WriteScope::Outputs;
    if (text == u"settings")
        return WriteScope::Settings;
    if (text == u"all")
        return WriteScope::All;
    return std::nullopt;
}

// The order matters, since ItemWrite::plan() writes the first value the item takes. " 12 " gives
// the number 12, then the text "12"; an empty payload gives one empty text.
QList<QJsonValue> command_values(const QByteArray &payload)
{
    const QString text = QString::fromUtf8(payload).trimmed();
    if (text == u"true")
        return {true, text};
    if (text == u"false")
        return {false, text};
    bool number = false;
    const double v = text.toDouble(&number);
    if (number)
        return {v, text};
    return {text};
}

namespace {

// An output value or a coil the page writes.
bool is_output(const Item &i)
{
    if (i.cls != Class::Live)
        return false;
    // Coil numbers start at 1, and 0 means no coil. For a coil the page's own flag decides and the
    // name is not looked at.
    if (i.coil > 0)
        return i.page_writes_coil;
    // "output" and "a.output" pass, "output2" does not.
    return i.name == u"output" || i.name.endsWith(QStringLiteral(".output"));
}

} // namespace

Result<const Item *> writable_item(const Model &m, const QString &name, WriteScope scope)
{
    // Tested before the scope, so that even WriteScope::All does not open these names.
    if (line_setting_names().contains(name))
        return failure(QStringLiteral("%1 is an address or communication setting: never written from MQTT").arg(name));
    const Item *item = m.item(name);
    if (!item)
        return failure(QStringLiteral("the %1 has no value or setting %2").arg(m.name, name));
    const bool outputs = scope == WriteScope::Outputs || scope == WriteScope::All;
    const bool settings = scope == WriteScope::Settings || scope == WriteScope::All;
    if (item->cls == Class::Setting) {
        if (!settings)
            return failure(QStringLiteral("%1 is a setting: --writes does not allow settings").arg(name));
        // A setting needs a register to write (write of 0 or more) or a coil; with neither there
        // is nothing to send it to.
        if (item->write < 0 && item->coil == 0)
            return failure(QStringLiteral("%1 is not written by the page").arg(name));
        return item;
    }
    if (!is_output(*item))
        return failure(QStringLiteral("%1 is not an output or a coil: it cannot be written").arg(name));
    if (!outputs)
        return failure(QStringLiteral("%1 is an output: --writes does not allow outputs").arg(name));
    return item;
}

// All four keys are present in each result: an undefined value and an empty error become null, so
// a reader need not test for missing keys.
QByteArray result_payload(const WriteOutcome &w)
{
    const QJsonObject o{{"name", w.name},
                        {"value", w.value.isUndefined() ? QJsonValue(QJsonValue::Null) : w.value},
                        {"ok", w.ok},
                        {"error", w.error.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(w.error)}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

namespace {

// The requests that write the value, or why it cannot be written.
Result<QList<ModbusRequest>> write_requests(const BusModule &bm, const Item &item, const QJsonValue &value,
                                            const Registers &current)
{
    const Model &m = *bm.model;
    // Registers that do not decode as settings do not stop the write here: the value is then
    // checked against empty settings, and canonical() or encode() may still refuse it.
    const auto context = decode_settings(m, current);
    const Settings settings = context ? *context : Settings{};
    if (item.cls == Class::Setting) {
        const auto canon = canonical(m, item, value, settings);
        if (!canon)
            return canon.failure();
        PlanOptions o;
        o.offset = bm.offset;
        const auto plan = plan_writes(m, Settings{{item.name, *canon}}, current, o);
        if (!plan)
            return plan.failure();
        return plan->requests;
    }
    if (item.coil > 0) {
        if (!value.isBool())
            return failure(QStringLiteral("%1 takes true or false").arg(item.name));
        // Modbus function 5 counts coils from 0, so coil 1 goes as address 0. The protocol has
        // 0xFF00 for on and 0 for off.
        return QList<ModbusRequest>{ModbusRequest{5, item.coil - 1, 1, {value.toBool() ? 0xFF00 : 0}}};
    }
    const auto raw = encode(m, item, value, settings);
    if (!raw)
        return raw.failure();
    // Register 40001 is address 0 on the wire, so 40011 gives 10, and 15 on a shifted model with
    // offset 5.
    const int reg = item.fields.first().reg - 40001 + (m.shifted ? bm.offset : 0);
    return QList<ModbusRequest>{ModbusRequest{6, reg, 1, {static_cast<int>(*raw & 0xFFFF)}}};
}

} // namespace

// The module is copied but the item is held by reference, so the item must outlive this object.
ItemWrite::ItemWrite(const BusModule &m, const Item &item, QList<QJsonValue> values)
    : module_(m), item_(item), values_(std::move(values)),
      read_(*m.model, m.address, m.offset, m.model->counter_read.has_value())
{
    w_.name = item.name;
}

// Each request returned must be answered through take() before the next call. The phases are
// tested one after the other, not as alternatives, so one call can end a phase and return the
// first request of the next.
std::optional<Request> ItemWrite::next()
{
    if (phase_ == Phase::Before) {
        if (auto q = read_.next())
            return q;
        if (!read_.result()) {
            w_.error = QStringLiteral("not written: %1").arg(read_.result().error());
            phase_ = Phase::Over;
            return std::nullopt;
        }
        // This moves the phase to Writes, or to Over when no value is accepted; in that case the
        // blocks below are skipped and nothing is sent.
        plan(*read_.result());
    }
    if (phase_ == Phase::Writes) {
        // Only take() raises sent_, so asking again without an answer gives the same write.
        if (sent_ < writes_.size())
            return to_request(writes_[sent_], static_cast<uint8_t>(module_.address));
        phase_ = Phase::After;
        const Model &m = *module_.model;
        // The first reader has finished, so reading back needs a new one; its registers also show
        // the module as it is after the writes.
        read_ = RegisterRead(m, module_.address, module_.offset, m.counter_read.has_value());
    }
    if (phase_ == Phase::After) {
        if (auto q = read_.next())
            return q;
        if (read_.result())
            judge(*read_.result());
        else
            w_.error = QStringLiteral("written, not read back: %1").arg(read_.result().error());
        phase_ = Phase::Over;
    }
    return std::nullopt;
}

void ItemWrite::take(const Exchange &x)
{
    if (phase_ == Phase::Before || phase_ == Phase::After) {
        read_.take(x);
        return;
    }
    if (phase_ != Phase::Writes)
        return;
    // Set before the answer is judged: a write whose answer failed may still have reached the
    // module.
    w_.sent = true;
    ++sent_;
    if (!x.ok()) {
        w_.error = QStringLiteral("the write failed: %1").arg(failure_text(x));
        // One failed write ends the sequence: the remaining writes are not sent and nothing is
        // read back.
        phase_ = Phase::Over;
    }
}

void ItemWrite::plan(const Registers &before)
{
    // This text also marks that no value has been tried yet; the loop compares against it, so both
    // places must keep the same words.
    Result<QList<ModbusRequest>> requests = failure(QStringLiteral("no value given"));
    for (const QJsonValue &v : std::as_const(values_)) {
        auto r = write_requests(module_, item_, v, before);
        // An accepted value replaces any refusal, but among refusals the first stays. For the
        // payload "12" the reason given is then why the number was refused, not why the text was.
        if (r || requests.error() == u"no value given")
            requests = r;
        if (r) {
            value_ = v;
            break;
        }
    }
    if (!requests) {
        w_.error = requests.error();
        phase_ = Phase::Over;
        return;
    }
    writes_ = *requests;
    phase_ = Phase::Writes;
}

void ItemWrite::judge(const Registers &after)
{
    const Model &m = *module_.model;
    const auto read_back = decode(m, item_, after);
    w_.value = read_back ? *read_back : QJsonValue();
    const auto context = decode_settings(m, after);
    // A setting or register value is compared in its canonical form, under the settings as they
    // are after the write. A coil's value is already true or false and is compared as it is.
    const auto wanted = item_.cls == Class::Setting || item_.coil == 0
                            ? canonical(m, item_, value_, context ? *context : Settings{})
                            : Result<QJsonValue>(value_);
    w_.ok = read_back && wanted && *read_back == *wanted;
    // A value that did not decode puts the decoding error in place of the value.
    if (!w_.ok)
        w_.error = QStringLiteral("read back %1").arg(read_back ? display_text(*read_back) : read_back.error());
}

} // namespace relvo::core
