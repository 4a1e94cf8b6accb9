// SPDX-License-Identifier: GPL-3.0-or-later
// The windows' form of the exchange: the shared buffers and what the
// communication window shows, from the steps of the link's exchange.

#include "link/windows_form.h"

#include "framing/codec.h"
#include "framing/framing.h"
#include "link/link.h"

#include <QDebug>
#include <algorithm>

namespace relvo {

namespace {

// The pairs of an ASCII line as the window shows them, after its first character.
QString ascii_pairs(QString shown, const QByteArray &line, int pairs)
{
    // mid() past the end of the line yields nothing, so a pair count larger than the line only
    // adds spaces. With shown ": ", line ":0103" and 2 pairs the result is ": 01 03 ".
    for (int p = 0; p < pairs; ++p)
        shown += QString::fromLatin1(line.mid(1 + 2 * p, 2)) + u' ';
    return shown;
}

bool crc_framed(const Exchange &x)
{
    // TCP counts only when the frame goes without its TCP header. With the header, framed() adds
    // no check bytes and n_tx stays at the request's own length.
    return x.mode == Link::mode_rtu || (x.mode == Link::mode_tcp && !x.tcp_header);
}

} // namespace

WindowsForm::WindowsForm(Link &link) : QObject(&link), link_(link)
{
    // Registering as a watcher is what brings the link's steps to stepped(). The link is also the
    // QObject parent, so it deletes the form.
    link.add_watcher(this);
}

WindowsForm &windows_form(Link &link)
{
    // The form is looked up among the link's direct children. A new one parents itself to the
    // link, so the next call finds it and nobody else has to delete it.
    auto *form = link.findChild<WindowsForm *>(QString(), Qt::FindDirectChildrenOnly);
    return form ? *form : *new WindowsForm(link);
}

WindowsForm &windows_form()
{
    return windows_form(link());
}

// ---- the exchange -------------------------------------------------------------------

Outcome WindowsForm::do_transaction()
{
    // Must come before run(), which would clear com_error and leave mine_ false for the exchange
    // still waiting, so its later steps would no longer be shown.
    if (link_.in_transaction()) {
        qWarning("do_transaction: refused, another transaction is waiting for its reply");
        return Outcome::Refused;
    }
    // Only the bytes taken from buff_tx are clamped; the caller's n_tx goes on as it is. With n_tx
    // = -1 the request is empty and its length option is -1.
    const Exchange x = run(to_bytes(buff_tx, std::clamp<int>(n_tx, 0, buffer_size)), wait_reply, n_tx);
    return x.failed ? Outcome::Failed : Outcome::Ok;
}

Outcome WindowsForm::exchange(const Request &request)
{
    const Exchange x = exchange_value(request);
    // Tested before failed, because exchange_value() returns a refusal without setting failed.
    if (x.result == ExchangeResult::Refused)
        return Outcome::Refused;
    return x.failed ? Outcome::Failed : Outcome::Ok;
}

Exchange WindowsForm::exchange_value(const Request &request, bool quiet_timeout)
{
    // Filled in by hand so that a refused or oversized request still comes back described,
    // although the link never ran it. Otherwise run() replaces the whole value.
    Exchange x;
    x.mode = link_.com_mode;
    x.request = request.adu;
    x.wait_reply = request.wait_reply;
    if (link_.in_transaction()) {
        qWarning("exchange: refused, another transaction is waiting for its reply");
        x.result = ExchangeResult::Refused;
        return x;
    }
    if (request.adu.size() > buffer_size) {
        // The failure trap, before anything is sent.
        x.text = QStringLiteral("Subscript out of range: a request of %1 bytes does not fit the buffer")
                     .arg(request.adu.size());
        x.result = ExchangeResult::LinkError;
        x.failed = true;
        // The link tells no steps for this request, so this branch does itself what noted() and
        // ended() do for a failure: the box, com_error and stop_flag.
        msgbox(x.text, MsgButtons::Ok, MsgIcon::Critical, trap_title);
        com_error = 1;
        link_.stop_flag = 1;
        return x;
    }
    for (int i = 0; i < request.adu.size(); ++i)
        buff_tx[i] = static_cast<uint8_t>(request.adu[i]);
    n_tx = static_cast<int16_t>(request.adu.size());
    wait_reply = request.wait_reply;
    // noted() reads quiet_ while run() is under way, so it is set before and cleared after;
    // otherwise the next do_transaction() would inherit the quiet timeout.
    quiet_ = quiet_timeout;
    x = run(request.adu, request.wait_reply, n_tx);
    quiet_ = false;
    wait_reply = true;
    return x;
}

Exchange WindowsForm::run(QByteArray request, bool wait, int count)
{
    // Only com_error is cleared for a new exchange; stop_flag keeps its value. ended() raises both
    // if this one fails.
    com_error = 0;
    Request r{std::move(request)};
    r.wait_reply = wait;
    // The steps reach stepped() during try_exchange(), and mine_ makes it show them. It must be
    // set before the call.
    mine_ = true;
    Exchange x = link_.try_exchange(r, ExchangeOptions{.length = count});
    mine_ = false;
    return x;
}

bool WindowsForm::take_reception(const QByteArray &request, const QByteArray &received)
{
    // Clears mine_ on every way out, including an exception from the link. Left true, it would
    // make the form show exchanges that others run.
    struct Mine {
        bool &mine;
        ~Mine() { mine = false; }
    } mine{mine_};
    mine_ = true;
    return link_.take_reception(request, received);
}

// ---- codec routines -------------------------------------------------------------

void WindowsForm::calc_crc_tx(const CheckedBuffer<uint8_t> &bytes, int n)
{
    // crc16() gets the buffer's data and a bare count, so the count is limited here: a negative n
    // covers no bytes, one above buffer_size covers buffer_size.
    const Crc16 c = crc16(bytes.data(), std::clamp(n, 0, buffer_size));
    crc_lo = c.lo;
    crc_hi = c.hi;
}

void WindowsForm::calc_lrc(const CheckedBuffer<uint8_t> &bytes, int n)
{
    lrc = lrc8(to_bytes(bytes, n));
    link_.view().set_txt_lrc(QString::number(lrc));
}

// ---- what it shows ----------------------------------------------------------------

void WindowsForm::stepped(ExchangeStep step, const Exchange &x)
{
    LinkView &view = link_.view();
    // The activity LED shows every exchange, of either form.
    if (step == ExchangeStep::Started)
        view.set_led_com(true);
    // Exchanges run by others stop here: they light the LED but leave the buffers, check bytes and
    // texts of this form's last exchange alone.
    if (mine_)
        show_step(step, x);
    if (step == ExchangeStep::Ended)
        view.set_led_com(false);
}

void WindowsForm::show_step(ExchangeStep step, const Exchange &x)
{
    LinkView &view = link_.view();
    switch (step) {
    case ExchangeStep::Started:
        view.set_txt_mess(QString());
        // Only marks the texts; carry_out_emptying() clears them later unless a new frame cancels
        // the mark. The range test relies on the mode constants being ordered from mode_ascii to
        // mode_tcp.
        if (x.mode >= Link::mode_ascii && x.mode <= Link::mode_tcp)
            empty_tx_ = empty_rx_ = true;
        break;
    case ExchangeStep::Framed:
        framed(x);
        break;
    case ExchangeStep::Sent:
        // framed() has already shown an ASCII request. With a TCP header the bare request is
        // shown, otherwise the bytes as sent, check bytes included.
        if (x.mode != Link::mode_ascii) {
            empty_tx_ = false;
            view.set_txt_buff_tx(hex_display(x.tcp_header ? x.request : x.framed.wire));
        }
        break;
    case ExchangeStep::Heard:
        // From here the old reply is out of date. If no Received step follows to cancel the mark,
        // a message box or the end of the exchange clears the text.
        empty_rx_ = true;
        break;
    case ExchangeStep::Checked:
        if (x.mode == Link::mode_ascii) {
            lrc = static_cast<uint8_t>(x.reply_check[0]);
            view.set_txt_lrc(QString::number(lrc));
        } else if (x.reply_check.size() >= 2) {
            crc_lo = static_cast<uint8_t>(x.reply_check[0]);
            crc_hi = static_cast<uint8_t>(x.reply_check[1]);
            view.set_txt_crc1(QString::number(crc_hi));
            view.set_txt_crc2(QString::number(crc_lo));
        }
        break;
    case ExchangeStep::Received:
        store(x);
        empty_rx_ = false;
        // The leading character is shown alone, then one pair per stored byte; a negative
        // stored_count counts as none. Other modes show hex without the TCP header.
        if (x.mode == Link::mode_ascii)
            view.set_txt_buff_rx(ascii_pairs(QString::fromLatin1(x.received.left(1)) + u' ', x.received,
                                             std::max(x.stored_count, 0)));
        else
            view.set_txt_buff_rx(hex_display(x.received.mid(x.tcp_header ? tcp_header_size : 0)));
        break;
    case ExchangeStep::Noted:
        noted(x);
        break;
    case ExchangeStep::Ended:
        ended(x);
        break;
    }
}

void WindowsForm::framed(const Exchange &x)
{
    // The request keeps its check bytes in the buffer.
    const int count = static_cast<int>(x.request.size());
    if (x.mode == Link::mode_ascii) {
        // As it went: a long request's byte count doubled, then its LRC, CR and LF.
        const QByteArray pairs = read_ascii(x.framed.wire, true).pairs;
        // The buffer holds byte values, not the hex characters of the line.
        for (int i = 0; i < pairs.size(); ++i)
            buff_tx[i] = static_cast<uint8_t>(pairs[i]);
        // The LRC takes index count, so CR and LF follow it: for a 6-byte request they land at 7
        // and 8, and n_tx becomes 9.
        buff_tx[count + 1] = 13;
        buff_tx[count + 2] = 10;
        n_tx = static_cast<int16_t>(count + 3);
        lrc = static_cast<uint8_t>(x.framed.check[0]);
        LinkView &view = link_.view();
        view.set_txt_lrc(QString::number(lrc));
        empty_tx_ = false;
        view.set_txt_buff_tx(ascii_pairs(QStringLiteral(": "), x.framed.wire, count + 3));
    } else if (crc_framed(x)) {
        crc_lo = static_cast<uint8_t>(x.framed.check[0]);
        crc_hi = static_cast<uint8_t>(x.framed.check[1]);
        // Low byte first: a 6-byte request gets its CRC at 6 and 7, and n_tx becomes 8. A caller
        // must set n_tx again before the next do_transaction(), or the check bytes go out as data.
        buff_tx[count] = static_cast<uint8_t>(crc_lo);
        buff_tx[count + 1] = static_cast<uint8_t>(crc_hi);
        n_tx = static_cast<int16_t>(count + 2);
    }
}

void WindowsForm::noted(const Exchange &x)
{
    // The step is about the newest note, so the list must not be empty here.
    const ExchangeNote &n = x.notes.back();
    const bool box = n.kind == ExchangeNote::Kind::Box
                     || (n.kind == ExchangeNote::Kind::Timeout && x.mode == Link::mode_ascii && !quiet_);
    // A plain message leaves the emptying pending, so the old texts stay until a box or the end of
    // the exchange.
    if (!box) {
        link_.view().set_txt_mess(n.text);
        return;
    }
    carry_out_emptying();
    const QString text = n.kind == ExchangeNote::Kind::Timeout ? QStringLiteral("TimeOut") : n.text;
    msgbox(text, MsgButtons::Ok, n.critical ? MsgIcon::Critical : MsgIcon::None, n.trapped ? trap_title : app_title);
}

void WindowsForm::ended(const Exchange &x)
{
    // Does nothing after an exchange that showed both its frames, since each cleared its mark.
    // After a broadcast it empties the old reply.
    carry_out_emptying();
    store(x); // also what an ASCII reply's run-time error left of it
    if (x.failed) {
        com_error = 1;
        link_.stop_flag = 1;
    }
}

void WindowsForm::store(const Exchange &x)
{
    // A negative count means nothing was stored, so the previous reply and n_rx stay. A count of 0
    // does set n_rx to 0.
    if (x.stored_count < 0)
        return;
    for (int i = 0; i < x.stored.size(); ++i)
        buff_rx[i] = static_cast<uint8_t>(x.stored[i]);
    n_rx = static_cast<int16_t>(x.stored_count);
}

void WindowsForm::carry_out_emptying()
{
    LinkView &view = link_.view();
    // Reads and clears the mark in one step, so a text is emptied once per mark even when both
    // noted() and ended() come here.
    if (std::exchange(empty_tx_, false))
        view.set_txt_buff_tx(QString());
    if (std::exchange(empty_rx_, false))
        view.set_txt_buff_rx(QString());
}

} // namespace relvo
