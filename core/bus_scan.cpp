// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/bus_scan.h"

#include "core/stepping.h"
#include "framing/framing.h"
#include "framing/request.h"
#include "link/link.h"
#include "link/windows_form.h"
#include "link/transports.h"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>
#include <cmath>

namespace relvo::core {

namespace {

// The identity block: registers 40001 to 40007.
constexpr int identity_registers = 7;
// A whole reply to the probe: slave, function, byte count and 7 registers.
constexpr int identity_reply_bytes = 3 + 2 * identity_registers;

// The probe and its reply on the line, in characters, check bytes and
// frame marks included: RTU 8 + 19, ASCII 17 + 39 (":", two hex digits a
// byte, LRC, CR LF).
int line_characters(Framing f)
{
    const int request = 6;
    const int reply = identity_reply_bytes;
    if (f == Framing::Ascii)
        return (1 + 2 * (request + 1) + 2) + (1 + 2 * (reply + 1) + 2);
    return (request + 2) + (reply + 2);
}

// "COM 12" -> 12: the number of its last two characters.
int port_number(const QString &port)
{
    return port.right(2).trimmed().toInt();
}

Request probe_request(int address)
{
    return Request::read_input(static_cast<uint8_t>(address), 0, identity_registers);
}

// A reply to the probe that holds a whole identity.
std::optional<Identity> identity_in(const QByteArray &adu)
{
    if (adu.size() < identity_reply_bytes)
        return std::nullopt;
    const std::optional<Identity> id = decode_identity(adu);
    return id && id->whole ? id : std::nullopt;
}

} // namespace

QString framing_name(Framing f)
{
    switch (f) {
    case Framing::Ascii: return QStringLiteral("ASCII");
    case Framing::Tcp: return QStringLiteral("TCP");
    case Framing::RtuOverTcp: return QStringLiteral("RTU over TCP");
    case Framing::Rtu: break;
    }
    return QStringLiteral("RTU");
}

int quick_timeout_ms(int baud, Framing f, int turnaround_ms)
{
    const double us_per_char = 11.0 * 1e6 / std::max(baud, 1);
    const double line_us = line_characters(f) * us_per_char + rtu_gap_us(baud);
    return static_cast<int>(std::ceil(line_us / 1000.0)) + std::max(turnaround_ms, 0);
}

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
    expected_done_ms_ = 0;
    started_.start();
    found_.clear();
    conflicts_.clear();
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
    begin(plan);
    return run_steps(this);
}

ScanPlace BusScan::place() const
{
    ScanPlace p;
    p.port = plan_.port;
    p.baud = plan_.bauds.value(baud_);
    p.framing = plan_.framings.value(framing_);
    return p;
}

std::optional<QString> open_at(Link &link, const ScanPlace &where, const QString &device, const QString &line)
{
    try {
        LinkControl *control = link.control();
        if (!control)
            throw RuntimeError("No communication window holds the serial port");
        SerialTransport &port = control->serial_port();
        if (port.is_open())
            port.close();
        port.set_port_number(port_number(where.port));
        port.set_device(device);
        port.set_settings(QString::number(where.baud) + u',' + line);
        port.open();
        link.com_mode = where.framing == Framing::Ascii ? Link::mode_ascii : Link::mode_rtu;
        return std::nullopt;
    } catch (const std::exception &e) {
        return QString::fromStdString(e.what());
    }
}

bool BusScan::open_port(int baud)
{
    ScanPlace where = place();
    where.baud = baud;
    const std::optional<QString> why = open_at(link_, where, plan_.device, plan_.line);
    if (!why)
        return true;
    ScanFailure f;
    f.kind = ScanFailure::Kind::PortNotOpened;
    f.where = where;
    f.text = *why;
    emit failed(f);
    return false;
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
    std::optional<Identity> id;
    QByteArray garbled;
    bool alive = false;
    if (plan_.quick) {
        alive = quick_probe(address, where, &id, &garbled);
    } else if (plan_.garbled_conflicts) {
        alive = probe_again_while_garbled(
            address,
            [this, address] {
                // A silent address is the usual answer here: no "TimeOut" box for it.
                return windows_form(link_).exchange_value(probe_request(address), true);
            },
            &id, &garbled);
    } else {
        alive = default_probe(address, &id);
    }
    if (!alive || !self)
        return;
    ++done_;
    expected_done_ms_ += probe_cost_ms(where.baud, where.framing);
    if (id) {
        const FoundModule module{address, *id, where};
        found_ << module;
        emit module_found(module);
    } else if (!garbled.isEmpty()) {
        const ScanConflict c{address, where, quick_attempts, garbled};
        conflicts_ << c;
        emit conflict(c);
    } else {
        emit silent(address, where);
    }
    if (self)
        emit progress(done_, total());
}

bool BusScan::default_probe(int address, std::optional<Identity> *id)
{
    QPointer<BusScan> self(this);
    // A silent address is the usual answer here: no "TimeOut" box for it.
    const Exchange x = windows_form(link_).exchange_value(probe_request(address), true);
    if (!self)
        return false;
    if (x.ok())
        *id = identity_in(x.reply);
    return true;
}

bool BusScan::quick_probe(int address, const ScanPlace &where, std::optional<Identity> *id, QByteArray *garbled)
{
    const ExchangeOptions options{.timeout_ms = quick_timeout_ms(where.baud, where.framing, plan_.turnaround_ms),
                                  .fast = true};
    return probe_again_while_garbled(
        address, [this, address, options] { return link_.try_exchange(probe_request(address), options); }, id, garbled);
}

bool BusScan::probe_again_while_garbled(int address, const std::function<Exchange()> &ask, std::optional<Identity> *id,
                                        QByteArray *garbled)
{
    QPointer<BusScan> self(this);
    // A conflict when the last probe, too, got garbled bytes.
    for (int attempt = 1; attempt <= quick_attempts; ++attempt) {
        const Exchange x = ask();
        if (!self)
            return false;
        if (x.ok()) {
            *id = identity_in(x.reply);
            garbled->clear();
            return true;
        }
        if (x.received.isEmpty()) {
            garbled->clear();
            return true; // silent (or nothing could be sent)
        }
        if (!x.reply.isEmpty()) {
            // A valid frame: from this address, an answer that is no
            // identity (an exception, another device); from another, a
            // late reply that may have hidden this one's: asked again.
            garbled->clear();
            if (static_cast<uint8_t>(x.reply[0]) == address)
                return true;
            continue;
        }
        *garbled = x.received;
    }
    return true;
}

double BusScan::probe_cost_ms(int baud, Framing f) const
{
    if (!plan_.quick)
        return plan_.timeout_s * 1000.0;
    return quick_timeout_ms(baud, f, plan_.turnaround_ms) + rtu_gap_us(baud) / 1000.0;
}

qint64 BusScan::time_left_ms() const
{
    if (!more())
        return 0;
    const int addresses = std::max(0, plan_.to - plan_.from + 1);
    double left = 0;
    for (int b = baud_; b < plan_.bauds.size(); ++b) {
        for (int f = 0; f < plan_.framings.size(); ++f) {
            int n = addresses;
            if (b == baud_ && opened_) {
                if (f < framing_)
                    n = 0;
                else if (f == framing_)
                    n = std::max(0, plan_.to - address_ + 1);
            }
            left += n * probe_cost_ms(plan_.bauds[b], plan_.framings[f]);
        }
    }
    // The probes so far say how this machine and bus keep to the figures.
    const double spent = static_cast<double>(started_.elapsed());
    const double pace = expected_done_ms_ >= 500 ? std::clamp(spent / expected_done_ms_, 0.2, 5.0) : 1.0;
    return static_cast<qint64>(left * pace);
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
