// SPDX-License-Identifier: GPL-3.0-or-later
// relvo-line as a program: its command line, bytes crossing at the
// character time of the rate the sender set (or the one given), an echoing
// adapter, the end by a signal; relvo-sim behind it keeping the line's
// rule of 3.5 characters of silence before a request.

#include "framing/framing.h"
#include "line/pacing.h"
#include "support/paced_line.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace relvo::test;
using relvo::line::char_time;

namespace {

speed_t speed_of(int baud)
{
    switch (baud) {
    case 1200: return B1200;
    case 9600: return B9600;
    case 19200: return B19200;
    default: return B115200;
    }
}

// A port opened as a program opens it: raw, at baud.
struct Port {
    int fd = -1;
    Port(const QString &path, int baud)
    {
        fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        termios t{};
        if (fd < 0 || tcgetattr(fd, &t) != 0)
            return;
        cfmakeraw(&t);
        cfsetspeed(&t, speed_of(baud));
        tcsetattr(fd, TCSANOW, &t);
    }
    ~Port()
    {
        if (fd >= 0)
            ::close(fd);
    }
    bool write(const QByteArray &b) const { return ::write(fd, b.constData(), b.size()) == b.size(); }
    // Reads until n bytes came (or 10 s passed), noting the moment (ns
    // after `clock` started) each one was read.
    QByteArray read(qsizetype n, const QElapsedTimer &clock, QList<qint64> *moments = nullptr) const
    {
        QByteArray got;
        QElapsedTimer limit;
        limit.start();
        while (got.size() < n && !limit.hasExpired(10000)) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char buf[256];
            const ssize_t k = ::read(fd, buf, sizeof buf);
            const qint64 at = clock.nsecsElapsed();
            for (ssize_t i = 0; i < k; ++i) {
                got += buf[i];
                if (moments)
                    *moments << at;
            }
        }
        return got;
    }
    // Nothing waiting to be read.
    bool quiet() const
    {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 0;
    }
};

QByteArray numbered(int n)
{
    QByteArray out;
    for (int i = 0; i < n; ++i)
        out += static_cast<char>(i + 1);
    return out;
}

} // namespace

class TstRelvoLine : public QObject {
    Q_OBJECT
private slots:
    void command_line_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::newRow("help") << QStringList{"--help"} << 0 << "--adapter <model>" << "";
        QTest::newRow("version") << QStringList{"--version"} << 0 << "relvo-line " << "";
        QTest::newRow("unknown adapter") << QStringList{"--adapter", "ftdi8"} << 2 << "" << "unknown adapter 'ftdi8'";
        QTest::newRow("bad rate") << QStringList{"--baud", "fast"} << 2 << "" << "bad baud rate 'fast'";
        QTest::newRow("rate out of range") << QStringList{"--baud", "0"} << 2 << "" << "bad baud rate '0'";
        QTest::newRow("bad jitter") << QStringList{"--jitter", "-1"} << 2 << "" << "bad jitter '-1'";
        QTest::newRow("unknown option") << QStringList{"--speed", "9600"} << 2 << "" << "Unknown option 'speed'";
        QTest::newRow("an argument") << QStringList{"ttyA"} << 2 << "" << "unexpected argument 'ttyA'";
    }
    void command_line()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QTemporaryDir dir;
        const QString link = dir.filePath("ttyA");
        const ProgramRun r = run_program(PacedLine::program(), QStringList{"--link-a", link} + args);
        QVERIFY2(r.status == status, qPrintable(describe(r)));
        QVERIFY2(r.out.contains(out), qPrintable(describe(r)));
        QVERIFY2(r.err.contains(err), qPrintable(describe(r)));
        QVERIFY(!QFileInfo(link).isSymLink()); // nothing made
    }

    // The bytes written at once on one end come out of the other one by one,
    // each not before its character has ended; the other way goes at the
    // other end's rate.
    void bytes_keep_the_character_time_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("baud_a");
        QTest::addColumn<int>("baud_b");
        QTest::addColumn<int>("paced_b_to_a"); // the rate of b's bytes
        QTest::addColumn<int>("paced_a_to_b");
        QTest::newRow("1200 from b, 115200 from a") << QStringList{} << 115200 << 1200 << 1200 << 115200;
        QTest::newRow("9600 both ways") << QStringList{} << 9600 << 9600 << 9600 << 9600;
        QTest::newRow("rate given") << QStringList{"--baud", "1200"} << 115200 << 115200 << 1200 << 1200;
    }
    void bytes_keep_the_character_time()
    {
        QFETCH(QStringList, args);
        QFETCH(int, baud_a);
        QFETCH(int, baud_b);
        QFETCH(int, paced_b_to_a);
        QFETCH(int, paced_a_to_b);
        PacedLine line;
        QVERIFY2(line.start(args), qPrintable(line.error()));
        Port a(line.a(), baud_a);
        Port b(line.b(), baud_b);
        QVERIFY(a.fd >= 0 && b.fd >= 0);
        const QByteArray frame = numbered(8);
        for (const auto &[from, to, baud] : {std::tuple{&b, &a, paced_b_to_a}, std::tuple{&a, &b, paced_a_to_b}}) {
            QElapsedTimer clock;
            clock.start();
            QVERIFY(from->write(frame));
            QList<qint64> moments;
            QCOMPARE(to->read(frame.size(), clock, &moments), frame);
            for (int i = 0; i < moments.size(); ++i)
                QVERIFY2(moments[i] >= (i + 1) * char_time(baud),
                         qPrintable(QString("byte %1 at %2 ns, its character ends at %3 ns")
                                        .arg(i)
                                        .arg(moments[i])
                                        .arg((i + 1) * char_time(baud))));
            QVERIFY(from->quiet());
        }
    }

    // A half-duplex adapter: end a hears what it sends, and b gets it too.
    void echo_adapter()
    {
        PacedLine line;
        QVERIFY2(line.start({"--adapter", "ftdi1,echo"}), qPrintable(line.error()));
        Port a(line.a(), 115200);
        Port b(line.b(), 115200);
        const QByteArray request = numbered(8);
        const QByteArray reply = numbered(20).mid(10);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(a.write(request));
        QCOMPARE(a.read(request.size(), clock), request);
        QCOMPARE(b.read(request.size(), clock), request);
        QVERIFY(b.write(reply));
        QCOMPARE(a.read(reply.size(), clock), reply);
        QVERIFY(b.quiet());
    }

    // A master that sends its next request as soon as the reply is in,
    // without the silence, has it dropped; after the silence it is answered.
    void the_simulator_keeps_the_silence_before_a_request()
    {
        PacedLine line;
        QVERIFY2(line.start(), qPrintable(line.error()));
        QVERIFY2(line.start_sim(1200, {"--static", "--log", "--module", "531@1:1200"}), qPrintable(line.error()));
        RELVO_SKIP_UNLESS_TIMED(line);
        Port a(line.a(), 1200);
        const QByteArray request = relvo::rtu_encode(QByteArray::fromHex("010400060001"));
        const QByteArray reply = relvo::rtu_encode(QByteArray::fromHex("01040200" "01"));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(a.write(request));
        QCOMPARE(a.read(reply.size(), clock), reply);
        QVERIFY(a.write(request)); // 3.5 characters are 32 ms at 1200 baud
        QTRY_VERIFY2(line.sim().output().contains("ignored (no silence of 3.5 characters before the frame)"),
                     qPrintable(line.sim().output()));
        QVERIFY(a.write(request));
        QCOMPARE(a.read(reply.size(), clock), reply);
    }

    void ends_cleanly_by_a_signal_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void ends_cleanly_by_a_signal()
    {
        QFETCH(int, signal);
        PacedLine line;
        QVERIFY2(line.start(), qPrintable(line.error()));
        QVERIFY(QFileInfo(line.a()).isSymLink() && QFileInfo(line.b()).isSymLink());
        QVERIFY2(line.line().output().contains("relvo-line: a /dev/pts/"), qPrintable(line.line().output()));
        ::kill(static_cast<pid_t>(line.line().process().processId()), signal);
        QVERIFY(line.line().process().waitForFinished(5000));
        QCOMPARE(line.line().process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(line.line().process().exitCode(), 0);
        QVERIFY(!QFileInfo(line.a()).isSymLink() && !QFileInfo(line.b()).isSymLink());
    }
};

QTEST_GUILESS_MAIN(TstRelvoLine)
#include "tst_relvo_line.moc"
