// SPDX-License-Identifier: GPL-3.0-or-later
// relvo-cli's serial devices: `ports` (what is plugged in and what each COMn
// opens), and --port given a /dev/serial/by-id-like link to relvo-sim's pty
// or a COMn assigned to it as relvo's Device… dialog leaves it in the
// settings file (written here, read by relvo-cli: a restart in between), a
// COMn whose adapter is gone, and RELVO_COMn over an assignment.

#include "core/serial_devices.h"
#include "sim/sim_peers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace relvo;
using namespace relvo::test;

namespace {

// Runs relvo-cli as a separate program and checks its exit status, output and error text, with a
// simulated module on a pty as the only live device. The set-up step starts the simulator, makes a
// by-id-like link to it and writes assignments for COM3 and COM4 into the settings file. The later
// tests read that state and do not set it up again, so they depend on it staying as it was
// written. Variables meant for one run go to cli() as its env argument and not into the test's own
// environment.
ProgramRun cli(const QStringList &args, const QStringList &env = {})
{
    return run_program(QStringLiteral(RELVO_CLI_PATH), args, env);
}

} // namespace

class TstCliPorts : public QObject {
    Q_OBJECT
    SimRun sim_;
    // Holds the by-id links and the sysfs tree made later; QTemporaryDir deletes them with the
    // test object.
    QTemporaryDir dir_;
    QString by_id_; // a stable link to the simulator's end of the pty
    QString gone_;  // the stable path of an adapter that is not plugged in

private slots:
    // Qt Test runs this once before the other slots, and runs none of them if a check here fails.
    void initTestCase()
    {
        // QSettings keeps its files under this directory, and the clear() below empties relvo's
        // settings there. Without a directory of the test's own it would wipe the user's.
        QVERIFY(!qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME"));
        // The 21 comes back as the argument of identify in port(), and 521 as the model its output
        // has to name.
        QVERIFY2(sim_.start({"--module", "521@21", "--static"}), qPrintable(sim_.output()));
        QVERIFY(dir_.isValid() && QDir(dir_.path()).mkpath("by-id"));
        by_id_ = dir_.filePath("by-id/usb-relvo_Simulated_RS485_S1-if00-port0");
        // The simulator must be running by now, since canonicalFilePath() is empty for a path that
        // does not exist. Resolving its link makes by_id_ point straight at the device, the path
        // ports_json() expects for COM3.
        QVERIFY(QFile::link(QFileInfo(sim_.link()).canonicalFilePath(), by_id_));
        // Nothing is ever created at this path, which is what makes COM4's adapter a missing one.
        gone_ = dir_.filePath("by-id/usb-FTDI_FT232R_USB_UART_A601X2-if00-port0");

        // What relvo's Device… dialog would have remembered.
        QSettings(QStringLiteral("relvo"), QStringLiteral("relvo")).clear();
        core::SerialDevices devices;
        devices.assign(3, {QFileInfo(by_id_).canonicalFilePath(), by_id_, "Simulated RS-485", "relvo", "S1"});
        // The remembered /dev/ttyUSB0 does not decide what COM4 is: the tests expect gone_ to be
        // reported, even if the machine has a ttyUSB0.
        devices.assign(4, {"/dev/ttyUSB0", gone_, "FT232R USB UART", "FTDI", "A601X2"});
        // A RELVO_COMn wins over an assignment, so one inherited from the shell would change what
        // COM3 to COM5 open.
        for (int n = 3; n <= 5; ++n)
            qunsetenv(qPrintable(QStringLiteral("RELVO_COM%1").arg(n)));
    }

    // The rows can use by_id_ and gone_ because Qt Test builds them after initTestCase() has
    // filled both.
    void port_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("env");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        QTest::newRow("by-id link") << QStringList{"--port", by_id_} << QStringList{} << 0 << "model 521";
        QTest::newRow("COM3 assigned to it") << QStringList{"--port", "COM3"} << QStringList{} << 0 << "model 521";
        // The port name is taken in lower case and with a blank in it.
        QTest::newRow("com 3") << QStringList{"--port", "com 3"} << QStringList{} << 0 << "model 521";
        QTest::newRow("COM4's adapter unplugged")
            << QStringList{"--port", "COM4"} << QStringList{} << 1
            << "COM4 is the FT232R USB UART, FTDI, serial A601X2 (" + gone_ + "), which is not plugged in";
        QTest::newRow("RELVO_COM4 over it") << QStringList{"--port", "COM4"} << QStringList{"RELVO_COM4=" + by_id_} << 0
                                            << "model 521";
        // A path names no COM number, so the error is the system's own text and not the
        // description remembered for COM4.
        QTest::newRow("by-id link of the unplugged adapter")
            << QStringList{"--port", gone_} << QStringList{} << 1 << gone_ + ": No such file or directory";
    }
    void port()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, env);
        QFETCH(int, status);
        QFETCH(QString, says);
        const ProgramRun r = cli(args + QStringList{"identify", "21"}, env);
        QVERIFY2(r.status == status, qPrintable(describe(r)));
        // A run that succeeds must say it on standard output, one that fails on standard error.
        QVERIFY2((status == 0 ? r.out : r.err).contains(says), qPrintable(describe(r)));
    }

    void ports_json()
    {
        const ProgramRun r = cli({"ports", "--json"}, {"RELVO_COM5=/dev/ttyUSB9"});
        QVERIFY2(r.status == 0, qPrintable(describe(r)));
        const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
        // The machine may have no serial devices, and then this loop checks nothing. Each device
        // that is listed must carry all five keys.
        for (const QJsonValue &d : o.value("devices").toArray())
            for (const char *key : {"device", "by_id", "description", "manufacturer", "serial_number"})
                QVERIFY2(d.toObject().contains(key), key);
        const QJsonArray com = o.value("com_ports").toArray();
        QCOMPARE(com.size(), core::com_port_count);
        // The array starts at COM1, so COM n is at index n - 1: port(3) reads element 2.
        const auto port = [&](int n) { return com.at(n - 1).toObject(); };
        QCOMPARE(port(1).value("port").toString(), QString("COM1"));
        QCOMPARE(port(1).value("device").toString(), QString("/dev/ttyS0"));
        QCOMPARE(port(1).value("source").toString(), QString("default"));
        QCOMPARE(port(3).value("source").toString(), QString("assigned"));
        QCOMPARE(port(3).value("assigned").toString(), by_id_);
        QCOMPARE(port(3).value("device").toString(), QFileInfo(sim_.link()).canonicalFilePath());
        QCOMPARE(port(3).value("available").toBool(), true);
        QCOMPARE(port(4).value("missing").toBool(), true);
        QCOMPARE(port(4).value("available").toBool(), false);
        // With no current device to name, the stable path stands in its place.
        QCOMPARE(port(4).value("device").toString(), gone_);
        QCOMPARE(port(5).value("source").toString(), QString("environment"));
        QCOMPARE(port(5).value("device").toString(), QString("/dev/ttyUSB9"));
    }

    void ports_text()
    {
        const ProgramRun r = cli({"ports"});
        QVERIFY2(r.status == 0 && r.err.isEmpty(), qPrintable(describe(r)));
        QVERIFY2(r.out.startsWith("Serial devices present:"), qPrintable(r.out));
        const QStringList lines = r.out.split(u'\n');
        // The blank after the name keeps "COM1" from matching the line of COM12. simplified()
        // reduces the column padding to single blanks, and a name not found gives an empty string,
        // which fails the comparison.
        const auto line = [&](const QString &start) {
            for (const QString &l : lines)
                if (l.trimmed().startsWith(start + u' '))
                    return l.simplified();
            return QString();
        };
        QCOMPARE(line("COM3"), QStringLiteral("COM3 %1 assigned %2").arg(QFileInfo(sim_.link()).canonicalFilePath(), by_id_));
        QCOMPARE(line("COM4"), QStringLiteral("COM4 %1 assigned, not plugged in: FT232R USB UART, FTDI, serial A601X2").arg(gone_));
        QVERIFY2(line("COM12").startsWith("COM12 /dev/ttyS11"), qPrintable(r.out));
    }

    // An adapter at the default latency timer (here COM3's device, in a
    // sysfs tree of the test's own): its timer in the JSON, and in the text
    // what it costs and how to set it; COM4's missing adapter has none.
    void ports_latency_timer()
    {
        const QString device = QFileInfo(sim_.link()).canonicalFilePath();
        const QString sysfs = dir_.filePath("sys");
        // The directory is named after the last part of the device path: /dev/pts/7 would give
        // devices/7/latency_timer.
        const QString attr = sysfs + "/bus/usb-serial/devices/" + QFileInfo(device).fileName() + "/latency_timer";
        QVERIFY(QDir().mkpath(QFileInfo(attr).path()));
        QFile f(attr);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("16\n") == 3);
        // Closing writes out what QFile still buffers, so that relvo-cli, another process, finds
        // the number.
        f.close();
        const QStringList env{"RELVO_SYSFS_ROOT=" + sysfs};

        const ProgramRun j = cli({"ports", "--json"}, env);
        QVERIFY2(j.status == 0, qPrintable(describe(j)));
        const QJsonArray com = QJsonDocument::fromJson(j.out.toUtf8()).object().value("com_ports").toArray();
        QCOMPARE(com.at(2).toObject().value("latency_timer_ms").toInt(), 16);
        // isNull() is false for an absent key, so COM4 must have the key with a null value.
        QVERIFY(com.at(3).toObject().value("latency_timer_ms").isNull());

        const ProgramRun t = cli({"ports"}, env);
        QVERIFY2(t.status == 0, qPrintable(describe(t)));
        // 1000 ms / 16 ms is 62.5, hence "about 62". The command names the real /sys, although the
        // timer was read under RELVO_SYSFS_ROOT.
        QVERIFY2(t.out.contains(device + ": The adapter's latency timer is 16 ms: each reply waits up to 16 ms in the "
                                         "adapter, at most about 62 exchanges a second. Set it to 1 ms: echo 1 | sudo tee "
                                         "/sys/bus/usb-serial/devices/" + QFileInfo(device).fileName() + "/latency_timer"),
                 qPrintable(t.out));
        // Without the timer file, no advice.
        QVERIFY(QFile::remove(attr));
        QVERIFY(!cli({"ports"}, env).out.contains("latency timer"));
    }

    void ports_refusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("says");
        QTest::newRow("a link option") << QStringList{"ports", "--port", "COM1"} << "ports takes no --port";
        QTest::newRow("an argument") << QStringList{"ports", "COM1"} << "ports takes 0 arguments";
    }
    void ports_refusals()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, says);
        const ProgramRun r = cli(args);
        // Status 2 sets a wrong command line apart from the 1 that port() expects for a device
        // that cannot be opened.
        QVERIFY2(r.status == 2 && r.out.isEmpty() && r.err.contains(says), qPrintable(describe(r)));
    }
};

QTEST_GUILESS_MAIN(TstCliPorts)
#include "tst_cli_ports.moc"
