// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/snapshot.h"

#include "catalogue/plan.h"
#include "util/file_io.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

namespace relvo::catalogue {

namespace {

// Builds, writes, parses and compares snapshots of a module's configuration. A snapshot comes
// either from registers, through make_snapshot, or from text, through parse_snapshot and
// read_values, and both ways apply the same address, offset, register and settings checks. Parsing
// settles the format, version and model first, because the later checks need the model's tables.
// to_json writes the text by hand to fix the key order, and the keys it writes must be in top_keys
// or parse_snapshot would refuse the file. diff compares settings by value and then by the bits
// they would write.
const QStringList top_keys = {"format", "version", "model", "firmware", "name", "address", "offset", "read_at",
                              "settings", "registers"};

// The registers a snapshot of the model holds: those of its Read, with or
// without the 587's counters.
QList<QList<int>> expected_registers(const Model &m)
{
    // registers_refusal compares these lists with the snapshot's keys in order, so the model's
    // blocks must follow the order in which those keys come.
    QList<int> plain;
    for (const ReadBlock &b : m.reads)
        for (int r = b.first; r < b.first + b.count; ++r)
            plain << r;
    QList<QList<int>> out = {plain};
    // The counter block forms a second full list by itself; it is not appended to the plain one.
    if (m.counter_read) {
        QList<int> with;
        for (int r = m.counter_read->first; r < m.counter_read->first + m.counter_read->count; ++r)
            with << r;
        out << with;
    }
    return out;
}

QString blocks_text(const Model &m)
{
    // The last register is first + count - 1, so a block of 10 from 40001 reads "40001 to 40010".
    QStringList parts;
    for (const ReadBlock &b : m.reads)
        parts << QStringLiteral("%1 to %2").arg(b.first).arg(b.first + b.count - 1);
    if (m.counter_read)
        parts << QStringLiteral("or %1 to %2 with the counters")
                     .arg(m.counter_read->first)
                     .arg(m.counter_read->first + m.counter_read->count - 1);
    return parts.join(QStringLiteral(", "));
}

std::optional<QString> registers_refusal(const Model &m, const Registers &registers)
{
    for (auto it = registers.begin(); it != registers.end(); ++it) {
        // Strangers and bad values are reported first, so the comparison below deals with known
        // registers holding 16-bit values.
        if (!m.in_reads(it.key()))
            return QStringLiteral("register %1 is not in the %2's read (%3)").arg(it.key()).arg(m.name, blocks_text(m));
        if (it.value() < 0 || it.value() > 0xFFFF)
            return QStringLiteral("register %1 holds %2, which is not from 0 to 65535").arg(it.key()).arg(it.value());
    }
    // The whole key list has to equal one of the accepted reads; a subset or a mixture does not
    // pass.
    const QList<int> present = registers.keys();
    const QList<QList<int>> reads = expected_registers(m);
    for (const QList<int> &expected : reads)
        if (present == expected)
            return std::nullopt;
    // Names the first gap in the plain read, which tells the user more than the general message
    // below.
    for (int r : reads.first())
        if (!registers.contains(r))
            return QStringLiteral("register %1 is missing (the %2's read is %3)").arg(r).arg(m.name, blocks_text(m));
    // Here the plain read is complete but further registers are present that do not make up the
    // read with the counters.
    return QStringLiteral("the registers are neither the %1's read nor its read with the counters (%2)")
        .arg(m.name, blocks_text(m));
}

std::optional<QString> address_refusal(int address)
{
    // Modbus gives single slaves the addresses 1 to 247; 0 is the broadcast address and cannot
    // name the module that was read.
    if (address < 1 || address > 247)
        return QStringLiteral("the address %1 is not from 1 to 247").arg(address);
    return std::nullopt;
}

QByteArray scalar(const QJsonValue &v)
{
    // A QJsonDocument takes an array or an object, not a bare value. The value is wrapped in an
    // array and the brackets are cut off again: [39] becomes 39, and a text keeps its quotes and
    // escapes.
    QByteArray text = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2);
}

bool is_whole(const QJsonValue &v)
{
    // JSON numbers arrive as doubles, so 39.0 counts as whole. The limit of 1e9 keeps the value
    // within int for the toInt calls that follow this check.
    return v.isDouble() && v.toDouble() == std::floor(v.toDouble()) && std::fabs(v.toDouble()) < 1e9;
}

QString quoted(const QString &s)
{
    return QStringLiteral("\"%1\"").arg(s);
}

} // namespace

QString iso_time(const QDateTime &t)
{
    const int offset = t.offsetFromUtc();
    const QDateTime local = t.toOffsetFromUtc(offset);
    // The sign is written separately, so hours and minutes come from the absolute value: -12600
    // seconds gives 210 minutes and "-03:30". An offset of zero is written "+00:00", not "Z".
    const int minutes = std::abs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
           + QStringLiteral("%1%2:%3")
                 .arg(QChar(offset < 0 ? u'-' : u'+'))
                 .arg(minutes / 60, 2, 10, QChar(u'0'))
                 .arg(minutes % 60, 2, 10, QChar(u'0'));
}

Result<Snapshot> make_snapshot(const Model &m, int address, int offset, const Registers &registers,
                               const QDateTime &read_at)
{
    const QString at = QStringLiteral("%1: ").arg(m.name);
    if (const auto refusal = offset_refusal(m, offset))
        return failure(*refusal);
    if (const auto refusal = address_refusal(address))
        return failure(at + *refusal);
    // This goes before decoding, so that a missing register is reported as a gap in the read and
    // not as a setting that failed.
    if (const auto refusal = registers_refusal(m, registers))
        return failure(at + *refusal);
    const auto decoded = decode_settings(m, registers);
    if (!decoded)
        return decoded.failure();
    // Puts each decoded value through encode and back, which finds values that have no writable
    // form, such as a name with a control character. AsRead leaves out the RTU rule, because a
    // module's line is recorded as it was found.
    const auto settings = validate_settings(m, *decoded, true, LineRule::AsRead);
    if (!settings)
        return failure(QStringLiteral("the module's settings could not be written back as read: ") + settings.error());
    Snapshot s;
    // The snapshot holds a pointer and does not own the model, so the model must outlive it.
    s.model = &m;
    // value() is taken without a test and relies on the model's firmware registers lying inside
    // the read accepted above.
    s.firmware = firmware_text(m, registers).value();
    s.name = settings->value(QStringLiteral("name")).toString();
    s.address = address;
    s.offset = offset;
    s.read_at = read_at;
    s.settings = *settings;
    s.registers = registers;
    return s;
}

std::optional<QString> line_disagreement(const Model &m, const Settings &settings, const Registers &registers)
{
    if (!registers.contains(40006))
        return std::nullopt;
    const int word = registers.value(40006);
    // With just this register to decode from, a setting stored elsewhere fails to decode and is
    // passed over instead of being compared.
    const Registers only{{40006, word}};
    // The first of the four that differs is reported and the others are not looked at.
    for (const char *n : {"baud", "data_bits", "parity", "protocol"}) {
        const Item *item = m.setting(QLatin1String(n));
        // A model without the setting gets a null value here, and the item test below skips it.
        const auto held = item ? decode(m, *item, only) : Result<QJsonValue>(QJsonValue());
        if (item && held && *held != settings.value(QLatin1String(n)))
            return QStringLiteral("%1 is %2 in its settings and %3 in register 40006 (%4h)")
                .arg(QLatin1String(n), display_text(settings.value(QLatin1String(n))), display_text(*held),
                     QString::number(word, 16).toUpper().rightJustified(2, u'0'));
    }
    return std::nullopt;
}

QByteArray to_json(const Snapshot &s)
{
    // s.model must be set; a default Snapshot has a null pointer.
    const Model &m = *s.model;
    QByteArray out = "{\n";
    // Writes one top-level entry; scalar does the quoting and escaping. The comma is left out when
    // last is true.
    const auto line = [&](const char *key, const QJsonValue &v, bool last = false) {
        out += "  \"" + QByteArray(key) + "\": " + scalar(v) + (last ? "\n" : ",\n");
    };
    line("format", snapshot_format);
    line("version", snapshot_version);
    line("model", m.name);
    line("firmware", s.firmware);
    line("name", s.name);
    line("address", s.address);
    // parse_snapshot demands this key for a shifted model and refuses it for the others, so both
    // sides must keep the same condition.
    if (m.shifted)
        line("offset", s.offset);
    line("read_at", iso_time(s.read_at));
    out += "  \"settings\": {\n";
    // Collected in the model's order. A QJsonObject would sort the names by itself and lose that
    // order.
    QStringList settings;
    for (const Item &i : m.settings)
        if (s.settings.contains(i.name))
            settings << QStringLiteral("    \"%1\": %2").arg(i.name, QString::fromUtf8(scalar(s.settings.value(i.name))));
    out += settings.join(QStringLiteral(",\n")).toUtf8() + "\n  },\n  \"registers\": {\n";
    QStringList registers;
    for (auto it = s.registers.begin(); it != s.registers.end(); ++it)
        registers << QStringLiteral("    \"%1\": %2").arg(it.key()).arg(it.value());
    out += registers.join(QStringLiteral(",\n")).toUtf8() + "\n  }\n}\n";
    return out;
}

// The settings and the raw registers of a snapshot file, read into s; the
// refusal when they cannot be taken.
std::optional<QString> read_values(const QJsonObject &o, const Model &m, Snapshot *s)
{
    const QString at = QStringLiteral("%1: ").arg(m.name);
    const QJsonValue settings = o.value(QStringLiteral("settings"));
    if (!settings.isObject())
        return at + QStringLiteral("\"settings\" is missing or not an object");
    Settings given;
    const QJsonObject so = settings.toObject();
    for (auto it = so.begin(); it != so.end(); ++it)
        given.insert(it.key(), it.value());
    // The set must be complete. The RTU rule waits until the registers are in, since register
    // 40006 may justify a line that the rule refuses.
    const auto valid = validate_settings(m, given, true, LineRule::AsRead);
    if (!valid)
        return QStringLiteral("settings: ") + valid.error();
    // Keeps the canonical values, not the file's spelling, so a hexadecimal "a0" is held as "A0".
    s->settings = *valid;

    const QJsonValue registers = o.value(QStringLiteral("registers"));
    if (!registers.isObject())
        return at + QStringLiteral("\"registers\" is missing or not an object");
    const QJsonObject ro = registers.toObject();
    // Without leading zeros a register has one spelling, so two keys cannot stand for the same
    // number. Six digits fit an int.
    static const QRegularExpression number(QStringLiteral("^[1-9][0-9]{0,5}$"));
    for (auto it = ro.begin(); it != ro.end(); ++it) {
        if (!number.match(it.key()).hasMatch())
            return at + QStringLiteral("registers: %1 is not a register number").arg(quoted(it.key()));
        if (!is_whole(it.value()))
            return at + QStringLiteral("registers: %1 is not a whole number")
                                    .arg(QString::fromUtf8(scalar(it.value())));
        s->registers.insert(it.key().toInt(), it.value().toInt());
    }
    // The 16-bit range and the completeness of the read are tested here, once the whole set is in.
    if (const auto refusal = registers_refusal(m, s->registers))
        return at + QStringLiteral("registers: ") + *refusal;
    // A line the page would not write stands only as the module's word held it.
    if (const auto why = line_disagreement(m, s->settings, s->registers))
        if (const auto page = validate_settings(m, s->settings, true); !page)
            return QStringLiteral("settings: %1; and %2").arg(page.error(), *why);
    // Settings that differ from register 40006 still get here if the page's rule accepts them; it
    // takes both objections together to refuse the file.
    return std::nullopt;
}

Result<QJsonObject> parse_json_object(const QByteArray &text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        return failure(QStringLiteral("not a whole JSON text: %1 at character %2").arg(error.errorString()).arg(error.offset));
    // Well-formed JSON can also be an array, which has no keys to read.
    if (!doc.isObject())
        return failure(QStringLiteral("the file holds no JSON object"));
    return doc.object();
}

Result<Snapshot> parse_snapshot(const QByteArray &text)
{
    const auto parsed = parse_json_object(text);
    if (!parsed)
        return parsed.failure();
    const QJsonObject o = *parsed;
    // Tested before anything else, so that an unrelated JSON file is told apart from a damaged
    // snapshot.
    if (!o.contains(QStringLiteral("format")))
        return failure(QStringLiteral("no \"format\": not a relvo module configuration"));
    if (o.value(QStringLiteral("format")) != QJsonValue(snapshot_format))
        return failure(QStringLiteral("the format %1 is not %2")
                           .arg(QString::fromUtf8(scalar(o.value(QStringLiteral("format")))), quoted(snapshot_format)));
    // The version comes before the search for unknown keys, so a file of another version is
    // refused for its version and not for a key this one lacks.
    const QJsonValue version = o.value(QStringLiteral("version"));
    if (!is_whole(version))
        return failure(QStringLiteral("\"version\" is missing or not a whole number"));
    if (version.toInt() != snapshot_version)
        return failure(QStringLiteral("version %1 is not supported (this program reads version %2)")
                           .arg(version.toInt())
                           .arg(snapshot_version));
    for (const QString &key : o.keys())
        if (!top_keys.contains(key))
            return failure(QStringLiteral("unknown key %1").arg(quoted(key)));
    const QJsonValue model = o.value(QStringLiteral("model"));
    if (!model.isString())
        return failure(QStringLiteral("\"model\" is missing or not a text"));
    // The name found is compared with the text again, so a lookup that matched more loosely would
    // still be refused unless the spelling is exact.
    const Model *m = find_model(model.toString());
    if (!m || m->name != model.toString())
        return failure(QStringLiteral("unknown model %1").arg(quoted(model.toString())));
    const QString at = QStringLiteral("%1: ").arg(m->name);

    Snapshot s;
    s.model = m;
    for (const char *key : {"firmware", "name", "read_at"}) {
        if (!o.value(QLatin1String(key)).isString())
            return failure(at + QStringLiteral("\"%1\" is missing or not a text").arg(QLatin1String(key)));
    }
    s.firmware = o.value(QStringLiteral("firmware")).toString();
    s.name = o.value(QStringLiteral("name")).toString();
    const QJsonValue address = o.value(QStringLiteral("address"));
    if (!is_whole(address))
        return failure(at + QStringLiteral("\"address\" is missing or not a whole number"));
    s.address = address.toInt();
    if (const auto refusal = address_refusal(s.address))
        return failure(at + QStringLiteral("\"address\": ") + *refusal);
    // The offset is required for a shifted model and forbidden for any other, where it would have
    // no effect.
    if (m->shifted) {
        const QJsonValue offset = o.value(QStringLiteral("offset"));
        if (!is_whole(offset))
            return failure(at + QStringLiteral("\"offset\" is missing or not a whole number"));
        s.offset = offset.toInt();
        if (const auto refusal = offset_refusal(*m, s.offset))
            return failure(*refusal);
    } else if (o.contains(QStringLiteral("offset"))) {
        return failure(at + QStringLiteral("\"offset\": only the 587 has a register offset"));
    }
    // QDateTime also parses a time without a zone and takes it as local time, so the pattern
    // insists on Z or an offset. Seconds may be left out.
    static const QRegularExpression iso(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d(:\\d\\d(\\.\\d{1,3})?)?(Z|[+-]\\d\\d:\\d\\d)$"));
    const QString read_at = o.value(QStringLiteral("read_at")).toString();
    // The pattern tests the form and isValid the calendar: 2024-02-30T10:00:00Z has the right form
    // but is no date.
    s.read_at = QDateTime::fromString(read_at, Qt::ISODateWithMs);
    if (!iso.match(read_at).hasMatch() || !s.read_at.isValid())
        return failure(at + QStringLiteral("\"read_at\" %1 is not a date and time with its UTC offset "
                                           "(2024-05-02T14:03:11+02:00)")
                                .arg(quoted(read_at)));

    // Runs last because settings and registers are checked against the model found above.
    if (const auto refusal = read_values(o, *m, &s))
        return failure(*refusal);
    return s;
}

Result<Snapshot> read_snapshot(const QString &path)
{
    QByteArray text;
    if (const auto why = util::read_file(path, &text))
        return failure(util::file_text(path, *why));
    auto s = parse_snapshot(text);
    if (!s)
        return failure(util::file_text(path, s.error()));
    return s;
}

QList<Difference> diff(const Model &m, const Settings &first, const Settings &second)
{
    QList<Difference> out;
    for (const Item &i : m.settings) {
        // An undefined default keeps a setting that is absent apart from one whose value is null.
        const QJsonValue undefined(QJsonValue::Undefined);
        const QJsonValue a = first.value(i.name, undefined);
        const QJsonValue b = second.value(i.name, undefined);
        if (a.isUndefined() && b.isUndefined())
            continue;
        if (a == b)
            continue;
        // The same bits written are the same value.
        const auto ra = encode(m, i, a, first);
        // Both values are encoded with their own set as context, because a text that depends on
        // another setting may have a different code in each. If either cannot be encoded, as when
        // it is absent, the difference is reported.
        const auto rb = encode(m, i, b, second);
        if (ra && rb && *ra == *rb)
            continue;
        out.append({i.name, a, b});
    }
    return out;
}

Result<QList<Difference>> diff(const Snapshot &first, const Snapshot &second)
{
    // Compares addresses, not names: both snapshots must point to the same Model object.
    if (first.model != second.model)
        return failure(QStringLiteral("the snapshots are of different models: %1 and %2")
                           .arg(first.model->name, second.model->name));
    return diff(*first.model, first.settings, second.settings);
}

} // namespace relvo::catalogue
