// SPDX-License-Identifier: GPL-3.0-or-later
// CRC-16 and LRC agree with an independent implementation (pymodbus).

#include "framing/codec.h"
#include "support/peer_process.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

using namespace relvo;

// Hands 300 pseudo-random frames as lines of hex to a single Python process and compares the
// checksums it prints, line by line, with those of crc16 and lrc8.
class TstCheckValuesPymodbus : public QObject {
    Q_OBJECT
private slots:
    void agree_on_random_frames()
    {
        // The fixed seed gives the same frames on each run, so a mismatch can be repeated.
        QRandomGenerator rng(770);
        QList<QByteArray> frames;
        for (int i = 0; i < 300; ++i) {
            // bounded(100) gives 0 to 99, so a frame has 1 to 100 bytes and is never empty.
            QByteArray f(1 + static_cast<int>(rng.bounded(100)), Qt::Uninitialized);
            for (auto &c : f)
                c = static_cast<char>(rng.bounded(256));
            frames << f;
        }
        QByteArray input;
        for (const auto &f : frames)
            input += f.toHex() + '\n';

        QProcess py;
        py.start(test::system_python, {QStringLiteral("-c"), QStringLiteral(R"(
import sys
from pymodbus.utilities import computeCRC, computeLRC
for line in sys.stdin:
    data = bytes.fromhex(line.strip())
    crc = computeCRC(data)            # high byte first as a number: lo goes first on the wire
    print("%04X %02X" % (crc, computeLRC(data)))
)")});
        QVERIFY(py.waitForStarted());
        py.write(input);
        // The script reads until end of input; without this it would keep waiting and the wait
        // below would run out.
        py.closeWriteChannel();
        QVERIFY(py.waitForFinished(30000));
        QCOMPARE(py.exitCode(), 0);
        // trimmed() drops the last newline, which would otherwise add an empty entry to the split
        // and break the count.
        const QList<QByteArray> lines = py.readAllStandardOutput().trimmed().split('\n');
        QCOMPARE(lines.size(), frames.size());
        for (int i = 0; i < frames.size(); ++i) {
            const Crc16 c = crc16(frames[i]);
            // Low byte first, to match the script's number: lo 0x84 and hi 0x0A give "840A". The
            // zero fill keeps a byte below 0x10 at two digits.
            const QByteArray ours = QStringLiteral("%1%2 %3")
                                        .arg(c.lo, 2, 16, QChar(u'0'))
                                        .arg(c.hi, 2, 16, QChar(u'0'))
                                        .arg(lrc8(frames[i]), 2, 16, QChar(u'0'))
                                        .toUpper()
                                        .toLatin1();
            QCOMPARE(ours, lines[i]);
        }
    }
};

QTEST_GUILESS_MAIN(TstCheckValuesPymodbus)
#include "tst_check_values_pymodbus.moc"
