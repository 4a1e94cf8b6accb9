// SPDX-License-Identifier: GPL-3.0-or-later
// Failures as values: try_exchange runs the same exchange as the windows'
// form, with the same result, text and detail, but shows no box, leaves
// stop_flag, com_error, the buffers and the communication window's fields
// alone, and is refused as a value while another exchange waits. Its
// options: a serial timeout in milliseconds, fast replies for one exchange
// and the silence kept after a wait that heard nothing.

#include "fakes.h"
#include "link/windows_form.h"
#include "framing/framing.h"
#include "support/message_capture.h"

#include <QtTest>

using namespace relvo;
using namespace relvo::test;

using Result = ExchangeResult;
Q_DECLARE_METATYPE(relvo::ExchangeResult)

namespace {

const QByteArray read2 = bytes({1, 4, 0, 0, 0, 2});
const QByteArray read2_reply = bytes({1, 4, 4, 0, 1, 0, 2});

// One case: the link kind, what arrives, and whether the port or server is there.
struct Case {
    int mode = Link::mode_rtu;
    int header = 1;
    QByteArray request;
    QByteArray reply; // empty: nothing arrives
    bool open = true;
    bool lose = false; // the connection goes away during the wait
};

void arrange(FakeLink &fl, const Case &c)
{
    fl.view.header = c.header;
    fl.view.timeout = "0.3";
    fl.link.timeout_com = c.reply.isEmpty() ? 0 : 1;
    fl.serial.open = c.open;
    fl.tcp.connected = c.open;
    if (!c.reply.isEmpty()) {
        fl.serial.replies << QList<Burst>{{c.reply, 5}};
        fl.tcp.replies << QList<Burst>{{c.reply, 5}};
    }
    if (c.lose) {
        fl.link.timeout_com = 5;
        fl.view.timeout = "5";
        QTimer::singleShot(30, [&fl] { fl.link.connection_lost("the peer went away"); });
    }
}

} // namespace

Q_DECLARE_METATYPE(Case)

class TstTryExchange : public QObject {
    Q_OBJECT
private slots:
    void failures_are_values_data()
    {
        QTest::addColumn<Case>("c");
        QTest::addColumn<Result>("result");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QByteArray>("reply"); // the reply's ADU in the value

        const int rtu = Link::mode_rtu, ascii = Link::mode_ascii, tcp = Link::mode_tcp;
        const QString funzione = "Risposta Errata (funzione)";
        QByteArray spoiled = with_crc(read2_reply);
        spoiled[spoiled.size() - 1] = static_cast<char>(spoiled.back() ^ 0x01);

        QTest::newRow("rtu ok") << Case{rtu, 1, read2, with_crc(read2_reply)} << Result::Ok << "" << ""
                                << read2_reply;
        QTest::newRow("rtu timeout") << Case{rtu, 1, read2, {}} << Result::Timeout << "Timeout" << ""
                                     << QByteArray();
        QTest::newRow("rtu crc") << Case{rtu, 1, read2, spoiled} << Result::Checksum << "CheckSum Rx Errato"
                                 << "bad CRC" << QByteArray();
        QTest::newRow("rtu exception") << Case{rtu, 1, read2, with_crc(bytes({1, 0x84, 2}))} << Result::Exception
                                       << funzione << "Exception 02: illegal data address" << bytes({1, 0x84, 2});
        QTest::newRow("rtu another slave") << Case{rtu, 1, read2, with_crc(bytes({2, 4, 4, 0, 1, 0, 2}))}
                                           << Result::WrongAnswer << "Risposta Errata (indirizzo)"
                                           << "the reply comes from slave 2" << bytes({2, 4, 4, 0, 1, 0, 2});
        QTest::newRow("rtu byte count") << Case{rtu, 1, read2, with_crc(bytes({1, 4, 2, 0, 1}))}
                                        << Result::WrongAnswer << funzione << "byte count 2 where 4 were asked for"
                                        << bytes({1, 4, 2, 0, 1});
        QTest::newRow("rtu longer than the buffer")
            << Case{rtu, 1, read2, QByteArray(150, '\x01')} << Result::Checksum
            << "Subscript out of range: reply of 150 bytes does not fit the 101-byte buffer" << "bad CRC"
            << QByteArray();
        QTest::newRow("rtu port closed") << Case{rtu, 1, read2, {}, false} << Result::LinkError
                                         << "The serial port is not open" << "The serial port is not open"
                                         << QByteArray();
        QTest::newRow("rtu port gone in the wait") << Case{rtu, 1, read2, {}, true, true} << Result::LinkError
                                                   << "the peer went away" << "the peer went away" << QByteArray();
        QTest::newRow("rtu request too long for its CRC")
            << Case{rtu, 1, QByteArray(100, '\x01'), {}} << Result::LinkError
            << "Subscript out of range: a request of 100 bytes and its CRC do not fit the buffer"
            << "Subscript out of range: a request of 100 bytes and its CRC do not fit the buffer" << QByteArray();

        QTest::newRow("ascii ok") << Case{ascii, 1, read2, ascii_encode(read2_reply)} << Result::Ok << "" << ""
                                  << read2_reply;
        QTest::newRow("ascii timeout") << Case{ascii, 1, read2, {}} << Result::Timeout << "Timeout" << ""
                                       << QByteArray();
        QTest::newRow("ascii lrc") << Case{ascii, 1, read2, ascii_encode(read2_reply, true)} << Result::Checksum
                                   << "Risposta Errata (lrc)" << "bad LRC" << QByteArray();
        QTest::newRow("ascii lower case") << Case{ascii, 1, read2, ascii_encode(read2_reply).toLower()}
                                          << Result::LinkError << "Invalid hexadecimal digit \"f\""
                                          << "Invalid hexadecimal digit \"f\"" << read2_reply;

        QTest::newRow("tcp ok") << Case{tcp, 1, read2, tcp_encode(read2_reply, true)} << Result::Ok << "" << ""
                                << read2_reply;
        QTest::newRow("tcp not all of it") << Case{tcp, 1, read2, tcp_encode(read2_reply, true).chopped(2)}
                                           << Result::Timeout << "Timeout" << "11 bytes of a reply, not all of it"
                                           << QByteArray();
        QTest::newRow("tcp longer than its header")
            << Case{tcp, 1, read2, tcp_encode(read2_reply, true) + "\x01"} << Result::WrongAnswer << funzione
            << "1 bytes more than the header's length of 7" << QByteArray();
        QTest::newRow("tcp not connected") << Case{tcp, 1, read2, {}, false} << Result::LinkError
                                           << "Non connesso al server" << "Non connesso al server" << QByteArray();
        QTest::newRow("tcp without header, crc") << Case{tcp, 0, read2, spoiled} << Result::Checksum
                                                 << "CheckSum Rx Errato" << "bad CRC" << QByteArray();
        QTest::newRow("tcp closed in the wait") << Case{tcp, 1, read2, {}, true, true} << Result::LinkError
                                                << "the peer went away" << "the peer went away" << QByteArray();
        QTest::newRow("broadcast") << Case{rtu, 1, Request::raw(255, 6, bytes({0, 0, 0, 10})).adu, {}}
                                   << Result::Sent << "" << "" << QByteArray();
    }
    void failures_are_values()
    {
        QFETCH(Case, c);
        QFETCH(Result, result);
        QFETCH(QString, text);
        QFETCH(QString, detail);
        QFETCH(QByteArray, reply);
        const Request request{c.request, static_cast<uint8_t>(c.request[0]) != broadcast_address};

        // The windows' form, for what it says of the same exchange.
        QString loud_says; // its last box, else its message field
        {
            MessageCapture boxes;
            FakeLink fl(static_cast<int16_t>(c.mode));
            arrange(fl, c);
            fl.form.exchange(request);
            loud_says = boxes.messages.isEmpty() ? fl.view.mess : boxes.texts().last();
            QCOMPARE(fl.link.last_exchange().result, result);
            QCOMPARE(fl.link.last_exchange().detail, detail);
        }

        MessageCapture boxes;
        FakeLink fl(static_cast<int16_t>(c.mode));
        arrange(fl, c);
        TrafficLog heard;
        fl.link.add_observer(&heard);
        fl.link.stop_flag = 0; // a polling loop runs
        fl.form.com_error = 0;
        fl.form.buff_tx[0] = 77;
        fl.form.n_tx = 1;
        fl.form.buff_rx[0] = 99;
        fl.form.n_rx = 1;
        fl.view.mess = "before";
        fl.view.buff_tx = "tx before";
        fl.view.buff_rx = "rx before";
        const Exchange x = fl.link.try_exchange(request);
        fl.link.remove_observer(&heard);

        QCOMPARE(x.result, result);
        QCOMPARE(x.text, text);
        QCOMPARE(x.detail, detail);
        QCOMPARE(x.reply, reply);
        QCOMPARE(x.request, c.request);
        QCOMPARE(x.ok(), result == Result::Ok || result == Result::Sent);
        QCOMPARE(fl.link.last_exchange().result, result);
        // What the windows' form says last is the value's text.
        QCOMPARE(loud_says, result == Result::Timeout && c.mode == Link::mode_ascii ? "TimeOut" : text);

        QVERIFY2(boxes.messages.isEmpty(), qPrintable(boxes.texts().join(", ")));
        QCOMPARE(fl.link.stop_flag, 0);
        QCOMPARE(fl.form.com_error, 0);
        QCOMPARE(fl.form.buff_tx[0], 77);
        QCOMPARE(fl.form.n_tx, 1);
        QCOMPARE(fl.form.buff_rx[0], 99);
        QCOMPARE(fl.form.n_rx, 1);
        QCOMPARE(fl.view.mess, QString("before"));
        QCOMPARE(fl.view.buff_tx, QString("tx before"));
        QCOMPARE(fl.view.buff_rx, QString("rx before"));
        QCOMPARE(fl.view.crc1, QString("Text1"));
        QCOMPARE(fl.view.lrc, QString("Text1"));
        QCOMPARE(fl.view.led_com, (QList<bool>{true, false}));
        // The traffic hears it like any other exchange.
        QVERIFY(!heard.frames.isEmpty());
        QCOMPARE(heard.frames.last().result, result);
        QCOMPARE(heard.frames.last().detail, detail);
    }

    // One exchange at a time: a call during a wait comes back refused, and
    // nothing goes out.
    void refused_while_another_waits()
    {
        MessageCapture boxes;
        FakeLink fl;
        fl.serial.replies << QList<Burst>{{with_crc(read2_reply), 30}};
        Exchange inner;
        QTimer::singleShot(10, [&] { inner = fl.link.try_exchange(Request::read_input(9, 0, 1)); });
        QCOMPARE(fl.form.exchange(Request{read2}), Outcome::Ok);
        QCOMPARE(inner.result, Result::Refused);
        QVERIFY(!inner.text.isEmpty());
        QCOMPARE(fl.serial.written.size(), 1);
        QCOMPARE(fl.link.last_exchange().request, read2);
        QVERIFY(boxes.messages.isEmpty());
    }

    // The option's milliseconds stand in for timeout_com's seconds, for
    // this exchange only: a reply at 5 ms is taken with timeout_com 0, one
    // at 200 ms is too late for 20 ms with timeout_com 5.
    void timeout_in_milliseconds_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("timeout_com");
        QTest::addColumn<int>("timeout_ms");
        QTest::addColumn<int>("reply_at");
        QTest::addColumn<Result>("result");
        for (const int mode : {int(Link::mode_rtu), int(Link::mode_ascii)}) {
            const char *kind = mode == Link::mode_rtu ? "rtu" : "ascii";
            QTest::addRow("%s, timeout_com 0, 300 ms, reply at 5 ms", kind) << mode << 0 << 300 << 5 << Result::Ok;
            QTest::addRow("%s, timeout_com 5, 20 ms, reply at 200 ms", kind)
                << mode << 5 << 20 << 200 << Result::Timeout;
        }
    }
    void timeout_in_milliseconds()
    {
        QFETCH(int, mode);
        QFETCH(int, timeout_com);
        QFETCH(int, timeout_ms);
        QFETCH(int, reply_at);
        QFETCH(Result, result);
        MessageCapture boxes;
        FakeLink fl(static_cast<int16_t>(mode));
        fl.link.timeout_com = static_cast<int16_t>(timeout_com);
        const auto reply = [mode](const QByteArray &adu) {
            return mode == Link::mode_rtu ? with_crc(adu) : ascii_encode(adu);
        };
        fl.serial.replies << QList<Burst>{{reply(read2_reply), reply_at}};
        const Exchange x = fl.link.try_exchange(Request{read2}, {.timeout_ms = timeout_ms});
        QCOMPARE(x.result, result);
        QCOMPARE(fl.link.timeout_com, int16_t(timeout_com));

        // The options were this exchange's: with timeout_com 0 the next one
        // does not wait for the reply that comes at 5 ms.
        fl.link.timeout_com = 0;
        fl.serial.replies << QList<Burst>{{reply(read2_reply), 5}};
        QCOMPARE(fl.link.try_exchange(Request{read2}).result, Result::Timeout);
        QVERIFY2(boxes.messages.isEmpty(), qPrintable(boxes.texts().join(", ")));
    }

    // After a timeout of the option's length the next request to the same
    // slave waits for that long a silence, so the late reply is dropped and
    // not taken for its own.
    void guard_after_a_timeout_in_milliseconds()
    {
        FakeLink fl;
        fl.link.timeout_com = 5;
        TrafficLog heard;
        fl.link.add_observer(&heard);
        const QByteArray late = bytes({1, 4, 4, 0, 9, 0, 9});
        fl.serial.replies << QList<Burst>{{with_crc(late), 30}};
        fl.serial.replies << QList<Burst>{{with_crc(read2_reply), 5}};
        QCOMPARE(fl.link.try_exchange(Request{read2}, {.timeout_ms = 20}).result, Result::Timeout);
        const Exchange x = fl.link.try_exchange(Request{read2}, {.timeout_ms = 200});
        fl.link.remove_observer(&heard);
        QCOMPARE(x.result, Result::Ok);
        QCOMPARE(x.reply, read2_reply);
        QCOMPARE(heard.discarded(),
                 QStringList{"9 bytes discarded: after a timeout the next request to slave 1 waits for 20 ms of silence"});
    }

    // Fast for one exchange: an RTU reply ends as soon as it is whole, so
    // stray bytes after it are not part of it; without the option the 50 ms
    // of silence take them in and the CRC fails.
    void fast_for_one_exchange_data()
    {
        QTest::addColumn<bool>("fast");
        QTest::addColumn<Result>("result");
        QTest::newRow("fast") << true << Result::Ok;
        QTest::newRow("the link's own mode") << false << Result::Checksum;
    }
    void fast_for_one_exchange()
    {
        QFETCH(bool, fast);
        QFETCH(Result, result);
        FakeLink fl;
        fl.serial.replies << QList<Burst>{{with_crc(read2_reply), 5}, {bytes({0x55, 0xAA}), 10, true}};
        QCOMPARE(fl.link.try_exchange(Request{read2}, {.fast = fast}).result, result);
        QVERIFY(!fl.link.fast_replies);
    }

    // Fast: after a wait that heard nothing the line is kept silent for 3.5
    // characters before the next request, to any slave, so a reply that
    // comes late to the wait is heard first.
    void silence_after_a_silent_wait()
    {
        FakeLink fl;
        fl.serial.baud = 1200;
        const ExchangeOptions quick{.timeout_ms = 15, .fast = true};
        const Exchange silent = fl.link.try_exchange(Request::read_input(7, 0, 2), quick);
        QCOMPARE(silent.result, Result::Timeout);
        const Exchange next = fl.link.try_exchange(Request::read_input(8, 0, 2), quick);
        QCOMPARE(next.result, Result::Timeout);
        QVERIFY2(next.sent_us - silent.end_us >= rtu_gap_us(1200) - 1000,
                 qPrintable(QString::number(next.sent_us - silent.end_us)));
    }
};

QTEST_GUILESS_MAIN(TstTryExchange)
#include "tst_try_exchange.moc"
