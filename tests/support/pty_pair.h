// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A connected pair of virtual serial ports made by socat, for tests that
// cross a real (pseudo) wire.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace relvo::test {

class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    // Starts socat; false (with a reason in error()) when the pair did not appear.
    bool start();
    QString a() const { return dir_.filePath(QStringLiteral("ttyA")); }
    QString b() const { return dir_.filePath(QStringLiteral("ttyB")); }
    QString error() const { return error_; }

private:
    QTemporaryDir dir_;
    QProcess socat_;
    QString error_;
};

} // namespace relvo::test
