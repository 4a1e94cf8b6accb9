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

// A free TCP port on 127.0.0.1.
quint16 free_tcp_port();

} // namespace relvo::test
