// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the simulator tests run beside relvo-sim: the simulator itself on a
// pty link of its own, an independent master (pymodbus, driven line by line)
// and a raw master that sees the bytes and their timing.

#include "support/peer_process.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTcpSocket>
#include <QTemporaryDir>

namespace relvo::test {

inline QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray b;
    for (int v : list)
        b += static_cast<char>(v);
    return b;
}

// relvo-sim, waited on until it prints its ready line.
class SimRun {
public:
    // With `pty`, "--pty <link>" goes first.
    bool start(const QStringList &args, bool pty = true)
    {
        QStringList all;
        if (pty)
            all << QStringLiteral("--pty") << link();
        all << args;
        return peer_.start(QStringLiteral(RELVO_SIM_PATH), all, QStringLiteral("relvo-sim: ready"));
    }
    QString link() const { return dir_.filePath(QStringLiteral("tty")); }
    QString dir() const { return dir_.path(); }
    // The port of the line "relvo-sim: <what> 127.0.0.1:PORT".
    quint16 port(const QString &what)
    {
        const QRegularExpression re(QStringLiteral("relvo-sim: %1 [0-9.]+:(\\d+)").arg(what));
        return static_cast<quint16>(re.match(output()).captured(1).toUInt());
    }
    QString output() { return peer_.output(); }
    QProcess &process() { return peer_.process(); }
    // One line to the control socket (--control 127.0.0.1:0) and its answer.
    QString control(const QString &line)
    {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port(QStringLiteral("control")));
        if (!s.waitForConnected(3000))
            return QStringLiteral("(no control socket)");
        s.write((line + QLatin1Char('\n')).toUtf8());
        while (!s.canReadLine() && s.waitForReadyRead(3000)) {
        }
        return QString::fromUtf8(s.readLine()).trimmed();
    }

private:
    QTemporaryDir dir_;
    PeerProcess peer_;
};

// tests/sim/modbus_client.py: one JSON request per line, one JSON answer per line.
class PyMaster {
public:
    ~PyMaster() { stop(); }
    bool start(const QStringList &args)
    {
        proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc_.start(system_python, QStringList{QStringLiteral(RELVO_SOURCE_DIR "/tests/sim/modbus_client.py")} + args);
        return proc_.waitForStarted(5000) && line(15000) == "READY";
    }
    void stop()
    {
        if (proc_.state() == QProcess::NotRunning)
            return;
        proc_.closeWriteChannel();
        if (!proc_.waitForFinished(5000)) {
            proc_.kill();
            proc_.waitForFinished(1000);
        }
    }
    QJsonObject call(const QJsonObject &request)
    {
        proc_.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        return QJsonDocument::fromJson(line(15000)).object();
    }
    QJsonObject read(int slave, int address, int count, bool holding = false)
    {
        return call({{"op", holding ? "read_holding" : "read_input"},
                     {"slave", slave},
                     {"address", address},
                     {"count", count}});
    }

private:
    QByteArray line(int timeout_ms)
    {
        QElapsedTimer t;
        t.start();
        while (!buf_.contains('\n') && t.elapsed() < timeout_ms && proc_.state() == QProcess::Running) {
            proc_.waitForReadyRead(static_cast<int>(std::max<qint64>(1, timeout_ms - t.elapsed())));
            buf_ += proc_.readAllStandardOutput();
        }
        const qsizetype nl = buf_.indexOf('\n');
        if (nl < 0)
            return {};
        const QByteArray out = buf_.left(nl).trimmed();
        buf_.remove(0, nl + 1);
        return out;
    }

    QProcess proc_;
    QByteArray buf_;
};

// A master on the pty that writes raw bytes and records what comes back, when.
class RawMaster {
public:
    struct Burst {
        qint64 at_ms; // since the request was written
        QByteArray bytes;
    };

    bool open(const QString &path, int baud)
    {
        port_.setPortName(path);
        port_.setBaudRate(baud);
        return port_.open(QIODevice::ReadWrite);
    }
    void set_baud(int baud) { port_.setBaudRate(baud); }
    // Writes the bytes and gathers everything that arrives within window_ms.
    QList<Burst> exchange(const QByteArray &request, int window_ms)
    {
        port_.readAll();
        QElapsedTimer t;
        t.start();
        port_.write(request);
        port_.waitForBytesWritten(1000);
        QList<Burst> out;
        while (t.elapsed() < window_ms) {
            port_.waitForReadyRead(static_cast<int>(std::max<qint64>(1, window_ms - t.elapsed())));
            const QByteArray b = port_.readAll();
            if (!b.isEmpty())
                out << Burst{t.elapsed(), b};
        }
        return out;
    }
    // Writes the bytes and gathers what comes back until `size` bytes have
    // arrived (or timeout_ms has passed: then fewer).
    QByteArray collect(const QByteArray &request, qsizetype size, int timeout_ms)
    {
        port_.readAll();
        port_.write(request);
        port_.waitForBytesWritten(1000);
        QByteArray in;
        QElapsedTimer t;
        t.start();
        while (in.size() < size && t.elapsed() < timeout_ms) {
            port_.waitForReadyRead(static_cast<int>(std::max<qint64>(1, timeout_ms - t.elapsed())));
            in += port_.readAll();
        }
        return in;
    }
    static QByteArray joined(const QList<Burst> &bursts)
    {
        QByteArray all;
        for (const Burst &b : bursts)
            all += b.bytes;
        return all;
    }

private:
    QSerialPort port_;
};

} // namespace relvo::test
