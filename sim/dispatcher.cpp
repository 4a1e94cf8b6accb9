#include "sim/dispatcher.h"

#include <QPointer>
#include <QTimer>
#include <cstdio>

namespace relvo::sim {

void Log::info(const QString &line)
{
    const QByteArray text = (QStringLiteral("relvo-sim: ") + line + QLatin1Char('\n')).toUtf8();
    std::fputs(text.constData(), stdout);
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
    clock_.start();
}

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
    for (const std::unique_ptr<Module> &ptr : modules_) {
        Module *m = ptr.get();
        if (!broadcast && m->address() != address)
            continue;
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
        if (fault.silent) {
            outcomes << m->label() + QStringLiteral(" silent (fault)");
            continue;
        }
        Outcome out;
        if (fault.exception_code && !broadcast) {
            out.answer = true;
            out.pdu += static_cast<char>(static_cast<uint8_t>(pdu[0]) | 0x80);
            out.pdu += static_cast<char>(fault.exception_code);
        } else {
            out = m->handle(pdu, broadcast, req.frame.ascii, now);
        }
        if (!out.answer) {
            outcomes << QStringLiteral("%1 no reply (%2)").arg(m->label(), out.note);
            continue;
        }
        QByteArray reply_adu;
        reply_adu += static_cast<char>(address);
        reply_adu += out.pdu;
        const QByteArray wire = encode(reply_adu, fault.bad_check);
        const int delay = req.wire_ms + m->rx_tx_delay_ms() + fault.delay_ms;
        QString note = m->label() + QStringLiteral(": ") + frame_text(wire, req.frame.ascii);
        QStringList extras;
        if (!out.note.isEmpty())
            extras << out.note;
        if (fault.bad_check)
            extras << QStringLiteral("bad check");
        if (fault.delay_ms)
            extras << QStringLiteral("delay %1 ms").arg(fault.delay_ms);
        if (fault.split_gap_ms >= 0)
            extras << QStringLiteral("split, gap %1 ms").arg(fault.split_gap_ms);
        if (fault.exception_code)
            extras << QStringLiteral("exception fault");
        if (!extras.isEmpty())
            note += QStringLiteral(" (%1)").arg(extras.join(QStringLiteral(", ")));
        outcomes << note;
        send(wire, fault, delay, write, context);
    }
    if (after_request_)
        after_request_();
    if (outcomes.isEmpty()) {
        QString why = broadcast ? QStringLiteral("no module hears it") : QStringLiteral("no module at %1").arg(address);
        if (!elsewhere.isEmpty())
            why += QStringLiteral("; ") + elsewhere.join(QStringLiteral("; "));
        outcomes << why;
    }
    log_.request(head + QStringLiteral(" -> ") + outcomes.join(QStringLiteral(" | ")));
}

void Dispatcher::send(const QByteArray &wire, const Fault &f, int delay_ms, const Writer &write, QObject *context)
{
    QPointer<QObject> guard(context);
    const int cut = f.split_gap_ms >= 0 ? static_cast<int>(wire.size() / 2) : static_cast<int>(wire.size());
    const QByteArray first = wire.left(cut);
    const QByteArray rest = wire.mid(cut);
    QTimer::singleShot(delay_ms, Qt::PreciseTimer, this, [=, this] {
        if (guard)
            write(first);
        if (rest.isEmpty())
            return;
        QTimer::singleShot(f.split_gap_ms, Qt::PreciseTimer, this, [=] {
            if (guard)
                write(rest);
        });
    });
}

} // namespace relvo::sim
