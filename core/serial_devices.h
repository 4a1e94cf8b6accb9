// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The serial devices a user has, and which one each "COM n" stands for.
//
// A USB adapter is /dev/ttyUSB0 today and /dev/ttyUSB1 after a replug or in
// another socket; udev's /dev/serial/by-id/... link names the adapter
// itself. A device assigned to "COM n" is remembered by that stable path in
// relvo's settings (~/.config/relvo/relvo.conf), so the adapter keeps its
// port. What "COM n" opens, in order: the environment variable RELVO_COM<n>,
// the assigned device (wherever it is now), /dev/ttyS<n-1>.
//
// The list of devices comes from a function (the system's by default), so
// that tests make adapters appear and disappear.

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace relvo::core {

// The ports "COM 1" to "COM 12".
constexpr int com_port_count = 12;

struct SerialDevice {
    QString device;        // "/dev/ttyUSB0"
    QString by_id;         // "/dev/serial/by-id/usb-FTDI_..."; empty when udev gives none
    QString description;   // what the system knows, each possibly empty
    QString manufacturer;
    QString serial_number;

    // The path an assignment remembers: the by-id link, else the device.
    QString stable_path() const { return by_id.isEmpty() ? device : by_id; }
    // "FT232R USB UART, FTDI, serial A601X2" from what is known; empty when nothing is.
    QString summary() const;
};

using DeviceList = std::function<QList<SerialDevice>()>;

// The devices present: Qt's list of serial ports with their by-id links.
QList<SerialDevice> system_serial_devices();

// The links of a by-id directory, by the device each points to (its
// canonical path); a dangling link is left out.
QHash<QString, QString> stable_paths(const QString &dir = QStringLiteral("/dev/serial/by-id"));

// What "COM n" stands for at one moment.
struct ComPort {
    enum class Source { Environment, Assigned, Default };
    int number = 0;
    Source source = Source::Default;
    // What an Open of "COM n" opens: the variable's value, the assigned
    // device where it is now (its stable path when it is missing), or
    // /dev/ttyS<n-1>.
    QString device;
    // The remembered stable path, and what the device was when assigned;
    // kept when RELVO_COM<n> wins over them.
    QString assigned;
    QString assigned_summary;
    // The device's entry in the list, when it is there.
    std::optional<SerialDevice> present;
    // The assigned device is in force and is not plugged in.
    bool missing = false;
    // The device is there: in the list, or a path that exists now (a pty
    // named by the variable or assigned). /dev/ttyS<n-1> counts only when
    // the system lists it, as the node exists without a port behind it.
    bool available = false;

    QString name() const { return QStringLiteral("COM %1").arg(number); }
    // "the FT232R USB UART, FTDI, serial A601X2 (/dev/serial/by-id/...),
    // which is not plugged in": what the missing device was, for "COM 3 is ...".
    QString not_plugged_in() const;
};

class SerialDevices {
public:
    explicit SerialDevices(DeviceList list = system_serial_devices);
    void set_list(DeviceList list) { list_ = std::move(list); }

    // Asks the list now.
    QList<SerialDevice> devices() const { return list_(); }

    // What "COM n" stands for now.
    ComPort com_port(int number) const { return com_port(number, devices()); }
    ComPort com_port(int number, const QList<SerialDevice> &present) const;
    // Every "COM n", from one look at the list.
    QList<ComPort> com_ports() const;

    // Remembers the device for "COM n" by its stable path, or forgets it.
    void assign(int number, const SerialDevice &device);
    void forget(int number);

private:
    DeviceList list_;
};

// USB serial adapters of the FTDI kind hold received bytes for up to their
// latency timer (16 ms unless set) before handing them over, which holds
// every reply back as long and caps a master at about 60 exchanges a second.
// The kernel shows the timer in sysfs, under the root that RELVO_SYSFS_ROOT
// names (tests point it at a folder of their own), else /sys.
QString sysfs_root();
// The latency timer of the adapter behind a device ("/dev/ttyUSB0", a by-id
// link to it) in ms, when it has one.
std::optional<int> latency_timer(const QString &device, const QString &sysfs = sysfs_root());
// The sysfs file of that timer, where it would be.
QString latency_timer_file(const QString &device, const QString &sysfs = sysfs_root());
// What a timer above 1 ms costs and how to set it (several sentences), or
// empty when the device has no timer or it is at 1 ms.
QString latency_advice(const QString &device, const QString &sysfs = sysfs_root());

// The program's devices and assignments (the system's list).
SerialDevices &serial_devices();

// Makes the link's "COM n" (link/com_ports.h) follow serial_devices()'s
// assignments. The programs call it at start; calling it again does no harm.
void install_com_assignments();

} // namespace relvo::core
