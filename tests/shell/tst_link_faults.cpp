// A bus that goes away under a polling page: the serial device vanishes, the
// TCP server closes the connection. The loop ends, the port is closed, the
// reason is shown, and the program is idle afterwards.

#include "link/link.h"
#include "pages/module_page.h"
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
#include <QTcpServer>
#include <QTcpSocket>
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
        // The loop may end on a timeout just before the port reports its loss.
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
                c->write(QByteArray("\0\0\0\0", 4) + char(0) + char(pdu.size()) + pdu);
            });
        });
        frm_comunica *com = bus.mdi()->comunica();
        auto *porta = child<QComboBox>(com, "cmb_porta");
        porta->setCurrentText("TCP/IP");
        emit porta->activated(porta->currentIndex());
        child<QLineEdit>(com, "txt_IP")->setText("127.0.0.1");
        child<QLineEdit>(com, "txt_port")->setText(QString::number(server.serverPort()));
        child<QLineEdit>(com, "txt_timeout")->setText("30");
        child<QPushButton>(com, "cmd_apri")->click();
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
};

QTEST_MAIN(TstLinkFaults)
#include "tst_link_faults.moc"
