// SPDX-License-Identifier: GPL-3.0-or-later
// Fast replies against the simulator, which drops a request that starts
// less than 3.5 characters after its own reply, as a slave on a real line
// would: reads in a row at 9600 and 115200 baud, in ASCII and over TCP, and
// the failures of a damaged or refused reply, as in the default mode.

#include "link/link.h"
#include "link/windows_form.h"
#include "framing/request.h"
#include "shell/frm_MDI.h"
#include "shell/frm_comunica.h"
#include "support/bus_fixture.h"
#include "support/message_capture.h"
#include "support/widgets.h"

#include <lumkey/lumkey.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

using namespace relvo;
using namespace relvo::test;

namespace {

constexpr int read_count = 25;

void choose(QComboBox *box, const QString &text)
{
    box->setCurrentText(text);
    emit box->activated(box->currentIndex());
}

} // namespace

class TstFastRepliesBus : public QObject {
    Q_OBJECT
    BusFixture bus;
    quint16 tcp_port = 0;

    frm_comunica *com() const { return bus.mdi()->comunica(); }

    // Closes the link and opens it again: "COM 1" at baud in mode, or TCP/IP.
    bool reopen(const QString &port, const QString &baud, const QString &mode)
    {
        child<QPushButton>(com(), "cmd_chiudi")->click();
        choose(child<QComboBox>(com(), "cmb_porta"), port);
        if (port == "TCP/IP") {
            child<QLineEdit>(com(), "txt_IP")->setText("127.0.0.1");
            child<QLineEdit>(com(), "txt_port")->setText(QString::number(tcp_port));
            child<QPushButton>(com(), "cmd_apri")->click();
            return QTest::qWaitFor([&] { return com()->Winsock1().is_connected(); }, 5000);
        }
        choose(child<QComboBox>(com(), "cmb_baud"), baud);
        choose(child<QComboBox>(com(), "cmb_mode"), mode);
        child<QPushButton>(com(), "cmd_apri")->click();
        return com()->MSComm1().is_open();
    }

    void set_fast(bool on)
    {
        auto *box = child<QCheckBox>(com(), "chk_fast_replies");
        if (box->isChecked() != on)
            box->click();
        QCOMPARE(link().fast_replies, on);
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("relvo-test");
        QSettings().clear();
        tcp_port = free_tcp_port();
        QVERIFY2(bus.start({"--module", "583@1", "--module", "583@2:115200", "--module", "551@3:ascii", "--module",
                            "583@4", "--fault", "4:bad-check", "--module", "583@5", "--fault", "5:exception:2",
                            "--tcp", QString("127.0.0.1:%1").arg(tcp_port)}),
                 qPrintable(bus.error()));
    }

    void cleanupTestCase()
    {
        set_fast(false); // leaves nothing behind in the settings
    }

    // Each request goes out as soon as the previous reply was whole and the
    // line silent for 3.5 characters; the simulator answers every one.
    void reads_in_a_row_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("baud");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("address");
        QTest::newRow("RTU at 9600") << "COM 1" << "9600" << "RTU" << 1;
        QTest::newRow("RTU at 115200") << "COM 1" << "115200" << "RTU" << 2;
        QTest::newRow("ASCII at 9600") << "COM 1" << "9600" << "ASCII" << 3;
        QTest::newRow("Modbus TCP") << "TCP/IP" << "" << "" << 1;
    }
    void reads_in_a_row()
    {
        QFETCH(QString, port);
        QFETCH(QString, baud);
        QFETCH(QString, mode);
        QFETCH(int, address);
        MessageCapture boxes;
        QVERIFY2(reopen(port, baud, mode), qPrintable(bus.txt_mess()));
        set_fast(true);
        for (int i = 0; i < read_count; ++i) {
            const Outcome outcome = windows_form().exchange(Request::read_holding(static_cast<uint8_t>(address), 6, 2));
            QVERIFY2(outcome == Outcome::Ok,
                     qPrintable(QString("read %1: %2 %3").arg(i).arg(bus.txt_mess(), boxes.texts().join(", "))));
            QCOMPARE(windows_form().buff_rx[4], address); // 40007: the module's address
        }
        QVERIFY(boxes.messages.isEmpty());
        set_fast(false);
    }

    // A reply with a bad CRC, and an exception reply: the same boxes and
    // message field in both modes.
    void failures_as_in_the_default_mode_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("mess");
        QTest::newRow("bad CRC") << 4 << QStringList{"Errore Checksum 2", "CheckSum Rx Errato"} << "";
        QTest::newRow("exception") << 5 << QStringList{"Risposta Errata (funzione)"}
                                   << "Exception 02: illegal data address";
    }
    void failures_as_in_the_default_mode()
    {
        QFETCH(int, address);
        QFETCH(QStringList, boxes);
        QFETCH(QString, mess);
        QVERIFY2(reopen("COM 1", "9600", "RTU"), qPrintable(bus.txt_mess()));
        for (const bool fast : {false, true}) {
            set_fast(fast);
            MessageCapture shown;
            link().stop_flag = 0;
            const Outcome outcome = windows_form().exchange(Request::read_input(static_cast<uint8_t>(address), 0, 8));
            QCOMPARE(outcome, Outcome::Failed);
            QCOMPARE(shown.texts(), boxes);
            QCOMPARE(bus.txt_mess(), mess);
            QCOMPARE(link().stop_flag, 1);
        }
        set_fast(false);
    }
};

QTEST_MAIN(TstFastRepliesBus)
#include "tst_fast_replies_bus.moc"
