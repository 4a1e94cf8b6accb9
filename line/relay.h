// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The relay: two pty pairs of its own, whose slave ends the programs open,
// and between their master ends the line of line/pacing.h, driven by one
// ppoll() loop (descriptors and the next moment due; it never spins).

#include "line/pacing.h"

#include <QString>

#include <array>
#include <memory>

namespace relvo::line {

struct RelayOptions {
    std::array<QString, 2> links; // symbolic links to the ends' devices (may be empty)
    int baud = 0;                 // paces both ways; 0: the rate each sender set on its end
    Adapter adapter;              // on end a
};

class Relay {
public:
    explicit Relay(const RelayOptions &options);
    ~Relay();
    Relay(const Relay &) = delete;
    Relay &operator=(const Relay &) = delete;

    // Makes the ptys and their links; false with the reason.
    bool open(QString *error);
    // The device of end 0 (a) or 1 (b) that a program opens.
    QString device(int end) const;
    // Asks the system to wake the relay on time; false where it may not.
    static bool keep_time();
    // Back among ordinary processes (for the work of ending).
    static void keep_time_no_more();
    // Runs until SIGTERM or SIGINT (blocked by the caller, read here
    // through `signal_fd`); false with the reason when the loop failed.
    bool run(int signal_fd, QString *error);
    // What each end got, for the last words: bytes, the relay's worst
    // delay, what its program did not read in time.
    QString summary() const;

private:
    struct End;
    void read_end(int end, Nanos now);
    void deliver(int end, Nanos now);
    void on_open(int inotify_fd);
    int baud_of(int end) const;

    RelayOptions options_;
    std::array<std::unique_ptr<End>, 2> ends_;
    Wire echo_; // what end a sends, back to it through an echoing adapter
    int inotify_ = -1;
};

} // namespace relvo::line
