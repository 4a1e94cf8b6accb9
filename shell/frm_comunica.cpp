// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/frm_comunica.h"

#include "framing/comm_word.h"

#include "core/serial_devices.h"
#include "link/windows_form.h"
#include "shell/frm_device.h"
#include "shell/traffic_list.h"
#include "widgets/controls.h"
#include "widgets/led.h"
#include "util/convert.h"

#include <lumkey/lumkey.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QVBoxLayout>

namespace relvo {

namespace {

// Where the state of "Fast replies" is remembered between runs.
const QString fast_replies_key = QStringLiteral("link/fast_replies");

QLabel *label(QWidget *parent, const QString &name, const QString &text)
{
    return make_label(parent, name, text);
}

// The preset text is chosen once the items exist, since choosing by text needs an item to match.
QComboBox *combo(QWidget *parent, const QString &name, const QStringList &items, const QString &text)
{
    QComboBox *c = make_combo(parent, name, items);
    c->setCurrentText(text);
    return c;
}

QLineEdit *field(QWidget *parent, const QString &name, const QString &text, bool read_only = false)
{
    QLineEdit *e = make_field(parent, name, {}, text);
    e->setReadOnly(read_only);
    return e;
}
} // namespace

// The control pointers have no initial value until the builders below have run, so both builders
// come before the first connect and before anything that reads a control. The link learns of this
// window only when all its fields exist.
frm_comunica::frm_comunica(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frm_comunica"));
    setWindowTitle(QStringLiteral("Communication"));
    serial_.setObjectName(QStringLiteral("MSComm1"));
    tcp_.setObjectName(QStringLiteral("Winsock1"));

    // Left: the link settings and the Open/Close buttons; right: what the
    // last exchange sent and received.
    auto *top = new QHBoxLayout(this);
    top->addLayout(build_settings());
    // With stretch 1 the debug side takes all the extra width; the settings keep their own.
    top->addLayout(build_debug(), 1);
    resize(620, 260);

    // QComboBox::activated comes only from a choice by the user, not from setCurrentText(). Code
    // that sets these lists itself has to call the handler afterwards, as choose_serial_line()
    // does.
    connect(cmb_porta, &QComboBox::activated, this, &frm_comunica::cmb_porta_Click);
    connect(cmb_mode, &QComboBox::activated, this, &frm_comunica::cmb_mode_Click);
    connect(cmd_apri, &QPushButton::clicked, this, &frm_comunica::cmd_apri_Click);
    connect(cmd_chiudi, &QPushButton::clicked, this, &frm_comunica::cmd_chiudi_Click);
    connect(cmd_device, &QPushButton::clicked, this, &frm_comunica::cmd_device_Click);
    // With this window as context, the connection ends with the window, though the lambda itself
    // uses only the shared link.
    connect(&serial_, &SerialTransport::data_received, this, [] { link().serial_data_received(); });
    connect(&tcp_, &TcpTransport::connected, this, &frm_comunica::socket_connected);
    connect(&tcp_, &TcpTransport::data_arrived, this, [](const QByteArray &b) { link().socket_data_arrived(b); });
    connect(&tcp_, &TcpTransport::failed, this, &frm_comunica::socket_failed);
    connect(&serial_, &SerialTransport::lost, this, &frm_comunica::serial_lost);

    // Connected after the field has its default text, so the check runs only on later changes.
    connect(txt_timeout_, &QLineEdit::textChanged, this, &frm_comunica::txt_timeout_changed);
    // Single shot: list1_refresh() starts it again only while lines keep coming, so an idle list
    // costs no ticks.
    list1_refresh_.setSingleShot(true);
    list1_refresh_.setInterval(list1_refresh_ms);
    connect(&list1_refresh_, &QTimer::timeout, this, &frm_comunica::list1_refresh);
    // toggled comes for any change of the box, clicked only for the user's. A change by
    // set_fast_replies() therefore reaches the link but not QSettings.
    connect(chk_fast_replies, &QCheckBox::toggled, this, [](bool on) { link().fast_replies = on; });
    connect(chk_fast_replies, &QCheckBox::clicked, this, &frm_comunica::chk_fast_replies_Click);

    // This window is passed twice, once for each of its two link interfaces. The link holds
    // pointers to its members from here on, which the destructor takes back.
    link().attach(&serial_, &tcp_, this, this);
    // The debug fields and the LED show the link's exchanges through the
    // windows' form, which hears their steps.
    windows_form();
    // "COM n" opens the device assigned to it, for this window and for
    // those that open its port (the bus search).
    core::install_com_assignments();
    // The preset "COM 1" caused no activated signal, so the device label is filled by hand.
    show_device();
}

// ---- the window's groups ----------------------------------------------------------------

QGroupBox *frm_comunica::build_com_group()
{
    // The group is kept in the member as well as returned: build_settings() places it through the
    // member.
    frm_optCOM = new QGroupBox(this);
    frm_optCOM->setObjectName(QStringLiteral("frm_optCOM"));
    // settings_string() joins the texts of these lists as they stand, so an item's wording is part
    // of the settings handed to the serial port, not just a label.
    cmb_baud = combo(frm_optCOM, QStringLiteral("cmb_baud"),
                     rate_texts(line_baud_rates),
                     QStringLiteral("9600"));
    cmb_bit = combo(frm_optCOM, QStringLiteral("cmb_bit"), {"7", "8"}, QStringLiteral("8"));
    cmb_parity = combo(frm_optCOM, QStringLiteral("cmb_parity"), line_parities, QStringLiteral("n"));
    cmb_mode = combo(frm_optCOM, QStringLiteral("cmb_mode"), {"ASCII", "RTU"}, QStringLiteral("RTU"));
    auto *com = new QGridLayout(frm_optCOM);
    com->addWidget(label(frm_optCOM, QStringLiteral("Label5_1"), QStringLiteral("Baud")), 0, 0);
    com->addWidget(cmb_baud, 0, 1);
    com->addWidget(label(frm_optCOM, QStringLiteral("Label5_2"), QStringLiteral("Bit")), 1, 0);
    com->addWidget(cmb_bit, 1, 1);
    com->addWidget(label(frm_optCOM, QStringLiteral("Label5_3"), QStringLiteral("Par")), 2, 0);
    com->addWidget(cmb_parity, 2, 1);
    com->addWidget(cmb_mode, 3, 1);
    return frm_optCOM;
}

QGroupBox *frm_comunica::build_tcp_group()
{
    frm_optTCP = new QGroupBox(this);
    frm_optTCP->setObjectName(QStringLiteral("frm_optTCP"));
    txt_IP = field(frm_optTCP, QStringLiteral("txt_IP"), QStringLiteral("192.168.1.100"));
    // Any text can be typed here; cmd_apri_Click() checks the number when the link is opened.
    txt_port = field(frm_optTCP, QStringLiteral("txt_port"), QStringLiteral("502"));
    txt_timeout_ = field(frm_optTCP, QStringLiteral("txt_timeout"), QStringLiteral("2"));
    TrasmettiTestata = new QCheckBox(frm_optTCP);
    TrasmettiTestata->setObjectName(QStringLiteral("TrasmettiTestata"));
    TrasmettiTestata->setChecked(true);
    auto *tcp = new QGridLayout(frm_optTCP);
    tcp->addWidget(label(frm_optTCP, QStringLiteral("Label6"), QStringLiteral("IP Server")), 0, 0);
    tcp->addWidget(txt_IP, 0, 1);
    tcp->addWidget(label(frm_optTCP, QStringLiteral("Label7"), QStringLiteral("Porta")), 1, 0);
    tcp->addWidget(txt_port, 1, 1);
    tcp->addWidget(label(frm_optTCP, QStringLiteral("Label8"), QStringLiteral("Timeout")), 2, 0);
    tcp->addWidget(txt_timeout_, 2, 1);
    tcp->addWidget(label(frm_optTCP, QStringLiteral("Label9"), QStringLiteral("Header")), 3, 0);
    tcp->addWidget(TrasmettiTestata, 3, 1);
    // Hidden because cmb_porta starts on a serial port; cmb_porta_Click() swaps the two groups
    // from then on.
    frm_optTCP->hide();
    return frm_optTCP;
}

// Has to run before build_debug(): Led_com is created here but placed in that function's layout.
QGridLayout *frm_comunica::build_settings()
{
    // These texts are read back as data: port_number() takes the digits from the last two
    // characters, and several methods tell TCP from serial by comparing with "TCP/IP". A changed
    // wording has to be changed there too.
    QStringList ports;
    for (int n = 1; n <= 12; ++n)
        ports << QStringLiteral("COM %1").arg(n);
    ports << QStringLiteral("TCP/IP");
    cmb_porta = combo(this, QStringLiteral("cmb_porta"), ports, QStringLiteral("COM 1"));
    // The device behind the chosen "COM n", and the choice of it.
    lbl_device = label(this, QStringLiteral("lbl_device"), QString());
    lbl_device->setWordWrap(true);
    cmd_device = new QPushButton(QStringLiteral("Device…"), this);
    cmd_device->setObjectName(QStringLiteral("cmd_device"));
    cmd_device->setToolTip(QStringLiteral("The serial devices plugged in, and the one this port opens"));

    build_com_group();
    build_tcp_group();
    chk_fast_replies = new QCheckBox(QStringLiteral("Fast replies"), this);
    chk_fast_replies->setObjectName(QStringLiteral("chk_fast_replies"));
    chk_fast_replies->setToolTip(QStringLiteral(
        "End a reply as soon as it is complete: RTU at the length of its function with a good CRC "
        "(or after 3.5 characters of silence), TCP at the header's length, with no pause after it. "
        "Off: 50 ms of silence end an RTU reply and every TCP exchange ends with a 10 ms pause; "
        "keep it off on a slow or noisy bus, or for a gateway that needs the pause."));
    // The box is not connected yet, so restoring its state signals nothing and the link is set
    // explicitly on the next line. Without a stored value the option is off.
    chk_fast_replies->setChecked(QSettings().value(fast_replies_key, false).toBool());
    link().fast_replies = chk_fast_replies->isChecked();

    cmd_apri = new QPushButton(QStringLiteral("Open Com"), this);
    cmd_apri->setObjectName(QStringLiteral("cmd_apri"));
    cmd_chiudi = new QPushButton(QStringLiteral("Close Com"), this);
    cmd_chiudi->setObjectName(QStringLiteral("cmd_chiudi"));
    led_Connessione = create_led(this, QStringLiteral("led_Connessione"));
    Led_com = create_led(this, QStringLiteral("Led_com"));

    auto *settings = new QGridLayout;
    settings->addWidget(label(this, QStringLiteral("Label5_0"), QStringLiteral("Port")), 0, 0);
    settings->addWidget(cmb_porta, 0, 1);
    settings->addWidget(cmd_device, 0, 2);
    settings->addWidget(lbl_device, 1, 0, 1, 3);
    // Both groups take the same grid cell. Just one is visible at a time, so switching between
    // serial and TCP does not move the rows below.
    settings->addWidget(frm_optCOM, 2, 0, 1, 3);
    settings->addWidget(frm_optTCP, 2, 0, 1, 3);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(cmd_apri);
    buttons->addWidget(cmd_chiudi);
    buttons->addWidget(led_Connessione);
    settings->addLayout(buttons, 3, 0, 1, 3);
    settings->addWidget(chk_fast_replies, 4, 0, 1, 3);
    // The empty row 5 takes the spare height and keeps the controls together at the top.
    settings->setRowStretch(5, 1);
    return settings;
}

// Builds the fields that the LinkView setters below write to. The fields stay editable, but
// nothing in this window reads their text back except the timeout message in txt_mess.
QGridLayout *frm_comunica::build_debug()
{
    txt_buff_tx = field(this, QStringLiteral("txt_buff_tx"), QString());
    txt_buff_rx = field(this, QStringLiteral("txt_buff_rx"), QString());
    txt_crc1 = field(this, QStringLiteral("txt_crc1"), QStringLiteral("Text1"));
    txt_crc2 = field(this, QStringLiteral("txt_crc2"), QStringLiteral("Text1"));
    txt_lrc = field(this, QStringLiteral("txt_lrc"), QStringLiteral("Text1"));
    txt_mess = field(this, QStringLiteral("txt_mess"), QString());
    List1 = new TrafficList(this);
    List1->setObjectName(QStringLiteral("List1"));
    // One line of text an item: laid out by the first item's size, so a
    // new line costs the same with 10 or 1000 lines in the list.
    List1->setUniformItemSizes(true);
    List1->setItemDelegate(new TrafficLineDelegate(List1));
    for (QLineEdit *e : {txt_crc1, txt_crc2, txt_lrc})
        e->setMaximumWidth(48);

    auto *debug = new QGridLayout;
    debug->addWidget(label(this, QStringLiteral("Label1"), QStringLiteral("buff_tx")), 0, 0);
    debug->addWidget(txt_buff_tx, 0, 1, 1, 4);
    debug->addWidget(label(this, QStringLiteral("Label2"), QStringLiteral("buff_rx")), 1, 0);
    debug->addWidget(txt_buff_rx, 1, 1, 1, 4);
    debug->addWidget(label(this, QStringLiteral("Label4"), QStringLiteral("CRC (RTU)")), 2, 0);
    debug->addWidget(txt_crc1, 2, 1);
    debug->addWidget(txt_crc2, 2, 2);
    debug->addWidget(label(this, QStringLiteral("Label3"), QStringLiteral("lrc (ASCII)")), 2, 3, Qt::AlignRight);
    debug->addWidget(txt_lrc, 2, 4);
    auto *mess = new QHBoxLayout;
    mess->addWidget(txt_mess);
    mess->addWidget(Led_com);
    debug->addLayout(mess, 3, 1, 1, 4);
    debug->addWidget(List1, 4, 0, 1, 5);
    debug->setColumnStretch(1, 1);

    return debug;
}

// The body runs before serial_ and tcp_ are destroyed, so the link lets go of them and of this
// window while they still exist.
frm_comunica::~frm_comunica()
{
    link().attach(nullptr, nullptr, nullptr);
}

// The last two characters hold the number: "COM 1" gives " 1", trimmed to 1, and "COM 12" gives
// 12. "TCP/IP" gives "IP", which is no number, so it throws; callers that may run with TCP chosen
// catch that. A number of three digits would lose its first one.
int frm_comunica::port_number() const
{
    const QString digits = cmb_porta->currentText().right(2).trimmed();
    bool ok = false;
    const int n = digits.toInt(&ok);
    if (!ok)
        throw RuntimeError("\"" + cmb_porta->currentText().toStdString() + "\" is not a serial port number");
    return n;
}

// Parity comes before the data bits, unlike the order of the lists in the window. The last field
// is fixed because the window has no list for it.
QString frm_comunica::settings_string() const
{
    return cmb_baud->currentText() + u',' + cmb_parity->currentText() + u',' + cmb_bit->currentText()
        + QStringLiteral(",1");
}

// Changes only what is shown. An open link stays open, and Link::com_mode keeps its value until
// the next Open.
void frm_comunica::cmb_porta_Click()
{
    const bool tcp = cmb_porta->currentText() == u"TCP/IP";
    frm_optCOM->setVisible(!tcp);
    frm_optTCP->setVisible(tcp);
    show_device();
}

// Looks the port up anew on each call, so the label follows adapters plugged in or out and
// assignments changed since. It runs at start, on a change of port, before a serial Open and when
// the device dialog ends.
void frm_comunica::show_device()
{
    const bool tcp = cmb_porta->currentText() == u"TCP/IP";
    lbl_device->setVisible(!tcp);
    cmd_device->setVisible(!tcp);
    if (tcp)
        return;
    int number = 0;
    // A text without a number empties the label instead of letting an exception leave a slot,
    // which Qt does not support.
    try {
        number = port_number();
    } catch (const RuntimeError &) {
        lbl_device->clear();
        return;
    }
    const core::ComPort c = core::serial_devices().com_port(number);
    QString text;
    QString tip;
    // An assigned adapter that is absent is shown by its readable summary, or by the raw
    // assignment if no summary is known. The tip gives the longer explanation.
    if (c.missing) {
        text = (c.assigned_summary.isEmpty() ? c.assigned : c.assigned_summary) + QStringLiteral(": not plugged in");
        tip = c.name() + QStringLiteral(" is ") + c.not_plugged_in();
    } else {
        text = c.device;
        // The environment case is tested first, so a port set by the variable shows that origin
        // even if its device is not available.
        if (c.source == core::ComPort::Source::Environment)
            text += QStringLiteral(" (RELVO_COM%1)").arg(c.number);
        else if (!c.available)
            text += QStringLiteral(" (not present)");
        QStringList lines{c.name() + QStringLiteral(": ") + c.device};
        // The label gets the summary on a second line only if there is one. The tip takes summary
        // and by-id path unchecked, as empty entries are removed below.
        if (c.present) {
            if (const QString summary = c.present->summary(); !summary.isEmpty())
                text += u'\n' + summary;
            lines << c.present->summary() << c.present->by_id;
        }
        if (c.source == core::ComPort::Source::Environment)
            lines << QStringLiteral("set by RELVO_COM%1").arg(c.number);
        else if (c.source == core::ComPort::Source::Assigned)
            lines << QStringLiteral("assigned: %1").arg(c.assigned);
        // A null QString equals an empty one, so this drops every blank line left by a missing
        // summary or by-id path.
        lines.removeAll(QString());
        tip = lines.join(u'\n');
    }
    // A long path (a by-id link, a pty's) may break after any '/', '_' or
    // '-' rather than widen the window.
    static const QRegularExpression breaks(QStringLiteral("([/_-])"));
    // An adapter that holds replies back says what it costs and how to set it.
    const QString latency = c.missing ? QString() : core::latency_advice(c.device);
    // The replacement puts the matched character back and adds a zero-width space: "/dev/ttyS0"
    // may then break after either slash. The label's text therefore holds invisible characters and
    // must not be read back as a path; the tip keeps the plain one. The latency advice is added
    // afterwards, so it is not changed.
    lbl_device->setText(QString(text).replace(breaks, QStringLiteral("\\1\u200B")) +
                        (latency.isEmpty() ? QString() : u'\n' + latency));
    lbl_device->setToolTip(tip);
}

// open() returns at once, so the result is handled through finished, which comes for accept and
// reject alike. The dialog deletes itself when closed and must not be used after that. The button
// is hidden for TCP/IP, but a direct call with that choice still ends quietly at the catch.
void frm_comunica::cmd_device_Click()
{
    int number = 0;
    try {
        number = port_number();
    } catch (const RuntimeError &) {
        return;
    }
    auto *dialog = new frm_device(number, core::serial_devices(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, this, &frm_comunica::show_device);
    dialog->open();
}

// RTU fixes the line at 8 data bits without parity and locks both lists. Any other mode unlocks
// them and presets parity "s", leaving the data bits as they were.
void frm_comunica::cmb_mode_Click()
{
    if (cmb_mode->currentText() != u"RTU") {
        cmb_parity->setCurrentText(QStringLiteral("s"));
        cmb_bit->setEnabled(true);
        cmb_parity->setEnabled(true);
    } else {
        cmb_bit->setEnabled(false);
        cmb_parity->setEnabled(false);
        cmb_bit->setCurrentText(QStringLiteral("8"));
        cmb_parity->setCurrentText(QStringLiteral("n"));
    }
}

// Makes every check before it touches a control, so a false result leaves the window as it was. It
// refuses while the serial port is open or the socket is in any state but unconnected. On success
// the line is only chosen; opening it is a separate step.
bool frm_comunica::choose_serial_line(const QString &port, int baud, Framing framing)
{
    if (serial_.is_open() || tcp_.socket().state() != QAbstractSocket::UnconnectedState)
        return false;
    const QString mode = framing == Framing::Ascii ? QStringLiteral("ASCII") : QStringLiteral("RTU");
    // findText() gives -1 for a port or rate the lists lack. A framing that is neither of the two
    // would have been given the text "RTU" above, so it is refused here.
    if (cmb_porta->findText(port) < 0 || cmb_baud->findText(QString::number(baud)) < 0
        || (framing != Framing::Rtu && framing != Framing::Ascii))
        return false;
    cmb_porta->setCurrentText(port);
    // Setting the text does not emit activated, so the handler is called to show the serial group
    // and the device.
    cmb_porta_Click();
    cmb_baud->setCurrentText(QString::number(baud));
    cmb_mode->setCurrentText(mode);
    cmb_mode_Click();
    // Comes after cmb_mode_Click(), which presets parity "s" for ASCII: a line chosen through this
    // method is 8 bits, parity n, in both modes.
    cmb_bit->setCurrentText(QStringLiteral("8"));
    cmb_parity->setCurrentText(QStringLiteral("n"));
    return true;
}

void frm_comunica::cmd_apri_Click()
{
    // An Open that fails ends here, with the platform's reason in txt_mess;
    // the steps not done yet (status bar included) are skipped.
    try {
        txt_mess->clear();
        // A port that is open stays as it is: the status bar and the port
        // number go on describing it, so Close closes the right port.
        const bool tcp = cmb_porta->currentText() == u"TCP/IP";
        if (!tcp && serial_.is_open())
            throw RuntimeError("COM " + std::to_string(serial_.port_number()) + " is already open: Close Com first");
        if (tcp && tcp_.socket().state() != QAbstractSocket::UnconnectedState)
            throw RuntimeError("The TCP/IP link is already open or connecting: Close Com first");
        // The mode is stored before the opening is tried. cmd_chiudi_Click() later decides from
        // it, not from the port list, which transport to close.
        if (tcp) {
            link().com_mode = Link::mode_tcp;
        } else if (cmb_mode->currentText() == u"ASCII") {
            link().com_mode = Link::mode_ascii;
        } else {
            link().com_mode = Link::mode_rtu;
            // The lists start unlocked and may hold other values although RTU is chosen.
            // settings_string() reads them below, so they are set first.
            cmb_bit->setCurrentText(QStringLiteral("8"));
            cmb_parity->setCurrentText(QStringLiteral("n"));
        }
        if (link().com_mode != Link::mode_tcp) {
            // The adapter may have been plugged in or out since the label was last filled.
            show_device();
            // An assigned adapter that is not plugged in is named, not just
            // reported as a missing file.
            if (const core::ComPort c = core::serial_devices().com_port(port_number()); c.missing) {
                const QString why = c.name() + QStringLiteral(" is ") + c.not_plugged_in()
                                    + QStringLiteral(": plug it in, or choose another device with Device…");
                // The box shows the reason at once; the throw then ends the opening and leaves the
                // same text in txt_mess.
                msgbox(why);
                throw RuntimeError(why.toStdString());
            }
            // Number and settings have to be in place before open(), which takes no arguments. If
            // it throws, the two lines after it are skipped: the settings stay editable and the
            // LED is not lit.
            serial_.set_port_number(port_number());
            serial_.set_settings(settings_string());
            serial_.open();
            frm_optCOM->setEnabled(false);
            led_Connessione->setValue(true);
        } else {
            const QString port_text = txt_port->text().trimmed();
            bool ok = false;
            // toUInt() fails on empty text, a minus sign or letters. The range test has to precede
            // the cast to 16 bits, where 70000 would wrap to 4464.
            const uint port = port_text.toUInt(&ok);
            if (!ok || port == 0 || port > 65535)
                throw RuntimeError("\"" + port_text.toStdString() + "\" is not a TCP port (1 to 65535)");
            // This only starts the connection. The LED and the locking of the group follow in
            // socket_connected(), or the reason for a failure in socket_failed().
            tcp_.connect_to(txt_IP->text().trimmed(), static_cast<quint16>(port));
        }
        emit status_changed();
    } catch (const std::exception &e) {
        txt_mess->setText(QString::fromStdString(e.what()));
    }
}

// A stop_flag of 0 means that a polling loop runs: the call then does nothing and shows no
// message, so a caller cannot take the link as closed.
void frm_comunica::cmd_chiudi_Click()
{
    if (link().stop_flag == 0)
        return;
    // Goes by the mode stored at Open, since the user may have chosen another port in the list
    // meanwhile.
    if (link().com_mode != Link::mode_tcp) {
        serial_.close();
        emit status_changed();
        frm_optCOM->setEnabled(true);
        led_Connessione->setValue(false);
    } else {
        tcp_.close();
        frm_optTCP->setEnabled(true);
        led_Connessione->setValue(false);
    }
}

// The address fields are locked only now, when the connection stands, not when it was asked for.
void frm_comunica::socket_connected()
{
    frm_optTCP->setEnabled(false);
    led_Connessione->setValue(true);
}

// Setting stop_flag to 1 tells the polling loops to end, and it also lets a later Close past its
// first test.
void frm_comunica::socket_failed(const QString &reason)
{
    link().connection_lost(reason);
    link().stop_flag = 1;
    txt_mess->setText(reason);
    led_Connessione->setValue(false);
}

// Undoes here what a successful Open did to the settings group, the LED and the status bar, so the
// port can be opened again without pressing Close.
void frm_comunica::serial_lost(const QString &reason)
{
    // The port closed itself: every loop stops, the window shows why.
    link().connection_lost(reason);
    link().stop_flag = 1;
    txt_mess->setText(reason);
    frm_optCOM->setEnabled(true);
    led_Connessione->setValue(false);
    emit status_changed();
}

// Only the message is changed: the field keeps what was typed, and txt_timeout() hands that on.
// Once the value is back in range, the message is removed by its opening words, so another message
// in txt_mess survives. Both texts have to begin alike for this.
void frm_comunica::txt_timeout_changed()
{
    // Input is held back while an exchange waits, so the wait is kept short.
    if (val(txt_timeout_->text()) > Link::max_tcp_timeout_s)
        txt_mess->setText(QStringLiteral("The TCP timeout is at most %1 s: %1 s is used").arg(Link::max_tcp_timeout_s));
    else if (txt_mess->text().startsWith(QStringLiteral("The TCP timeout is at most")))
        txt_mess->clear();
}

void frm_comunica::chk_fast_replies_Click(bool on)
{
    QSettings().setValue(fast_replies_key, on);
}

// setChecked() emits toggled if the state changes, which sets the link's option, but not clicked,
// which would store it.
void frm_comunica::set_fast_replies(bool on)
{
    chk_fast_replies->setChecked(on);
}

// As a child in the main window, the widget has a frame as its parent, and that is minimized.
// Without a parent it is a window of its own and minimizes itself.
void frm_comunica::closeEvent(QCloseEvent *event)
{
    // The link lives in this window: it is put aside, never closed.
    event->ignore();
    if (auto *frame = parentWidget())
        frame->showMinimized();
    else
        showMinimized();
}

void frm_comunica::set_txt_buff_tx(const QString &s) { show_text(txt_buff_tx, s); }
void frm_comunica::set_txt_buff_rx(const QString &s) { show_text(txt_buff_rx, s); }
void frm_comunica::set_txt_mess(const QString &s) { show_text(txt_mess, s); }
void frm_comunica::set_txt_crc1(const QString &s) { show_text(txt_crc1, s); }
void frm_comunica::set_txt_crc2(const QString &s) { show_text(txt_crc2, s); }
void frm_comunica::set_txt_lrc(const QString &s) { show_text(txt_lrc, s); }
void frm_comunica::set_led_com(bool on) { Led_com->setValue(on); }
bool frm_comunica::led_com() const { return Led_com->Value(); }
// The first line after a quiet time is painted at once and starts the timer; lines that come while
// it runs only freeze the painting. With lines at 0, 50 and 120 ms, the first shows immediately
// and the other two together at 200 ms.
void frm_comunica::add_list1(const QByteArray &reception)
{
    // A long poll over TCP adds a line per reply: keep the latest ones.
    List1->addItem(list_line(reception));
    // takeItem() hands the item over to the caller, so it has to be deleted here. The new line is
    // already in, so the count goes from 1001 back to 1000.
    while (List1->count() > list1_kept_lines)
        delete List1->takeItem(0);
    // The lines are there at once; on screen the list follows them at most
    // every list1_refresh_ms, as painting it is most of what a poll costs.
    if (list1_refresh_.isActive()) {
        // The switched-off updates are also the mark by which list1_refresh() knows that lines are
        // waiting.
        List1->setUpdatesEnabled(false);
        return;
    }
    List1->scrollToBottom();
    list1_refresh_.start();
}

void frm_comunica::list1_refresh()
{
    if (List1->updatesEnabled())
        return; // no line came since the list was last shown
    // List1 is declared as a QListWidget, but build_debug() creates it as a TrafficList, which
    // makes the cast valid.
    static_cast<TrafficList *>(List1)->catch_up();
    List1->scrollToBottom();
    // Running on for another interval keeps the pace during a poll. If no line comes in it, the
    // timer ends and the next line is painted at once.
    list1_refresh_.start();
}
int frm_comunica::trasmetti_testata() const { return TrasmettiTestata->isChecked() ? 1 : 0; }
QString frm_comunica::txt_timeout() const { return txt_timeout_->text(); }

} // namespace relvo
