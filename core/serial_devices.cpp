// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/serial_devices.h"

#include "link/com_ports.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QSettings>

namespace relvo::core {

namespace {

// relvo's own settings file (organization and application "relvo"),
// whichever program (relvo, relvo-cli) asks.
const QString settings_name = QStringLiteral("relvo");

// key(3, "device") gives "serial_ports/com3/device". Both entries of a port share the group
// "serial_ports/com3", which forget removes as a whole.
QString key(int number, const char *what)
{
    return QStringLiteral("serial_ports/com%1/%2").arg(number).arg(QLatin1String(what));
}

// The entry of the list that a path names: the device itself, its by-id
// link, or any other link to it.
std::optional<SerialDevice> find(const QList<SerialDevice> &list, const QString &path)
{
    // Without this an empty path would match the first device that has no by-id link, since its
    // by_id is empty too.
    if (path.isEmpty())
        return std::nullopt;
    for (const SerialDevice &d : list)
        if (d.device == path || d.by_id == path)
            return d;
    // No entry has this name, so the path may be some other link: one that leads to /dev/ttyUSB0
    // finds the entry of that device. The canonical path is empty when the target does not exist,
    // and then nothing matches.
    const QString target = QFileInfo(path).canonicalFilePath();
    if (!target.isEmpty())
        for (const SerialDevice &d : list)
            if (d.device == target)
                return d;
    return std::nullopt;
}

} // namespace

// Empty parts are skipped, and a manufacturer equal to the description is named once.
QString SerialDevice::summary() const
{
    QStringList parts;
    for (const QString &p : {description, manufacturer})
        if (!p.isEmpty() && !parts.contains(p))
            parts << p;
    if (!serial_number.isEmpty())
        parts << QStringLiteral("serial %1").arg(serial_number);
    return parts.join(QStringLiteral(", "));
}

QString ComPort::not_plugged_in() const
{
    // Both texts go into one arg call, so a "%2" inside the remembered summary would not be taken
    // for a placeholder.
    return assigned_summary.isEmpty()
        ? QStringLiteral("%1, which is not plugged in").arg(assigned)
        : QStringLiteral("the %1 (%2), which is not plugged in").arg(assigned_summary, assigned);
}

QHash<QString, QString> stable_paths(const QString &dir)
{
    QHash<QString, QString> links;
    const QDir d(dir);
    // QDir::System is needed because the links lead to device nodes, not regular files. It lists
    // dangling links too, which the empty canonical path weeds out below. Sorting by name settles
    // which link is kept when several lead to one device: the first. A directory that does not
    // exist gives an empty result.
    for (const QFileInfo &link : d.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString target = link.canonicalFilePath();
        if (!target.isEmpty() && !links.contains(target))
            links.insert(target, link.absoluteFilePath());
    }
    return links;
}

QList<SerialDevice> system_serial_devices()
{
    const QHash<QString, QString> by_id = stable_paths();
    QList<SerialDevice> list;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        SerialDevice d;
        d.device = info.systemLocation();
        // Looked up by canonical path, the form stable_paths uses for its keys; a device without a
        // link gets an empty string.
        d.by_id = by_id.value(QFileInfo(d.device).canonicalFilePath());
        d.description = info.description();
        d.manufacturer = info.manufacturer();
        d.serial_number = info.serialNumber();
        list << d;
    }
    // Plain text order, so "/dev/ttyUSB10" comes before "/dev/ttyUSB2".
    std::sort(list.begin(), list.end(), [](const SerialDevice &a, const SerialDevice &b) { return a.device < b.device; });
    return list;
}

QString sysfs_root()
{
    const QString root = qEnvironmentVariable("RELVO_SYSFS_ROOT");
    return root.isEmpty() ? QStringLiteral("/sys") : root;
}

QString latency_timer_file(const QString &device, const QString &sysfs)
{
    // The kernel files the adapter under its node's name, so a by-id link is followed first: a
    // link to /dev/ttyUSB0 gives ".../devices/ttyUSB0/latency_timer". When the device is gone, the
    // last part of the given path is used as it is.
    const QString target = QFileInfo(device).canonicalFilePath();
    const QString name = QFileInfo(target.isEmpty() ? device : target).fileName();
    return QDir(sysfs).filePath(QStringLiteral("bus/usb-serial/devices/%1/latency_timer").arg(name));
}

std::optional<int> latency_timer(const QString &device, const QString &sysfs)
{
    if (device.isEmpty())
        return std::nullopt;
    QFile file(latency_timer_file(device, sysfs));
    // A sysfs attribute is a few bytes; anything else is not one.
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // toInt reports failure through ok, so text that is no number is told from a real 0. The
    // trailing newline is trimmed first, and a negative number counts as no timer.
    bool ok = false;
    const int ms = QString::fromLatin1(file.read(16)).trimmed().toInt(&ok);
    return ok && ms >= 0 ? std::optional<int>(ms) : std::nullopt;
}

QString latency_advice(const QString &device, const QString &sysfs)
{
    const std::optional<int> ms = latency_timer(device, sysfs);
    // Besides skipping a timer that needs no advice, this keeps 0 out of the division below.
    if (!ms || *ms <= 1)
        return {};
    // The command shown to the user names the real /sys, even when the timer was read under
    // another root.
    const QString file = latency_timer_file(device, QStringLiteral("/sys"));
    // With the timer at 16 ms the integer division gives 1000 / 16 = 62 exchanges a second.
    return QStringLiteral("The adapter's latency timer is %1 ms: each reply waits up to %1 ms in the adapter, "
                          "at most about %2 exchanges a second. Set it to 1 ms: "
                          "echo 1 | sudo tee %3 (until unplugged), or install relvo's package, "
                          "whose udev rule sets it for every FTDI adapter.")
        .arg(*ms)
        .arg(1000 / *ms)
        .arg(file);
}

SerialDevices::SerialDevices(DeviceList list) : list_(std::move(list)) {}

// Settles one port against a list the caller has already fetched. The settings are read anew on
// each call, and before the choice is made, so the remembered assignment is reported even when the
// environment variable wins.
ComPort SerialDevices::com_port(int number, const QList<SerialDevice> &present) const
{
    ComPort c;
    c.number = number;
    const QSettings settings(settings_name, settings_name);
    c.assigned = settings.value(key(number, "device")).toString();
    c.assigned_summary = settings.value(key(number, "description")).toString();
    const QString env = qEnvironmentVariable(qPrintable(QStringLiteral("RELVO_COM%1").arg(number)));
    if (!env.isEmpty()) {
        c.source = ComPort::Source::Environment;
        c.device = env;
        c.present = find(present, env);
        // The variable may name something the list does not hold, so a path that exists is enough
        // here. This branch leaves missing false, as that flag is about assignments only.
        c.available = c.present || QFileInfo::exists(env);
    } else if (!c.assigned.isEmpty()) {
        c.source = ComPort::Source::Assigned;
        c.present = find(present, c.assigned);
        if (c.present) {
            // The remembered by-id link is swapped for the node the adapter has now, say
            // /dev/ttyUSB1 after a replug.
            c.device = c.present->device;
        } else if (const QString target = QFileInfo(c.assigned).canonicalFilePath(); !target.isEmpty()) {
            c.device = target; // there, though not among the ports the system lists (a pty, say)
        } else {
            c.device = c.assigned;
            c.missing = true;
        }
        c.available = !c.missing;
    } else {
        // COM numbers start at 1 and the ttyS nodes at 0: COM 1 is /dev/ttyS0.
        c.device = QStringLiteral("/dev/ttyS%1").arg(number - 1);
        c.present = find(present, c.device);
        c.available = c.present.has_value();
    }
    return c;
}

QList<ComPort> SerialDevices::com_ports() const
{
    // One snapshot serves all the ports, so an adapter plugged in halfway cannot show up for some
    // and not for others.
    const QList<SerialDevice> present = devices();
    QList<ComPort> ports;
    for (int n = 1; n <= com_port_count; ++n)
        ports << com_port(n, present);
    return ports;
}

// The summary is stored along with the path because an unplugged device can no longer be asked
// what it is; not_plugged_in shows it then. Assigning again overwrites both.
void SerialDevices::assign(int number, const SerialDevice &device)
{
    QSettings settings(settings_name, settings_name);
    settings.setValue(key(number, "device"), device.stable_path());
    settings.setValue(key(number, "description"), device.summary());
}

void SerialDevices::forget(int number)
{
    QSettings settings(settings_name, settings_name);
    settings.remove(QStringLiteral("serial_ports/com%1").arg(number));
}

SerialDevices &serial_devices()
{
    // Built on the first call and shared from then on by all callers in the process.
    static SerialDevices devices;
    return devices;
}

void install_com_assignments()
{
    // The lambda looks the port up each time it is called, so a later assign or forget takes
    // effect without installing again. It hands over only an assignment in force; for the
    // environment variable and the default it returns an empty string. A missing device still
    // gives its remembered path.
    set_com_assignment([](int number) {
        const ComPort c = serial_devices().com_port(number);
        return c.source == ComPort::Source::Assigned ? c.device : QString();
    });
}

} // namespace relvo::core
