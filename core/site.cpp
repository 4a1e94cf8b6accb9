// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/site.h"

#include "catalogue/plan.h"
#include "core/module_config.h"
#include "framing/comm_word.h"
#include "framing/identity.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace relvo::core {

using namespace catalogue;

namespace {

// A refusal that names the field at fault.
struct Refused {
    // The path comes first, then the reason, as in "lines[1].name: empty". Thrown by the readers
    // below and turned into a failure by parse_site().
    QString message;
};

// The fields of one JSON object, read under its path ("lines[1].modules[0]").
class Fields {
public:
    // Unknown keys are refused at once, so a misspelt optional key such as "timeuot" is reported
    // instead of silently leaving the default in force. A new key must therefore be added to the
    // caller's list before it can be read.
    Fields(QJsonObject o, QString path, QStringList known) : o_(std::move(o)), path_(std::move(path))
    {
        for (const QString &k : o_.keys())
            if (!known.contains(k))
                throw Refused{where(k) + QStringLiteral(": unknown key")};
    }
    // The top object has an empty path, so its keys are named without a leading dot.
    QString where(const QString &key) const { return path_.isEmpty() ? key : path_ + u'.' + key; }
    bool has(const QString &key) const { return o_.contains(key); }
    QJsonValue value(const QString &key) const { return o_.value(key); }

    QString text(const QString &key, bool required = true) const
    {
        // An absent key reads as Undefined, which is how a missing text is told from a wrong one.
        // An optional key that is present but null is still refused.
        const QJsonValue v = o_.value(key);
        if (v.isUndefined() && !required)
            return {};
        if (!v.isString())
            throw Refused{where(key) + QStringLiteral(": missing or not a text")};
        static const QRegularExpression control(QStringLiteral("[\\x00-\\x1f\\x7f]"));
        if (v.toString().contains(control))
            throw Refused{where(key) + QStringLiteral(": a control character")};
        return v.toString();
    }
    // A whole number within [lo, hi]: 2.5, 1e10 and 4294967296 are refused,
    // never wrapped.
    int whole(const QString &key, int lo, int hi) const
    {
        const QJsonValue v = o_.value(key);
        // A missing key is not a double either, so this one test covers both cases.
        if (!v.isDouble() || v.toDouble() != std::floor(v.toDouble()))
            throw Refused{where(key) + QStringLiteral(": missing or not a whole number")};
        const double d = v.toDouble();
        // Compared as a double, before the cast: converting a double outside the range of int is
        // undefined in C++.
        if (d < lo || d > hi)
            throw Refused{where(key) + QStringLiteral(": %1 is outside %2-%3").arg(QString::number(d, 'g', 17)).arg(lo).arg(hi)};
        return static_cast<int>(d);
    }
    bool flag(const QString &key) const
    {
        // 0, 1 and "true" are refused: only the JSON words count.
        const QJsonValue v = o_.value(key);
        if (!v.isBool())
            throw Refused{where(key) + QStringLiteral(": not true or false")};
        return v.toBool();
    }
    QJsonArray array(const QString &key) const
    {
        // An empty list passes, so a site without lines and a line without modules are both valid.
        const QJsonValue v = o_.value(key);
        if (!v.isArray())
            throw Refused{where(key) + QStringLiteral(": missing or not a list")};
        return v.toArray();
    }

private:
    QJsonObject o_;
    QString path_;
};

QJsonObject object_at(const QJsonArray &list, qsizetype i, const QString &path)
{
    if (!list.at(i).isObject())
        throw Refused{path + QStringLiteral(": not an object")};
    return list.at(i).toObject();
}

// These lists serve twice: read_line() takes them together as the keys a line may have, and
// read_link() uses the list of the other kind to refuse a mixture. A new link key belongs in the
// list of its kind.
const QStringList serial_keys = {"port", "baud", "parity", "bits", "mode"};
const QStringList tcp_keys = {"tcp", "rtu_over_tcp"};
const QStringList tuning_keys = {"timeout", "fast", "turnaround"};

// A key that is absent leaves its optional empty, and link_json() then leaves it out again, so
// "not given" survives reading and writing.
void read_tuning(const Fields &f, SiteLink &link)
{
    if (f.has(QStringLiteral("timeout"))) {
        const QJsonValue v = f.value(QStringLiteral("timeout"));
        // A NaN or infinity cannot come from JSON; 0 and negatives can.
        if (!v.isDouble() || !(v.toDouble() > 0) || v.toDouble() > 60)
            throw Refused{f.where(QStringLiteral("timeout")) + QStringLiteral(": not a number of seconds from 0 to 60")};
        // Fractions are allowed: 0.5 passes, as does 60, while 0 is refused.
        link.timeout = v.toDouble();
    }
    if (f.has(QStringLiteral("fast")))
        link.fast = f.flag(QStringLiteral("fast"));
    if (f.has(QStringLiteral("turnaround")))
        link.turnaround = f.whole(QStringLiteral("turnaround"), 0, 1000);
}

// Only the port is required. The rest defaults to 9600 baud, no parity, 8 bits and RTU.
void read_serial(const Fields &f, SiteLink &link)
{
    link.port = f.text(QStringLiteral("port"));
    if (link.port.isEmpty())
        throw Refused{f.where(QStringLiteral("port")) + QStringLiteral(": empty")};
    link.baud = f.has(QStringLiteral("baud")) ? f.whole(QStringLiteral("baud"), 1, 1000000) : 9600;
    // The range above only bounds the number; whether it is a rate the modules have is decided by
    // baud_code_of(), which is negative for one without a code.
    if (baud_code_of(link.baud) < 0)
        throw Refused{f.where(QStringLiteral("baud")) + QStringLiteral(": %1 is not a rate of the modules").arg(link.baud)};
    const QString parity = f.has(QStringLiteral("parity")) ? f.text(QStringLiteral("parity")) : QStringLiteral("n");
    // The length is tested first because only the first character is stored: "no" must not pass as
    // "n".
    if (parity.size() != 1 || !line_parities.contains(parity))
        throw Refused{f.where(QStringLiteral("parity")) + QStringLiteral(": not one of n, e, o, m, s")};
    link.parity = parity.at(0).toLatin1();
    link.bits = f.has(QStringLiteral("bits")) ? f.whole(QStringLiteral("bits"), 7, 8) : 8;
    const QString mode = f.has(QStringLiteral("mode")) ? f.text(QStringLiteral("mode")) : QStringLiteral("rtu");
    if (mode != u"rtu" && mode != u"ascii")
        throw Refused{f.where(QStringLiteral("mode")) + QStringLiteral(": not \"rtu\" or \"ascii\"")};
    link.ascii = mode == u"ascii";
}

void read_tcp(const Fields &f, SiteLink &link)
{
    link.tcp = f.text(QStringLiteral("tcp"));
    // Host names and IPv4 addresses fit this pattern; an IPv6 address does not, because of its
    // colons.
    static const QRegularExpression host_port(QStringLiteral(R"(^[A-Za-z0-9.\-]+:(\d{1,5})$)"));
    const auto m = host_port.match(link.tcp);
    // Five digits can still be too many, as in 99999, so the port is also checked as a number.
    if (!m.hasMatch() || m.captured(1).toInt() < 1 || m.captured(1).toInt() > 65535)
        throw Refused{f.where(QStringLiteral("tcp")) + QStringLiteral(": not HOST:PORT")};
    if (f.has(QStringLiteral("rtu_over_tcp")))
        link.rtu_over_tcp = f.flag(QStringLiteral("rtu_over_tcp"));
}

// The presence of "tcp" alone decides the kind of line. A line without it is serial and must then
// give a port.
SiteLink read_link(const Fields &f)
{
    SiteLink link;
    const bool tcp = f.has(QStringLiteral("tcp"));
    // The keys of the other kind are looked for. "baud" beside "tcp" is refused, and so is
    // "rtu_over_tcp" without "tcp", instead of being ignored.
    for (const QString &k : tcp ? serial_keys : tcp_keys)
        if (f.has(k))
            throw Refused{f.where(k) + (tcp ? QStringLiteral(": a TCP line has no serial settings")
                                            : QStringLiteral(": a serial line has no TCP settings"))};
    if (tcp)
        read_tcp(f, link);
    else
        read_serial(f, link);
    // The tuning keys hold for both kinds, so they are read after either branch.
    read_tuning(f, link);
    return link;
}

Settings read_settings(const Model &m, const QJsonValue &v, const QString &path)
{
    if (!v.isObject())
        throw Refused{path + QStringLiteral(": not an object")};
    Settings given;
    const QJsonObject o = v.toObject();
    for (auto it = o.begin(); it != o.end(); ++it)
        given.insert(it.key(), it.value());
    const auto checked = site_settings(m, given);
    // Joined with a dot, so that a reason starting with the setting's name continues the path, as
    // in "lines[0].modules[2].settings.NAME: ...".
    if (!checked)
        throw Refused{path + QStringLiteral(".") + checked.error()};
    return *checked;
}

SiteModule read_module(const QJsonObject &o, const QString &path)
{
    const Fields f(o, path, {"address", "model", "offset", "tag", "settings"});
    SiteModule mod;
    // 1 to 247 are the addresses Modbus gives to single devices; 0 is its broadcast address.
    mod.address = f.whole(QStringLiteral("address"), 1, 247);
    const QJsonValue model = f.value(QStringLiteral("model"));
    // An explicit null means the model is not known. A missing key is Undefined, not null, so it
    // goes on to text() and is refused.
    if (!model.isNull()) {
        const QString name = f.text(QStringLiteral("model"));
        mod.model = find_model(name);
        if (!mod.model)
            throw Refused{f.where(QStringLiteral("model")) + QStringLiteral(": unknown model \"%1\"").arg(name)};
    }
    if (f.has(QStringLiteral("offset"))) {
        // The model is read first because both the right to an offset and its upper limit depend
        // on it.
        if (!mod.model || !mod.model->shifted)
            throw Refused{f.where(QStringLiteral("offset")) + QStringLiteral(": only the 587 has a register offset")};
        mod.offset = f.whole(QStringLiteral("offset"), 0, mod.model->max_offset);
        // Being within the range is not enough: the model may refuse single offsets inside it,
        // with its own reason.
        if (const auto why = offset_refusal(*mod.model, mod.offset))
            throw Refused{f.where(QStringLiteral("offset")) + QStringLiteral(": ") + *why};
    }
    // The tag may be left out; label() then shows the address.
    mod.tag = f.text(QStringLiteral("tag"), false);
    if (f.has(QStringLiteral("settings"))) {
        // Without a model there is no catalogue entry to check the settings against.
        if (!mod.model)
            throw Refused{f.where(QStringLiteral("settings")) + QStringLiteral(": a module of unknown model has none")};
        mod.settings = read_settings(*mod.model, f.value(QStringLiteral("settings")), f.where(QStringLiteral("settings")));
    }
    return mod;
}

SiteLine read_line(const QJsonObject &o, const QString &path)
{
    QStringList known = {"name", "modules"};
    known << serial_keys << tcp_keys << tuning_keys;
    const Fields f(o, path, known);
    SiteLine line;
    line.name = f.text(QStringLiteral("name"));
    // Trimmed for the test only: a name of spaces is refused, but the spaces around a real name
    // are kept.
    if (line.name.trimmed().isEmpty())
        throw Refused{f.where(QStringLiteral("name")) + QStringLiteral(": empty")};
    line.link = read_link(f);
    const QJsonArray modules = f.array(QStringLiteral("modules"));
    // Kept for one line only: the same address may appear on another line, since each line is a
    // bus of its own.
    QSet<int> addresses;
    for (qsizetype i = 0; i < modules.size(); ++i) {
        // The path grows with each level, as in "lines[1].modules[0]", and read_module() puts it
        // before each fault it names.
        const QString at = f.where(QStringLiteral("modules[%1]").arg(i));
        SiteModule mod = read_module(object_at(modules, i, at), at);
        if (addresses.contains(mod.address))
            throw Refused{at + QStringLiteral(".address: %1 is given twice on the line").arg(mod.address)};
        addresses.insert(mod.address);
        line.modules << mod;
    }
    return line;
}

Site read_site(const QJsonObject &o)
{
    const Fields f(o, {}, {"format", "version", "name", "lines"});
    // Checked before the other values, so a JSON file of another kind that gets past the key check
    // is told by its format and not by some missing field.
    if (f.value(QStringLiteral("format")) != QJsonValue(site_format))
        throw Refused{QStringLiteral("format: not \"%1\"").arg(site_format)};
    const int version = f.whole(QStringLiteral("version"), 0, 1000000);
    if (version != site_version)
        throw Refused{QStringLiteral("version: %1 is not supported (this program reads version %2)").arg(version).arg(site_version)};
    Site site;
    site.name = f.text(QStringLiteral("name"));
    if (site.name.trimmed().isEmpty())
        throw Refused{QStringLiteral("name: empty")};
    const QJsonArray lines = f.array(QStringLiteral("lines"));
    // Names must differ because Site::line() finds a line by its name and returns the first match.
    // "A" and "a" count as different.
    QSet<QString> names;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString at = QStringLiteral("lines[%1]").arg(i);
        SiteLine line = read_line(object_at(lines, i, at), at);
        if (names.contains(line.name))
            throw Refused{at + QStringLiteral(".name: \"%1\" is given twice").arg(line.name)};
        names.insert(line.name);
        site.lines << line;
    }
    return site;
}

// Writes the keys of one kind only, as read_link() would refuse a mixture. Defaults are written
// out, so a serial line read with just a port comes back with its baud, parity, bits and mode.
QJsonObject link_json(const SiteLink &l)
{
    QJsonObject o;
    if (l.is_tcp()) {
        o.insert(QStringLiteral("tcp"), l.tcp);
        o.insert(QStringLiteral("rtu_over_tcp"), l.rtu_over_tcp);
    } else {
        o.insert(QStringLiteral("port"), l.port);
        o.insert(QStringLiteral("baud"), l.baud);
        o.insert(QStringLiteral("parity"), QString(QChar::fromLatin1(l.parity)));
        o.insert(QStringLiteral("bits"), l.bits);
        o.insert(QStringLiteral("mode"), l.ascii ? QStringLiteral("ascii") : QStringLiteral("rtu"));
    }
    if (l.timeout)
        o.insert(QStringLiteral("timeout"), *l.timeout);
    if (l.fast)
        o.insert(QStringLiteral("fast"), *l.fast);
    if (l.turnaround)
        o.insert(QStringLiteral("turnaround"), *l.turnaround);
    return o;
}

QJsonObject module_json(const SiteModule &mod)
{
    QJsonObject o;
    o.insert(QStringLiteral("address"), mod.address);
    // An unknown model is written as null and not left out, since read_module() requires the key.
    o.insert(QStringLiteral("model"), mod.model ? QJsonValue(mod.model->name) : QJsonValue(QJsonValue::Null));
    // Left out for other models, even when the offset is 0, because read_module() refuses the key
    // there.
    if (mod.model && mod.model->shifted)
        o.insert(QStringLiteral("offset"), mod.offset);
    o.insert(QStringLiteral("tag"), mod.tag);
    // Settings that are present but empty are written as an empty object, which keeps them apart
    // from settings not given.
    if (mod.settings) {
        // Settings in catalogue order: QJsonObject sorts its keys, so the
        // text is put together by hand below.
        QJsonObject s;
        for (auto it = mod.settings->begin(); it != mod.settings->end(); ++it)
            s.insert(it.key(), it.value());
        o.insert(QStringLiteral("settings"), s);
    }
    return o;
}

} // namespace

// A serial line reads like "COM3 9600,n,8,1 RTU". The 1 for the stop bits is fixed text, not a
// field of the link.
QString SiteLink::describe() const
{
    if (is_tcp())
        return QStringLiteral("%1 (%2)").arg(tcp, rtu_over_tcp ? QStringLiteral("RTU over TCP") : QStringLiteral("Modbus TCP"));
    return QStringLiteral("%1 %2,%3,%4,1 %5")
        .arg(port)
        .arg(baud)
        .arg(QChar::fromLatin1(parity))
        .arg(bits)
        .arg(ascii ? QStringLiteral("ASCII") : QStringLiteral("RTU"));
}

QString SiteModule::label() const
{
    return tag.isEmpty() ? QString::number(address) : tag;
}

// The pointer leads into this line's own list, so it holds only while the list is unchanged and
// the line exists. Null when no module has the address.
const SiteModule *SiteLine::module(int address) const
{
    for (const SiteModule &m : modules)
        if (m.address == address)
            return &m;
    return nullptr;
}

// Compares the whole name, case included. The pointer is into this site's list, with the same
// limits as that of SiteLine::module().
const SiteLine *Site::line(const QString &name) const
{
    for (const SiteLine &l : lines)
        if (l.name == name)
            return &l;
    return nullptr;
}

Result<Settings> site_settings(const Model &m, const Settings &settings)
{
    // Refused here because a site holds these values elsewhere, and a second copy among the
    // settings could contradict the address or the link.
    for (const QString &n : line_setting_names())
        if (settings.contains(n))
            return failure(QStringLiteral("%1: the address and the communication settings are the module's "
                                          "\"address\" and its line's link, not settings").arg(n));
    const auto valid = validate_settings(m, settings, false);
    if (!valid)
        return valid.failure();
    return *valid;
}

Result<Site> parse_site(const QByteArray &text)
{
    const auto parsed = parse_json_object(text);
    if (!parsed)
        return parsed.failure();
    // The readers throw at the first fault, and this is where it stops: the caller gets one
    // message and never a half-filled site.
    try {
        return read_site(*parsed);
    } catch (const Refused &r) {
        return failure(r.message);
    }
}

// The result follows the rules of the readers above, so a key added here must also be known to
// read_line(), read_module() or read_site(), or the file will not load again.
QByteArray to_json(const Site &site)
{
    QJsonArray lines;
    for (const SiteLine &l : site.lines) {
        QJsonObject o = link_json(l.link);
        o.insert(QStringLiteral("name"), l.name);
        QJsonArray modules;
        for (const SiteModule &m : l.modules)
            modules.append(module_json(m));
        o.insert(QStringLiteral("modules"), modules);
        lines.append(o);
    }
    QJsonObject o;
    o.insert(QStringLiteral("format"), site_format);
    o.insert(QStringLiteral("version"), site_version);
    o.insert(QStringLiteral("name"), site.name);
    o.insert(QStringLiteral("lines"), lines);
    // QJsonObject keeps its keys sorted, so the order of the inserts has no effect on the text.
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

// A quick look at the format mark only. The version and the contents are not checked, so
// parse_site() may still refuse a file that gives true here.
bool is_site_file(const QByteArray &text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text);
    return doc.isObject() && doc.object().value(QStringLiteral("format")) == QJsonValue(site_format);
}

// Only the last suffix is replaced, and the folder lies beside the site file: "a/plant.north.json"
// gives "a/plant.north.runs". The path is only built; nothing is created.
QString runs_folder(const QString &site_path)
{
    const QFileInfo info(site_path);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".runs"));
}

} // namespace relvo::core
