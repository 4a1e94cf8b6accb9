// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/listen.h"

#include "link/transports.h"

#include <QRegularExpression>

namespace relvo::core {

namespace {

// Listens on a serial port opened to read only and passes the bytes down a chain. splitter_ cuts
// them into pieces, conversation_ turns these into entries in told_, and tell() gives each entry
// to diagnosis_ and then to the heard signal. take() brings in bytes, tick() the passing of time
// and end() flushes what is held; all three need the chain that begin() builds, which the
// constructor does once with an empty plan. Times are passed in, so the chain also runs with no
// port open.
constexpr int clock_ms = 1000;

// A letter that serial_parity() does not know gives no parity instead of an error.
QSerialPort::Parity parity_of(char p)
{
    return serial_parity(QString(QLatin1Char(p))).value_or(QSerialPort::NoParity);
}

} // namespace

catalogue::Result<AddressModel> parse_address_model(const QString &text)
{
    static const QRegularExpression form(QStringLiteral(R"(^\s*(\d+)\s*:\s*(\S+)\s*$)"));
    const auto m = form.match(text);
    if (!m.hasMatch())
        return catalogue::failure(QStringLiteral("\"%1\" is not ADDRESS:MODEL (like 5:539)").arg(text.trimmed()));
    bool ok = false;
    const int address = m.captured(1).toInt(&ok);
    // The pattern admits digits of any length; a number too large for an int clears ok and is
    // refused here too.
    if (!ok || address < 1 || address > 247)
        return catalogue::failure(QStringLiteral("\"%1\": the address must be 1 to 247").arg(text.trimmed()));
    const catalogue::Model *model = catalogue::find_model(m.captured(2));
    if (!model)
        return catalogue::failure(
            QStringLiteral("\"%1\": no model %2 (%3)").arg(text.trimmed(), m.captured(2), catalogue::model_names()));
    return AddressModel{address, model};
}

catalogue::Result<QList<AddressModel>> parse_model_list(const QString &text)
{
    QList<AddressModel> out;
    static const QRegularExpression between(QStringLiteral(R"([\s,;]+)"));
    // Blanks separate items, so "5 : 539" falls into three items and is refused here, though
    // parse_address_model() alone accepts it. An empty text gives an empty list, not a failure.
    for (const QString &item : text.split(between, Qt::SkipEmptyParts)) {
        const auto pair = parse_address_model(item);
        if (!pair)
            return pair.failure();
        // A repeated address is refused even when both entries name the same model.
        for (const AddressModel &seen : out)
            if (seen.first == pair->first)
                return catalogue::failure(QStringLiteral("address %1 is given twice").arg(seen.first));
        out << *pair;
    }
    return out;
}

LineListener::LineListener(QObject *parent) : QObject(parent)
{
    due_.setSingleShot(true);
    // The silence that ends a frame can be a few milliseconds, too short for the slack of a coarse
    // timer.
    due_.setTimerType(Qt::PreciseTimer);
    connect(&due_, &QTimer::timeout, this, [this] { tick(traffic_clock_us()); });
    clock_.setInterval(clock_ms);
    connect(&clock_, &QTimer::timeout, this, [this] { tick(traffic_clock_us()); });
    connect(&port_, &QSerialPort::readyRead, this, &LineListener::on_ready_read);
    connect(&port_, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
        // Other errors are passed over here; a failed open is reported by start() itself.
        if (e != QSerialPort::ResourceError || !port_.isOpen())
            return;
        // Put together before stop(), since closing the port may clear its error text.
        const QString why = QStringLiteral("%1 is gone: %2").arg(plan_.port_name, port_.errorString());
        stop();
        emit stopped(why);
    });
    begin({}, traffic_clock_us());
}

LineListener::~LineListener()
{
    port_.close();
}

// Starts afresh: all counts and the three stages are replaced, and modules_ is filled before the
// Conversation is made from it. judged_us_ starts at t_us, so the first judgement comes a full
// second later.
void LineListener::begin(const ListenPlan &plan, int64_t t_us)
{
    plan_ = plan;
    modules_ = LineModules();
    for (const AddressModel &m : plan.models)
        modules_.give(m.first, m.second);
    splitter_ = std::make_unique<FrameSplitter>(plan.line.ascii, plan.line.baud);
    conversation_ = std::make_unique<Conversation>(modules_);
    diagnosis_ = std::make_unique<LineDiagnosis>(plan.line, false);
    diagnosis_->start(t_us);
    told_.clear();
    frames_ = 0;
    started_us_ = t_us;
    ended_us_ = 0;
    judged_us_ = t_us;
}

std::optional<QString> LineListener::start(const ListenPlan &plan, Link &link)
{
    if (port_.isOpen())
        return QStringLiteral("Already listening on %1").arg(plan_.port_name);
    if (link.control() && link.control()->serial_port().is_open())
        return QStringLiteral("The communication window has COM %1 open: Close Com first, then Listen")
            .arg(link.control()->serial_port().port_number());
    if (link.in_transaction())
        return QStringLiteral("An exchange is under way on the link: Stop it first, then Listen");
    // Line settings before open(): a pty refuses some of them afterwards.
    port_.setPortName(plan.device);
    port_.setBaudRate(plan.line.baud);
    port_.setParity(parity_of(plan.line.parity));
    port_.setDataBits(plan.line.bits == 7 ? QSerialPort::Data7 : QSerialPort::Data8);
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    if (!port_.open(QIODevice::ReadOnly)) {
        // The error is read before clearError() below resets it.
        QString why = QStringLiteral("%1: %2").arg(plan.port_name, port_.errorString());
        if (port_.error() == QSerialPort::PermissionError)
            why += QStringLiteral(" - add your user to the dialout group (sudo adduser $USER dialout) and log in again");
        port_.clearError();
        return why;
    }
    // Reached only after a successful open, so a refused start leaves the results of the last
    // listening in place. No bytes are taken before this, as they arrive through the event loop.
    begin(plan, traffic_clock_us());
    clock_.start();
    return std::nullopt;
}

void LineListener::stop()
{
    if (!port_.isOpen())
        return;
    // Closed first: a receiver of what is still told may stop again.
    const QByteArray rest = port_.readAll();
    // The rest was read out above because closing discards the port's buffer.
    port_.close();
    due_.stop();
    clock_.stop();
    const int64_t now = traffic_clock_us();
    if (!rest.isEmpty())
        take(rest, now);
    end(now);
}

void LineListener::on_ready_read()
{
    const QByteArray bytes = port_.readAll();
    if (!bytes.isEmpty())
        take(bytes, traffic_clock_us());
}

void LineListener::take(const QByteArray &bytes, int64_t t_us)
{
    splitter_->feed(bytes, t_us);
    // The diagnosis learns of the bytes before tell() gives it the frames cut from them.
    diagnosis_->bytes_heard(bytes.size(), t_us);
    tell();
    arm_due();
}

void LineListener::tick(int64_t now_us)
{
    // The order matters: a frame ended by silence must reach the conversation before
    // conversation_->idle() looks at the time, or a reply just completed could come after its
    // request was given up.
    splitter_->idle(now_us);
    tell();
    conversation_->idle(now_us, told_);
    tell();
    arm_due();
    // Both timers come through here, so the gap is measured: a tick 300,000 us after the last
    // judgement is passed over, one at 1,000,000 us judges.
    if (now_us - judged_us_ >= clock_ms * 1000) {
        judged_us_ = now_us;
        diagnosis_->update(now_us);
        emit diagnosis_changed();
    }
}

void LineListener::end(int64_t t_us)
{
    ended_us_ = t_us;
    // As in tick(), the splitter's last piece is heard before the conversation closes what is
    // still open.
    splitter_->finish();
    tell();
    conversation_->finish(t_us, told_);
    tell();
    diagnosis_->update(t_us);
    emit diagnosis_changed();
}

void LineListener::tell()
{
    for (const Piece &p : splitter_->take())
        conversation_->hear(p, told_);
    // A receiver may stop the listening: what it is told is taken first.
    const std::vector<Heard> told = std::exchange(told_, {});
    for (const Heard &h : told) {
        // Entries without raw bytes and pieces that do not check are still told, but not counted
        // as frames.
        if (!h.piece.raw.isEmpty() && h.piece.ok())
            ++frames_;
        // Before the signal, so a receiver that reads diagnosis() finds this entry already counted
        // in.
        diagnosis_->heard(h);
        emit heard(h);
    }
}

void LineListener::arm_due()
{
    const int64_t due = splitter_->due_us();
    // A negative time means that no frame is waiting for its silence.
    if (due < 0 || !port_.isOpen()) {
        due_.stop();
        return;
    }
    const int64_t wait_us = due - traffic_clock_us();
    // Rounded up so that the timer does not fire before the silence is over: 1500 us gives 2 ms. A
    // time already past gives 0, which fires on the next pass of the event loop.
    due_.start(static_cast<int>(std::max<int64_t>((wait_us + 999) / 1000, 0)));
}

} // namespace relvo::core
