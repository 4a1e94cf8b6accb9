// SPDX-License-Identifier: GPL-3.0-or-later
// A bus that goes away under a polling page: the serial device vanishes, the
// TCP server closes the connection. The loop ends, the port is closed, the
// reason is shown, and the program is idle afterwards. A serial device that
// vanishes while no exchange runs is noticed the same way. A TCP server that
// floods instead of answering: the Read fails, the traffic list stays small,
// and Reads work again.

#include "link/link.h"
#include "link/windows_form.h"
#include "pages/module_page.h"
#include "shell/frm_MDI.h"
#include "shell/frm_comunica.h"
#include "support/bus_fixture.h"
#include "support/message_capture.h"
#include "support/peer_process.h"
#include "support/widgets.h"

#include <lumkey/lumkey.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/resource.h>

using namespace relvo;
using namespace relvo::test;

namespace {

double cpu_seconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Opens the communication window's TCP link to 127.0.0.1:port.
void open_tcp(frm_comunica *com, quint16 port, const char *timeout)
{
    auto *porta = child<QComboBox>(com, "cmb_porta");
    porta->setCurrentText("TCP/IP");
    emit porta->activated(porta->currentIndex());
    child<QLineEdit>(com, "txt_IP")->setText("127.0.0.1");
    child<QLineEdit>(com, "txt_port")->setText(QString::number(port));
    child<QLineEdit>(com, "txt_timeout")->setText(timeout);
    child<QPushButton>(com, "cmd_apri")->click();
}

// The reply of a Modbus TCP server (with the header) to a read request: zeros.
QByteArray zeros_reply(const QByteArray &req)
{
    const int fn = static_cast<uint8_t>(req[7]);
    const int count = static_cast<uint8_t>(req[10]) * 256 + static_cast<uint8_t>(req[11]);
    const int bytes = fn <= 2 ? (count + 7) / 8 : 2 * count;
    const QByteArray pdu = req.mid(6, 2) + char(bytes) + QByteArray(bytes, '\0');
    return req.left(4) + char(0) + char(pdu.size()) + pdu;
}

} // namespace

class TstLinkFaults : public QObject {
    Q_OBJECT
    BusFixture bus;

private slots:
    void initTestCase() { QVERIFY2(bus.start({"--module", "539@39"}), qPrintable(bus.error())); }

    void serial_device_vanishes_while_polling()
    {
        MessageCapture boxes;
        frm_comunica *com = bus.mdi()->comunica();
        auto *page = bus.open<ModulePage>("mnu_539");
        page->Indirizzo->setText("39");
        QTimer::singleShot(300, this, [&] { bus.stop_simulator(); });
        page->cmd_start_Click(); // returns: the loop ended
        QCOMPARE(link().stop_flag, 1);
        // The loop may end on a timeout just before the port reports its
        // loss; the loss is noticed all the same, exchange or not.
        QTRY_VERIFY(!com->MSComm1().is_open());
        QVERIFY2(bus.txt_mess().contains("gone"), qPrintable(bus.txt_mess()));
        QCOMPARE(child<Lumkey>(com, "led_Connessione")->Value(), false);
        QCOMPARE(bus.mdi()->status_panel(2), QString("Close"));
        QVERIFY(page->cmd_leggi->isEnabled());
        // Idle afterwards: a generous bound on the CPU time of one second.
        const double before = cpu_seconds();
        QTest::qWait(1000);
        QVERIFY2(cpu_seconds() - before < 0.3, qPrintable(QString::number(cpu_seconds() - before)));
    }

    // The simulator behind "COM 2" quits while the link is open and idle:
    // the port closes, the window says why, the LED goes out, and the
    // program stays idle.
    void serial_device_vanishes_while_idle()
    {
        MessageCapture boxes;
        QTemporaryDir dir;
        PeerProcess sim;
        QVERIFY2(sim.start(QStringLiteral(RELVO_SIM_PATH), {"--pty", dir.filePath("com2"), "--module", "539@39"},
                           "relvo-sim: ready"),
                 qPrintable(sim.output()));
        qputenv("RELVO_COM2", dir.filePath("com2").toLocal8Bit());
        frm_comunica *com = bus.mdi()->comunica();
        child<QPushButton>(com, "cmd_chiudi")->click();
        auto *porta = child<QComboBox>(com, "cmb_porta");
        porta->setCurrentText("COM 2");
        emit porta->activated(porta->currentIndex());
        child<QPushButton>(com, "cmd_apri")->click();
        QVERIFY2(com->MSComm1().is_open(), qPrintable(bus.txt_mess()));
        QCOMPARE(child<Lumkey>(com, "led_Connessione")->Value(), true);

        sim.stop();
        QTRY_VERIFY(!com->MSComm1().is_open());
        QVERIFY2(bus.txt_mess().contains("gone"), qPrintable(bus.txt_mess()));
        QCOMPARE(child<Lumkey>(com, "led_Connessione")->Value(), false);
        QCOMPARE(bus.mdi()->status_panel(2), QString("Close"));
        QVERIFY(boxes.messages.isEmpty());
        const double before = cpu_seconds();
        QTest::qWait(1000);
        QVERIFY2(cpu_seconds() - before < 0.3, qPrintable(QString::number(cpu_seconds() - before)));
        porta->setCurrentText("COM 1");
        emit porta->activated(porta->currentIndex());
    }

    void tcp_server_closes_while_polling()
    {
        MessageCapture boxes;
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress("127.0.0.1"), 0));
        QList<QTcpSocket *> clients;
        // A server that answers every read of 30 registers, until it hangs up.
        connect(&server, &QTcpServer::newConnection, this, [&] {
            QTcpSocket *c = server.nextPendingConnection();
            clients << c;
            connect(c, &QTcpSocket::readyRead, c, [c] {
                const QByteArray req = c->readAll();
                if (req.size() < 12)
                    return;
                QByteArray pdu = req.mid(6, 2) + char(60) + QByteArray(60, '\0');
                c->write(req.left(4) + char(0) + char(pdu.size()) + pdu);
            });
        });
        frm_comunica *com = bus.mdi()->comunica();
        open_tcp(com, server.serverPort(), "30");
        QTRY_VERIFY(com->Winsock1().is_connected());

        auto *page = bus.open<ModulePage>("mnu_539");
        page->Indirizzo->setText("39");
        QTimer::singleShot(300, this, [&] {
            for (QTcpSocket *c : clients) {
                c->disconnect();
                c->readAll();
                c->close(); // the server hangs up while a request waits
            }
        });
        page->cmd_start_Click();
        QCOMPARE(link().stop_flag, 1);
        QVERIFY(!bus.txt_mess().isEmpty());
        QVERIFY(bus.txt_mess() != "Timeout");
        QCOMPARE(child<Lumkey>(com, "led_Connessione")->Value(), false);
        child<QPushButton>(com, "cmd_chiudi")->click();
    }

    void tcp_server_floods()
    {
        MessageCapture boxes;
        constexpr int flood = 1 << 20;
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress("127.0.0.1"), 0));
        bool flooding = true; // the first request gets 1 MiB instead of a reply
        connect(&server, &QTcpServer::newConnection, this, [&] {
            QTcpSocket *c = server.nextPendingConnection();
            connect(c, &QTcpSocket::readyRead, c, [c, &flooding] {
                const QByteArray req = c->readAll();
                if (req.size() < 12)
                    return;
                c->write(std::exchange(flooding, false) ? QByteArray(flood, '\x5A') : zeros_reply(req));
            });
        });
        frm_comunica *com = bus.mdi()->comunica();
        child<QCheckBox>(com, "TrasmettiTestata")->setChecked(true);
        open_tcp(com, server.serverPort(), "2");
        QTRY_VERIFY(com->Winsock1().is_connected());

        auto *page = bus.open<ModulePage>("mnu_539");
        page->Indirizzo->setText("39");
        page->cmd_leggi_Click();
        QCOMPARE(windows_form().com_error, 1);
        // The rest of the burst may still come in pieces: Reads fail while it
        // lasts, then work again.
        QTRY_VERIFY((page->cmd_leggi_Click(), windows_form().com_error == 0));
        QVERIFY(com->Winsock1().is_connected());

        // Each piece of the burst is one list line that shows its first 256
        // bytes and its length.
        auto *list = child<QListWidget>(com, "List1");
        qsizetype flooded = 0;
        for (int i = 0; i < list->count(); ++i) {
            const QString line = list->item(i)->text();
            QVERIFY2(line.size() <= list_line_bytes * 5 + 32, qPrintable(QString::number(line.size())));
            if (!line.startsWith(QLatin1String("5A | ")))
                continue;
            flooded += line.contains(QLatin1String("... "))
                           ? line.section(QLatin1String("... "), 1).section(QLatin1Char(' '), 0, 0).toLongLong()
                           : line.count(QLatin1String(" | "));
        }
        QCOMPARE(flooded, flood);
        child<QPushButton>(com, "cmd_chiudi")->click();
    }
};

QTEST_MAIN(TstLinkFaults)
#include "tst_link_faults.moc"
