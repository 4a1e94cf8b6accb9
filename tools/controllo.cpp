#include "tools/controllo.h"

#include "framing/framing.h"
#include "link/message.h"
#include "link/transports.h"
#include "widgets/controls.h"
#include "tools/typed_box.h"
#include "util/convert.h"
#include "util/pause.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace relvo {

namespace {

constexpr int registers_per_row = 8;
constexpr int max_interval_ms = 86'400'000;
constexpr int max_pulses = 65535;
// The pause before each frame of Pulse Out: at least this long, and long
// enough for the previous frame and the slave's reply to pass on the line.
constexpr double pulse_pause_s = 0.010;
constexpr int pulse_frame_bytes = 8; // the write and its echo are 8 bytes each
constexpr int max_silence_rounds = 20;
// The replies to the last pulses are taken as over after this long without a byte.
constexpr double reply_quiet_s = 0.050;
constexpr int max_quiet_rounds = 20;

const QColor pulsing_colour(255, 0, 0);
const QColor pulsed_colour(0, 255, 0);

void paint(QLineEdit *box, const QColor &colour)
{
    QPalette p = box->palette();
    p.setColor(QPalette::Base, colour);
    box->setPalette(p);
}

QString row_box(const char *column, int row)
{
    return QStringLiteral("%1 of row %2").arg(QString::fromLatin1(column)).arg(row + 1);
}

} // namespace

const QByteArray controllo::coil_on_frame = QByteArray::fromHex("02050010FF008DCC");
const QByteArray controllo::coil_off_frame = QByteArray::fromHex("020500100000CC3C");

controllo::controllo(QWidget *parent, Link &link) : QWidget(parent), link_(link), guard_(this, link)
{
    setObjectName(QStringLiteral("controllo"));
    setWindowTitle(QStringLiteral("Form1"));
    clock_.start();

    // The module of both halves.
    Indirizzo = make_field(this, QStringLiteral("Indirizzo"), {}, QStringLiteral("1"));
    Indirizzo->setFixedWidth(48);
    auto *top = new QHBoxLayout;
    top->addWidget(make_label(this, QStringLiteral("Label1"), QStringLiteral("Address")));
    top->addWidget(Indirizzo);
    top->addStretch(1);

    // Stability: one row per register, with its reference, tolerance, value and errors.
    Frame2 = make_group(this, QStringLiteral("Frame2"), QStringLiteral("Controllo Stabilità"));
    auto *g = new QGridLayout(Frame2);
    const char *columns[] = {"Registro", "Riferimento", "Tolleranza", "Valore", "Errori"};
    const char *column_names[] = {"lbl_registro", "lbl_riferimento", "lbl_tolleranza", "lbl_valore", "lbl_errori"};
    for (int c = 0; c < 5; ++c)
        g->addWidget(make_label(Frame2, QString::fromLatin1(column_names[c]), QString::fromUtf8(columns[c])), 0, c);
    const auto field = [this](const char *name, int i, const QString &text, int width) {
        QLineEdit *e = make_field(Frame2, indexed_name(QString::fromLatin1(name), i), {}, text);
        e->setFixedWidth(width);
        e->setAlignment(Qt::AlignRight);
        return e;
    };
    for (int i = 0; i < rows; ++i) {
        txt_reg.insert(i, field("txt_reg", i, QString::number(14 + i), 56));
        txt_rif.insert(i, field("txt_rif", i, i == 0 ? QStringLiteral("2500") : QStringLiteral("7690"), 72));
        txt_toll.insert(i, field("txt_toll", i, QStringLiteral("5"), 72));
        txt_val.insert(i, field("txt_val", i, QString(), 72));
        txt_val[i]->setReadOnly(true);
        auto *errors = new QListWidget(Frame2);
        errors->setObjectName(indexed_name(QStringLiteral("lst_err"), i));
        errors->setFixedSize(120, 44);
        lst_err.insert(i, errors);
        g->addWidget(txt_reg[i], i + 1, 0);
        g->addWidget(txt_rif[i], i + 1, 1);
        g->addWidget(txt_toll[i], i + 1, 2);
        g->addWidget(txt_val[i], i + 1, 3);
        g->addWidget(errors, i + 1, 4);
    }
    Command1 = make_button(Frame2, QStringLiteral("Command1"), QStringLiteral("Start"));
    Command2 = make_button(Frame2, QStringLiteral("Command2"), QStringLiteral("Stop"));
    Command3 = make_button(Frame2, QStringLiteral("Command3"), QStringLiteral("Clear"));
    txt_ciclo = make_field(Frame2, QStringLiteral("txt_ciclo"), QStringLiteral("Time of the last pass"));
    txt_ciclo->setFixedWidth(72);
    txt_ciclo->setAlignment(Qt::AlignRight);
    txt_ciclo->setReadOnly(true);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Command1);
    buttons->addWidget(Command2);
    buttons->addWidget(Command3);
    buttons->addStretch(1);
    buttons->addWidget(make_label(Frame2, QStringLiteral("lbl_ciclo"), QStringLiteral("Ciclo (ms)")));
    buttons->addWidget(txt_ciclo);
    g->addLayout(buttons, rows + 1, 0, 1, 5);

    // Counter: channel, interval, the last count and rate, the log, Pulse Out.
    Frame1 = make_group(this, QStringLiteral("Frame1"), QStringLiteral("Ingresso Contatore"));
    auto *k = new QGridLayout(Frame1);
    const auto counter_field = [this](const char *name, const QString &text, const QString &tooltip = {}) {
        QLineEdit *e = make_field(Frame1, QString::fromLatin1(name), tooltip, text);
        e->setFixedWidth(72);
        e->setAlignment(Qt::AlignRight);
        return e;
    };
    txt_canale = counter_field("txt_canale", QStringLiteral("0"));
    Text1 = counter_field("Text1", QStringLiteral("5000"));
    cont = counter_field("cont", QStringLiteral("Text1"));
    freq = counter_field("freq", QStringLiteral("Text1"));
    cont->setReadOnly(true);
    freq->setReadOnly(true);
    Text2 = counter_field("Text2", QStringLiteral("100"), QStringLiteral("Pulses to send"));
    Text3 = counter_field("Text3", QStringLiteral("0"), QStringLiteral("Pulses sent"));
    Text3->setReadOnly(true);
    Command4 = make_button(Frame1, QStringLiteral("Command4"), QStringLiteral("Start"));
    Command5 = make_button(Frame1, QStringLiteral("Command5"), QStringLiteral("Stop"));
    Command6 = make_button(Frame1, QStringLiteral("Command6"), QStringLiteral("Pulse Out"));
    List1 = new QListWidget(Frame1);
    List1->setObjectName(QStringLiteral("List1"));
    List1->setMinimumSize(200, 160);
    k->addWidget(make_label(Frame1, QStringLiteral("lbl_canale"), QStringLiteral("CH.")), 0, 0);
    k->addWidget(txt_canale, 0, 1);
    k->addWidget(make_label(Frame1, QStringLiteral("lbl_timer"), QStringLiteral("Timer")), 1, 0);
    k->addWidget(Text1, 1, 1);
    k->addWidget(Command4, 0, 2);
    k->addWidget(Command5, 1, 2);
    k->addWidget(make_label(Frame1, QStringLiteral("lbl_cont"), QStringLiteral("Count")), 2, 0);
    k->addWidget(cont, 2, 1);
    k->addWidget(make_label(Frame1, QStringLiteral("lbl_freq"), QStringLiteral("Freq")), 3, 0);
    k->addWidget(freq, 3, 1);
    k->addWidget(List1, 4, 0, 1, 3);
    k->addWidget(make_label(Frame1, QStringLiteral("lbl_impulsi"), QStringLiteral("Pulses")), 5, 0);
    k->addWidget(Text2, 5, 1);
    k->addWidget(Command6, 5, 2);
    k->addWidget(make_label(Frame1, QStringLiteral("lbl_inviati"), QStringLiteral("Sent")), 6, 0);
    k->addWidget(Text3, 6, 1);
    k->setRowStretch(4, 1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(5000);

    auto *halves = new QHBoxLayout;
    halves->addWidget(Frame2);
    halves->addWidget(Frame1, 1);
    auto *outer = new QVBoxLayout(this);
    outer->addLayout(top);
    outer->addLayout(halves);

    connect(Command1, &QPushButton::clicked, this, &controllo::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &controllo::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &controllo::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &controllo::Command4_Click);
    connect(Command5, &QPushButton::clicked, this, &controllo::Command5_Click);
    connect(Command6, &QPushButton::clicked, this, &controllo::Command6_Click);
    connect(Timer1, &QTimer::timeout, this, &controllo::Timer1_Timer);
}

controllo::~controllo() = default;

// ---- the boxes ---------------------------------------------------------------------

uint8_t controllo::address() const
{
    return static_cast<uint8_t>(whole_number(Indirizzo, QStringLiteral("Address"), 0, 255));
}

QList<controllo::Check> controllo::checks() const
{
    QList<Check> out;
    for (int i = 0; i < rows; ++i)
        out << Check{whole_number(txt_reg[i], row_box("Registro", i), 0, 255),
                     number(txt_rif[i], row_box("Riferimento", i), -32768, 32767),
                     number(txt_toll[i], row_box("Tolleranza", i), 0, 65535)};
    return out;
}

int controllo::counter_register() const
{
    return whole_number(txt_canale, QStringLiteral("CH."), 0, 255 - counter_base) + counter_base;
}

// ---- stability -------------------------------------------------------------------------

void controllo::stability_pass()
{
    auto hold = guard_.hold();
    QElapsedTimer t;
    t.start();
    uint8_t slave = 0;
    QList<Check> rows_now;
    try {
        slave = address();
        rows_now = checks();
    } catch (const Refused &e) {
        link_.stop_flag = 1;
        msgbox(e.text());
        return;
    }
    // A Stop during the pass ends the test after all eight rows.
    for (int i = 0; i < rows; ++i) {
        const Outcome outcome = link_.exchange(Request::read_input(slave, rows_now[i].reg, registers_per_row));
        if (!hold.alive())
            return;
        if (outcome == Outcome::Refused) {
            link_.stop_flag = 1; // another exchange holds the link below this loop
            return;
        }
        // A failed exchange has ended the test; its row shows nothing.
        if (outcome != Outcome::Ok)
            continue;
        const int16_t value = to_int16(link_.buff_rx[3], link_.buff_rx[4]);
        txt_val[i]->setText(QString::number(value));
        if (std::abs(rows_now[i].reference - value) > rows_now[i].tolerance)
            lst_err[i]->addItem(txt_val[i]->text());
    }
    txt_ciclo->setText(grouped_text(t.elapsed()));
}

void controllo::Command1_Click()
{
    try {
        address();
        checks();
    } catch (const Refused &e) {
        msgbox(e.text());
        return;
    }
    link_.stop_flag = 0;
    guard_.run([this] { stability_pass(); });
}

void controllo::Command2_Click()
{
    link_.stop_flag = 1;
}

void controllo::Command3_Click()
{
    for (QListWidget *errors : std::as_const(lst_err))
        errors->clear();
}

// ---- counter -------------------------------------------------------------------------------

void controllo::Command4_Click()
{
    int interval = 0;
    try {
        address();
        counter_register();
        interval = whole_number(Text1, QStringLiteral("Timer"), 1, max_interval_ms);
    } catch (const Refused &e) {
        msgbox(e.text());
        return;
    }
    List1->clear();
    List1->addItem(QStringLiteral("cont  freq  tempo"));
    previous_.reset();
    Timer1->setInterval(interval);
    Timer1->start();
}

void controllo::Command5_Click()
{
    Timer1->stop();
}

void controllo::Timer1_Timer()
{
    // One exchange at a time: a tick that finds the link busy, or Pulse Out
    // writing to the port, skips its turn.
    if (link_.in_transaction() || pulsing_)
        return;
    uint8_t slave = 0;
    int reg = 0;
    try {
        slave = address();
        reg = counter_register();
    } catch (const Refused &e) {
        Timer1->stop();
        msgbox(e.text());
        return;
    }
    auto hold = guard_.hold();
    // A failed reading logs nothing; the timer goes on.
    if (link_.exchange(Request::read_input(slave, reg, 1)) != Outcome::Ok || !hold.alive())
        return;
    const double t = static_cast<double>(clock_.nsecsElapsed()) / 1e9;
    const int count = to_uint16(link_.buff_rx[3], link_.buff_rx[4]);
    cont->setText(QString::number(count));
    QString line = cont->text();
    if (previous_ && t > *previous_) {
        const double seconds = t - *previous_;
        // Halves go to the even neighbour.
        freq->setText(QString::number(static_cast<qint64>(std::nearbyint(count / seconds))));
        line += QStringLiteral("  ") + freq->text() + QStringLiteral("  ") + fixed_text(seconds, 3);
    } else {
        freq->clear(); // the first reading after Start has no interval to divide by
    }
    List1->addItem(line);
    previous_ = t;
}

// ---- Pulse Out ---------------------------------------------------------------------------------

SerialTransport *controllo::serial_port() const
{
    LinkControl *control = link_.control();
    if (!control || link_.com_mode == Link::mode_tcp)
        return nullptr;
    SerialTransport &port = control->serial_port();
    return port.is_open() ? &port : nullptr;
}

void controllo::drop_replies(const LoopGuard::Hold &hold)
{
    for (int round = 0; round < max_quiet_rounds; ++round) {
        pause(reply_quiet_s);
        if (!hold.alive())
            return;
        SerialTransport *port = serial_port();
        if (!port || port->read_all().isEmpty())
            return;
    }
}

void controllo::Command6_Click()
{
    if (pulsing_)
        return;
    int pulses = 0;
    try {
        if (!serial_port())
            throw Refused(QStringLiteral("Pulse Out needs the link open on a serial port: "
                                         "open a COM port in the Communication window first"));
        pulses = whole_number(Text2, QStringLiteral("The number of pulses"), 0, max_pulses);
    } catch (const Refused &e) {
        msgbox(e.text());
        return;
    }

    auto hold = guard_.hold();
    pulsing_ = true;
    cancel_pulses_ = false;
    Command6->setEnabled(false);
    paint(Text2, pulsing_colour);
    // The frames go straight to the port: no reply is awaited.
    // A frame sent while the slave still answers the previous one, or less
    // than 3.5 characters after its answer, is lost on a half-duplex bus, and
    // with it a pulse: wait for the answer's time on the line, then for the
    // standard's silence after the last byte heard.
    const auto write_after_pause = [&](const QByteArray &frame) {
        SerialTransport *port = serial_port();
        const int baud = port ? std::max(port->baud_rate(), 1) : 9600;
        const double gap_s = rtu_gap_us(baud) / 1e6;
        const double line_s = 2.0 * pulse_frame_bytes * 11.0 / baud + 2.0 * gap_s;
        pause(std::max(pulse_pause_s, line_s));
        for (int round = 0; round < max_silence_rounds; ++round) {
            if (!hold.alive())
                return false;
            port = serial_port();
            if (!port || port->read_all().isEmpty())
                break;
            pause(gap_s);
        }
        if (!hold.alive())
            return false;
        port = serial_port();
        if (!port)
            throw RuntimeError("the link is no longer open on a serial port");
        port->write(frame);
        return true;
    };
    int sent = 0;
    QString failure;
    try {
        for (int i = 1; i <= pulses && !cancel_pulses_; ++i) {
            if (!write_after_pause(coil_on_frame) || !write_after_pause(coil_off_frame))
                return;
            sent = i;
            QCoreApplication::processEvents();
            if (!hold.alive())
                return;
            Text3->setText(QString::number(i));
        }
    } catch (const std::exception &e) {
        failure = QString::fromStdString(e.what());
    }
    if (sent > 0) {
        drop_replies(hold);
        if (!hold.alive())
            return;
    }
    pulsing_ = false;
    Command6->setEnabled(true);
    if (failure.isEmpty() && !cancel_pulses_) {
        paint(Text2, pulsed_colour);
        return;
    }
    Text2->setPalette(QPalette());
    if (!failure.isEmpty())
        msgbox(QStringLiteral("Pulse Out stopped after %1 of %2 pulses: %3").arg(sent).arg(pulses).arg(failure));
}

void controllo::closeEvent(QCloseEvent *event)
{
    cancel_pulses_ = true; // a close ends Pulse Out after its current pulse
    if (guard_.defer_close(event))
        return;
    Timer1->stop();
    event->accept();
}

} // namespace relvo
