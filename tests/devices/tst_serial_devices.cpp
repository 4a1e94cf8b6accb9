// SPDX-License-Identifier: GPL-3.0-or-later
// The serial devices and what each "COM n" opens: adapters that appear,
// move to another device name and disappear (a list the test controls),
// /dev/serial/by-id links, assignments remembered in relvo's settings file,
// RELVO_COM<n> over them, and the link's "COM n" following them.

#include "core/serial_devices.h"
#include "link/com_ports.h"
#include "support/fake_adapters.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace relvo;
using namespace relvo::core;
using relvo::test::ftdi;

namespace {

// Checks how a COM number is turned into a device: RELVO_COMn first, then the remembered
// assignment, then the default /dev/ttyS device. The tests change the list of plugged-in adapters
// between assigning a number and asking for it, so that an adapter seems to move, vanish or be
// replaced. Assignments go through the real settings file, which is emptied before each test and
// each data row. Other tests build by-id links and a sysfs tree in temporary directories, and the
// last one goes through the program-wide list that the link layer asks.
SerialDevice plain(const QString &device)
{
    return {device, {}, {}, {}, {}};
}

// This is where QSettings("relvo", "relvo") keeps its file on Linux. The path is spelled out so
// that a test can read the raw file.
QString settings_file()
{
    return QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("relvo/relvo.conf"));
}

} // namespace

class TstSerialDevices : public QObject {
    Q_OBJECT
    QList<SerialDevice> plugged_; // what the system lists at the moment
    // The function reads plugged_ whenever the list is asked for, so a test plugs or unplugs an
    // adapter just by changing plugged_.
    SerialDevices devices_{[this] { return plugged_; }};

private slots:
    void initTestCase()
    {
        // init() clears relvo's settings before each row, which must not reach the user's own
        // file.
        QVERIFY2(!qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME"), "the settings must be the test's own");
    }
    // Runs before each test function and each data row, so that no row sees the assignments,
    // adapters or COM 3 variable of the one before.
    void init()
    {
        // devices_ lives on from row to row, so the rows without an assignment also rely on it
        // noticing that the file was emptied by another QSettings object.
        QSettings(QStringLiteral("relvo"), QStringLiteral("relvo")).clear();
        plugged_.clear();
        // com_port() leaves the variable set when it ends, so it is taken out here.
        qunsetenv("RELVO_COM3");
    }

    void com_port_data()
    {
        QTest::addColumn<QList<SerialDevice>>("at_assignment"); // plugged in when COM 3 was assigned
        QTest::addColumn<int>("assigned");                      // which of them (-1: none)
        QTest::addColumn<QList<SerialDevice>>("now");
        QTest::addColumn<QString>("env");                       // RELVO_COM3
        QTest::addColumn<int>("source");
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("missing");
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("listed_as"); // the list's entry for it, by device

        // The by-id link that ftdi() makes depends on the serial number and not on the device
        // name, so the same serial under another name is the same adapter that moved.
        const SerialDevice a0 = ftdi("/dev/ttyUSB0", "A601X2");
        const SerialDevice b1 = ftdi("/dev/ttyUSB1", "B77Q01");
        // The source goes through an int column, and com_port() casts what it gets in the same
        // way.
        const int env = int(ComPort::Source::Environment), assigned = int(ComPort::Source::Assigned),
                  fallback = int(ComPort::Source::Default);
        // COM n falls back to /dev/ttyS(n - 1), so COM 3 is ttyS2. It is named even when it is not
        // in the list, only not as available.
        QTest::newRow("nothing assigned, no UART") << QList<SerialDevice>{} << -1 << QList<SerialDevice>{a0} << ""
                                                   << fallback << "/dev/ttyS2" << false << false << "";
        QTest::newRow("nothing assigned, the UART listed")
            << QList<SerialDevice>{} << -1 << QList<SerialDevice>{plain("/dev/ttyS2")} << "" << fallback << "/dev/ttyS2"
            << false << true << "/dev/ttyS2";
        QTest::newRow("adapter where it was") << QList<SerialDevice>{a0, b1} << 0 << QList<SerialDevice>{a0, b1} << ""
                                              << assigned << "/dev/ttyUSB0" << false << true << "/dev/ttyUSB0";
        // Replugged in the other order: the adapter keeps its port.
        QTest::newRow("adapters swapped")
            << QList<SerialDevice>{a0, b1} << 0
            << QList<SerialDevice>{ftdi("/dev/ttyUSB0", "B77Q01"), ftdi("/dev/ttyUSB1", "A601X2")} << "" << assigned
            << "/dev/ttyUSB1" << false << true << "/dev/ttyUSB1";
        // The same device name is not enough: ttyUSB0 is there, but with another serial. COM 3
        // then reports the missing adapter's link and does not open the wrong adapter.
        QTest::newRow("adapter unplugged, another in its place")
            << QList<SerialDevice>{a0} << 0 << QList<SerialDevice>{ftdi("/dev/ttyUSB0", "B77Q01")} << "" << assigned
            << a0.by_id << true << false << "";
        // Without a link the device name is all there is to recognise it by, and it is found again
        // under that name.
        QTest::newRow("device without a by-id link")
            << QList<SerialDevice>{plain("/dev/ttyACM0")} << 0 << QList<SerialDevice>{plain("/dev/ttyACM0")} << ""
            << assigned << "/dev/ttyACM0" << false << true << "/dev/ttyACM0";
        // The variable also hides that the assigned adapter is gone: missing is false, and
        // available is false because nothing listed is ttyUSB7.
        QTest::newRow("variable over a missing assignment")
            << QList<SerialDevice>{a0} << 0 << QList<SerialDevice>{} << "/dev/ttyUSB7" << env << "/dev/ttyUSB7" << false
            << false << "";
        // The device stays the link as the variable gives it, while the list entry is found
        // through that link and names ttyUSB1.
        QTest::newRow("variable naming a by-id link") << QList<SerialDevice>{} << -1 << QList<SerialDevice>{b1}
                                                      << b1.by_id << env << b1.by_id << false << true << "/dev/ttyUSB1";
    }
    void com_port()
    {
        QFETCH(QList<SerialDevice>, at_assignment);
        QFETCH(int, assigned);
        QFETCH(QList<SerialDevice>, now);
        QFETCH(QString, env);
        QFETCH(int, source);
        QFETCH(QString, device);
        QFETCH(bool, missing);
        QFETCH(bool, available);
        QFETCH(QString, listed_as);

        // The assignment is made while the earlier list is in force, and only then does the list
        // change. The other way round, the adapter would be looked up among those plugged in now.
        if (assigned >= 0) {
            plugged_ = at_assignment;
            devices_.assign(3, devices_.devices().at(assigned));
        }
        plugged_ = now;
        // An empty column means that the variable is not set at all, not that it is set to
        // nothing.
        if (!env.isEmpty())
            qputenv("RELVO_COM3", env.toLocal8Bit());

        const ComPort c = devices_.com_port(3);
        QCOMPARE(int(c.source), source);
        QCOMPARE(c.device, device);
        QCOMPARE(c.missing, missing);
        QCOMPARE(c.available, available);
        // present is empty when no listed device matches, and the row then expects an empty name.
        QCOMPARE(c.present ? c.present->device : QString(), listed_as);
        // The assignment is reported even where the variable wins over it.
        QCOMPARE(c.assigned, assigned >= 0 ? at_assignment[assigned].stable_path() : QString());
        // Every "COM n" from one look at the list agrees.
        QCOMPARE(devices_.com_ports().at(2).device, device);
    }

    void missing_adapter_is_named()
    {
        plugged_ = {ftdi("/dev/ttyUSB0", "A601X2")};
        devices_.assign(4, plugged_.first());
        plugged_.clear();
        // The list is empty by now, so the name, maker and serial in the message can only come
        // from what assign() remembered.
        const ComPort c = devices_.com_port(4);
        QVERIFY(c.missing);
        QCOMPARE(c.not_plugged_in(), QStringLiteral("the FT232R USB UART, FTDI, serial A601X2 "
                                                    "(/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A601X2-if00-port0), "
                                                    "which is not plugged in"));
        // Plugged in again, anywhere: found.
        plugged_ = {ftdi("/dev/ttyUSB5", "A601X2")};
        QCOMPARE(devices_.com_port(4).device, QStringLiteral("/dev/ttyUSB5"));
    }

    void assignment_is_kept_in_the_settings_file_and_forgotten()
    {
        plugged_ = {ftdi("/dev/ttyUSB0", "A601X2")};
        devices_.assign(12, plugged_.first());
        // QSettings may keep changes in memory for a while. sync() writes them out, which the raw
        // read of the file below needs.
        QSettings(QStringLiteral("relvo"), QStringLiteral("relvo")).sync();
        QFile f(settings_file());
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(settings_file()));
        QVERIFY(f.readAll().contains("usb-FTDI_FT232R_USB_UART_A601X2-if00-port0"));
        // Another list over the same settings (as after a restart) sees it.
        SerialDevices other([] { return QList<SerialDevice>{ftdi("/dev/ttyUSB2", "A601X2")}; });
        // The adapter was assigned as ttyUSB0 and this list has it as ttyUSB2, so it must have
        // been matched by its link.
        QCOMPARE(other.com_port(12).device, QStringLiteral("/dev/ttyUSB2"));

        // Forgotten through one object and asked of the other, which must not go on using the
        // assignment it has already read. COM 12 is back at its default, ttyS11.
        devices_.forget(12);
        const ComPort c = other.com_port(12);
        QCOMPARE(c.source, ComPort::Source::Default);
        QCOMPARE(c.device, QStringLiteral("/dev/ttyS11"));
        QVERIFY(c.assigned.isEmpty());
    }

    // A link to a device the system does not list (a pty) counts while it
    // leads somewhere.
    void assigned_link_outside_the_list()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // An ordinary file does for the pty's node, since only the link's target is looked up and
        // nothing is opened as a port.
        QFile node(dir.filePath("pts-7"));
        QVERIFY(node.open(QIODevice::WriteOnly));
        node.close();
        const QString link = dir.filePath("usb-Simulated_RS485-if00");
        QVERIFY(QFile::link(node.fileName(), link));
        // init() has left plugged_ empty, so the link itself is the only way to find this device.
        devices_.assign(2, {node.fileName(), link, {}, {}, {}});
        ComPort c = devices_.com_port(2);
        // The temporary directory may lie behind a symbolic link itself, so the expected path is
        // resolved too.
        QCOMPARE(c.device, QFileInfo(node.fileName()).canonicalFilePath());
        QVERIFY(c.available);
        // The node is still there after this. The loss of the link alone makes the assignment
        // missing, and the link's path is then what is reported.
        QVERIFY(QFile::remove(link));
        c = devices_.com_port(2);
        QVERIFY(c.missing);
        QCOMPARE(c.device, link);
    }

    void by_id_links()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkpath("dev") && QDir(dir.path()).mkpath("by-id"));
        for (const char *name : {"ttyUSB0", "ttyACM0"}) {
            QFile f(dir.filePath(QStringLiteral("dev/") + name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // A relative target counts from the link's own directory: by-id/../dev/ttyUSB0 is
        // dev/ttyUSB0.
        QVERIFY(QFile::link("../dev/ttyUSB0", dir.filePath("by-id/usb-FTDI_FT232R_USB_UART_A601X2-if00-port0")));
        QVERIFY(QFile::link("../dev/ttyACM0", dir.filePath("by-id/usb-Arduino_Uno_7563-if00")));
        QVERIFY(QFile::link("../dev/ttyUSB9", dir.filePath("by-id/usb-gone-if00-port0"))); // dangling
        const QHash<QString, QString> links = stable_paths(dir.filePath("by-id"));
        // Three links give two entries, because the dangling one leads to no device.
        QCOMPARE(links.size(), 2);
        // The key is the resolved device path, the value the link's path as it stands in the
        // directory.
        QCOMPARE(links.value(QFileInfo(dir.filePath("dev/ttyUSB0")).canonicalFilePath()),
                 dir.filePath("by-id/usb-FTDI_FT232R_USB_UART_A601X2-if00-port0"));
        QCOMPARE(links.value(QFileInfo(dir.filePath("dev/ttyACM0")).canonicalFilePath()),
                 dir.filePath("by-id/usb-Arduino_Uno_7563-if00"));
        // A system with no such directory gives an empty result and not an error.
        QVERIFY(stable_paths(dir.filePath("no-such-dir")).isEmpty());
    }

    // An FTDI adapter's latency timer, read from a sysfs tree the test
    // makes: found through a by-id link, absent for a device with none, and
    // advice only where the timer holds replies back.
    void latency_timer_data()
    {
        QTest::addColumn<QByteArray>("file"); // what the timer's file holds; "-" for no file
        QTest::addColumn<int>("ms");           // -1: none
        QTest::addColumn<bool>("advice");
        QTest::newRow("default 16 ms") << QByteArray("16\n") << 16 << true;
        QTest::newRow("set to 1 ms") << QByteArray("1\n") << 1 << false;
        // The number is also read without a newline after it, and 4 ms is already enough for
        // advice.
        QTest::newRow("set to 4 ms") << QByteArray("4") << 4 << true;
        QTest::newRow("no timer (not an FTDI adapter)") << QByteArray("-") << -1 << false;
        // Text that is not a number counts as no timer, the same as an absent file.
        QTest::newRow("not a number") << QByteArray("x\n") << -1 << false;
    }
    void latency_timer()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, ms);
        QFETCH(bool, advice);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString sysfs = dir.filePath("sys");
        const QString attr = sysfs + "/bus/usb-serial/devices/ttyUSB3/latency_timer";
        QVERIFY(QDir().mkpath(dir.filePath("dev")) && QDir().mkpath(QFileInfo(attr).path()));
        const QString device = dir.filePath("dev/ttyUSB3");
        // The node has to exist, or the link to it could not be resolved to the name ttyUSB3.
        QFile node(device);
        QVERIFY(node.open(QIODevice::WriteOnly));
        if (file != "-") {
            QFile f(attr);
            // The file is closed at the end of this block, so its content is on disk before the
            // timer is read.
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(file) == file.size());
        }
        const QString link = dir.filePath("usb-FTDI_FT232R_USB_UART_A601X2-if00-port0");
        QVERIFY(QFile::link(device, link));

        // The timer's directory is named ttyUSB3, so the link has to be resolved first: its own
        // file name has no entry in the tree.
        for (const QString &path : {device, link}) {
            const std::optional<int> got = core::latency_timer(path, sysfs);
            QCOMPARE(got.value_or(-1), ms);
            const QString said = latency_advice(path, sysfs);
            QCOMPARE(!said.isEmpty(), advice);
            if (advice) {
                QVERIFY2(said.contains(QStringLiteral("latency timer is %1 ms").arg(ms)), qPrintable(said));
                // The advice is for the user's shell, so it names the real /sys and not the root
                // passed in.
                QVERIFY2(said.contains("/sys/bus/usb-serial/devices/ttyUSB3/latency_timer"), qPrintable(said));
            }
        }
        // The variable names the root the programs read.
        qputenv("RELVO_SYSFS_ROOT", sysfs.toLocal8Bit());
        QCOMPARE(core::latency_timer(device).value_or(-1), ms);
        // The tree is deleted when this function returns, and later reads must not look for it
        // there.
        qunsetenv("RELVO_SYSFS_ROOT");
    }

    // What the link opens for "COM n" (the communication window, the bus
    // search) once the program has installed the assignments.
    void link_follows_the_assignments()
    {
        // The link layer asks the program-wide list and not devices_, so that one is given the
        // test's adapters here.
        serial_devices().set_list([this] { return plugged_; });
        install_com_assignments();
        QCOMPARE(serial_device_for(6), QStringLiteral("/dev/ttyS5"));
        plugged_ = {ftdi("/dev/ttyUSB3", "A601X2")};
        // serial_device_for() follows this at once, with no second install_com_assignments().
        serial_devices().assign(6, plugged_.first());
        QCOMPARE(serial_device_for(6), QStringLiteral("/dev/ttyUSB3"));
        plugged_.clear();
        QCOMPARE(serial_device_for(6), ftdi("", "A601X2").by_id); // an Open fails on the adapter itself
        qputenv("RELVO_COM6", "/dev/ttyUSB9");
        QCOMPARE(serial_device_for(6), QStringLiteral("/dev/ttyUSB9"));
        qunsetenv("RELVO_COM6");
        // With the assignments taken out of the link, COM 6 is its default again, although
        // forget(6) was never called.
        set_com_assignment({});
        QCOMPARE(serial_device_for(6), QStringLiteral("/dev/ttyS5"));
        // The list function set above points into this test object, so the system's own is put
        // back before the object goes.
        serial_devices().set_list(system_serial_devices);
    }
};

// A QCoreApplication is enough, as no test needs a display. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstSerialDevices)
#include "tst_serial_devices.moc"
