// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Listening to a serial line without a word: the port is opened to read
// only and nothing is ever written to it. What comes is cut into frames
// (core/listen_split.h), told apart as requests and replies and decoded
// (core/listen_conversation.h, with the catalogue where the model of an
// address is known), and the line diagnosed (core/listen_diagnosis.h). The
// traffic window and relvo-cli's listen are views over it.
//
//     LineListener listener;
//     connect(&listener, &LineListener::heard, ...);   // every frame, in order
//     if (auto why = listener.start(plan)) ...         // refused: why
//     ...                                              // events run
//     listener.stop();                                 // the summary stays

#include "catalogue/catalogue.h"
#include "catalogue/result.h"
#include "core/listen_conversation.h"
#include "core/listen_diagnosis.h"
#include "core/listen_meaning.h"
#include "core/listen_split.h"
#include "link/link.h"

#include <QList>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>
#include <utility>

namespace relvo::core {

// The model at an address, as the user gives it.
using AddressModel = std::pair<int, const catalogue::Model *>;

struct ListenPlan {
    QString device;     // the device to open
    QString port_name;  // as the user named it ("COM 1", "/dev/ttyUSB0"), for messages
    LineSetting line;   // baud, parity, data bits, RTU or ASCII
    QList<AddressModel> models;
};

// "5:539 7:557" (blanks or commas between): the model at each address.
// Refused: a pair that is not ADDRESS:MODEL, an address outside 1-247 or
// given twice, an unknown model.
catalogue::Result<QList<AddressModel>> parse_model_list(const QString &text);
catalogue::Result<AddressModel> parse_address_model(const QString &text);

class LineListener : public QObject {
    Q_OBJECT
public:
    explicit LineListener(QObject *parent = nullptr);
    ~LineListener() override;

    // Opens the port to read only and listens. Refused, with the reason:
    // the communication window has its serial port open or an exchange is
    // under way on the link, the device cannot be opened.
    std::optional<QString> start(const ListenPlan &plan, Link &link = relvo::link());
    // Closes the port; what is still held comes out, and the diagnosis is
    // judged a last time (its summary stays until the next start).
    void stop();
    bool listening() const { return port_.isOpen(); }
    const ListenPlan &plan() const { return plan_; }

    const LineDiagnosis &diagnosis() const { return *diagnosis_; }
    const LineModules &modules() const { return modules_; }
    qint64 bytes_heard() const { return splitter_ ? splitter_->bytes_heard() : 0; }
    qint64 frames_heard() const { return frames_; } // frames that check
    int64_t started_us() const { return started_us_; }
    // When the last listening ended; 0 while one runs (or none did).
    int64_t ended_us() const { return ended_us_; }

    // Bytes as if read from the port at t_us, and the passing of time:
    // what the port and the timers do, for tests and the bench to drive
    // with a recorded line (tick judges the line once a second). begin()
    // sets up for them without a port.
    void begin(const ListenPlan &plan, int64_t t_us);
    void take(const QByteArray &bytes, int64_t t_us);
    void tick(int64_t now_us);
    void end(int64_t t_us);

signals:
    // Every frame, piece of no frame and unanswered request, in order.
    void heard(const relvo::core::Heard &h);
    // What holds now may have changed (at most once a second).
    void diagnosis_changed();
    // The port went away while listening; it is closed.
    void stopped(const QString &why);

private:
    void on_ready_read();
    void tell();
    void arm_due();

    QSerialPort port_;
    ListenPlan plan_;
    LineModules modules_;
    std::unique_ptr<FrameSplitter> splitter_;
    std::unique_ptr<Conversation> conversation_;
    std::unique_ptr<LineDiagnosis> diagnosis_;
    QTimer due_;   // the silence that ends a frame in progress
    QTimer clock_; // once a second: unanswered requests, the diagnosis
    std::vector<Heard> told_;
    qint64 frames_ = 0;
    int64_t started_us_ = 0;
    int64_t ended_us_ = 0;
    int64_t judged_us_ = 0;
};

} // namespace relvo::core
