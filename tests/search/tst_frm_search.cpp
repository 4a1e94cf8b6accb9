// SPDX-License-Identifier: GPL-3.0-or-later
// The search window against relvo-sim: the serial scan on its pty as COM 1,
// the gateways' discovery and setup dialogues on loopback, a second
// simulator whose gateways get their replies and dialogues wrong, and a
// network of the test's own for runs that find many devices. The quick
// scan: its conflicts in the tree, the progress bar and time left, Stop,
// Export....

#include "search/frm_search.h"
#include "widgets/controls.h"
#include "shell/frm_MDI.h"
#include "shell/frm_comunica.h"
#include "support/bus_fixture.h"
#include "support/fake_slave.h"
#include "support/file_places.h"
#include "support/message_capture.h"
#include "support/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QNetworkDatagram>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTreeWidget>
#include <QUdpSocket>
#include <QUrl>
#include <QtTest>

using namespace relvo;
using namespace relvo::test;

namespace {

// What one Search is asked to do.
struct Run {
    // Captions must match the boxes' text exactly. search() unticks each box not listed here, so
    // an empty list clears them all.
    QStringList bauds = {};     // captions of the ticked baud boxes
    // Looked up by substring, so "RTU ASCII" ticks both boxes and an empty string unticks both.
    QString modes = "RTU";      // "RTU", "ASCII", "RTU ASCII" or ""
    QString from = "1";
    QString to = "255";
    QString port = "COM 1";
    bool serial = false;
    // An empty list also unticks the Ethernet channel itself, so a run that leaves this out does
    // no gateway discovery.
    QStringList gateways = {};  // "ORVA950", "ORVA595-MBTCP"
    QString listen = "0.5";     // TimeOut, seconds
    bool quick = false;
    // Typed into its box whether or not quick is set; 50 lies within the 0 to 1000 the window
    // accepts.
    QString turnaround = "50";  // ms
};

// Brings a check box to the wanted state through click(), because setChecked() would not emit
// clicked() and a handler tied to that signal would be passed by. A box already in that state is
// left alone, as a click would turn it the wrong way.
void tick(QCheckBox *box, bool on)
{
    if (box->isChecked() != on)
        box->click();
}

// Sets the window up as a user would and presses Search.
void search(frm_search *w, const Run &run)
{
    const int port = w->cmb_porta->findText(run.port);
    w->cmb_porta->setCurrentIndex(port);
    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the user.
    // The window shows its mode and baud boxes on that signal, so it is emitted by hand.
    emit w->cmb_porta->activated(port);
    tick(w->Chk_canale[0], run.serial);
    tick(w->Chk_canale[1], !run.gateways.isEmpty());
    tick(w->chk_modo[0], run.modes.contains("RTU"));
    tick(w->chk_modo[1], run.modes.contains("ASCII"));
    for (QCheckBox *b : w->chk_baud)
        tick(b, run.bauds.contains(b->text()));
    w->txt_indir[0]->setText(run.from);
    w->txt_indir[1]->setText(run.to);
    tick(w->chk_disp_ethernet[0], run.gateways.contains("ORVA950"));
    tick(w->chk_disp_ethernet[1], run.gateways.contains("ORVA595-MBTCP"));
    w->txt_timeout_ethernet->setText(run.listen);
    tick(w->chk_quick, run.quick);
    w->txt_turnaround->setText(run.turnaround);
    // The click returns only when the run is over, so callers can check the tree straight after
    // search(). The run keeps handling events meanwhile: anything a test wants to happen during it
    // (a Stop, a close, a new TimeOut) must be set up as a timer or request handler before this
    // call.
    QTest::mouseClick(w->cmd_Search, Qt::LeftButton);
}

// Writes the node before its children, so the output has the order of the rows on screen. The key
// comes from Qt::UserRole and the text from column 0, which lets one comparison check numbering,
// order and captions together.
void dump(const QTreeWidgetItem *item, QStringList &out)
{
    out << item->data(0, Qt::UserRole).toString() + "=" + item->text(0);
    for (int i = 0; i < item->childCount(); ++i)
        dump(item->child(i), out);
}

// The whole tree, depth first: "com=COM 1; nodo1=M531; addr1=Addr: 1; ...".
QString tree(const frm_search *w)
{
    QStringList out;
    for (int i = 0; i < w->Elenco->topLevelItemCount(); ++i)
        dump(w->Elenco->topLevelItem(i), out);
    return out.join("; ");
}

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// A gateway network of the test's own: answers each discovery request with
// the datagrams given for it, a few at a time.
class Responder : public QObject {
public:
    // Set these lists before the search starts: they are read when a request arrives, and send()
    // works on a copy, so the same replies would serve a second request too.
    QList<QByteArray> web;    // replies to "0001"
    // Chosen for any request other than "0001"; the bytes of the request are not checked further.
    QList<QByteArray> modbus; // replies to 00 00 00 F6
    // Each datagram received, in order of arrival. Tests use it to show that a discovery phase was
    // not started at all.
    QList<QByteArray> requests;

    Responder()
    {
        // Port 0 lets the system pick a free port; target() then reports the real one in the
        // address:port form that RELVO_DISCOVERY takes.
        socket.bind(QHostAddress::LocalHost, 0);
        connect(&socket, &QUdpSocket::readyRead, this, [this] {
            // Empties the socket on each signal, because readyRead() is not repeated for datagrams
            // that were already waiting.
            while (socket.hasPendingDatagrams()) {
                const QNetworkDatagram d = socket.receiveDatagram();
                requests << d.data();
                send(d.data() == "0001" ? web : modbus, d.senderAddress(), static_cast<quint16>(d.senderPort()));
            }
        });
    }
    QByteArray target() const { return "127.0.0.1:" + QByteArray::number(socket.localPort()); }

private:
    // A few datagrams per turn of the event loop, so none is dropped for a
    // full receive buffer.
    void send(QList<QByteArray> replies, const QHostAddress &to, quint16 port)
    {
        // The list is passed by value, so taking from it leaves web and modbus whole. With 1030
        // replies this makes 51 turns of 20 and a last one of 10.
        for (int i = 0; i < 20 && !replies.isEmpty(); ++i)
            socket.writeDatagram(replies.takeFirst(), to, port);
        // The rest of the list travels in the lambda from turn to turn. Passing this as the
        // context drops a pending timer when the Responder goes out of scope, so a late turn
        // cannot touch a destroyed socket.
        if (!replies.isEmpty())
            QTimer::singleShot(1, this, [this, replies, to, port] { send(replies, to, port); });
    }
    QUdpSocket socket;
};

} // namespace

// Qt Test runs the slots in the order they are declared, and all share one simulator, one link and
// one log. init() gives each test a new window, an open link and the default discovery target, so
// tests may leave those changed. The test that stops the simulator has to stay last, since nothing
// after it could scan.
class TstFrmSearch : public QObject {
    Q_OBJECT
    BusFixture bus;
    // Holds the setup log, the exported files and the FIFO; QTemporaryDir removes them with the
    // test object.
    QTemporaryDir tmp;
    // Replaced by init() before each test. A test in which the window goes away by itself must set
    // this to null, or init() would close a window that no longer exists.
    frm_search *w = nullptr;
    QByteArray discovery; // the simulator's gateways
    QByteArray setup_port;
    // Both simulators are given this same path. Its lines begin with the gateway's address, which
    // is how default_programming() picks out the dialogue it wants.
    QString setup_log;
    // Gateways that answer wrongly, each at its own address (127.0.0.21...).
    PeerProcess faulty;
    // Only the port, unlike discovery, which holds address and port: the tests join it to the
    // address of the one faulty gateway they want to hear.
    QByteArray faulty_discovery_port;
    QByteArray faulty_setup_port;
    // lbl_search at every request the window sent.
    QStringList progress;

    frm_comunica *com() const { return bus.mdi()->comunica(); }
    // Reads the whole log afresh, and gives an empty string if it cannot be opened. To see only
    // what one action added, a test notes the size before it and takes mid() from there
    // afterwards.
    QString setup_record() const
    {
        QFile f(setup_log);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private slots:
    void initTestCase()
    {
        setup_log = tmp.filePath("setup.log");
        // The addresses are picked for the tests: 1 is used at both 9600 and 19200, 8 answers in
        // ASCII only, 22 is given to two modules to make the conflict, and 9 to 20 stay free so
        // that probes there meet silence. Changing one module changes the trees expected below.
        QVERIFY2(bus.start({"--module", "531@1", "--module", "583@2", "--module", "539@3",
                            "--set", "3:40002=0x0100", "--set", "3:40003=0x0205",
                            "--module", "551@1:19200", "--module", "557@8:9600:ascii",
                            "--module", "589@21", "--module", "531@22", "--module", "583@22", "--module", "525@23",
                            "--gateway", "950,mac=02-00-AB-12-34-56,addr=7", "--gateway", "950,addr=12",
                            "--gateway", "595", "--discovery", "127.0.0.1:0", "--setup", "0",
                            "--setup-log", setup_log}),
                 qPrintable(bus.error()));
        // Both simulators are started with port 0, so the ports in use are known only from what
        // they print. The patterns capture the number after the address.
        const QRegularExpression discovery_at("discovery [0-9.]+:(\\d+)");
        const QRegularExpression setup_at("setup [0-9.]+:(\\d+)");
        const QString out = bus.sim_output();
        discovery = "127.0.0.1:" + discovery_at.match(out).captured(1).toLatin1();
        setup_port = setup_at.match(out).captured(1).toLatin1();
        // Each faulty gateway has an address of its own, so a test can send discovery to just one
        // of them and get that single kind of wrong answer.
        QVERIFY2(faulty.start(RELVO_SIM_PATH,
                              {"--gateway", "950,ip=127.0.0.21,discovery=short",
                               "--gateway", "950,ip=127.0.0.22,discovery=garbled",
                               "--gateway", "595,ip=127.0.0.23,discovery=short",
                               "--gateway", "595,ip=127.0.0.24,setup=pieces",
                               "--gateway", "595,ip=127.0.0.25,setup=short:2",
                               "--gateway", "595,ip=127.0.0.26,setup=silent",
                               "--gateway", "595,ip=127.0.0.27,setup=refused",
                               "--discovery", "127.0.0.1:0", "--setup", "0", "--setup-log", setup_log},
                              "relvo-sim: ready"),
                 qPrintable(faulty.output()));
        faulty_discovery_port = discovery_at.match(faulty.output()).captured(1).toLatin1();
        faulty_setup_port = setup_at.match(faulty.output()).captured(1).toLatin1();
        QVERIFY(!faulty_setup_port.isEmpty() && !faulty_discovery_port.isEmpty());
        QVERIFY(!setup_port.isEmpty() && discovery.size() > 10);
    }

    // A fresh window for every test, the link open, the simulator's gateways
    // as the discovery target.
    void init()
    {
        if (w)
            close_window(w);
        // Waits until the old window is gone from the main window before opening the next, so that
        // the tests do not share one window and its tree.
        QTRY_VERIFY(!bus.mdi()->window("frm_search"));
        w = bus.open<frm_search>("mnu_search");
        QVERIFY(w);
        // The label as each probe goes out.
        on_request(w, [this](int) { progress << w->lbl_search->text(); });
        // A finished run closes the port, so most tests leave the link shut and it is opened again
        // here.
        if (!com()->MSComm1().is_open())
            child<QPushButton>(com(), "cmd_apri")->click();
        QVERIFY(com()->MSComm1().is_open());
        // Set anew each time because tests point these variables at a Responder or at the faulty
        // simulator.
        qputenv("RELVO_DISCOVERY", discovery);
        qputenv("RELVO_SETUP_PORT", setup_port);
        // Done after the link is opened, so a test counts only the requests its own run sends.
        progress.clear();
    }

    void cleanupTestCase()
    {
        w = nullptr;
    }

    void window_as_it_opens()
    {
        QCOMPARE(w->windowTitle(), QString("Search"));
        // Pairs of object name and the text shown at the start. "Label9" is what lbl_search says
        // until a run begins; refused_limits() relies on it to show that nothing ran.
        const QList<std::pair<const char *, const char *>> captions = {
            {"Frame2", "Channels"}, {"Chk_canale_0", "Serial Port"}, {"Chk_canale_1", "Ethernet"},
            {"cmd_options_0", "Options"}, {"cmd_options_1", "Options"}, {"Label5_0", "Port"},
            {"cmb_porta", "COM 1"}, {"Label1", "Mode:"}, {"chk_modo_0", "RTU"}, {"chk_modo_1", "ASCII"},
            {"Label2", "BaudRate:"}, {"chk_baud_0", "1200"}, {"chk_baud_1", "2400"}, {"chk_baud_2", "4800"},
            {"chk_baud_3", "9600"}, {"chk_baud_4", "19200"}, {"chk_baud_5", "38400"}, {"chk_baud_6", "57600"},
            {"chk_baud_7", "115200"}, {"Label3", "Node:"}, {"Label4", "From:"}, {"txt_indir_0", "1"},
            {"Label6", "To:"}, {"txt_indir_1", "255"}, {"cmd_Search", "Search"}, {"cmd_stop", "Stop"},
            {"lbl_search", "Label9"}, {"chk_disp_ethernet_0", "ORVA950"},
            {"chk_disp_ethernet_1", "ORVA595-MBTCP"}, {"Label7", "TimeOut"}, {"txt_timeout_ethernet", "1"},
            {"Label8", "sec."}, {"Frame1", "Sub-nodes"}, {"chk_subnodi", "Search Sub-Nodes"},
            {"Label10", "From:"}, {"txt_indir_2", "1"}, {"Label11", "To:"}, {"txt_indir_3", "255"}};
        // The text sits in a different property for each kind of widget, so the casts find the
        // right one. A kind not handled here leaves text empty and fails the comparison. Check
        // boxes come under QAbstractButton.
        for (const auto &[name, caption] : captions) {
            QWidget *c = child<QWidget>(w, name);
            QString text;
            if (auto *b = qobject_cast<QAbstractButton *>(c))
                text = b->text();
            else if (auto *l = qobject_cast<QLabel *>(c))
                text = l->text();
            else if (auto *e = qobject_cast<QLineEdit *>(c))
                text = e->text();
            else if (auto *g = qobject_cast<QGroupBox *>(c))
                text = g->title();
            else if (auto *m = qobject_cast<QComboBox *>(c))
                text = m->currentText();
            QVERIFY2(text == caption, qPrintable(QString("%1: %2").arg(name, text)));
        }
        for (QCheckBox *c : w->findChildren<QCheckBox *>())
            QVERIFY2(!c->isChecked(), qPrintable(c->objectName()));
        QCOMPARE(w->cmb_porta->count(), 12);
        QCOMPARE(w->cmb_porta->itemText(11), QString("COM 12"));
        QCOMPARE(w->Elenco->topLevelItemCount(), 0);

        // The serial panel first; the mode and baud boxes once a port is chosen.
        QStringList after_port = {"Label1", "chk_modo_0", "chk_modo_1", "Label2"};
        after_port += indexed("chk_baud", 0, 7);
        QString before = "frm_opz_0.visible=1; frm_opz_1.visible=0; cmd_options_0.visible=1";
        for (const QString &name : after_port)
            before += "; " + name + ".visible=0";
        // The string lists name.property=value pairs; a failure then names the pairs that differ
        // instead of stopping at the first.
        QStringList wrong = mismatches(w, before);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
        w->cmb_porta->setCurrentIndex(2);
        // As in search(), the signal is emitted by hand, since setting the index from code does
        // not count as the user's choice.
        emit w->cmb_porta->activated(2);
        for (const QString &name : after_port)
            QVERIFY2(child<QWidget>(w, name)->isVisible(), qPrintable(name));
        QTest::mouseClick(w->cmd_options[1], Qt::LeftButton);
        QVERIFY(!w->frm_opz[0]->isVisible() && w->frm_opz[1]->isVisible());
        QVERIFY(w->chk_disp_ethernet[1]->isVisible());
        QTest::mouseClick(w->cmd_options[0], Qt::LeftButton);
        QVERIFY(w->frm_opz[0]->isVisible() && !w->frm_opz[1]->isVisible());
    }

    void serial_scan_data()
    {
        QTest::addColumn<QStringList>("bauds");
        QTest::addColumn<QString>("modes");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("found");
        QTest::addColumn<QStringList>("probes");

        // A template for the label of an RTU probe: arg("9600", "1") gives "Searching: COM 1;
        // 9600bps; Addr: 1". The label of an ASCII probe has "ASCII; " before the address, so
        // those are written out.
        const QString rtu = "Searching: COM 1; %1bps; Addr: %2";
        // The outer loop is the baud rate and the inner one the address. Address 1 is listed
        // twice, as M531 at 9600 and M551 at 19200, and device numbers run on across the rates:
        // the second one is nodo3, not nodo1 again.
        QTest::newRow("two bauds, the same address at both")
            << QStringList{"9600", "19200"} << "RTU" << "1" << "2"
            << "com=COM 1; nodo1=M531; addr1=Addr: 1; baud1=Baud: 9600; vers1=Vers: 2.4H; "
               "nodo2=M583; addr2=Addr: 2; baud2=Baud: 9600; vers2=Vers: 1.5H; "
               "nodo3=M551; addr3=Addr: 1; baud3=Baud: 19200; vers3=Vers: 1.4H"
            << QStringList{rtu.arg("9600", "1"), rtu.arg("9600", "2"), rtu.arg("19200", "1"), rtu.arg("19200", "2")};
        // The simulator's registers 40002 and 40003 were set to 0x0100 and 0x0205. Their bytes 01
        // 00 02 05 are shown as the digits 1, 0, 2 and 5, hence 1025 with no letter behind it.
        QTest::newRow("a version of small bytes reads as decimal digits")
            << QStringList{"9600"} << "RTU" << "3" << "3"
            << "com=COM 1; nodo1=M539; addr1=Addr: 3; baud1=Baud: 9600; vers1=Vers: 1025"
            << QStringList{rtu.arg("9600", "3")};
        QTest::newRow("no module in either mode: the root only")
            << QStringList{"9600"} << "RTU ASCII" << "9" << "9" << "com=COM 1"
            << QStringList{rtu.arg("9600", "9"), "Searching: COM 1; 9600bps; ASCII; Addr: 9"};
        // The module at 8 does not answer the RTU probe, so it is found by the second pass and
        // listed once. Both probes appear in the progress, RTU first.
        QTest::newRow("ASCII ticked scans the baud again in ASCII")
            << QStringList{"9600"} << "RTU ASCII" << "8" << "8"
            << "com=COM 1; nodo1=M557; addr1=Addr: 8; baud1=Baud: 9600; vers1=Vers: 2.2H"
            << QStringList{rtu.arg("9600", "8"), "Searching: COM 1; 9600bps; ASCII; Addr: 8"};
        QTest::newRow("ASCII alone scans in ASCII only")
            << QStringList{"9600"} << "ASCII" << "8" << "8"
            << "com=COM 1; nodo1=M557; addr1=Addr: 8; baud1=Baud: 9600; vers1=Vers: 2.2H"
            << QStringList{"Searching: COM 1; 9600bps; ASCII; Addr: 8"};
        QTest::newRow("no mode ticked scans in RTU")
            << QStringList{"9600"} << "" << "1" << "1"
            << "com=COM 1; nodo1=M531; addr1=Addr: 1; baud1=Baud: 9600; vers1=Vers: 2.4H"
            << QStringList{rtu.arg("9600", "1")};
        QTest::newRow("From above To probes nothing")
            << QStringList{"9600"} << "RTU" << "5" << "4" << "com=COM 1" << QStringList{};
        QTest::newRow("no baud ticked: the root only")
            << QStringList{} << "RTU" << "1" << "2" << "com=COM 1" << QStringList{};
    }
    void serial_scan()
    {
        QFETCH(QStringList, bauds);
        QFETCH(QString, modes);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, found);
        QFETCH(QStringList, probes);
        MessageCapture boxes;
        Run run;
        run.serial = true;
        run.bauds = bauds;
        run.modes = modes;
        run.from = from;
        run.to = to;
        search(w, run);
        QCOMPARE(tree(w), found);
        // One entry for each request sent, so equality also shows that a silent address is tried
        // once and not repeated.
        QCOMPARE(progress, probes);
        QCOMPARE(boxes.texts(), QStringList{}); // silent addresses show no box, in ASCII neither
        QCOMPARE(w->lbl_search->text(), QString("Search Complete"));
        QVERIFY(w->cmd_Search->isEnabled());
        // The run ends with the communication window's Close.
        QVERIFY(!com()->MSComm1().is_open());
        QCOMPARE(bus.mdi()->status_panel(2), QString("Close"));
        // The settings outlast the closing of the port, so they still name the last rate scanned:
        // after 9600 and 19200 they read "19200,n,8,1".
        if (!bauds.isEmpty())
            QCOMPARE(com()->MSComm1().settings(), bauds.last() + ",n,8,1");
        // Device numbers start at 1 and device_no() is the last one given, so the loop does
        // nothing where only the root was listed.
        for (int n = 1; n <= w->device_no(); ++n)
            QVERIFY(w->record(n).kind.isEmpty()); // modules have no gateway record
    }

    // The probe under way ends; nothing is sent after it and the Ethernet
    // discovery is skipped.
    void stop_during_a_probe()
    {
        Responder net;
        qputenv("RELVO_DISCOVERY", net.target());
        // Started before search(), which does not return until the run ends. It fires while the
        // first probe still waits for an answer from address 9, where no module is.
        QTimer::singleShot(300, w, [this] { QTest::mouseClick(w->cmd_stop, Qt::LeftButton); });
        search(w, {.bauds = {"9600", "19200"}, .from = "9", .to = "12", .serial = true, .gateways = {"ORVA950"}});
        QCOMPARE(progress, QStringList{"Searching: COM 1; 9600bps; Addr: 9"});
        QCOMPARE(tree(w), QString("com=COM 1"));
        // Discovery was pointed at this Responder, so an empty list shows that the Ethernet phase
        // sent nothing, not merely that nobody answered.
        QVERIFY(net.requests.isEmpty());
        QCOMPARE(w->lbl_search->text(), QString("Search Complete"));
        QVERIFY(!com()->MSComm1().is_open());
        QVERIFY(w->cmd_Search->isEnabled());
    }

    void refused_limits_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("From not a number") << "abc" << "255" << "From must be a whole number from 0 to 255 (\"abc\")";
        QTest::newRow("From negative") << "-1" << "3" << "From must be a whole number from 0 to 255 (\"-1\")";
        QTest::newRow("From not whole") << "2.5" << "3" << "From must be a whole number from 0 to 255 (\"2.5\")";
        QTest::newRow("To above 255") << "1" << "256" << "To must be a whole number from 0 to 255 (\"256\")";
        QTest::newRow("To empty") << "1" << "" << "To must be a whole number from 0 to 255 (\"\")";
        QTest::newRow("To with junk behind") << "1" << "7x" << "To must be a whole number from 0 to 255 (\"7x\")";
    }
    void refused_limits()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, refusal);
        MessageCapture boxes;
        // From is refused before To is looked at in these rows only in the sense that one limit is
        // wrong at a time; the single box expected below must name that one and quote the text as
        // typed.
        search(w, {.bauds = {"9600"}, .from = from, .to = to, .serial = true});
        QCOMPARE(boxes.texts(), QStringList{refusal});
        QVERIFY(progress.isEmpty());
        QCOMPARE(w->Elenco->topLevelItemCount(), 0);
        QCOMPARE(w->lbl_search->text(), QString("Label9"));
        // A run that starts ends by closing the port. That it is still open shows the limits were
        // checked before the link was touched.
        QVERIFY(com()->MSComm1().is_open()); // nothing ran, not even the Close
        QVERIFY(w->cmd_Search->isEnabled());
    }

    // Each baud rate the port cannot be opened at says why; the run goes on.
    void port_that_cannot_be_opened()
    {
        MessageCapture boxes;
        // COM 2 is mapped to a path that does not exist, so opening it fails at each rate; the
        // path must turn up in the message together with the port's name.
        qputenv("RELVO_COM2", QFile::encodeName(QDir::temp().filePath("relvo-no-such-tty")));
        search(w, {.bauds = {"9600", "19200"}, .port = "COM 2", .serial = true, .gateways = {"ORVA950"}});
        QCOMPARE(boxes.messages.size(), 2);
        for (const ShownMessage &m : boxes.messages) {
            QVERIFY2(m.text.contains("COM 2") && m.text.contains("relvo-no-such-tty"), qPrintable(m.text));
            QCOMPARE(m.icon, MsgIcon::Critical);
        }
        QVERIFY(progress.isEmpty());
        // Only the start is compared, since the simulator's second ORVA950 follows. The Ethernet
        // root after "com=COM 2" shows that the failed port did not end the run.
        QVERIFY(tree(w).startsWith("com=COM 2; rete=Ethernet; nodo1=ORVA950"));
        QCOMPARE(w->lbl_search->text(), QString("Search Complete"));
    }

    void gateways_listed()
    {
        search(w, {.gateways = {"ORVA950", "ORVA595-MBTCP"}});
        // Numbers run on from one discovery phase to the next, ORVA950 first. An ORVA595-MBTCP
        // gets no ADDR row in the tree.
        QCOMPARE(tree(w), QString("rete=Ethernet; "
                                  "nodo1=ORVA950; ip1=IP: 127.0.0.2; mac1=MAC: 02-00-AB-12-34-56; addr1=ADDR: 7; "
                                  "nodo2=ORVA950; ip2=IP: 127.0.0.3; mac2=MAC: 02-00-00-09-50-02; addr2=ADDR: 12; "
                                  "nodo3=ORVA595-MBTCP; ip3=IP: 127.0.0.4; mac3=MAC: 02-00-00-05-95-03"));
        const DeviceRecord &web = w->record(1);
        QCOMPARE(web.kind, QString("ORVA950"));
        QCOMPARE(web.name, QString("ORVA950"));
        QCOMPARE(web.ip, QString("127.0.0.2"));
        QCOMPARE(web.mac, QString("02-00-AB-12-34-56"));
        QCOMPARE(web.addr, std::optional<int>(7));
        const DeviceRecord &modbus = w->record(3);
        QCOMPARE(modbus.kind, QString("ORVA595-MBTCP"));
        QCOMPARE(modbus.name, QString("ORVA595-MBTCP"));
        // The record holds 0 here rather than no value, although the tree shows no address for
        // this kind.
        QCOMPARE(modbus.addr, std::optional<int>(0));
        QCOMPARE(w->lbl_search->text(), QString("Search Complete"));
    }

    // The TimeOut box is read again while a phase listens: set to 0 once both
    // ORVA950 are listed, it ends the listening at once, and the next phase
    // hears nothing.
    void listening_time_read_anew()
    {
        QString listening;
        QTimer watch;
        // Runs inside search(). It waits for addr2, the last row of the second ORVA950, then stops
        // itself so that the label is noted and the box changed just once. Without a fresh reading
        // of the box the phase would go on for the 60 seconds it began with.
        connect(&watch, &QTimer::timeout, w, [&] {
            if (!w->node("addr2"))
                return;
            watch.stop();
            listening = w->lbl_search->text();
            w->txt_timeout_ethernet->setText("0");
        });
        watch.start(10);
        search(w, {.gateways = {"ORVA950", "ORVA595-MBTCP"}, .listen = "60"});
        QCOMPARE(listening, QString("Searching: Ethernet; ORVA950"));
        QVERIFY(w->node("nodo2"));
        QCOMPARE(w->node("nodo2")->text(0), QString("ORVA950"));
        QVERIFY(!w->node("nodo3"));
        QCOMPARE(w->lbl_search->text(), QString("Search Complete"));
    }

    // The gateway found after three modules is device 4; a click on a node
    // during the run selects it without changing the numbering.
    void modules_then_a_gateway()
    {
        // Added beside the handler from init(). The condition holds at the first request after
        // device 1 is listed; the click then makes selected() 1, so later requests do nothing.
        on_request(w, [this](int) {
            if (w->node("nodo1") && w->selected() == 0)
                w->Elenco_NodeClick(w->node("addr1"));
        });
        search(w, {.bauds = {"9600"}, .from = "1", .to = "3", .serial = true, .gateways = {"ORVA950"}});
        QCOMPARE(w->selected(), 1);
        QCOMPARE(w->node("nodo3")->text(0), QString("M539"));
        // The number continues from the serial modules, but the node hangs under the Ethernet root
        // and not under COM 1.
        QCOMPARE(w->node("nodo4")->parent(), w->node("rete"));
        const QString gateway4 = "nodo4=ORVA950; ip4=IP: 127.0.0.2; mac4=MAC: 02-00-AB-12-34-56; addr4=ADDR: 7";
        QVERIFY2(tree(w).contains(gateway4), qPrintable(tree(w)));
        // Three modules and the simulator's two ORVA950 make 5.
        QCOMPARE(w->device_no(), 5);
        QCOMPARE(w->record(4).mac, QString("02-00-AB-12-34-56"));
        QVERIFY(w->record(3).kind.isEmpty());
    }

    // Keys end in the whole device number: nodo11 is record 11, not 1.
    void eleventh_device()
    {
        Responder net;
        // The reply is the name, a zero byte, six MAC bytes and one address byte. For i = 3 the
        // MAC ends in 03, from the first char(i), and the address is 3, from the second.
        for (int i = 1; i <= 10; ++i)
            net.web << QByteArray("ORVA950") + '\0' + hex("0200000000") + char(i) + char(i);
        // In this kind of reply the MAC follows 24 other bytes. The ten ORVA950 come first, so
        // this gateway becomes device 11.
        net.modbus << QByteArray(24, '\0') + hex("020000000011");
        qputenv("RELVO_DISCOVERY", net.target());
        search(w, {.gateways = {"ORVA950", "ORVA595-MBTCP"}});
        QCOMPARE(w->node("mac11")->text(0), QString("MAC: 02-00-00-00-00-11"));
        MessageCapture boxes;
        boxes.answer = false;
        QList<QUrl> opened;
        // Catches the page that would be opened, so no browser starts. The previous opener is kept
        // to be put back at the end.
        const auto previous = frm_search::set_url_opener([&](const QUrl &u) { opened << u; });
        w->Elenco_NodeClick(w->node("mac11"));
        QCOMPARE(w->selected(), 11);
        // Records 1 and 11 are of different kinds on purpose. Taken as device 1, this double click
        // would open a page; as device 11 it asks about programming, and the answer false leaves
        // it at that.
        w->Elenco_DblClick(w->node("ip11"));
        QCOMPARE(boxes.texts(), QStringList{"Write default prog?"});
        QVERIFY(opened.isEmpty());
        w->Elenco_DblClick(w->node("nodo1"));
        QCOMPARE(opened, QList<QUrl>{QUrl("http://127.0.0.1")});
        frm_search::set_url_opener(previous);
    }

    void short_and_garbled_replies_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("gateway"); // of the faulty simulator; empty: the reply below
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("listed");
        // The reply breaks off after three MAC bytes. Each byte received is shown with its dash,
        // and the address row is still listed, with nothing behind it.
        QTest::newRow("ORVA950, short") << "ORVA950" << "127.0.0.21" << QByteArray()
                                        << "nodo1=ORVA950; ip1=IP: 127.0.0.21; mac1=MAC: 02-00-00-; addr1=ADDR: ";
        QString garbled;
        // The garbled gateway's bytes are each XORed with 0x5A. Its MAC 02-00-00-09-50-02 so reads
        // 58-5A-5A-53-0A-58, and address 1 becomes 0x5B, which is 91.
        for (char c : QByteArray("ORVA950"))
            garbled += QChar(c ^ 0x5A);
        QTest::newRow("ORVA950, garbled")
            << "ORVA950" << "127.0.0.22" << QByteArray()
            << "nodo1=" + garbled + "; ip1=IP: 127.0.0.22; mac1=MAC: 58-5A-5A-53-0A-58; addr1=ADDR: 91";
        QTest::newRow("ORVA595-MBTCP, short") << "ORVA595-MBTCP" << "127.0.0.23" << QByteArray()
                                              << "nodo1=ORVA595-MBTCP; ip1=IP: 127.0.0.23; mac1=MAC: 02-00-";
        // The name is taken from the reply as far as it goes, so three bytes give "ORV" and leave
        // MAC and address empty.
        QTest::newRow("ORVA950, three bytes") << "ORVA950" << "" << QByteArray("ORV")
                                              << "nodo1=ORV; ip1=IP: 127.0.0.1; mac1=MAC: ; addr1=ADDR: ";
        // Even a datagram without any bytes lists a gateway: the address comes from its sender,
        // and the name of this kind does not come from the reply.
        QTest::newRow("ORVA595-MBTCP, empty datagram") << "ORVA595-MBTCP" << "" << QByteArray()
                                                       << "nodo1=ORVA595-MBTCP; ip1=IP: 127.0.0.1; mac1=MAC: ";
    }
    void short_and_garbled_replies()
    {
        QFETCH(QString, kind);
        QFETCH(QString, gateway);
        QFETCH(QByteArray, reply);
        QFETCH(QString, listed);
        Responder net;
        (kind == "ORVA950" ? net.web : net.modbus) << reply;
        // A row that names a gateway sends discovery straight to that address, so no other faulty
        // gateway answers and the Responder stays unused.
        qputenv("RELVO_DISCOVERY", gateway.isEmpty() ? net.target() : gateway.toLatin1() + ":" + faulty_discovery_port);
        search(w, {.gateways = {kind}, .listen = "0.3"});
        QCOMPARE(tree(w), "rete=Ethernet; " + listed);
        // The kind follows from the phase that was listening, so it stays right even where the
        // name shown is cut or garbled. What a double click does depends on it.
        QCOMPARE(w->record(1).kind, kind);
    }

    // Adding stops at device 1024: nothing is numbered twice or overwritten.
    void more_devices_than_records()
    {
        Responder net;
        // Six replies more than there are records. The last four MAC bytes carry i, high byte
        // first, so device n shows n - 1: device 1024 has 1023, which is 00-00-03-FF.
        for (int i = 0; i < frm_search::max_devices + 6; ++i)
            net.web << QByteArray("ORVA950") + '\0' + hex("0200") + char(i >> 24) + char(i >> 16) + char(i >> 8)
                           + char(i) + char(1);
        qputenv("RELVO_DISCOVERY", net.target());
        search(w, {.gateways = {"ORVA950", "ORVA595-MBTCP"}, .listen = "20"});
        QVERIFY(w->node("nodo1024"));
        QVERIFY(!w->node("nodo1025"));
        QCOMPARE(w->node("mac1024")->text(0), QString("MAC: 02-00-00-00-03-FF"));
        QCOMPARE(w->record(1).mac, QString("02-00-00-00-00-00"));
        QCOMPARE(net.requests, QList<QByteArray>{"0001"}); // the next phase is not started
        // The limit is told in the closing label itself, which therefore only starts with the
        // usual "Search Complete".
        QVERIFY2(w->lbl_search->text().startsWith("Search Complete") && w->lbl_search->text().contains("1024"),
                 qPrintable(w->lbl_search->text()));
    }

    void double_click_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("opened");
        QTest::addColumn<QStringList>("asked");
        // The keys follow from the search below: the module at 19200 is device 1, the two ORVA950
        // are 2 and 3, and the ORVA595-MBTCP is 4. So mac3 belongs to the gateway at 127.0.0.3.
        QTest::newRow("the Ethernet root: nothing") << "rete" << "" << QStringList{};
        QTest::newRow("the serial root: nothing") << "com" << "" << QStringList{};
        QTest::newRow("a serial module: no gateway action") << "vers1" << "" << QStringList{};
        QTest::newRow("an ORVA950's child opens its page") << "mac3" << "http://127.0.0.3" << QStringList{};
        QTest::newRow("an ORVA595-MBTCP asks first") << "nodo4" << "" << QStringList{"Write default prog?"};
    }
    void double_click()
    {
        QFETCH(QString, key);
        QFETCH(QString, opened);
        QFETCH(QStringList, asked);
        search(w, {.bauds = {"19200"}, .from = "1", .to = "1", .serial = true,
                   .gateways = {"ORVA950", "ORVA595-MBTCP"}, .listen = "0.3"});
        // Makes sure of the numbering the rows count on before anything is clicked.
        QCOMPARE(w->node("nodo4")->text(0), QString("ORVA595-MBTCP"));
        MessageCapture boxes;
        boxes.answer = false; // Cancel: nothing is written
        const QString before = setup_record();
        QList<QUrl> urls;
        const auto previous = frm_search::set_url_opener([&](const QUrl &u) { urls << u; });
        // A real double click on the node's row.
        QTreeWidgetItem *item = w->node(key);
        // visualItemRect() gives viewport coordinates, so the row has to be scrolled into view
        // first or the click would land outside the widget.
        w->Elenco->scrollToItem(item);
        const QPoint at = w->Elenco->visualItemRect(item).center();
        QTest::mouseClick(w->Elenco->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(w->Elenco->viewport(), Qt::LeftButton, {}, at);
        // Put back before the checks: a failing QCOMPARE returns from the function at once and
        // would leave an opener that refers to the local list urls.
        frm_search::set_url_opener(previous);
        QCOMPARE(urls, opened.isEmpty() ? QList<QUrl>{} : QList<QUrl>{QUrl(opened)});
        QCOMPARE(boxes.texts(), asked);
        QCOMPARE(setup_record(), before);
    }

    void default_programming_data()
    {
        QTest::addColumn<QString>("gateway");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QStringList>("received"); // what the dialogue got
        const QString network = "1192<CR>168<CR>1<CR>100<CR>Y192<CR>168<CR>1<CR>1<CR>Y255<CR>255<CR>255<CR>0<CR>";
        // Six sends in the order of the dialogue. A failing step cuts the list short, as in the
        // row below that expects only the first <CR>.
        const QStringList all = {"<CR>", network, "N", "2", "1<CR>1<CR>1<CR>38400,8,N,1<CR>", "S"};
        QTest::newRow("the defaults are taken") << "127.0.0.4" << "Parameters saved, Restarting ..." << all;
        QTest::newRow("a banner in pieces is joined") << "127.0.0.24" << "Parameters saved, Restarting ..." << all;
        QTest::newRow("a short menu fails step 2") << "127.0.0.25" << "errore" << QStringList{"<CR>"};
        QTest::newRow("a gateway that never answers") << "127.0.0.26" << "errore" << QStringList{};
        QTest::newRow("connection refused") << "127.0.0.27" << "errore" << QStringList{};
    }
    void default_programming()
    {
        QFETCH(QString, gateway);
        QFETCH(QString, outcome);
        QFETCH(QStringList, received);
        const bool own = gateway == "127.0.0.4";
        // The gateway's own address is used with the port of whichever simulator runs it, so just
        // this one is listed and becomes record 1. The setup port has to come from the same
        // simulator.
        qputenv("RELVO_DISCOVERY", gateway.toLatin1() + ":" + (own ? discovery.split(':').last() : faulty_discovery_port));
        qputenv("RELVO_SETUP_PORT", own ? setup_port : faulty_setup_port);
        search(w, {.gateways = {"ORVA595-MBTCP"}, .listen = "0.3"});
        QCOMPARE(w->record(1).ip, gateway);
        // The log already holds the dialogues of earlier rows; everything below reads only what
        // comes after this point.
        const qsizetype logged = setup_record().size();

        MessageCapture boxes;
        w->Elenco_DblClick(w->node("ip1"));
        QCOMPARE(boxes.texts(), (QStringList{"Write default prog?", outcome}));
        // The dialogue saw the connection end (or none began).
        const QString head = gateway + ": ";
        // The simulator is another process and may write its last lines after the window has shown
        // the outcome, so the test waits for them. The gateway that refuses the connection has no
        // dialogue to wait for.
        if (gateway != "127.0.0.27")
            QTRY_VERIFY(setup_record().mid(logged).contains(head + "disconnected"));
        QStringList got;
        // section() with 1 and -2 takes what lies between the first and the last quote of the
        // line, so received "S" gives S.
        for (const QString &line : setup_record().mid(logged).split('\n'))
            if (line.startsWith(head + "received \""))
                got << line.section('"', 1, -2);
        QCOMPARE(got, received); // nothing is sent after a failing step
        if (outcome != "errore") {
            const QString record = setup_record().mid(logged);
            QVERIFY2(record.contains("saved ip=192.168.1.100 gateway=192.168.1.1 mask=255.255.255.0 "
                                     "serial=38400,8,N,1"),
                     qPrintable(record));
        }
    }

    void nothing_selected()
    {
        MessageCapture boxes;
        search(w, {.gateways = {"ORVA595-MBTCP"}, .listen = "0.3"});
        // A root has no device number, so clicking it sets the selection to 0. The write then
        // stops with its one message, before the question is asked.
        w->Elenco_NodeClick(w->node("rete"));
        QCOMPARE(w->selected(), 0);
        w->write_default_prog();
        QCOMPARE(boxes.texts(), QStringList{"Selezionare dispositivo"});
    }

    // A close during a probe stops the run, which ends as usual; then the
    // window goes.
    void close_during_a_run()
    {
        // The frame is the window's parent in the main window. QPointer turns null when it is
        // deleted, which gives the test something to wait for after the close.
        QPointer<QWidget> frame = w->parentWidget();
        QTimer::singleShot(300, frame, [&] { frame->close(); });
        search(w, {.bauds = {"9600"}, .from = "9", .to = "12", .serial = true});
        QCOMPARE(progress.size(), 1);
        QVERIFY(!com()->MSComm1().is_open());
        QTRY_VERIFY(!frame);
        // The window has gone with its frame; with null here init() skips closing it.
        w = nullptr;
        QVERIFY(!bus.mdi()->window("frm_search"));
    }

    // A TCP/IP link open before a scan that took the serial port is closed at
    // the end as well, and can be opened again.
    void tcp_link_before_a_scan()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        // The serial link from init() is closed first, since this test needs the communication
        // window to hold a TCP/IP link when the scan begins.
        child<QPushButton>(com(), "cmd_chiudi")->click();
        auto *porta = child<QComboBox>(com(), "cmb_porta");
        porta->setCurrentText("TCP/IP");
        emit porta->activated(porta->currentIndex());
        child<QLineEdit>(com(), "txt_IP")->setText("127.0.0.1");
        child<QLineEdit>(com(), "txt_port")->setText(QString::number(server.serverPort()));
        child<QPushButton>(com(), "cmd_apri")->click();
        QTRY_VERIFY(com()->Winsock1().is_connected());

        search(w, {.bauds = {"9600"}, .from = "1", .to = "1", .serial = true});
        QCOMPARE(w->node("nodo1")->text(0), QString("M531"));
        QVERIFY(!com()->MSComm1().is_open());
        QVERIFY(!com()->Winsock1().is_connected());
        // The scan used the serial port, yet the mode chosen before it is still in force, so the
        // next press of cmd_apri connects over TCP/IP and not to COM 1.
        QCOMPARE(link().com_mode, Link::mode_tcp);
        child<QPushButton>(com(), "cmd_apri")->click();
        QTRY_VERIFY(com()->Winsock1().is_connected());

        child<QPushButton>(com(), "cmd_chiudi")->click();
        // Puts COM 1 back as the chosen port, as init() only presses cmd_apri and relies on that
        // opening the serial port for the next test.
        porta->setCurrentText("COM 1");
        emit porta->activated(porta->currentIndex());
    }

    // Quick: the same modules as the default scan, a conflict where two
    // modules share 22, the bar full at the end, the time left told as the
    // run goes; what the tree lists is exported as CSV and JSON.
    void quick_scan_listed_and_exported()
    {
        MessageCapture boxes;
        QStringList time_left;
        on_request(w, [&](int) { time_left << w->lbl_time_left->text(); });
        search(w, {.bauds = {"9600", "19200"}, .from = "1", .to = "23", .serial = true, .quick = true,
                   .turnaround = "300"});
        // The conflict takes a device number like any finding, so it is 5 and the module at 23
        // becomes nodo6. It has a mode row in place of a version.
        QCOMPARE(tree(w), QString("com=COM 1; nodo1=M531; addr1=Addr: 1; baud1=Baud: 9600; vers1=Vers: 2.4H; "
                                  "nodo2=M583; addr2=Addr: 2; baud2=Baud: 9600; vers2=Vers: 1.5H; "
                                  "nodo3=M539; addr3=Addr: 3; baud3=Baud: 9600; vers3=Vers: 1025; "
                                  "nodo4=M589; addr4=Addr: 21; baud4=Baud: 9600; vers4=Vers: 1.1H; "
                                  "conflitto5=Addr 22: replies garbled — two modules at this address?; "
                                  "baud5=Baud: 9600; mode5=Mode: RTU; "
                                  "nodo6=M525; addr6=Addr: 23; baud6=Baud: 9600; vers6=Vers: 1.2H; "
                                  "nodo7=M551; addr7=Addr: 1; baud7=Baud: 19200; vers7=Vers: 1.4H"));
        QCOMPARE(boxes.texts(), QStringList{});
        QCOMPARE(w->lbl_search->text(), QString("Search Complete"));
        // One step for each address at each rate: 23 addresses times 2 rates are 46.
        QCOMPARE(w->prg_search->value(), 46);
        QCOMPARE(w->prg_search->maximum(), 46);
        QCOMPARE(w->lbl_time_left->text(), QString());
        // Each probe of a silent address waits some 340 ms at 9600 and 320
        // at 19200: the whole run some 15 s at most, less as it goes.
        const QRegularExpression told(R"(^About (\d+) s left$)");
        // Each of the 46 steps sends at least one request, and the label is noted at every one.
        QVERIFY2(time_left.size() >= 46, qPrintable(time_left.join(", ")));
        const QRegularExpressionMatch first = told.match(time_left.first());
        // 23 silent probes of 340 ms and 23 of 320 ms come to 15180 ms, or 16 s when rounded up,
        // which is the most the first estimate may say.
        QVERIFY2(first.hasMatch() && first.captured(1).toInt() <= 16, qPrintable(time_left.first()));
        QVERIFY2(told.match(time_left.last()).hasMatch(), qPrintable(time_left.last()));
        QVERIFY(told.match(time_left.last()).captured(1).toInt() <= first.captured(1).toInt());

        const QString csv = tmp.filePath("search.csv");
        const QString json = tmp.filePath("search.json");
        // Stands in for the dialog: it returns the path and sets the format through the pointer.
        const auto previous = frm_search::set_export_chooser([&](QWidget *, core::ExportFormat *format) {
            *format = core::ExportFormat::Csv;
            return csv;
        });
        QVERIFY(w->cmd_export->isEnabled());
        QTest::mouseClick(w->cmd_export, Qt::LeftButton);
        frm_search::set_export_chooser(previous);
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList rows = QString::fromUtf8(file.readAll()).split("\r\n");
        QCOMPARE(rows.size(), 9); // the header, 7 findings and the empty line after the last
        QCOMPARE(rows[0], QString("kind,port,baud,mode,address,model,name,firmware,ip,mac,note"));
        // Row 0 is the header, so row n is device n. A conflict has an address and a note; the
        // five columns between them, model to mac, stay empty.
        QCOMPARE(rows[5], QString("conflict,COM 1,9600,RTU,22,,,,,,replies garbled — two modules at this address?"));
        QCOMPARE(rows[7], QString("module,COM 1,19200,RTU,1,551,M551,1.4H,,,"));
        QVERIFY(w->export_to(json, core::ExportFormat::Json));
        QFile j(json);
        QVERIFY(j.open(QIODevice::ReadOnly));
        const QJsonObject o = QJsonDocument::fromJson(j.readAll()).object();
        // The seven findings are split here: six modules, with the conflict in an array of its
        // own.
        QCOMPARE(o["modules"].toArray().size(), 6);
        QCOMPARE(o["conflicts"][0]["address"].toInt(), 22);
        QCOMPARE(boxes.texts(), QStringList{});
        // The directory does not exist, so the export returns false and shows one box naming the
        // path. No box was shown before this, which the check above makes sure of.
        QVERIFY(!w->export_to(tmp.filePath("no-such-dir/search.csv"), core::ExportFormat::Csv));
        QCOMPARE(boxes.messages.size(), 1);
        QVERIFY2(boxes.texts()[0].startsWith("The search could not be exported to " + tmp.filePath("no-such-dir")),
                 qPrintable(boxes.texts()[0]));
        // Onto a FIFO: refused at once, the FIFO left as it is.
        QVERIFY(make_fifo(tmp.filePath("fifo")));
        QVERIFY(!w->export_to(tmp.filePath("fifo"), core::ExportFormat::Csv));
        QCOMPARE(boxes.texts().value(1), "The search could not be exported to " + tmp.filePath("fifo") + ": not a regular file");
        QVERIFY(is_fifo(tmp.filePath("fifo")));
    }

    // Stop ends a quick scan after the probe under way; a turnaround typed
    // wrong is refused before anything runs.
    void quick_scan_stopped_or_refused()
    {
        MessageCapture boxes;
        // n counts the requests, so Stop is pressed as the first one goes out. This handler works
        // beside the one from init(), which still fills progress.
        on_request(w, [this](int n) {
            if (n == 1)
                QTest::mouseClick(w->cmd_stop, Qt::LeftButton);
        });
        search(w, {.bauds = {"9600", "19200"}, .from = "9", .to = "20", .serial = true, .quick = true});
        QCOMPARE(progress, QStringList{"Searching: COM 1; 9600bps; Addr: 9"});
        // The probe that was under way counts as done, so the bar stands at 1.
        QCOMPARE(w->prg_search->value(), 1);
        QCOMPARE(w->lbl_search->text(), QString("Search Complete"));
        QVERIFY(w->cmd_Search->isEnabled());
        // The stopped run closed the port. It is opened again so that the refusals below start
        // from the same state as any search.
        child<QPushButton>(com(), "cmd_apri")->click();
        progress.clear();
        for (const char *wrong : {"-1", "1001", "5.5", "x"}) {
            search(w, {.bauds = {"9600"}, .serial = true, .quick = true, .turnaround = wrong});
            QCOMPARE(boxes.texts().last(),
                     QString("Turnaround must be a whole number of ms from 0 to 1000 (\"%1\")").arg(wrong));
        }
        // One box for each of the four wrong values, and none from the run that was stopped.
        QCOMPARE(boxes.messages.size(), 4);
        QVERIFY(progress.isEmpty());
    }

    // Last, as it ends the simulator: a device that goes away under the scan
    // ends it with one message; the run goes on to its end.
    void port_lost_during_a_scan()
    {
        MessageCapture boxes;
        // Once the first probe is out (not after a time, which a loaded machine may outlast).
        on_request(w, [this](int n) {
            // A timer of 0 ms lets the handler return and the request go out before the simulator
            // is stopped from the event loop.
            if (n == 1)
                QTimer::singleShot(0, w, [this] { bus.stop_simulator(); });
        });
        search(w, {.bauds = {"9600", "19200"}, .from = "9", .to = "20", .serial = true});
        // A pty reports its hang-up at the latest when the next probe is written.
        QVERIFY2(!progress.isEmpty() && progress.size() <= 2, qPrintable(progress.join(", ")));
        // The loss ends the scan of the whole port: the second rate is not tried, and so no second
        // message appears.
        QVERIFY(progress.filter("19200bps").isEmpty());
        QCOMPARE(boxes.texts(), QStringList{"COM 1 was lost during the scan at 9600bps"});
        QVERIFY2(bus.txt_mess().contains("gone"), qPrintable(bus.txt_mess()));
        QCOMPARE(w->lbl_search->text(), QString("Search Complete"));
        QVERIFY(w->cmd_Search->isEnabled());
    }
};

QTEST_MAIN(TstFrmSearch)
#include "tst_frm_search.moc"
