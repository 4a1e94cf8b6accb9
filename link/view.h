// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The communication window's debug fields and settings, as the link shows
// its exchanges in them.

#include <QByteArray>
#include <QString>

namespace relvo {

class LinkView {
public:
    virtual ~LinkView() = default;
    virtual void set_txt_buff_tx(const QString &) {}
    virtual void set_txt_buff_rx(const QString &) {}
    virtual void set_txt_mess(const QString &) {}
    virtual void set_txt_crc1(const QString &) {}
    virtual void set_txt_crc2(const QString &) {}
    virtual void set_txt_lrc(const QString &) {}
    virtual void set_led_com(bool) {}
    // What the activity LED shows now (the terminal inverts it).
    virtual bool led_com() const { return false; }
    // One socket reception for the List1 log, whose line is list_line(reception).
    virtual void add_list1(const QByteArray &reception) { (void)reception; }
    // Header check box TrasmettiTestata: 1 ticked, 0 not.
    virtual int trasmetti_testata() const { return 1; }
    // Text of the TCP timeout box, in seconds.
    virtual QString txt_timeout() const { return QStringLiteral("2"); }
};

// The List1 line of one socket reception: each byte in uppercase hex
// without a leading zero, followed by " | ", for at most the first
// list_line_bytes bytes (every reply fits); a longer reception ends with
// "... N bytes", its whole length.
constexpr int list_line_bytes = 256;
QString list_line(const QByteArray &bytes);

} // namespace relvo
