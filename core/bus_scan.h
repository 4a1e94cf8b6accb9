// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The bus scan: asks each address of a range for its identity over the
// link's serial port, at each baud rate and in each framing of a plan, and
// tells what it finds as it goes. It reopens the serial port of the link
// (LinkControl) at each baud rate, "n,8,1", and probes one address at a time
// (Read Input Registers, 7 registers from 40001).
//
// By default each probe is an ordinary exchange of the link, waiting for its
// reply or the link's timeout (one second). A quick scan (ScanPlan::quick)
// probes through Link::try_exchange with a timeout from the line: the probe,
// the silence that ends it and its reply at the baud rate, plus the
// module's turnaround allowance; the reply ends as soon as it is whole and
// the line is kept silent 3.5 characters before the next probe. Bytes that
// make no valid reply (two modules answering at once garble each other)
// bring the probe again, up to three times; an address whose replies stay
// garbled is told as a suspected conflict. A valid reply from another
// address (a late one) is no conflict: the probe is made again.
//
// Whoever runs it lets events run between two probes: a window through its
// LoopGuard (begin, then step() while more()), a program without a window
// through run(). stop() ends the scan before its next probe. Nothing here
// shows anything: what happens, failures included, is told by signals.

#include "framing/framer.h"
#include "framing/identity.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

namespace relvo {
class Link;
struct Exchange;
} // namespace relvo

namespace relvo::core {

// What to scan.
struct ScanPlan {
    QString port = QStringLiteral("COM 1");   // as the port list names it: "COM n"
    QString device;                           // a device path instead of "COM n" (relvo-cli's --port)
    QList<int> bauds;                         // in the order they are scanned
    QList<Framing> framings = {Framing::Rtu}; // Rtu or Ascii, tried at each baud rate in this order
    QString line = QStringLiteral("n,8,1");   // parity, data bits, stop bits after the baud rate
    int from = 1;                             // slave addresses (0 to 255); none when from > to
    int to = 255;
    int timeout_s = 1;                        // the link's wait for each reply, in seconds
    bool quick = false;                       // timeouts from the line, garbled replies probed again
    int turnaround_ms = default_turnaround_ms; // quick: the module's allowance on top of the line's times
    // Not quick: garbled replies probed again as a quick scan does, and an
    // address whose replies stay garbled told as a conflict (relvo-cli; the
    // search window's default scan does not).
    bool garbled_conflicts = false;

    static constexpr int default_turnaround_ms = 50;
    // A module's Rx/Tx delay is at most 255 ms.
    static constexpr int max_turnaround_ms = 1000;

    // Probes of the whole plan (each address once at each rate and framing).
    int probes() const;
};

// Where a probe went out.
struct ScanPlace {
    QString port;
    int baud = 0;
    Framing framing = Framing::Rtu;
};

// "RTU" or "ASCII" ("TCP", "RTU over TCP" behind a gateway).
QString framing_name(Framing f);

// A quick probe's wait for its reply at a baud rate and framing: the probe,
// the silence of 3.5 characters that ends it and the whole reply on the line
// (characters of 11 bits), plus the turnaround allowance; in milliseconds.
int quick_timeout_ms(int baud, Framing f, int turnaround_ms);

struct FoundModule {
    int probed = 0;    // the address asked
    Identity identity; // what the module answered (its own address, its baud code, ...)
    ScanPlace where;
};

// Quick: an address whose probes kept bringing bytes that make no valid
// reply, as two modules answering at once do.
struct ScanConflict {
    int address = 0;
    ScanPlace where;
    int probes = 0;      // how often it was asked
    QByteArray received; // what the last probe got
};

struct ScanFailure {
    // The port did not open at a baud rate (that rate is skipped), or went
    // away during the scan (the scan ends).
    enum class Kind { PortNotOpened, PortLost } kind = Kind::PortNotOpened;
    ScanPlace where;
    QString text; // for the user
};

class BusScan : public QObject {
    Q_OBJECT
public:
    explicit BusScan(Link &link, QObject *parent = nullptr);

    // Probes of one address in a quick scan: the first and up to three more.
    static constexpr int quick_attempts = 4;

    // A scan of plan from its first probe; the link's timeout becomes the plan's.
    void begin(const ScanPlan &plan);
    // The next probe, opening the port first where a baud rate begins (a
    // rate whose port does not open is skipped); nothing when none is left.
    // A port found closed after a probe ends the scan (PortLost).
    void step();
    // True until the plan is done, the port is lost or stop() was called.
    bool more() const { return !over_ && !stopped_; }
    void stop() { stopped_ = true; }
    bool stopped() const { return stopped_; }

    // begin(plan), then step() until no probe is left, letting pending
    // events run after each. False when this object was destroyed meanwhile.
    bool run(const ScanPlan &plan);

    // Probes made or skipped so far, and those of the whole plan.
    int done() const { return done_; }
    int total() const { return plan_.probes(); }
    // How long the probes still to come should take, each as long as a
    // silent address, scaled by how the probes so far kept to that.
    qint64 time_left_ms() const;
    // The modules found so far, in the order they answered; the conflicts.
    const QList<FoundModule> &found() const { return found_; }
    const QList<ScanConflict> &conflicts() const { return conflicts_; }

signals:
    void probe_started(int address, const relvo::core::ScanPlace &where);
    void module_found(const relvo::core::FoundModule &module);
    // No reply, or one the link refused (it has said why; quick: no word).
    void silent(int address, const relvo::core::ScanPlace &where);
    void conflict(const relvo::core::ScanConflict &conflict);
    void failed(const relvo::core::ScanFailure &failure);
    void progress(int done, int total);

private:
    // Moves to the next address to probe, opening the port where a baud
    // rate begins; false when none is left.
    bool next_probe();
    bool open_port(int baud);
    bool port_open() const;
    void probe(int address);
    // The probe of the default scan, and of the quick one: the identity
    // that answered, if one did; quick, what the last of the probes got when
    // they all ended in garbled bytes. False when this object went meanwhile.
    bool default_probe(int address, std::optional<Identity> *id);
    bool quick_probe(int address, const ScanPlace &where, std::optional<Identity> *id, QByteArray *garbled);
    // Up to quick_attempts exchanges of ask while the replies are garbled.
    bool probe_again_while_garbled(int address, const std::function<Exchange()> &ask, std::optional<Identity> *id,
                                   QByteArray *garbled);
    ScanPlace place() const;
    // What a silent probe at the rate and framing should cost, in ms.
    double probe_cost_ms(int baud, Framing f) const;

    Link &link_;
    ScanPlan plan_;
    int baud_ = 0;      // index into plan_.bauds
    int framing_ = 0;   // index into plan_.framings
    int address_ = 0;   // the next one to probe
    bool opened_ = false; // the port is open at plan_.bauds[baud_]
    bool over_ = true;
    bool stopped_ = false;
    int done_ = 0;
    double expected_done_ms_ = 0; // what the probes made so far should have cost
    QElapsedTimer started_;       // since begin()
    QList<FoundModule> found_;
    QList<ScanConflict> conflicts_;
};

// Opens the link's serial port where a scan found a module: its port (or
// device), baud rate and the plan's line settings, com_mode for its framing.
// The reason when it cannot.
std::optional<QString> open_at(Link &link, const ScanPlace &where, const QString &device = {},
                               const QString &line = QStringLiteral("n,8,1"));

// The last act of a search, whatever it ran: the communication window's
// Close action. A TCP/IP link that was open before a scan took the serial
// port (mode_before) is closed too, so it can be opened again.
void close_after_search(Link &link, int16_t mode_before);

// The version as a search lists it: four characters when the last byte is
// 65 ("A") or more ("2.4H"), else the byte values in decimal ("1025").
QString listed_version(const Identity &id);

} // namespace relvo::core
