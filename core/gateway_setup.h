// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The default programming of an ORVA595-MBTCP over its text setup dialogue
// (TCP, port 9999 or RELVO_SETUP_PORT): seven steps, each sending its text
// and waiting up to two seconds for an answer of at least its length (an
// answer may come in pieces; it is taken once it is long enough and falls
// silent). The waits hold user input back, as the link's do.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

class QEventLoop;
class QTcpSocket;

namespace relvo::core {

// The TCP port of the setup dialogue: RELVO_SETUP_PORT, else 9999. Nothing,
// with the reason in *error, when the variable cannot be read.
std::optional<quint16> setup_port(QString *error);

// One step of the dialogue: the text sent (none for the first) and the
// shortest answer that lets it go on.
struct SetupStep {
    QByteArray text;
    int minimum = 0;
};
// The steps that write the default settings: network 192.168.1.100, gateway
// 192.168.1.1, mask 255.255.255.0; serial port 38400,8,N,1; then save.
const QList<SetupStep> &default_programming();

class GatewaySetup : public QObject {
    Q_OBJECT
public:
    // Each step waits this long for its answer.
    static constexpr int step_ms = 2000;
    // An answer that has reached its length is whole after this much silence.
    static constexpr int quiet_ms = 200;

    explicit GatewaySetup(QObject *parent = nullptr);
    ~GatewaySetup() override;

    enum class Result { Saved, Failed, Gone };
    // Connects to ip:port and runs the default programming; the connection
    // is closed after it. Failed at the first step that gets no answer of
    // its length (a refused connection included); Gone when this object was
    // destroyed meanwhile.
    Result write_defaults(const QString &ip, quint16 port);
    bool busy() const { return busy_; }
    // The step that failed last (1 to 7), 0 after a programming that worked.
    int failed_step() const { return failed_step_; }

signals:
    void step_started(int step, int steps);

private:
    bool run_step(const SetupStep &step);

    QTcpSocket *socket_;
    QEventLoop *wait_ = nullptr; // the wait of the step under way
    bool busy_ = false;
    int failed_step_ = 0;
};

} // namespace relvo::core
