// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/pulse_out.h"

#include "framing/framing.h"
#include "link/link.h"
#include "link/transports.h"
#include "util/pause.h"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>

namespace relvo::core {

namespace {

// The pause before each frame: at least this long, and long enough for the
// previous frame and the slave's reply to pass on the line.
constexpr double pulse_pause_s = 0.010;
constexpr int pulse_frame_bytes = 8; // the write and its echo are 8 bytes each
// Bounds the wait on a line that keeps delivering bytes; after the last round the frame is written
// all the same.
constexpr int max_silence_rounds = 20;
// The replies to the last pulses are taken as over after this long without a byte.
constexpr double reply_quiet_s = 0.050;
// With 50 ms a round, dropping the replies takes about a second at most.
constexpr int max_quiet_rounds = 20;

} // namespace

const QByteArray PulseOut::coil_on_frame = QByteArray::fromHex("02050010FF008DCC");
const QByteArray PulseOut::coil_off_frame = QByteArray::fromHex("020500100000CC3C");

PulseOut::PulseOut(Link &link, QObject *parent) : QObject(parent), link_(link) {}

// Looked up afresh after each pause rather than kept, since events run during a pause may close
// the port.
SerialTransport *PulseOut::serial_port() const
{
    LinkControl *control = link_.control();
    if (!control || link_.com_mode == Link::mode_tcp)
        return nullptr;
    SerialTransport &port = control->serial_port();
    return port.is_open() ? &port : nullptr;
}

bool PulseOut::write_after_pause(const QByteArray &frame)
{
    // Turns null if this object is destroyed during a pause; no member may be touched after that.
    QPointer<PulseOut> self(this);
    SerialTransport *port = serial_port();
    const int baud = port ? std::max(port->baud_rate(), 1) : 9600;
    const double gap_s = rtu_gap_us(baud) / 1e6;
    // Two frames of 8 bytes at 11 bits a character, plus a gap after each. At 9600 baud the bytes
    // alone take 18.3 ms, more than the 10 ms minimum; at 115200 they take 1.5 ms.
    const double line_s = 2.0 * pulse_frame_bytes * 11.0 / baud + 2.0 * gap_s;
    pause(std::max(pulse_pause_s, line_s));
    for (int round = 0; round < max_silence_rounds; ++round) {
        if (!self)
            return false;
        port = serial_port();
        // Reading both tests for silence and drops the bytes; if any came, another gap must pass.
        if (!port || port->read_all().isEmpty())
            break;
        pause(gap_s);
    }
    if (!self)
        return false;
    port = serial_port();
    // run catches this and reports it as Failed.
    if (!port)
        throw RuntimeError("the link is no longer open on a serial port");
    port->write(frame);
    return true;
}

bool PulseOut::drop_replies()
{
    QPointer<PulseOut> self(this);
    for (int round = 0; round < max_quiet_rounds; ++round) {
        pause(reply_quiet_s);
        if (!self)
            return false;
        SerialTransport *port = serial_port();
        // A closed port counts as quiet, since no more replies can be read from it.
        if (!port || port->read_all().isEmpty())
            return true;
    }
    return true;
}

// Clears the cancel flag first, so a cancel() made before the call has no effect. With pulses at 0
// or below nothing is sent and the result is Done.
PulseOut::Result PulseOut::run(int pulses)
{
    QPointer<PulseOut> self(this);
    running_ = true;
    cancel_ = false;
    sent_ = 0;
    failure_.clear();
    try {
        for (int i = 1; i <= pulses && !cancel_; ++i) {
            if (!write_after_pause(coil_on_frame) || !write_after_pause(coil_off_frame))
                return Result::Gone;
            // Counted only once both frames are written, so a pulse cut short by a failure is not
            // included.
            sent_ = i;
            QCoreApplication::processEvents();
            if (!self)
                return Result::Gone;
            emit pulse_sent(i);
            // A slot connected to the signal may have deleted this object.
            if (!self)
                return Result::Gone;
        }
    } catch (const std::exception &e) {
        failure_ = QString::fromStdString(e.what());
    }
    // Done after a failure or a cancel too, as earlier pulses may still have replies on the way.
    if (sent_ > 0 && !drop_replies())
        return Result::Gone;
    running_ = false;
    // A failure outranks a cancel asked for in the same run.
    if (!failure_.isEmpty())
        return Result::Failed;
    return cancel_ ? Result::Cancelled : Result::Done;
}

} // namespace relvo::core
