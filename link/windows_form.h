// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The windows' form of the exchange, an adapter above the link that every
// window shares: a caller fills buff_tx(0..n_tx-1) and n_tx, clears
// wait_reply for a broadcast, calls do_transaction() and reads buff_rx/n_rx;
// or it hands a Request to exchange(), which does the same.
//
// The link runs the exchange and tells its steps (ExchangeWatcher); this
// form shows them: the request and the reply in the communication window's
// txt_buff_tx and txt_buff_rx, their check bytes, txt_mess, and each
// failure's message box over fields that are up to date. The activity LED
// shows every exchange of the link, whichever form ran it. A failure leaves
// com_error = 1 and stop_flag = 1. The outcome tells the caller whether
// buff_rx holds this exchange's reply: a timeout leaves the previous one,
// and nothing is decoded after a failure.
//
// txt_buff_tx and txt_buff_rx hold the last request and the last reply. An
// exchange empties them as it starts, but the emptying is carried out only
// when the exchange shows a frame of its own, reports something or ends: a
// poll that sends and receives the same frames again does not lay out the
// same long texts twice a pass, and during the wait the last reply stays.

#include "framing/request.h"
#include "link/exchange.h"
#include "util/buffer.h"

#include <QObject>
#include <cstdint>

namespace relvo {

class Link;

class WindowsForm : public QObject, private ExchangeWatcher {
    Q_OBJECT
public:
    // Made by windows_form(), which gives each link one.
    explicit WindowsForm(Link &link);
    Link &link() const { return link_; }

    CheckedBuffer<uint8_t> buff_tx;
    int16_t n_tx = 0;
    CheckedBuffer<int16_t> buff_rx;
    int16_t n_rx = 0;
    bool wait_reply = true;
    int16_t com_error = 0;
    int16_t crc_lo = 0;
    int16_t crc_hi = 0;
    int16_t lrc = 0;

    // Frames, sends, waits, checks, shows. A call while another exchange
    // waits is refused without touching the buffers.
    Outcome do_transaction();
    // Places the request in buff_tx/n_tx and runs it as do_transaction does
    // (wait_reply as the request says, then back to true). A refused
    // exchange leaves the buffers as they were.
    Outcome exchange(const Request &request);
    // The same, with the exchange as a value. quiet_timeout: an ASCII reply
    // that never comes is "Timeout" in txt_mess, as in RTU, instead of the
    // "TimeOut" box (the bus search probes silent addresses by the hundred).
    Exchange exchange_value(const Request &request, bool quiet_timeout = false);

    // CRC-16 over elements 0..n-1 into crc_lo/crc_hi.
    void calc_crc_tx(const CheckedBuffer<uint8_t> &bytes, int n);
    // LRC over elements 0..n-1 into lrc, shown in the debug field.
    void calc_lrc(const CheckedBuffer<uint8_t> &bytes, int n);

    // Link::take_reception, shown and stored in buff_rx/n_rx as an exchange
    // of this form takes its reply. Throws what the link throws.
    bool take_reception(const QByteArray &request, const QByteArray &received);

private:
    Exchange run(QByteArray request, bool wait, int count);
    void stepped(ExchangeStep step, const Exchange &x) override;
    void show_step(ExchangeStep step, const Exchange &x);
    void framed(const Exchange &x);
    void noted(const Exchange &x);
    void ended(const Exchange &x);
    void store(const Exchange &x);
    void carry_out_emptying();

    Link &link_;
    bool mine_ = false;           // the exchange under way is this form's
    bool quiet_ = false;          // and its ASCII timeout is quiet
    bool empty_tx_ = false;       // txt_buff_tx is to be emptied
    bool empty_rx_ = false;       // txt_buff_rx is to be emptied
};

// The windows' form of a link: one for each link, made at the first call
// and gone with the link.
WindowsForm &windows_form(Link &link);
WindowsForm &windows_form();

} // namespace relvo
