#pragma once
// The bus scan: asks each address of a range for its identity over the
// link's serial port, at each baud rate and in each framing of a plan, and
// tells what it finds as it goes. It reopens the serial port of the link
// (LinkControl) at each baud rate, "n,8,1", and probes with ordinary
// exchanges of the link (Read Input Registers, 7 registers from 40001), one
// at a time, each waiting for its reply or the link's timeout.
//
// Whoever runs it lets events run between two probes: a window through its
// LoopGuard (begin, then step() while more()), a program without a window
// through run(). stop() ends the scan before its next probe. Nothing here
// shows anything: what happens, failures included, is told by signals.

#include "framing/framer.h"
#include "framing/identity.h"

#include <QList>
#include <QObject>
#include <QString>
#include <cstdint>

namespace relvo {
class Link;
} // namespace relvo

namespace relvo::core {

// What to scan.
struct ScanPlan {
    QString port = QStringLiteral("COM 1");   // as the port list names it: "COM n"
    QList<int> bauds;                         // in the order they are scanned
    QList<Framing> framings = {Framing::Rtu}; // Rtu and Ascii, tried at each baud rate in this order
    int from = 1;                             // slave addresses (0 to 255); none when from > to
    int to = 255;
    int timeout_s = 1;                        // the link's wait for each reply, in seconds

    // Probes of the whole plan.
    int probes() const;
};

// Where a probe went out.
struct ScanPlace {
    QString port;
    int baud = 0;
    Framing framing = Framing::Rtu;
};

struct FoundModule {
    int probed = 0;    // the address asked
    Identity identity; // what the module answered (its own address, its baud code, ...)
    ScanPlace where;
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
    // The modules found so far, in the order they answered.
    const QList<FoundModule> &found() const { return found_; }

signals:
    void probe_started(int address, const relvo::core::ScanPlace &where);
    void module_found(const relvo::core::FoundModule &module);
    // No reply, or one the link refused (it has said why).
    void silent(int address, const relvo::core::ScanPlace &where);
    void failed(const relvo::core::ScanFailure &failure);
    void progress(int done, int total);

private:
    // Moves to the next address to probe, opening the port where a baud
    // rate begins; false when none is left.
    bool next_probe();
    bool open_port(int baud);
    bool port_open() const;
    void probe(int address);
    ScanPlace place() const;

    Link &link_;
    ScanPlan plan_;
    int baud_ = 0;      // index into plan_.bauds
    int framing_ = 0;   // index into plan_.framings
    int address_ = 0;   // the next one to probe
    bool opened_ = false; // the port is open at plan_.bauds[baud_]
    bool over_ = true;
    bool stopped_ = false;
    int done_ = 0;
    QList<FoundModule> found_;
};

// The last act of a search, whatever it ran: the communication window's
// Close action. A TCP/IP link that was open before a scan took the serial
// port (mode_before) is closed too, so it can be opened again.
void close_after_search(Link &link, int16_t mode_before);

// The version as a search lists it: four characters when the last byte is
// 65 ("A") or more ("2.4H"), else the byte values in decimal ("1025").
QString listed_version(const Identity &id);

} // namespace relvo::core
