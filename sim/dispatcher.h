// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Hands each request frame to the modules it is meant for, applies the
// injected faults and the reply timing, and writes one log line per request.

#include "sim/frames.h"
#include "sim/module.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace relvo::sim {

// Standard output lines: the informational ones always, the per-request
// ones with --log.
class Log {
public:
    explicit Log(bool requests) : requests_(requests) {}
    bool requests() const { return requests_; }
    static void info(const QString &line); // "relvo-sim: ..." on standard output
    void request(const QString &line) const;

private:
    bool requests_;
};

struct Fault {
    bool silent = false;     // never answers, executes nothing
    bool bad_check = false;  // CRC or LRC of the reply wrong
    int split_gap_ms = -1;   // reply in two bursts with this gap (-1: whole)
    int exception_code = 0;  // answers every request with this exception
    int delay_ms = 0;        // extra delay before the reply
    bool ignore_writes = false; // answers a write as done, and keeps what it held
};

// One request as a transport received it.
struct Request {
    Frame frame;
    bool serial = false; // on the serial bus: only modules at this baud and protocol hear it
    int baud = 0;
    QString where;       // for the log: "serial 9600 rtu", "tcp 127.0.0.1:40000", ...
    qint64 wire_us = 0;  // time the request takes on a real line, and the silence after it
};

class Dispatcher : public QObject {
public:
    // Turns a reply (address + PDU) into the bytes of the transport; with
    // `corrupt` the check value is wrong.
    using Encoder = std::function<QByteArray(const QByteArray &adu, bool corrupt)>;
    using Writer = std::function<void(const QByteArray &)>;

    Dispatcher(std::vector<std::unique_ptr<Module>> &modules, const Log &log, QObject *parent = nullptr);

    void set_fault(const Module *m, const Fault &f) { faults_[m] = f; }
    // Called after every request that modules have executed (wires follow
    // the coils it may have switched).
    void set_after_request(std::function<void()> f) { after_request_ = std::move(f); }
    qint64 now_ms() const { return clock_.elapsed(); }
    const Log &log() const { return log_; }

    // Serves one request. The writer is called later (after the reply
    // delay) and only while `context` still exists.
    void deliver(const Request &req, const Encoder &encode, const Writer &write, QObject *context);

private:
    // A module's reply to the request, to be written after delay_us.
    struct Reply {
        QString label;
        QByteArray wire;
        qint64 delay_us = 0;
        int split_gap_ms = -1; // in two bursts, this far apart (-1: whole)
    };
    // Lays the replies on the serial line, each module's after the one
    // before collision_offset_ticks later: those that overlap there are read
    // as the line combines them. Notes for the log.
    QStringList on_the_line(const std::vector<Reply> &replies, const Request &req, const Writer &write,
                            QObject *context);
    // The reply's first burst after delay_us (the silence before a reply on
    // a line is not whole milliseconds), its second, if split, split_gap_ms
    // after it.
    void send(const QByteArray &wire, qint64 delay_us, int split_gap_ms, const Writer &write, QObject *context);

    std::vector<std::unique_ptr<Module>> &modules_;
    const Log &log_;
    std::map<const Module *, Fault> faults_;
    QElapsedTimer clock_;
    std::function<void()> after_request_;
};

} // namespace relvo::sim
