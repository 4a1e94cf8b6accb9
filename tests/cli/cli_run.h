// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// relvo-cli run as a user runs it (RELVO_CLI_PATH): its exit status and
// what it wrote on each stream.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

namespace relvo::test {

struct Run {
    int status = -1;
    QString out;
    QString err;
};

inline Run cli(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(RELVO_CLI_PATH), args);
    Run r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("(relvo-cli did not finish)");
        return r;
    }
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Every request sent so far is in the simulator's log: a read of an empty
// address (246) through link goes last and is waited for. False when the
// simulator never logged it.
template <class Sim>
bool settle(Sim &sim, const QStringList &link)
{
    const QString mark = QStringLiteral("no module at 246");
    const qsizetype before = sim.output().count(mark);
    cli(link + QStringList{"identify", "246"});
    return QTest::qWaitFor([&] { return sim.output().count(mark) > before; }, 15000);
}

inline QString describe(const Run &r)
{
    return QStringLiteral("status %1\nstdout:\n%2\nstderr:\n%3").arg(r.status).arg(r.out, r.err);
}

} // namespace relvo::test
