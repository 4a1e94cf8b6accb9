// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A GUI test's bus: relvo-sim on a pty as "COM 1", the program's windows
// installed, a main window with the link open (9600 baud RTU), and every
// request the link sends recorded in order.

#include "link/link.h"
#include "support/peer_process.h"

#include <QObject>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

namespace relvo {
class frm_MDI;
}

namespace relvo::test {

class BusFixture : public QObject, private TrafficObserver {
    Q_OBJECT
public:
    BusFixture();
    ~BusFixture() override;

    // Starts the simulator with these arguments (--pty and --static are
    // added), opens the main window and the link. False, with the reason
    // in error(), when something did not start.
    bool start(const QStringList &sim_args);
    QString error() const { return error_; }
    // What the simulator printed so far (the ports it took, its log).
    QString sim_output() { return sim_.output(); }

    frm_MDI *mdi() const { return mdi_; }
    // Every request sent since the last clear(), in order: an RTU one as
    // txt_buff_tx shows it ("27 04 00 00 00 1E 76 D9 "), an ASCII one as the
    // text that went out.
    QStringList frames;
    void clear() { frames.clear(); }

    // The window a menu item opens (created or brought to the front).
    QWidget *open(const QString &menu);
    template <class W>
    W *open(const QString &menu)
    {
        return qobject_cast<W *>(open(menu));
    }

    QString txt_mess() const;
    // Ends the simulator, as a bus whose adapter is pulled.
    void stop_simulator() { sim_.stop(); }
    // Closes and opens the link again in "RTU" or "ASCII".
    bool use_mode(const QString &mode);

private:
    void frame(const TrafficFrame &f) override;

    QTemporaryDir tmp_;
    PeerProcess sim_;
    frm_MDI *mdi_ = nullptr;
    QString error_;
};

// Hears the requests the link sends for as long as its parent lives.
class RequestHook : public QObject, private TrafficObserver {
public:
    RequestHook(QObject *context, std::function<void(int)> action)
        : QObject(context), action_(std::move(action))
    {
        link().add_observer(this);
    }
    ~RequestHook() override { link().remove_observer(this); }

private:
    void frame(const TrafficFrame &f) override
    {
        if (f.direction == TrafficFrame::Direction::Request && !f.wire.isEmpty())
            action_(++count_);
    }
    std::function<void(int)> action_;
    int count_ = 0;
};

// Runs action(n) for the n-th request the link sends from now on, for as
// long as context lives.
inline void on_request(QObject *context, const std::function<void(int)> &action)
{
    new RequestHook(context, action);
}

// The hex text of an RTU request as the communication window shows it,
// without its two CRC bytes ("27 04 00 00 00 1E ").
QString crc_free(const QString &frame_text);
// crc_free of each frame.
QStringList crc_free_frames(const QStringList &frames);

} // namespace relvo::test
