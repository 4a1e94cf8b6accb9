// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/loopcheck.h"

#include "core/site.h"
#include "util/file_io.h"
#include "util/pause.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace relvo::core {

using namespace catalogue;

namespace {

// Values decoded from the same raw bits compare equal; a value typed by
// hand is held to the same last digit.
constexpr double same = 1e-9;

// The slack named same is added on top of the tolerance, so a sample on the limit is not lost to
// rounding: expected 100, tolerance 0.5, 100.5 passes. With tolerance 0 it still allows 1e-9. A
// NaN compares false and so is never within.
bool within(double value, double expected, double tolerance)
{
    return std::fabs(value - expected) <= tolerance + same;
}

// An absent value becomes JSON null, so its key stays in the record; number_of turns the null back
// into an absent value.
QJsonValue optional_number(std::optional<double> v)
{
    return v ? QJsonValue(*v) : QJsonValue();
}

std::optional<double> number_of(const QJsonValue &v)
{
    return v.isDouble() ? std::optional<double>(v.toDouble()) : std::nullopt;
}

} // namespace

// Each sample is tested before it joins the sum, so a good mean cannot hide a bad reading:
// expected 100, tolerance 0.5, samples 100.1 and 100.6 fail on the second though their mean is
// 100.35. No samples or a negative tolerance fails.
bool input_passes(double expected, double tolerance, const QList<double> &samples)
{
    if (samples.isEmpty() || tolerance < 0)
        return false;
    double sum = 0;
    for (double s : samples) {
        if (!within(s, expected, tolerance))
            return false;
        sum += s;
    }
    return within(sum / static_cast<double>(samples.size()), expected, tolerance);
}

// The read-back is held to tolerance 0, the field measurement to the given one. Driven 50 with
// tolerance 0.5: read back 50 and measured 50.4 passes, read back 50.1 fails. A missing read-back
// or measurement fails too.
bool output_passes(double driven, double tolerance, std::optional<double> read_back, std::optional<double> measured)
{
    return tolerance >= 0 && read_back && measured && within(*read_back, driven, 0) &&
           within(*measured, driven, tolerance);
}

// The caller fills expected, tolerance and samples first. With no samples the mean, min and max
// stay as they were, since min_element would have nothing to point at, and the verdict is a fail.
void conclude_input(LoopCheck &c)
{
    c.output = false;
    if (!c.samples.isEmpty()) {
        double sum = 0;
        for (double s : c.samples)
            sum += s;
        c.mean = sum / static_cast<double>(c.samples.size());
        c.min = *std::min_element(c.samples.begin(), c.samples.end());
        c.max = *std::max_element(c.samples.begin(), c.samples.end());
    }
    c.pass = input_passes(c.expected, c.tolerance, c.samples);
}

// Here expected holds the value driven; read_back and measured must be filled in before the call,
// or the verdict is a fail.
void conclude_output(LoopCheck &c)
{
    c.output = true;
    c.pass = output_passes(c.expected, c.tolerance, c.read_back, c.measured);
}

// Writes the keys loopcheck_from_json reads back, so a key renamed here must be renamed there, and
// records already in the file would still carry the old one.
QJsonObject to_json(const LoopCheck &c)
{
    // A local QDateTime prints in ISO form without its offset. Turning it into a time with a fixed
    // offset puts the offset in the text, so the moment stays clear on a machine in another time
    // zone.
    QJsonObject o{{"site", c.site},         {"line", c.line},       {"address", c.address},
                  {"tag", c.tag},           {"model", c.model},     {"channel", c.channel},
                  {"phase", c.phase},       {"kind", c.output ? "output" : "input"},
                  {"tolerance", c.tolerance}, {"unit", c.unit},     {"verdict", c.pass ? "pass" : "fail"},
                  {"time", c.time.toOffsetFromUtc(c.time.offsetFromUtc()).toString(Qt::ISODateWithMs)}, {"note", c.note}};
    if (c.output) {
        o.insert("driven", c.expected);
        o.insert("read_back", optional_number(c.read_back));
        o.insert("measured", optional_number(c.measured));
    } else {
        QJsonArray samples;
        for (double s : c.samples)
            samples.append(s);
        o.insert("expected", c.expected);
        o.insert("samples", samples);
        o.insert("mean", c.mean);
        o.insert("min", c.min);
        o.insert("max", c.max);
    }
    return o;
}

// Takes the verdict, mean, min and max as recorded and does not work them out again, so a later
// change to the pass rules leaves old records as they were judged.
Result<LoopCheck> loopcheck_from_json(const QJsonObject &o)
{
    LoopCheck c;
    const QString kind = o.value("kind").toString();
    c.phase = o.value("phase").toString();
    // These four fields decide whether the object is a record at all. Other fields that are
    // missing fall back to empty text or 0, and a time that cannot be parsed gives an invalid
    // QDateTime without a refusal.
    if ((kind != u"input" && kind != u"output") || (c.phase != as_found && c.phase != as_left) ||
        !o.value("address").isDouble() || !o.value("channel").isString())
        return failure(QStringLiteral("not a loop check record"));
    c.site = o.value("site").toString();
    c.line = o.value("line").toString();
    c.address = o.value("address").toInt();
    c.tag = o.value("tag").toString();
    c.model = o.value("model").toString();
    c.channel = o.value("channel").toString();
    c.output = kind == u"output";
    c.tolerance = o.value("tolerance").toDouble();
    c.unit = o.value("unit").toString();
    // Any verdict other than the exact word pass, a missing one included, reads as a fail.
    c.pass = o.value("verdict").toString() == u"pass";
    c.time = QDateTime::fromString(o.value("time").toString(), Qt::ISODateWithMs);
    c.note = o.value("note").toString();
    if (c.output) {
        // The value driven goes into expected, the field both kinds of check share in memory.
        c.expected = o.value("driven").toDouble();
        c.read_back = number_of(o.value("read_back"));
        c.measured = number_of(o.value("measured"));
    } else {
        c.expected = o.value("expected").toDouble();
        for (const QJsonValue &s : o.value("samples").toArray())
            c.samples << s.toDouble();
        c.mean = o.value("mean").toDouble();
        c.min = o.value("min").toDouble();
        c.max = o.value("max").toDouble();
    }
    return c;
}

QString loopchecks_path(const QString &site_path)
{
    return QDir(runs_folder(site_path)).filePath(QStringLiteral("loopchecks.jsonl"));
}

namespace {

// Why the file cannot take another line: its last line is not whole.
std::optional<QString> last_line_refusal(const QString &path)
{
    const QFileInfo info(path);
    // A file not there yet is no obstacle: the first append makes it.
    if (!info.exists())
        return std::nullopt;
    if (!info.isFile())
        return util::not_regular_text;
    // An empty file has no last line to be broken, and the seek below would go to position -1.
    if (info.size() == 0)
        return std::nullopt;
    QFile f(path);
    // Only the last byte is read, so the test costs the same however long the file has grown.
    if (!f.open(QIODevice::ReadOnly) || !f.seek(info.size() - 1))
        return f.errorString();
    char last = 0;
    if (!f.getChar(&last))
        return f.errorString();
    if (last != '\n')
        return QStringLiteral("its last line is not whole");
    return std::nullopt;
}

} // namespace

// The order matters: the folder must exist before the file can be opened in it, and the last line
// is checked before anything is added.
std::optional<QString> append_loopcheck(const QString &site_path, const LoopCheck &c)
{
    const QString folder = runs_folder(site_path);
    const QString path = loopchecks_path(site_path);
    if (!QDir().mkpath(folder))
        return util::file_text(folder, QStringLiteral("the run folder cannot be made"));
    // A record added behind a part line would run into it, and read_loopchecks would then refuse
    // the whole file for that line.
    if (const auto why = last_line_refusal(path))
        return util::file_text(path, *why);
    util::RowFile file;
    if (const auto why = file.open(path, util::RowFile::Mode::Continue))
        return util::file_text(path, *why);
    // Compact JSON holds no raw line break, and one inside a note is escaped, so a record takes
    // exactly one line.
    if (const auto why = file.append(QJsonDocument(to_json(c)).toJson(QJsonDocument::Compact) + '\n'))
        return util::file_text(path, *why);
    return std::nullopt;
}

// All or nothing: one line that is no record fails the read, so a caller never works on a list
// with a silent gap.
Result<QList<LoopCheck>> read_loopchecks(const QString &site_path)
{
    const QString path = loopchecks_path(site_path);
    if (!QFileInfo::exists(path))
        return QList<LoopCheck>{};
    QByteArray text;
    if (const auto why = util::read_file(path, &text))
        return failure(util::file_text(path, *why));
    if (!text.isEmpty() && !text.endsWith('\n'))
        return failure(util::file_text(path, QStringLiteral("its last line is not whole")));
    QList<LoopCheck> out;
    int number = 0;
    // The split leaves an empty part behind the last newline, which is skipped like any blank
    // line. Blank lines are still counted, so the number in a refusal is the line's place in the
    // file.
    for (const QByteArray &line : text.split('\n')) {
        ++number;
        if (line.trimmed().isEmpty())
            continue;
        const QJsonDocument d = QJsonDocument::fromJson(line);
        // Text that is not JSON gives a null document and fails like a JSON array does. The inner
        // reason is dropped; the message below names the line instead.
        const auto c = d.isObject() ? loopcheck_from_json(d.object()) : Result<LoopCheck>(failure(QString()));
        if (!c)
            return failure(util::file_text(path, QStringLiteral("line %1 is not a loop check record").arg(number)));
        out << *c;
    }
    return out;
}

// Goes by the catalogue name: output and ch1.output count, ch3.input does not, nor does anything
// outside the live class.
bool is_output(const Item &item)
{
    return item.cls == Class::Live && (item.name == u"output" || item.name.endsWith(QStringLiteral(".output")));
}

// Settings are looked up first, so a setting's name gets its own reason and not the list of
// channels.
Result<const Item *> loop_channel(const Model &m, const QString &name)
{
    if (m.setting(name))
        return failure(QStringLiteral("%1 is a setting of the %2, not a channel").arg(name, m.name));
    const Item *item = m.live_value(name);
    if (!item) {
        QStringList names;
        for (const Item *i : loop_channels(m))
            names << i->name;
        return failure(QStringLiteral("the %1 has no channel %2 (%3)").arg(m.name, name, names.join(u' ')));
    }
    // The same test as in loop_channels, so a channel offered in that list is not turned down
    // here.
    if (item->kind != Kind::Number || item->coil)
        return failure(QStringLiteral("%1 of the %2 is not a measured value").arg(name, m.name));
    return item;
}

QList<const Item *> loop_channels(const Model &m)
{
    QList<const Item *> out;
    // The loop variable must stay a reference: the pointers handed out point into m.live and hold
    // only while the model stands unchanged.
    for (const Item &i : m.live)
        if (i.kind == Kind::Number && !i.coil)
            out << &i;
    return out;
}

// Runs encode as for a write and keeps only its error. An input expected at 20.37 is tried as 20,
// while an output's 20.37 goes in whole.
std::optional<QString> value_refusal(const Model &m, const Item &item, double value, const Settings &settings)
{
    // An input's expected value is held to its range, not to its step.
    const double v = is_output(item) ? value : std::trunc(value);
    if (const auto raw = encode(m, item, QJsonValue(v), settings); !raw)
        return QStringLiteral("%1: %2").arg(item.name, raw.error());
    return std::nullopt;
}

// config_ copies the exchanger and exchange_ then takes it by move. Members are built in the order
// they are declared, so config_ must stay declared before exchange_. The model is held by
// reference and must outlive the probe.
LoopProbe::LoopProbe(Exchanger exchange, const Model &m, int address, int offset)
    : config_(exchange), exchange_(std::move(exchange)), model_(m), address_(address), offset_(offset)
{
    // The hook looks at stop_ each time it is called, so set_stop works after construction. It
    // captures this, so a copied or moved probe would still ask the old object.
    config_.set_hooks({[this] { return stop_ && stop_(); }, {}});
}

Result<Registers> LoopProbe::read()
{
    return config_.read_registers(model_, address_, offset_);
}

// Decodes the whole register set and picks the channel by name. The unit is filled in even when
// the value turns out to be no number.
Result<double> LoopProbe::value_of(const Model &m, const Item &item, const Registers &registers, QString *unit)
{
    for (const LiveValue &v : decode_live(m, registers))
        if (v.item->name == item.name) {
            if (unit)
                *unit = v.unit;
            if (!v.value.isDouble())
                return failure(QStringLiteral("%1 reads %2").arg(item.name, display_text(v.value)));
            return v.value.toDouble();
        }
    return failure(QStringLiteral("%1 was not read").arg(item.name));
}

// One failed reading ends the series and drops the readings before it, so a verdict never rests on
// part of a series.
Result<QList<double>> LoopProbe::sample(const Item &item, int n, int every_ms, QString *unit)
{
    QList<double> out;
    for (int i = 0; i < n; ++i) {
        // The pause stands between readings only: 3 readings 500 ms apart wait twice, one second
        // in all, plus the time of the exchanges.
        if (i > 0 && every_ms > 0)
            pause(every_ms / 1000.0);
        // Asked after the pause, so a stop during the wait ends the series before another
        // exchange.
        if (stop_ && stop_())
            return failure(QStringLiteral("stopped"));
        const auto regs = read();
        if (!regs)
            return failure(regs.error());
        const auto v = value_of(model_, item, *regs, unit);
        if (!v)
            return failure(v.error());
        out << *v;
    }
    return out;
}

// When the current settings cannot be decoded, encode gets an empty set and decides by itself
// whether the value can go.
std::optional<QString> LoopProbe::write(const Item &item, double value, const Registers &current)
{
    const auto settings = decode_settings(model_, current);
    const auto raw = encode(model_, item, QJsonValue(value), settings ? *settings : Settings{});
    if (!raw)
        return QStringLiteral("%1: %2").arg(item.name, raw.error());
    // Turns the 40001-based number into the zero-based one of the request and adds the offset for
    // a shifted model: 40003 gives 2, or 102 with an offset of 100.
    const int reg = item.fields.first().reg - 40001 + (model_.shifted ? offset_ : 0);
    // Goes straight to exchange_ and not through config_, whose ask would refuse the write once a
    // stop is set.
    const Exchange x = exchange_(Request::write_register(static_cast<uint8_t>(address_), reg, static_cast<int>(*raw)));
    if (!x.ok())
        return QStringLiteral("the write of %1 failed: %2").arg(item.name, failure_text(x));
    return std::nullopt;
}

// The read after the write heeds the stop. An error can therefore come back when the output has
// already moved, and the caller must still put it back.
Result<double> LoopProbe::drive(const Item &item, double value, const Registers &current)
{
    if (const auto why = write(item, value, current))
        return failure(*why);
    const auto regs = read();
    if (!regs)
        return failure(regs.error());
    return value_of(model_, item, *regs);
}

} // namespace relvo::core
