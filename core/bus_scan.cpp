#include "core/bus_scan.h"

#include "framing/request.h"
#include "link/link.h"
#include "link/transports.h"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>

namespace relvo::core {

namespace {

// The identity block: registers 40001 to 40007.
constexpr int identity_registers = 7;
// A whole reply to the probe: slave, function, byte count and 7 registers.
constexpr int identity_reply_bytes = 3 + 2 * identity_registers;

// "COM 12" -> 12: the number of its last two characters.
int port_number(const QString &port)
{
    return port.right(2).trimmed().toInt();
}

} // namespace

int ScanPlan::probes() const
{
    const int addresses = std::max(0, to - from + 1);
    return static_cast<int>(bauds.size() * framings.size()) * addresses;
}

BusScan::BusScan(Link &link, QObject *parent) : QObject(parent), link_(link) {}

void BusScan::begin(const ScanPlan &plan)
{
    plan_ = plan;
    baud_ = 0;
    framing_ = 0;
    address_ = plan.from;
    opened_ = false;
    over_ = false;
    stopped_ = false;
    done_ = 0;
    found_.clear();
    link_.timeout_com = static_cast<int16_t>(plan.timeout_s);
}

bool BusScan::next_probe()
{
    // Who hears a failure may wait in a message box meanwhile.
    QPointer<BusScan> self(this);
    while (more()) {
        if (opened_ && !port_open()) {
            // The device went away under the scan (the communication
            // window says why): no other baud rate can find it.
            over_ = true;
            ScanFailure f;
            f.kind = ScanFailure::Kind::PortLost;
            f.where = place();
            f.text = QStringLiteral("%1 was lost during the scan at %2bps").arg(f.where.port).arg(f.where.baud);
            emit failed(f);
            break;
        }
        if (!opened_) {
            if (baud_ >= plan_.bauds.size()) {
                over_ = true;
                break;
            }
            if (!open_port(plan_.bauds[baud_])) {
                if (!self)
                    return false;
                // The rate's probes count as done: none of them can be made.
                done_ += static_cast<int>(plan_.framings.size()) * std::max(0, plan_.to - plan_.from + 1);
                emit progress(done_, total());
                if (!self)
                    return false;
                ++baud_;
                continue;
            }
            opened_ = true;
            framing_ = 0;
            address_ = plan_.from;
        }
        if (framing_ < plan_.framings.size() && address_ <= plan_.to)
            return true;
        // This framing is over: the next one at the same rate, or the next rate.
        address_ = plan_.from;
        if (++framing_ >= plan_.framings.size()) {
            opened_ = false;
            ++baud_;
        }
    }
    return false;
}

void BusScan::step()
{
    if (next_probe())
        probe(address_++);
}

bool BusScan::run(const ScanPlan &plan)
{
    QPointer<BusScan> self(this);
    begin(plan);
    while (more()) {
        step();
        if (!self)
            return false;
        QCoreApplication::processEvents();
        if (!self)
            return false;
    }
    return true;
}

ScanPlace BusScan::place() const
{
    ScanPlace p;
    p.port = plan_.port;
    p.baud = plan_.bauds.value(baud_);
    p.framing = plan_.framings.value(framing_);
    return p;
}

bool BusScan::open_port(int baud)
{
    try {
        LinkControl *control = link_.control();
        if (!control)
            throw RuntimeError("No communication window holds the serial port");
        SerialTransport &port = control->serial_port();
        if (port.is_open())
            port.close();
        port.set_port_number(port_number(plan_.port));
        port.set_settings(QString::number(baud) + QStringLiteral(",n,8,1"));
        port.open();
        return true;
    } catch (const std::exception &e) {
        ScanFailure f;
        f.kind = ScanFailure::Kind::PortNotOpened;
        f.where = place();
        f.text = QString::fromStdString(e.what());
        emit failed(f);
        return false;
    }
}

bool BusScan::port_open() const
{
    return link_.control() && link_.control()->serial_port().is_open();
}

void BusScan::probe(int address)
{
    const ScanPlace where = place();
    emit probe_started(address, where);
    QPointer<BusScan> self(this);
    link_.com_mode = where.framing == Framing::Ascii ? Link::mode_ascii : Link::mode_rtu;
    // A silent address is the usual answer here: no "TimeOut" box for it.
    link_.quiet_timeout = true;
    const Outcome outcome = link_.exchange(Request::read_input(static_cast<uint8_t>(address), 0, identity_registers));
    link_.quiet_timeout = false;
    if (!self)
        return;
    ++done_;
    // Seven registers or nothing: a shorter reply would show older bytes.
    const std::optional<Identity> id = outcome == Outcome::Ok && link_.n_rx >= identity_reply_bytes
                                           ? decode_identity(to_bytes(link_.buff_rx, link_.n_rx))
                                           : std::nullopt;
    if (id && id->whole) {
        const FoundModule module{address, *id, where};
        found_ << module;
        emit module_found(module);
    } else {
        emit silent(address, where);
    }
    if (self)
        emit progress(done_, total());
}

void close_after_search(Link &link, int16_t mode_before)
{
    LinkControl *control = link.control();
    if (!control)
        return;
    control->close_link();
    if (mode_before == Link::mode_tcp && link.com_mode != Link::mode_tcp) {
        link.com_mode = Link::mode_tcp;
        control->close_link();
    }
}

QString listed_version(const Identity &id)
{
    return id.version_text(id.version[3] >= 'A');
}

} // namespace relvo::core
