// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A write that a broker asks of a served module: what --writes allows
// (outputs and coils, settings, or both), never the address or the
// communication settings; refused with a reason before anything is sent,
// else written as the page writes it and read back.

#include "catalogue/catalogue.h"
#include "core/bus_overview.h"
#include "core/module_config.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <optional>
#include <memory>

namespace relvo::core {

enum class WriteScope { None, Outputs, Settings, All };
// "none", "outputs", "settings", "all"; nothing for another text.
std::optional<WriteScope> write_scope(const QString &text);

// The longest payload a command may carry.
constexpr int max_command_bytes = 256;

// A payload's text as the values it may mean, in order: a number, true or
// false, then the text itself ("12" is a number, or a hex byte's text).
QList<QJsonValue> command_values(const QByteArray &payload);

// The item of the model a command may write, or why not: an unknown name,
// an address or communication setting, a reading, what the scope leaves out.
catalogue::Result<const catalogue::Item *> writable_item(const catalogue::Model &m, const QString &name,
                                                         WriteScope scope);

struct WriteOutcome {
    QString name;
    QJsonValue value;  // as read back; null when not read
    bool ok = false;
    QString error;     // why not, when not ok
    bool sent = false; // a write went to the module
};
// {"name", "value", "ok", "error"}.
QByteArray result_payload(const WriteOutcome &w);

// Reads the module, writes the item's value, the first of values it takes
// (refused, with nothing sent, when it takes none) and reads it back: a
// request at a time.
class ItemWrite final : public ExchangeSequence {
public:
    ItemWrite(const BusModule &m, const catalogue::Item &item, QList<QJsonValue> values);
    std::optional<Request> next() override;
    void take(const Exchange &x) override;
    // Once next() said nothing.
    const WriteOutcome &outcome() const { return w_; }

private:
    enum class Phase { Before, Writes, After, Over };
    // The writes planned over the registers read first; Over when none.
    void plan(const catalogue::Registers &before);
    void judge(const catalogue::Registers &after);

    BusModule module_;
    const catalogue::Item &item_;
    QList<QJsonValue> values_;
    QJsonValue value_; // the one written
    Phase phase_ = Phase::Before;
    RegisterRead read_;
    QList<catalogue::ModbusRequest> writes_;
    qsizetype sent_ = 0;
    WriteOutcome w_;
};

} // namespace relvo::core
