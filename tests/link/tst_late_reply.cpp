// SPDX-License-Identifier: GPL-3.0-or-later
// A reply that comes after its exchange gave up is not the reply to the
// next request, in any link kind: over Modbus TCP the transaction
// identifier tells (a reply of another transaction or protocol is dropped,
// and the wait goes on); on a serial line and with RTU frames over TCP the
// next request to that slave first waits for a quiet line, and what comes
// before a serial request has left the port is no reply to it either. What
// the link drops is told to the traffic monitors.

#include "fakes.h"
#include "framing/framing.h"
#include "link/transports.h"
#include "link/windows_form.h"
#include "support/message_capture.h"
#include "support/peer_process.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace relvo;
using namespace relvo::test;

using Result = ExchangeResult;

namespace {

const QByteArray read2 = bytes({1, 4, 0, 0, 0, 2});
const QByteArray late_values = bytes({1, 4, 4, 0x11, 0x11, 0x22, 0x22});
const QByteArray own_values = bytes({1, 4, 4, 0, 1, 0, 2});

QByteArray framed(int mode, int header, const QByteArray &adu)
{
    if (mode == Link::mode_ascii)
        return ascii_encode(adu);
    return mode == Link::mode_tcp ? tcp_encode(adu, header == 1) : with_crc(adu);
}

// The request's transaction identifier, as a fresh link numbers them.
uint16_t transaction_of(const QByteArray &sent)
{
    return tcp_header(sent)->transaction;
}

} // namespace

class TstLateReply : public QObject {
    Q_OBJECT
private slots:
    // A slave that answers 1.5 s after each Read, with a timeout of 1 s:
    // every Read times out; the second one does not take the first one's
    // reply for its own, and the traffic tells what was dropped.
    void slow_slave_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("header");
        QTest::addColumn<QString>("dropped"); // the start of what the traffic is told
        QTest::newRow("rtu") << int(Link::mode_rtu) << 1 << "9 bytes discarded: after a timeout";
        QTest::newRow("ascii") << int(Link::mode_ascii) << 1 << "19 bytes discarded: after a timeout";
        QTest::newRow("tcp") << int(Link::mode_tcp) << 1 << "late reply: the reply of transaction 0 where 1";
        QTest::newRow("rtu over tcp") << int(Link::mode_tcp) << 0 << "9 bytes discarded: after a timeout";
    }
    void slow_slave()
    {
        QFETCH(int, mode);
        QFETCH(int, header);
        QFETCH(QString, dropped);
        MessageCapture boxes;
        FakeLink fl(static_cast<int16_t>(mode));
        fl.view.header = header;
        fl.view.timeout = "1";
        TrafficLog heard;
        fl.link.add_observer(&heard);
        const QByteArray late = framed(mode, header, late_values);
        const QByteArray own = framed(mode, header, own_values);
        (mode == Link::mode_tcp ? fl.tcp.replies : fl.serial.replies) << QList<Burst>{{late, 1500}}
                                                                       << QList<Burst>{{own, 1500}};
        QCOMPARE(fl.link.try_exchange(Request{read2}).result, Result::Timeout);
        heard.frames.clear();
        const Exchange second = fl.link.try_exchange(Request{read2});
        fl.link.remove_observer(&heard);
        QCOMPARE(second.result, Result::Timeout);
        QVERIFY(second.received.isEmpty());
        QCOMPARE(heard.discarded().size(), 1);
        QVERIFY2(heard.discarded()[0].startsWith(dropped), qPrintable(heard.discarded()[0]));
    }

    // A Modbus TCP reply of another transaction, or of a protocol other
    // than 0, is dropped; the reply of this one may still come.
    void tcp_reply_of_another_transaction_data()
    {
        QTest::addColumn<int>("transaction");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<bool>("then_own");
        QTest::addColumn<Result>("result");
        QTest::addColumn<QString>("detail");
        QTest::newRow("transaction 1234h, nothing else") << 0x1234 << 0 << false << Result::Timeout
                                                         << "late reply: the reply of transaction 4660 where 0 is "
                                                            "awaited";
        QTest::newRow("protocol 7, nothing else") << 0 << 7 << false << Result::Timeout
                                                  << "late reply: a frame of protocol 7";
        QTest::newRow("transaction 1234h and protocol 7, then its own")
            << 0x1234 << 7 << true << Result::Ok << "late reply: a frame of protocol 7";
    }
    void tcp_reply_of_another_transaction()
    {
        QFETCH(int, transaction);
        QFETCH(int, protocol);
        QFETCH(bool, then_own);
        QFETCH(Result, result);
        QFETCH(QString, detail);
        MessageCapture boxes;
        FakeLink fl(Link::mode_tcp);
        fl.tcp.echo = false;
        fl.view.timeout = "0.5";
        TrafficLog heard;
        fl.link.add_observer(&heard);
        QByteArray foreign = tcp_frame(late_values, static_cast<uint16_t>(transaction));
        foreign[2] = static_cast<char>(protocol >> 8);
        foreign[3] = static_cast<char>(protocol & 0xFF);
        QList<Burst> pieces{{foreign, 5}};
        if (then_own)
            pieces << Burst{tcp_frame(own_values, 0), 20, true};
        fl.tcp.replies << pieces;
        const Outcome outcome = fl.form.exchange(Request{read2});
        fl.link.remove_observer(&heard);
        QCOMPARE(outcome, result == Result::Ok ? Outcome::Ok : Outcome::Failed);
        QCOMPARE(fl.link.last_exchange().result, result);
        QCOMPARE(fl.view.mess, result == Result::Ok ? QString() : QString("Timeout"));
        QVERIFY(boxes.messages.isEmpty());
        QCOMPARE(heard.discarded(), QStringList{detail});
        if (then_own)
            QCOMPARE(fl.reply(), own_values);
    }

    void tcp_transactions_count_up()
    {
        MessageCapture boxes;
        FakeLink fl(Link::mode_tcp);
        for (int i = 0; i < 3; ++i) {
            fl.tcp.replies << QList<Burst>{{tcp_frame(own_values, 0), 2}};
            QCOMPARE(fl.form.exchange(Request{read2}), Outcome::Ok);
        }
        QCOMPARE(fl.tcp.sent.size(), 3);
        QCOMPARE(transaction_of(fl.tcp.sent[1]), transaction_of(fl.tcp.sent[0]) + 1);
        QCOMPARE(transaction_of(fl.tcp.sent[2]), transaction_of(fl.tcp.sent[0]) + 2);
        QCOMPARE(fl.link.last_exchange().transaction, transaction_of(fl.tcp.sent[2]));
    }

    // An adapter that echoes the request on a two-wire line: what comes
    // before the request has left the port is not part of the reply.
    void serial_bytes_before_the_request_has_left()
    {
        MessageCapture boxes;
        FakeLink fl;
        fl.serial.unsent = 60'000;
        TrafficLog heard;
        fl.link.add_observer(&heard);
        fl.serial.replies << QList<Burst>{{with_crc(read2), 5}, {with_crc(own_values), 90}};
        QCOMPARE(fl.form.exchange(Request{read2}), Outcome::Ok);
        fl.link.remove_observer(&heard);
        QVERIFY2(boxes.messages.isEmpty(), qPrintable(boxes.texts().join(", ")));
        QCOMPARE(fl.reply(), with_crc(own_values));
        QCOMPARE(heard.discarded(), QStringList{"came before the request had left the port"});
    }

    // A reply still coming in pieces when its deadline falls (each piece
    // too soon after the last for the default mode's silence, and, with
    // fast replies, the start of the reply asked for): the next request to
    // that slave waits until the rest has gone by. With fast replies, and
    // with RTU frames over TCP, it is a timeout told as the others are; the
    // default mode checks what came as it always has, its checksum boxes.
    void reply_still_coming_at_the_deadline_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("fast");
        QTest::addColumn<QStringList>("said"); // its boxes; none: a timeout
        QTest::newRow("rtu, default") << int(Link::mode_rtu) << false
                                      << QStringList{"Errore Checksum 1", "CheckSum Rx Errato"};
        QTest::newRow("rtu, fast") << int(Link::mode_rtu) << true << QStringList{};
        QTest::newRow("rtu over tcp") << int(Link::mode_tcp) << false << QStringList{};
    }
    void reply_still_coming_at_the_deadline()
    {
        QFETCH(int, mode);
        QFETCH(bool, fast);
        QFETCH(QStringList, said);
        MessageCapture boxes;
        FakeLink fl(static_cast<int16_t>(mode));
        fl.view.header = 0;
        fl.view.timeout = "0.3";
        TrafficLog heard;
        fl.link.add_observer(&heard);
        QByteArray values;
        for (int i = 0; i < 60; ++i)
            values += static_cast<char>(i);
        const QByteArray late = with_crc(bytes({1, 4, 60}) + values);
        QList<Burst> pieces{{late.left(2), 100}};
        for (int at = 2; at < late.size(); at += 2)
            pieces << Burst{late.mid(at, 2), 15, true};
        (mode == Link::mode_tcp ? fl.tcp.replies : fl.serial.replies) << pieces
                                                                       << QList<Burst>{{with_crc(own_values), 5}};
        const ExchangeOptions options{.timeout_ms = 300, .fast = fast};
        const Exchange first = fl.link.try_exchange(Request::read_input(1, 0, 30), options);
        const Result verdict = said.isEmpty() ? Result::Timeout : Result::Checksum;
        QVERIFY2(first.result == verdict, qPrintable(QString("%1: %2").arg(int(first.result)).arg(first.detail)));
        QVERIFY2(!first.received.isEmpty() && late.startsWith(first.received), first.received.toHex(' '));
        if (said.isEmpty()) {
            QCOMPARE(first.text, QString("Timeout"));
            QCOMPARE(first.notes.size(), 1u);
            QCOMPARE(first.notes[0].kind, ExchangeNote::Kind::Timeout);
        }
        QStringList box_notes; // what the windows' form shows of it
        for (const ExchangeNote &n : first.notes)
            if (n.kind == ExchangeNote::Kind::Box)
                box_notes << n.text;
        QCOMPARE(box_notes, said);
        const Exchange second = fl.link.try_exchange(Request{read2}, options);
        fl.link.remove_observer(&heard);
        QVERIFY2(second.result == Result::Ok, qPrintable(QString("%1: %2").arg(int(second.result)).arg(second.detail)));
        QCOMPARE(second.reply, own_values);
        QCOMPARE(heard.discarded().size(), 1);
        QVERIFY2(heard.discarded()[0].contains("discarded: after a timeout"), qPrintable(heard.discarded()[0]));
        QVERIFY(boxes.messages.isEmpty());
    }

    // The guard holds only the next request to the slave that timed out.
    void guard_is_for_the_slave_that_timed_out()
    {
        MessageCapture boxes;
        FakeLink fl;
        QCOMPARE(fl.link.try_exchange(Request{read2}).result, Result::Timeout);
        fl.serial.replies << QList<Burst>{{with_crc(bytes({2, 4, 4, 0, 1, 0, 2})), 5}};
        QElapsedTimer t;
        t.start();
        QCOMPARE(fl.link.try_exchange(Request::read_input(2, 0, 2)).result, Result::Ok);
        QVERIFY2(t.elapsed() < 500, qPrintable(QString::number(t.elapsed())));
    }

    // Across real wires with relvo-sim's delay fault: 1.5 s late, a 1 s
    // timeout, in each link kind.
    void simulator_answers_late_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("header");
        QTest::newRow("rtu") << int(Link::mode_rtu) << 1;
        QTest::newRow("ascii") << int(Link::mode_ascii) << 1;
        QTest::newRow("tcp") << int(Link::mode_tcp) << 1;
        QTest::newRow("rtu over tcp") << int(Link::mode_tcp) << 0;
    }
    void simulator_answers_late()
    {
        QFETCH(int, mode);
        QFETCH(int, header);
        QTemporaryDir dir;
        const QString tty = dir.filePath("bus");
        PeerProcess sim;
        const QString module = mode == Link::mode_ascii ? "531@1:9600:ascii" : "531@1";
        QVERIFY2(sim.start(QStringLiteral(RELVO_SIM_PATH),
                           {"--pty", tty, "--static", "--module", module, "--fault", "1:delay:1500", "--tcp",
                            "127.0.0.1:0", "--tcp-rtu", "127.0.0.1:0"},
                           "relvo-sim: ready"),
                 qPrintable(sim.output()));
        const auto port = [&](const QString &kind) {
            const auto m = QRegularExpression(QStringLiteral("relvo-sim: %1 127\\.0\\.0\\.1:(\\d+) ").arg(kind))
                               .match(sim.output());
            return static_cast<quint16>(m.captured(1).toUInt());
        };

        Link link;
        FakeView view;
        view.header = header;
        view.timeout = "1";
        SerialTransport serial;
        TcpTransport socket;
        QObject::connect(&serial, &SerialTransport::data_received, [&] { link.serial_data_received(); });
        QObject::connect(&socket, &TcpTransport::data_arrived, [&](const QByteArray &b) { link.socket_data_arrived(b); });
        link.attach(&serial, &socket, &view);
        link.com_mode = static_cast<int16_t>(mode);
        link.timeout_com = 1;
        if (mode == Link::mode_tcp) {
            QSignalSpy connected(&socket, &TcpTransport::connected);
            socket.connect_to("127.0.0.1", port(header == 1 ? "tcp" : "tcp-rtu"));
            QVERIFY(connected.wait(5000));
        } else {
            qputenv("RELVO_COM9", tty.toLocal8Bit());
            serial.set_port_number(9);
            serial.open();
        }
        TrafficLog heard;
        link.add_observer(&heard);
        MessageCapture boxes;
        const Exchange first = link.try_exchange(Request::read_input(1, 0, 2));
        QCOMPARE(first.result, Result::Timeout);
        const Exchange second = link.try_exchange(Request::read_input(1, 0, 2));
        link.remove_observer(&heard);
        link.attach(nullptr, nullptr, nullptr);
        QVERIFY2(second.result == Result::Timeout,
                 qPrintable(QString("%1: %2").arg(int(second.result)).arg(QString(second.reply.toHex(' ')))));
        QVERIFY2(!heard.discarded().isEmpty(), "nothing was dropped");
        QVERIFY(boxes.messages.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstLateReply)
#include "tst_late_reply.moc"
