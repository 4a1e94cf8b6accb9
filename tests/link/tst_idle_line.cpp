// SPDX-License-Identifier: GPL-3.0-or-later
// A serial device that keeps talking while no exchange runs: the link keeps
// no more of it than an exchange could use, tells the traffic what came,
// and the next exchange is not disturbed by it.

#include "fakes.h"
#include "link/transports.h"
#include "link/windows_form.h"
#include "support/message_capture.h"
#include "support/pty_pair.h"

#include <QFile>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

using namespace relvo;
using namespace relvo::test;

namespace {

// The longest reception an exchange takes.
constexpr qint64 kept = 4096;

} // namespace

class TstIdleLine : public QObject {
    Q_OBJECT
private slots:
    void idle_talk_is_bounded()
    {
        MessageCapture boxes;
        FakeLink fl;
        TrafficLog heard;
        fl.link.add_observer(&heard);
        QByteArray told;
        for (int i = 0; i < 10; ++i) {
            fl.serial.arrive_unasked(QByteArray(1000, static_cast<char>(i)));
            QVERIFY(fl.serial.pending() <= kept);
        }
        // Told as it came, with its bytes.
        for (const TrafficFrame &f : heard.frames)
            told += f.wire;
        QCOMPARE(heard.discarded_bytes(), 10000);
        QCOMPARE(told.size(), 10000);
        QCOMPARE(told.mid(9000), QByteArray(1000, '\x09'));
        const QByteArray reply = with_crc(bytes({1, 4, 4, 0, 1, 0, 2}));
        fl.serial.replies << QList<Burst>{{reply, 5}};
        QCOMPARE(fl.form.exchange(Request::read_input(1, 0, 2)), Outcome::Ok);
        QCOMPARE(fl.reply(), reply);
        // Nothing was left to go before the request.
        QCOMPARE(heard.discarded_bytes(), 10000);
        fl.link.remove_observer(&heard);
        QVERIFY(boxes.messages.isEmpty());
    }

    // Across a pty pair: 200 KiB come while the link is idle.
    void idle_talk_on_a_wire()
    {
        PtyPair pty;
        QVERIFY2(pty.start(), qPrintable(pty.error()));
        qputenv("RELVO_COM8", pty.a().toLocal8Bit());
        SerialTransport port;
        port.set_port_number(8);
        port.open();
        Link link;
        FakeView view;
        link.attach(&port, nullptr, &view);
        TrafficLog heard;
        link.add_observer(&heard);
        qint64 most = 0;
        QObject::connect(&port, &SerialTransport::data_received, [&] {
            link.serial_data_received();
            most = std::max(most, port.port().bytesAvailable());
        });

        // The device's end, written without blocking: the link reads only
        // while the event loop runs.
        const int device = ::open(QFile::encodeName(pty.b()).constData(), O_RDWR | O_NONBLOCK | O_NOCTTY);
        QVERIFY(device >= 0);
        constexpr qint64 sent = 200 * 1024;
        const QByteArray chunk(4096, '\x5A');
        for (qint64 n = 0; n < sent;) {
            const ssize_t w = ::write(device, chunk.constData(), static_cast<size_t>(std::min<qint64>(4096, sent - n)));
            if (w > 0)
                n += w;
            else
                QTest::qWait(5); // the pty is full until the link reads
        }
        QTRY_COMPARE(heard.discarded_bytes() + port.port().bytesAvailable(), sent);
        ::close(device);
        QVERIFY2(most <= kept, qPrintable(QString::number(most)));
        link.remove_observer(&heard);
        link.attach(nullptr, nullptr, nullptr);
    }
};

QTEST_GUILESS_MAIN(TstIdleLine)
#include "tst_idle_line.moc"
