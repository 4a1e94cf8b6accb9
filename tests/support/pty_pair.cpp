// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/pty_pair.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

namespace relvo::test {

// Runs socat as a child process that links two pseudo-terminals under names in a temporary
// directory. start() must return true before a() and b() can be opened, and the pair lasts only as
// long as socat, which the destructor ends.
PtyPair::PtyPair() = default;

PtyPair::~PtyPair()
{
    if (socat_.state() != QProcess::NotRunning) {
        socat_.terminate();
        if (!socat_.waitForFinished(2000))
            socat_.kill();
        socat_.waitForFinished(1000);
    }
}

bool PtyPair::start()
{
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary directory");
        return false;
    }
    socat_.setProgram(QStringLiteral("socat"));
    socat_.setArguments({QStringLiteral("pty,raw,echo=0,link=%1").arg(a()),
                         QStringLiteral("pty,raw,echo=0,link=%1").arg(b())});
    socat_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    socat_.start();
    if (!socat_.waitForStarted(3000)) {
        error_ = QStringLiteral("socat did not start: ") + socat_.errorString();
        return false;
    }
    // A started socat has not necessarily made its links yet, so both names are polled every 10 ms
    // for up to 5 s.
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        if (QFileInfo::exists(a()) && QFileInfo::exists(b()))
            return true;
        QThread::msleep(10);
    }
    error_ = QStringLiteral("socat did not create the pty pair");
    return false;
}

} // namespace relvo::test
