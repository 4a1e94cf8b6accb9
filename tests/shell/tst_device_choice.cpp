// SPDX-License-Identifier: GPL-3.0-or-later
// The communication window's serial devices as a user meets them: the label
// that says which device the chosen "COM n" is, the Device… dialog that lists
// the adapters plugged in and assigns one (remembered by its by-id link,
// across a restart of the window), the list following adapters that come
// and go, an Open whose assigned adapter is not plugged in, and an Open of an
// assigned device over a pty.

#include "core/serial_devices.h"
#include "link/link.h"
#include "shell/frm_comunica.h"
#include "support/fake_adapters.h"
#include "support/message_capture.h"
#include "support/pty_pair.h"
#include "support/widgets.h"

#include <lumkey/lumkey.h>

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

using namespace relvo;
using namespace relvo::core;
using namespace relvo::test;

namespace {

QString setting(const QString &key)
{
    return QSettings(QStringLiteral("relvo"), QStringLiteral("relvo")).value(key).toString();
}

} // namespace

class TstDeviceChoice : public QObject {
    Q_OBJECT
    QList<SerialDevice> plugged_;
    frm_comunica *com = nullptr;

    QLabel *lbl_device() { return child<QLabel>(com, "lbl_device"); }
    // What the label reads (without the breaks it may wrap a path at).
    QString device_text() { return lbl_device()->text().remove(QChar(0x200B)); }

    // Device… for the chosen port; the dialog once it is up.
    QDialog *open_dialog()
    {
        QTest::mouseClick(child<QPushButton>(com, "cmd_device"), Qt::LeftButton);
        auto *d = com->findChild<QDialog *>("frm_device");
        return d && d->isVisible() ? d : nullptr;
    }
    QStringList rows(QDialog *d, int column)
    {
        QStringList r;
        auto *list = child<QTreeWidget>(d, "lst_devices");
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            r << list->topLevelItem(i)->text(column);
        return r;
    }
    // Picks the row of a device and presses a button of the dialog; it closes.
    void press(QDialog *d, const QString &button, const QString &device = {})
    {
        QPointer<QDialog> dialog(d);
        if (!device.isEmpty()) {
            auto *list = child<QTreeWidget>(d, "lst_devices");
            const auto found = list->findItems(device, Qt::MatchExactly, 0);
            QVERIFY2(found.size() == 1, qPrintable(device));
            list->setCurrentItem(found.first());
        }
        auto *b = child<QPushButton>(d, button);
        QVERIFY(b->isEnabled());
        QTest::mouseClick(b, Qt::LeftButton);
        QTRY_VERIFY(dialog.isNull());
    }
    void new_window()
    {
        delete com;
        com = new frm_comunica;
        com->show();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(!qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME"));
        serial_devices().set_list([this] { return plugged_; });
    }
    void init()
    {
        QSettings(QStringLiteral("relvo"), QStringLiteral("relvo")).clear();
        for (int n = 1; n <= com_port_count; ++n)
            qunsetenv(qPrintable(QStringLiteral("RELVO_COM%1").arg(n)));
        plugged_.clear();
        link().com_mode = 0;
        link().stop_flag = 1;
        new_window();
    }
    void cleanup()
    {
        delete com;
        com = nullptr;
    }

    void label_data()
    {
        QTest::addColumn<QList<SerialDevice>>("at_assignment"); // COM 2 assigned the first, when not empty
        QTest::addColumn<QList<SerialDevice>>("now");
        QTest::addColumn<QString>("env");
        QTest::addColumn<QString>("text");
        const SerialDevice a = ftdi("/dev/ttyUSB0", "A601X2");
        const QList<SerialDevice> none;
        QTest::newRow("no UART") << none << none << "" << "/dev/ttyS1 (not present)";
        QTest::newRow("UART") << none << QList<SerialDevice>{{"/dev/ttyS1", {}, "16550A", {}, {}}} << ""
                              << "/dev/ttyS1\n16550A";
        QTest::newRow("adapter") << QList<SerialDevice>{a} << QList<SerialDevice>{a} << ""
                                 << "/dev/ttyUSB0\nFT232R USB UART, FTDI, serial A601X2";
        QTest::newRow("adapter in another socket") << QList<SerialDevice>{a}
                                                   << QList<SerialDevice>{ftdi("/dev/ttyUSB3", "A601X2")} << ""
                                                   << "/dev/ttyUSB3\nFT232R USB UART, FTDI, serial A601X2";
        QTest::newRow("adapter unplugged") << QList<SerialDevice>{a} << none << ""
                                           << "FT232R USB UART, FTDI, serial A601X2: not plugged in";
        QTest::newRow("variable") << QList<SerialDevice>{a} << QList<SerialDevice>{a} << "/dev/ttyUSB9"
                                  << "/dev/ttyUSB9 (RELVO_COM2)";
    }
    void label()
    {
        QFETCH(QList<SerialDevice>, at_assignment);
        QFETCH(QList<SerialDevice>, now);
        QFETCH(QString, env);
        QFETCH(QString, text);
        if (!at_assignment.isEmpty())
            serial_devices().assign(2, at_assignment.first());
        plugged_ = now;
        if (!env.isEmpty())
            qputenv("RELVO_COM2", env.toLocal8Bit());
        pick(child<QComboBox>(com, "cmb_porta"), "COM 2");
        QCOMPARE(device_text(), text);
        QVERIFY(lbl_device()->isVisible());
        if (!at_assignment.isEmpty() && env.isEmpty())
            QVERIFY2(lbl_device()->toolTip().contains(at_assignment.first().by_id), qPrintable(lbl_device()->toolTip()));

        // TCP/IP has no device.
        pick(child<QComboBox>(com, "cmb_porta"), "TCP/IP");
        QVERIFY(!lbl_device()->isVisible());
        QVERIFY(!child<QPushButton>(com, "cmd_device")->isVisible());
    }

    // An adapter whose latency timer holds replies back: the label says what
    // it costs and how to set it, until the timer is at 1 ms.
    void label_names_a_slow_adapter()
    {
        QTemporaryDir sys;
        QVERIFY(sys.isValid());
        const QString attr = sys.filePath("bus/usb-serial/devices/ttyUSB0/latency_timer");
        QVERIFY(QDir().mkpath(QFileInfo(attr).path()));
        const auto set_timer = [&](const QByteArray &ms) {
            QFile f(attr);
            return f.open(QIODevice::WriteOnly) && f.write(ms) == ms.size();
        };
        QVERIFY(set_timer("16\n"));
        qputenv("RELVO_SYSFS_ROOT", sys.path().toLocal8Bit());
        plugged_ = {ftdi("/dev/ttyUSB0", "A601X2")};
        serial_devices().assign(2, plugged_.first());
        pick(child<QComboBox>(com, "cmb_porta"), "COM 2");
        QVERIFY2(device_text().contains("latency timer is 16 ms: each reply waits up to 16 ms") &&
                     device_text().contains("echo 1 | sudo tee /sys/bus/usb-serial/devices/ttyUSB0/latency_timer"),
                 qPrintable(device_text()));
        QVERIFY(set_timer("1\n"));
        com->show_device();
        QCOMPARE(device_text(), QStringLiteral("/dev/ttyUSB0\nFT232R USB UART, FTDI, serial A601X2"));
        qunsetenv("RELVO_SYSFS_ROOT");
    }

    void dialog_assigns_and_the_port_keeps_its_adapter()
    {
        plugged_ = {{"/dev/ttyS0", {}, {}, {}, {}}, ftdi("/dev/ttyUSB0", "A601X2"), ftdi("/dev/ttyUSB1", "B77Q01")};
        pick(child<QComboBox>(com, "cmb_porta"), "COM 3");
        QDialog *d = open_dialog();
        QVERIFY(d);
        QCOMPARE(d->windowTitle(), QString("Device for COM 3"));
        QCOMPARE(rows(d, 0), (QStringList{"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyUSB1"}));
        QCOMPARE(rows(d, 1), (QStringList{"", "FT232R USB UART", "FT232R USB UART"}));
        QCOMPARE(rows(d, 2), (QStringList{"", "FTDI", "FTDI"}));
        QCOMPARE(rows(d, 3), (QStringList{"", "A601X2", "B77Q01"}));
        QCOMPARE(rows(d, 4), (QStringList{"", ftdi("", "A601X2").by_id, ftdi("", "B77Q01").by_id}));
        QVERIFY(!child<QPushButton>(d, "cmd_forget")->isEnabled()); // nothing assigned yet
        press(d, "cmd_assign", "/dev/ttyUSB1");
        QCOMPARE(device_text(), QString("/dev/ttyUSB1\nFT232R USB UART, FTDI, serial B77Q01"));
        QCOMPARE(setting("serial_ports/com3/device"), ftdi("", "B77Q01").by_id);

        // relvo again, the adapters plugged in the other way round.
        plugged_ = {ftdi("/dev/ttyUSB0", "B77Q01"), ftdi("/dev/ttyUSB1", "A601X2")};
        new_window();
        pick(child<QComboBox>(com, "cmb_porta"), "COM 3");
        QCOMPARE(device_text(), QString("/dev/ttyUSB0\nFT232R USB UART, FTDI, serial B77Q01"));

        // The dialog shows the assigned adapter chosen; Forget gives the port back its UART.
        d = open_dialog();
        QVERIFY(d);
        QCOMPARE(child<QTreeWidget>(d, "lst_devices")->currentItem()->text(0), QString("/dev/ttyUSB0"));
        press(d, "cmd_forget");
        QCOMPARE(device_text(), QString("/dev/ttyS2 (not present)"));
        QVERIFY(setting("serial_ports/com3/device").isEmpty());
    }

    void dialog_lists_what_is_plugged_in_now()
    {
        pick(child<QComboBox>(com, "cmb_porta"), "COM 5");
        QDialog *d = open_dialog();
        QVERIFY(d);
        QVERIFY(rows(d, 0).isEmpty());
        QVERIFY(child<QLabel>(d, "lbl_empty")->isVisible());
        QVERIFY(!child<QPushButton>(d, "cmd_assign")->isEnabled());
        plugged_ = {ftdi("/dev/ttyUSB0", "A601X2")};
        QTest::mouseClick(child<QPushButton>(d, "cmd_refresh"), Qt::LeftButton);
        QCOMPARE(rows(d, 0), QStringList{"/dev/ttyUSB0"});
        QVERIFY(!child<QLabel>(d, "lbl_empty")->isVisible());
        press(d, "cmd_cancel");
        QVERIFY(setting("serial_ports/com5/device").isEmpty());

        // Opened again, it lists the adapters of that moment.
        plugged_ = {{"/dev/ttyACM0", {}, "Uno", "Arduino", "7563"}, ftdi("/dev/ttyUSB2", "A601X2")};
        d = open_dialog();
        QVERIFY(d);
        QCOMPARE(rows(d, 0), (QStringList{"/dev/ttyACM0", "/dev/ttyUSB2"}));
        // A device without a by-id link is remembered by its device name.
        press(d, "cmd_assign", "/dev/ttyACM0");
        QCOMPARE(setting("serial_ports/com5/device"), QString("/dev/ttyACM0"));
        QCOMPARE(device_text(), QString("/dev/ttyACM0\nUno, Arduino, serial 7563"));
    }

    void open_names_the_adapter_that_is_not_plugged_in()
    {
        MessageCapture boxes;
        plugged_ = {ftdi("/dev/ttyUSB0", "A601X2")};
        serial_devices().assign(2, plugged_.first());
        plugged_.clear();
        pick(child<QComboBox>(com, "cmb_porta"), "COM 2");
        QTest::mouseClick(child<QPushButton>(com, "cmd_apri"), Qt::LeftButton);
        const QString why = "COM 2 is the FT232R USB UART, FTDI, serial A601X2 (" + ftdi("", "A601X2").by_id
                            + "), which is not plugged in: plug it in, or choose another device with Device…";
        QCOMPARE(boxes.texts(), QStringList{why});
        QCOMPARE(child<QLineEdit>(com, "txt_mess")->text(), why);
        QVERIFY(!com->MSComm1().is_open());
        QCOMPARE(child<Lumkey>(com, "led_Connessione")->Value(), false);

        // Plugged in again (in another socket): Open opens it.
        PtyPair pty;
        QVERIFY2(pty.start(), qPrintable(pty.error()));
        const QString device = QFileInfo(pty.a()).canonicalFilePath();
        SerialDevice back = ftdi(device, "A601X2");
        QTemporaryDir dir;
        back.by_id = dir.filePath("usb-FTDI_FT232R_USB_UART_A601X2-if00-port0");
        QVERIFY(QFile::link(device, back.by_id));
        serial_devices().assign(2, back); // the same adapter, its link in the test's directory
        plugged_ = {back};
        boxes.clear();
        QTest::mouseClick(child<QPushButton>(com, "cmd_apri"), Qt::LeftButton);
        QVERIFY2(com->MSComm1().is_open(), qPrintable(child<QLineEdit>(com, "txt_mess")->text()));
        QCOMPARE("/dev/" + com->MSComm1().port().portName(), device); // Qt names a port under /dev without it
        QVERIFY(boxes.messages.isEmpty());
        QCOMPARE(device_text(), device + "\nFT232R USB UART, FTDI, serial A601X2");
        QTest::mouseClick(child<QPushButton>(com, "cmd_chiudi"), Qt::LeftButton);
        QVERIFY(!com->MSComm1().is_open());
    }
};

QTEST_MAIN(TstDeviceChoice)
#include "tst_device_choice.moc"
