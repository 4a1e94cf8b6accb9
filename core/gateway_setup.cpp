// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/gateway_setup.h"

#include "util/convert.h"

#include <QEventLoop>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace relvo::core {

namespace {

// Programs a gateway by playing a fixed text dialogue over TCP, going on only when an answer is
// long enough; what the answer says is not looked at. write_defaults() starts the connection and
// passes the steps of default_programming() in order to run_step(), which sends the text and
// counts the bytes that return in a nested event loop. The first step sends nothing, so its wait
// covers both the connecting and the first answer. busy_ refuses a second programming begun from
// an event during a wait.
constexpr quint16 default_setup_port = 9999;

// The default settings the dialogue writes.
const QList<int> default_ip = {192, 168, 1, 100};
const QList<int> default_gateway = {192, 168, 1, 1};
const QList<int> default_mask = {255, 255, 255, 0};

// Each octet, the last included, is followed by a carriage return: 192, 168, 1, 100 becomes
// "192\r168\r1\r100\r".
QString octets(const QList<int> &address)
{
    QString out;
    for (int o : address)
        out += QString::number(o) + u'\r';
    return out;
}

} // namespace

std::optional<quint16> setup_port(QString *error)
{
    const QString env = qEnvironmentVariable("RELVO_SETUP_PORT").trimmed();
    if (env.isEmpty())
        return default_setup_port;
    bool ok = false;
    const uint port = env.toUInt(&ok);
    // The range is tested before the cast to 16 bits, which would turn 70000 into 4464.
    if (!ok || port == 0 || port > 65535) {
        *error = QStringLiteral("RELVO_SETUP_PORT must be a TCP port from 1 to 65535: \"%1\"")
                     .arg(quoted(qEnvironmentVariable("RELVO_SETUP_PORT")));
        return std::nullopt;
    }
    return static_cast<quint16>(port);
}

const QList<SetupStep> &default_programming()
{
    static const QList<SetupStep> steps = [] {
        // The leading 1 has no carriage return of its own, so the text begins "1192\r168\r". The
        // three addresses go out in one write and share one answer count.
        const QString network = QStringLiteral("1") + octets(default_ip) + u'Y' + octets(default_gateway) + u'Y'
                                + octets(default_mask);
        return QList<SetupStep>{
            {QByteArray(), 100},
            {QByteArray("\r"), 900},
            {network.toLatin1(), 200},
            {QByteArray("N"), 800},
            {QByteArray("2"), 40},
            {QByteArray("1\r1\r1\r38400,8,N,1\r"), 1000},
            {QByteArray("S"), 40},
        };
    }();
    return steps;
}

GatewaySetup::GatewaySetup(QObject *parent) : QObject(parent), socket_(new QTcpSocket(this))
{
    socket_->setObjectName(QStringLiteral("telnet"));
}

GatewaySetup::~GatewaySetup()
{
    // A step that waits hears nothing more of the socket, and ends.
    socket_->disconnect();
    // run_step() owns the loop on its stack; once woken it sees that this object is gone and
    // returns without using a member.
    if (wait_)
        wait_->quit();
}

GatewaySetup::Result GatewaySetup::write_defaults(const QString &ip, quint16 port)
{
    if (busy_)
        return Result::Failed;
    QPointer<GatewaySetup> self(this);
    busy_ = true;
    failed_step_ = 0;
    socket_->abort();
    // Returns at once; the outcome arrives during the first step. A refused connection leaves that
    // step at 0 of 100 bytes, so failed_step_ becomes 1.
    socket_->connectToHost(ip, port);
    const QList<SetupStep> &steps = default_programming();
    for (int i = 0; i < steps.size(); ++i) {
        emit step_started(i + 1, static_cast<int>(steps.size()));
        // A receiver of step_started may have deleted this object, so self is tested before
        // run_step() is called.
        const bool ok = self && run_step(steps[i]);
        if (!self)
            return Result::Gone;
        if (!ok) {
            failed_step_ = i + 1;
            break;
        }
    }
    socket_->abort();
    busy_ = false;
    return failed_step_ == 0 ? Result::Saved : Result::Failed;
}

bool GatewaySetup::run_step(const SetupStep &step)
{
    // What is left of an earlier answer is not this step's.
    socket_->readAll();
    qsizetype received = 0;
    if (!step.text.isEmpty() && socket_->state() == QAbstractSocket::ConnectedState)
        socket_->write(step.text);

    QEventLoop wait;
    QTimer deadline;
    QTimer quiet;
    deadline.setSingleShot(true);
    quiet.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &wait, &QEventLoop::quit);
    connect(&quiet, &QTimer::timeout, &wait, &QEventLoop::quit);
    // An answer may come in pieces: they count together until it is long
    // enough and then falls silent.
    const auto take = [&] {
        received += socket_->readAll().size();
        // With a minimum of 100, 60 bytes start nothing; 50 more make 110 and start the silence
        // timer, which further bytes restart. The deadline is not extended.
        if (received >= step.minimum)
            quiet.start(quiet_ms);
    };
    // Bytes that came with the close are counted before the loop ends, so a full answer followed
    // by a disconnect still passes.
    const auto gone = [&] {
        take();
        wait.quit();
    };
    const QList<QMetaObject::Connection> links = {
        connect(socket_, &QTcpSocket::readyRead, &wait, take),
        connect(socket_, &QTcpSocket::disconnected, &wait, gone),
        connect(socket_, &QTcpSocket::errorOccurred, &wait, gone),
    };
    QPointer<GatewaySetup> self(this);
    // On a socket already unconnected no signal would come, and the loop would only sit out the
    // deadline.
    if (socket_->state() != QAbstractSocket::UnconnectedState) {
        deadline.start(step_ms);
        wait_ = &wait;
        wait.exec(QEventLoop::ExcludeUserInputEvents);
        if (!self)
            return false;
        wait_ = nullptr;
    }
    // The lambdas refer to locals of this call, so no link may outlast it.
    for (const auto &c : links)
        disconnect(c);
    return received >= step.minimum;
}

} // namespace relvo::core
