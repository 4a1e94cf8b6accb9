// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/dispatcher.h"

#include "sim/collision.h"
#include "util/micro_timer.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace relvo::sim {

// Carries a request from a transport to the modules and their replies back, and prints the log.
// deliver() picks the modules by address and, on the serial bus, by speed and protocol, has
// answer() apply the fault or run the request, and encodes the replies. Off the serial bus a reply
// goes out only if it is the sole one; serial replies pass through on_the_line(), which finds
// those that overlap. Both paths end in send(), whose timers write the bytes later, while the log
// line is printed at once.
void Log::info(const QString &line)
{
    const QByteArray text = (QStringLiteral("relvo-sim: ") + line + QLatin1Char('\n')).toUtf8();
    std::fputs(text.constData(), stdout);
    // Standard output is block-buffered when piped, so without the flush a reader would get the
    // lines late.
    std::fflush(stdout);
}

void Log::request(const QString &line) const
{
    if (!requests_)
        return;
    const QByteArray text = (line + QLatin1Char('\n')).toUtf8();
    std::fputs(text.constData(), stdout);
    std::fflush(stdout);
}

Dispatcher::Dispatcher(std::vector<std::unique_ptr<Module>> &modules, const Log &log, QObject *parent)
    : QObject(parent), modules_(modules), log_(log)
{
    // now_ms() counts from here, and elapsed() has no defined value on a timer that was not
    // started.
    clock_.start();
}

namespace {

// What a module makes of a request, through the fault it was given.
Outcome answer(Module &m, const Fault &fault, const QByteArray &pdu, bool broadcast, bool ascii, qint64 now)
{
    Outcome out;
    const int fc = pdu.isEmpty() ? 0 : static_cast<uint8_t>(pdu[0]);
    // The exception fault wins over ignored writes, and the module never sees the request.
    // Function 3 comes back as 0x83 and the code. Reading pdu[0] relies on deliver() having
    // dropped frames shorter than two bytes.
    if (fault.exception_code && !broadcast) {
        out.answer = true;
        out.pdu += static_cast<char>(static_cast<uint8_t>(pdu[0]) | 0x80);
        out.pdu += static_cast<char>(fault.exception_code);
    } else if (fault.ignore_writes && (fc == 5 || fc == 6 || fc == 15 || fc == 16) && pdu.size() >= 5) {
        // The reply of a write done (the echo, or what was written), and nothing done.
        out.answer = !broadcast;
        // Functions 5 and 6 echo the whole request; 15 and 16 return the function, start address
        // and count, 1 + 2 + 2 = 5 bytes.
        out.pdu = fc == 5 || fc == 6 ? pdu : pdu.left(5);
        out.note = QStringLiteral("write ignored (fault)");
    } else {
        out = m.handle(pdu, broadcast, ascii, now);
    }
    return out;
}

// The log's note of a reply: the frame, then what the module and its fault add.
QString reply_note(QString note, const Outcome &out, const Fault &fault)
{
    QStringList extras;
    if (!out.note.isEmpty())
        extras << out.note;
    if (fault.bad_check)
        extras << QStringLiteral("bad check");
    if (fault.delay_ms)
        extras << QStringLiteral("delay %1 ms").arg(fault.delay_ms);
    // A gap of 0 still means two bursts; only a negative value means a whole reply.
    if (fault.split_gap_ms >= 0)
        extras << QStringLiteral("split, gap %1 ms").arg(fault.split_gap_ms);
    if (fault.exception_code)
        extras << QStringLiteral("exception fault");
    if (!extras.isEmpty())
        note += QStringLiteral(" (%1)").arg(extras.join(QStringLiteral(", ")));
    return note;
}

} // namespace

void Dispatcher::deliver(const Request &req, const Encoder &encode, const Writer &write, QObject *context)
{
    const QString head = req.where + QStringLiteral(": ") + frame_text(req.frame.raw, req.frame.ascii);
    if (!req.frame.error.isEmpty()) {
        log_.request(head + QStringLiteral(" -> ignored (%1)").arg(req.frame.error));
        return;
    }
    const QByteArray &adu = req.frame.adu;
    if (adu.size() < 2) {
        log_.request(head + QStringLiteral(" -> ignored (short frame)"));
        return;
    }
    const int address = static_cast<uint8_t>(adu[0]);
    const bool broadcast = address == 255 || address == 0;
    const QByteArray pdu = adu.mid(1);
    const qint64 now = now_ms();

    QStringList outcomes;
    QStringList elsewhere; // modules at this address that listen at another speed or protocol
    std::vector<Reply> replies;
    for (const std::unique_ptr<Module> &ptr : modules_) {
        Module *m = ptr.get();
        if (!broadcast && m->address() != address)
            continue;
        // Speed and protocol matter on the serial bus alone; any other transport reaches a module
        // whatever its line settings.
        if (req.serial && (m->baud() != req.baud || m->ascii() != req.frame.ascii)) {
            if (!broadcast)
                elsewhere << QStringLiteral("%1 listens at %2 %3")
                                 .arg(m->label())
                                 .arg(m->baud())
                                 .arg(m->ascii() ? QStringLiteral("ascii") : QStringLiteral("rtu"));
            continue;
        }
        const auto it = faults_.find(m);
        const Fault fault = it == faults_.end() ? Fault{} : it->second;
        // Tested before answer(), so a silent module's registers stay as they were.
        if (fault.silent) {
            outcomes << m->label() + QStringLiteral(" silent (fault)");
            continue;
        }
        const Outcome out = answer(*m, fault, pdu, broadcast, req.frame.ascii, now);
        if (!out.answer) {
            outcomes << QStringLiteral("%1 no reply (%2)").arg(m->label(), out.note);
            continue;
        }
        QByteArray reply_adu;
        // The reply carries the address that was asked for, which for a broadcast is 0 or 255 and
        // not the module's own.
        reply_adu += static_cast<char>(address);
        reply_adu += out.pdu;
        // With 3000 us on the wire, a module delay of 2 ms and a fault delay of 10 ms, the reply
        // waits 3000 + 1000 * 12 = 15000 us.
        Reply r{m->label(), encode(reply_adu, fault.bad_check),
                req.wire_us + qint64{1000} * (m->rx_tx_delay_ms() + fault.delay_ms), fault.split_gap_ms};
        outcomes << reply_note(r.label + QStringLiteral(": ") + frame_text(r.wire, req.frame.ascii), out, fault);
        replies.push_back(r);
    }
    // Runs after the loop, so it sees the effect of all modules, and before any reply is
    // scheduled. A request that no module took gets here as well.
    if (after_request_)
        after_request_();
    if (req.serial) {
        outcomes << on_the_line(replies, req, write, context);
    } else if (replies.size() == 1) {
        send(replies[0].wire, replies[0].delay_us, replies[0].split_gap_ms, write, context);
    } else if (replies.size() > 1) {
        outcomes << QStringLiteral("%1 replies at one address: none is sent").arg(replies.size());
    }
    // Each module that passed the filters has left an entry, so an empty list means that none
    // heard the request.
    if (outcomes.isEmpty()) {
        QString why = broadcast ? QStringLiteral("no module hears it") : QStringLiteral("no module at %1").arg(address);
        if (!elsewhere.isEmpty())
            why += QStringLiteral("; ") + elsewhere.join(QStringLiteral("; "));
        outcomes << why;
    }
    log_.request(head + QStringLiteral(" -> ") + outcomes.join(QStringLiteral(" | ")));
}

QStringList Dispatcher::on_the_line(const std::vector<Reply> &replies, const Request &req, const Writer &write,
                                    QObject *context)
{
    // Each reply, or each burst of a split one, from its start on the line.
    struct Burst {
        Transmission tx;
        // Ticks decide which bursts overlap, microseconds when they are written. The stagger
        // between replies is in the ticks only.
        qint64 at_us;
        size_t reply;
        bool head = true; // the reply's first burst
    };
    std::vector<Burst> bursts;
    const double ticks_per_ms = req.baud * double(ticks_per_bit) / 1000.0;
    const double ticks_per_us = ticks_per_ms / 1000.0;
    for (size_t k = 0; k < replies.size(); ++k) {
        const Reply &r = replies[k];
        // At 9600 baud a delay of 4000 us is 614 ticks; a second reply with the same delay starts
        // 56 ticks later, at 670.
        const qint64 start = std::llround(double(r.delay_us) * ticks_per_us)
                             + static_cast<qint64>(k) * collision_offset_ticks;
        if (r.split_gap_ms < 0) {
            bursts.push_back({{start, r.wire}, r.delay_us, k});
            continue;
        }
        const Transmission first{start, r.wire.left(r.wire.size() / 2)};
        // One driver: its second burst cannot start before its first has ended.
        const qint64 later = std::max(first.end(), start + std::llround(r.split_gap_ms * ticks_per_ms));
        // The gap runs from start to start. At 9600 baud 2 ms is 307 ticks, but a first half of 4
        // bytes lasts 704, so the second half starts 704 ticks after the first.
        bursts.push_back({first, r.delay_us, k});
        bursts.push_back({{later, r.wire.mid(r.wire.size() / 2)}, r.delay_us + qint64{1000} * r.split_gap_ms, k, false});
    }
    std::stable_sort(bursts.begin(), bursts.end(),
                     [](const Burst &a, const Burst &b) { return a.tx.start < b.tx.start; });
    // Bursts that overlap on the line are read together.
    std::vector<std::vector<const Burst *>> groups;
    // The groups point into bursts, which must not grow or be sorted again from here on.
    qint64 end = 0;
    for (const Burst &b : bursts) {
        // A burst that starts exactly where the group ends does not overlap it.
        if (groups.empty() || b.tx.start >= end)
            groups.emplace_back();
        groups.back().push_back(&b);
        // The maximum matters when a long burst outlasts a later one: after bursts at 0-1760 and
        // 56-760, one starting at 1000 still joins the group.
        end = groups.back().size() == 1 ? b.tx.end() : std::max(end, b.tx.end());
    }
    std::vector<bool> collides(replies.size(), false);
    for (const auto &g : groups) {
        // One overlapping burst marks the whole reply, so its other burst is then sent on its own.
        for (const Burst *b : g)
            collides[b->reply] = collides[b->reply] || g.size() > 1;
    }
    QStringList notes;
    for (const auto &g : groups) {
        const Burst &first = *g.front();
        if (g.size() == 1) {
            // A reply clear of the others goes as it is, its bursts timed from the first.
            const Reply &r = replies[first.reply];
            // The first burst of a clear reply sends both halves, so its second burst must do
            // nothing here or it would be written twice.
            if (!collides[first.reply] && first.head)
                send(r.wire, r.delay_us, r.split_gap_ms, write, context);
            else if (collides[first.reply])
                send(first.tx.bytes, first.at_us, -1, write, context);
            continue;
        }
        std::vector<Transmission> together;
        QStringList labels;
        for (const Burst *b : g) {
            together.push_back(b->tx);
            labels << replies[b->reply].label;
        }
        // Both halves of a split reply can fall in one group when another reply spans them.
        labels.removeDuplicates();
        const QByteArray reading = line_reading(together);
        notes << QStringLiteral("collision of %1 on the line: %2")
                     .arg(labels.join(QStringLiteral(", ")), frame_text(reading, false));
        // The group becomes one unsplit write at the time of its earliest burst.
        send(reading, first.at_us, -1, write, context);
    }
    return notes;
}

void Dispatcher::send(const QByteArray &wire, qint64 delay_us, int split_gap_ms, const Writer &write, QObject *context)
{
    // The timers belong to the dispatcher and can outlive the context, so each write checks the
    // guard first.
    QPointer<QObject> guard(context);
    // An odd length puts the extra byte in the second half: 7 bytes go as 3 and 4. on_the_line()
    // cuts at the same place and has to match.
    const int cut = split_gap_ms >= 0 ? static_cast<int>(wire.size() / 2) : static_cast<int>(wire.size());
    const QByteArray first = wire.left(cut);
    const QByteArray rest = wire.mid(cut);
    // Captures copies, since the caller's reply and writer may be gone when the timer fires.
    const auto go = [=, this] {
        if (guard)
            write(first);
        if (rest.isEmpty())
            return;
        // Started only after the first write, so the gap counts from that write and not from the
        // request.
        QTimer::singleShot(split_gap_ms, Qt::PreciseTimer, this, [=] {
            if (guard)
                write(rest);
        });
    };
    // A timerfd each only where the delay is not whole milliseconds (a line's
    // silence): a TCP client may have thousands of replies under way.
    if (delay_us % 1000 == 0)
        QTimer::singleShot(static_cast<int>(delay_us / 1000), Qt::PreciseTimer, this, go);
    else
        MicroTimer::single_shot(delay_us, this, go);
}

} // namespace relvo::sim
