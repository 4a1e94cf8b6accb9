// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A helper program running beside a test (a python3-pymodbus server, the
// simulator): started with arguments, waited on until it prints a ready
// line, stopped when the object goes.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace relvo::test {

// Debian's python3, which has pymodbus (another python3 on PATH may not).
inline const QString system_python = QStringLiteral("/usr/bin/python3");

class PeerProcess {
public:
    PeerProcess() = default;
    ~PeerProcess();
    PeerProcess(const PeerProcess &) = delete;
    PeerProcess &operator=(const PeerProcess &) = delete;

    // Starts program and waits until a line of its standard output contains
    // ready_marker (or, with an empty marker, until it has started).
    bool start(const QString &program, const QStringList &args, const QString &ready_marker,
               int timeout_ms = 15000);
    void stop();
    // Standard output and error gathered so far.
    QString output();
    QProcess &process() { return proc_; }

private:
    QProcess proc_;
    QByteArray out_;
};

// A program run to its end: the exit status (-1 when it did not start, crashed
// or did not finish in time), what it wrote on standard output and error.
struct ProgramRun {
    int status = -1;
    QString out;
    QString err;
};
// env: "NAME=value" entries over the test's own environment.
ProgramRun run_program(const QString &program, const QStringList &args, const QStringList &env = {},
                       int timeout_ms = 60000);
// All of it, for a failed check's message.
QString describe(const ProgramRun &r);

// A free TCP port on 127.0.0.1.
quint16 free_tcp_port();

} // namespace relvo::test
