// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A link of a core test's own, without windows: the serial port the cores
// reopen (as the communication window holds it), a view that keeps the
// last message, the Close action; and relvo-sim on a pty as "COM 9".

#include "framing/request.h"
#include "link/link.h"
#include "link/windows_form.h"
#include "link/transports.h"
#include "support/message_capture.h"
#include "support/peer_process.h"

#include <QObject>
#include <QTemporaryDir>

#include <csignal>

namespace relvo::test {

class CoreLink : public LinkControl, public LinkView {
public:
    Link link;
    SerialTransport port;
    QString mess;
    int closes = 0;

    CoreLink()
    {
        link.attach(&port, nullptr, this, this);
        QObject::connect(&port, &SerialTransport::data_received, [this] { link.serial_data_received(); });
        QObject::connect(&port, &SerialTransport::lost, [this](const QString &reason) { link.connection_lost(reason); });
        windows_form(link).wait_reply = true;
        link.timeout_com = 1;
        link.stop_flag = 1;
        link.com_mode = Link::mode_rtu;
    }
    ~CoreLink() override { link.attach(nullptr, nullptr, nullptr); }

    // LinkControl, as the communication window's: Close leaves a running loop alone.
    SerialTransport &serial_port() override { return port; }
    void close_link() override
    {
        ++closes;
        if (link.stop_flag == 1)
            port.close();
    }
    // LinkView: the message field.
    void set_txt_mess(const QString &s) override { mess = s; }
};

// relvo-sim on a pty that the link's "COM 9" opens.
class SimBus {
public:
    static constexpr int com = 9;
    // A module at 9600 baud that settled() asks.
    int settle_slave = 1;

    bool start(const QStringList &args)
    {
        const QString tty = dir_.filePath(QStringLiteral("ttySIM"));
        qputenv("RELVO_COM9", tty.toLocal8Bit());
        return sim_.start(QStringLiteral(RELVO_SIM_PATH), QStringList{"--pty", tty, "--static"} + args,
                          QStringLiteral("relvo-sim: ready"));
    }
    // Opens the link's port on the simulator at baud.
    bool open(CoreLink &l, int baud = 9600)
    {
        l.port.set_port_number(com);
        l.port.set_settings(QString::number(baud) + QStringLiteral(",n,8,1"));
        try {
            l.port.open();
        } catch (const std::exception &) {
            return false;
        }
        return true;
    }
    // Waits until the simulator answers on the port just opened: it may
    // still be taking notice of the opening (and drop what it sends meanwhile).
    bool settled(CoreLink &l)
    {
        MessageCapture boxes;
        for (int attempt = 0; attempt < 10; ++attempt)
            if (windows_form(l.link).exchange(Request::read_input(settle_slave, 0, 1)) == Outcome::Ok)
                return true;
        return false;
    }
    QString output() { return sim_.output(); }
    void stop() { sim_.stop(); }
    // Switches every module off and on (SIGUSR1), and waits until the
    // simulator says so.
    bool power_cycle()
    {
        const qsizetype seen = output().count(QStringLiteral("relvo-sim: power cycle"));
        ::kill(static_cast<pid_t>(sim_.process().processId()), SIGUSR1);
        for (int i = 0; i < 100 && output().count(QStringLiteral("relvo-sim: power cycle")) == seen; ++i)
            sim_.process().waitForReadyRead(100);
        return output().count(QStringLiteral("relvo-sim: power cycle")) > seen;
    }

private:
    QTemporaryDir dir_;
    PeerProcess sim_;
};

} // namespace relvo::test
