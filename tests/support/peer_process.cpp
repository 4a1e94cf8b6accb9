// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/peer_process.h"

#include <QDeadlineTimer>
#include <QTcpServer>

namespace relvo::test {

// Runs other programs for tests in two ways. run_program blocks until one ends and hands back its
// status and text, while PeerProcess keeps one going beside the test until stop() or the
// destructor ends it. start() and output() both append to out_, so what was read while waiting for
// the ready marker is still part of a later output().
ProgramRun run_program(const QString &program, const QStringList &args, const QStringList &env, int timeout_ms)
{
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    // Only the first "=" splits a pair: "A=b=c" sets A to "b=c".
    for (const QString &pair : env)
        e.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    p.setProcessEnvironment(e);
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return {-1, {}, program + QStringLiteral(": ") + p.errorString()};
    if (!p.waitForFinished(timeout_ms)) {
        p.kill();
        p.waitForFinished();
        return {-1, {}, program + QStringLiteral(" did not finish")};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

QString describe(const ProgramRun &r)
{
    return QStringLiteral("status %1\nstdout:\n%2\nstderr:\n%3").arg(r.status).arg(r.out, r.err);
}

PeerProcess::~PeerProcess()
{
    stop();
}

bool PeerProcess::start(const QString &program, const QStringList &args, const QString &ready_marker,
                        int timeout_ms)
{
    proc_.setProcessChannelMode(QProcess::MergedChannels);
    proc_.start(program, args);
    if (!proc_.waitForStarted(5000))
        return false;
    if (ready_marker.isEmpty())
        return true;
    QDeadlineTimer deadline(timeout_ms);
    while (!deadline.hasExpired() && proc_.state() == QProcess::Running) {
        proc_.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        out_ += proc_.readAll();
        // The marker is sought in all the text so far, not in the newest chunk, so one split over
        // two reads is still found.
        if (out_.contains(ready_marker.toUtf8()))
            return true;
    }
    out_ += proc_.readAll();
    return false;
}

void PeerProcess::stop()
{
    if (proc_.state() == QProcess::NotRunning)
        return;
    proc_.terminate();
    if (!proc_.waitForFinished(3000)) {
        proc_.kill();
        proc_.waitForFinished(1000);
    }
}

QString PeerProcess::output()
{
    out_ += proc_.readAll();
    return QString::fromUtf8(out_);
}

quint16 free_tcp_port()
{
    QTcpServer s;
    // Port 0 makes the system choose a free port. The listener closes when s goes out of scope,
    // which lets the caller's program bind that number.
    s.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    return s.serverPort();
}

} // namespace relvo::test
