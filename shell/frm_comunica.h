// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The communication window: where the link is chosen, opened and closed. It
// owns the serial port and the TCP socket, shows the debug fields of every
// exchange and hands the transports' notifications to the link.

#include "link/link.h"
#include "link/transports.h"

#include <QTimer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class Lumkey;

namespace relvo {

class frm_comunica : public QWidget, public LinkView, public LinkControl {
    Q_OBJECT
public:
    explicit frm_comunica(QWidget *parent = nullptr);
    ~frm_comunica() override;

    SerialTransport &MSComm1() { return serial_; }
    TcpTransport &Winsock1() { return tcp_; }

    // Serial port number of cmb_porta ("COM 12" -> 12); throws RuntimeError
    // when the text does not end in a number.
    int port_number() const;
    // "baud,parity,bits,1" from the serial lists, for example 9600,n,8,1.
    QString settings_string() const;

    // LinkView: the debug fields the link fills.
    void set_txt_buff_tx(const QString &s) override;
    void set_txt_buff_rx(const QString &s) override;
    void set_txt_mess(const QString &s) override;
    void set_txt_crc1(const QString &s) override;
    void set_txt_crc2(const QString &s) override;
    void set_txt_lrc(const QString &s) override;
    void set_led_com(bool on) override;
    bool led_com() const override;
    void add_list1(const QByteArray &reception) override;
    int trasmetti_testata() const override;
    QString txt_timeout() const override;

    // LinkControl: what other windows use of this one.
    SerialTransport &serial_port() override { return serial_; }
    void close_link() override { cmd_chiudi_Click(); }
    bool choose_serial_line(const QString &port, int baud, Framing framing) override;

public slots:
    void cmb_porta_Click();
    void cmb_mode_Click();
    void cmd_apri_Click();
    // Closes the link unless a polling loop runs; the main window and the
    // bus search use it too.
    void cmd_chiudi_Click();
    // Opens the Device… dialog for the chosen "COM n".
    void cmd_device_Click();
    // lbl_device: the device behind the chosen "COM n", as it is now.
    void show_device();
    // Ticks or clears "Fast replies" for this run without remembering it
    // (the command line's --fast-replies); a click on the box is remembered.
    void set_fast_replies(bool on);

signals:
    // The serial port was opened or closed: the main window's status bar follows.
    void status_changed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // The groups of the window, each built with its controls.
    QGroupBox *build_com_group();
    QGroupBox *build_tcp_group();
    QGridLayout *build_settings();
    QGridLayout *build_debug();

    void socket_connected();
    void socket_failed(const QString &reason);
    void serial_lost(const QString &reason);
    void txt_timeout_changed();
    void list1_refresh();
    void chk_fast_replies_Click(bool on);

    SerialTransport serial_;
    TcpTransport tcp_;
    // List1 keeps the latest lines; on screen it follows them at most this often.
    static constexpr int list1_kept_lines = 1000;
    static constexpr int list1_refresh_ms = 200;
    QTimer list1_refresh_;

    QComboBox *cmb_porta;
    QLabel *lbl_device;
    QPushButton *cmd_device;
    QGroupBox *frm_optCOM;
    QComboBox *cmb_baud;
    QComboBox *cmb_bit;
    QComboBox *cmb_parity;
    QComboBox *cmb_mode;
    QGroupBox *frm_optTCP;
    QLineEdit *txt_IP;
    QLineEdit *txt_port;
    QLineEdit *txt_timeout_;
    QCheckBox *TrasmettiTestata;
    QCheckBox *chk_fast_replies;
    QPushButton *cmd_apri;
    QPushButton *cmd_chiudi;
    Lumkey *led_Connessione;
    Lumkey *Led_com;
    QLineEdit *txt_buff_tx;
    QLineEdit *txt_buff_rx;
    QLineEdit *txt_crc1;
    QLineEdit *txt_crc2;
    QLineEdit *txt_lrc;
    QLineEdit *txt_mess;
    QListWidget *List1;
};

} // namespace relvo
