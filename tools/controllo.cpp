// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/controllo.h"

#include "link/message.h"
#include "tools/typed_box.h"
#include "util/convert.h"
#include "widgets/controls.h"
#include "widgets/guarded.h"

#include <QCloseEvent>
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

// 24 hours: 24 x 60 x 60 x 1000 ms. It is the upper limit of the Timer box and fits an int.
constexpr int max_interval_ms = 86'400'000;
constexpr int max_pulses = 65535;

const QColor pulsing_colour(255, 0, 0);
const QColor pulsed_colour(0, 255, 0);

// Works on a copy of the box's own palette and changes only the background, so its other colours
// stay. Command6_Click undoes it by setting a default palette.
void paint(QLineEdit *box, const QColor &colour)
{
    QPalette p = box->palette();
    p.setColor(QPalette::Base, colour);
    box->setPalette(p);
}

// Names a box for the range checks in checks(). Rows count from 0 in the code and from 1 for the
// user, so row 0 gives "Registro of row 1".
QString row_box(const char *column, int row)
{
    return QStringLiteral("%1 of row %2").arg(QString::fromLatin1(column)).arg(row + 1);
}

} // namespace

controllo::controllo(QWidget *parent, Link &link)
    : QWidget(parent), link_(link), guard_(this, link), stability_(new core::StabilityTest(link, this)),
      counter_(new core::CounterLog(link, this)), pulse_(new core::PulseOut(link, this))
{
    setObjectName(QStringLiteral("controllo"));
    setWindowTitle(QStringLiteral("Form1"));

    // The module of both halves.
    Indirizzo = make_field(this, QStringLiteral("Indirizzo"), {}, QStringLiteral("1"));
    Indirizzo->setFixedWidth(48);
    auto *top = new QHBoxLayout;
    top->addWidget(make_label(this, QStringLiteral("Label1"), QStringLiteral("Address")));
    top->addWidget(Indirizzo);
    top->addStretch(1);

    // Created before connect_controls(), which connects it, and not started here: only
    // Command4_Click starts it, with the interval typed in Text1. The 5000 matches the text that
    // box opens with.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(5000);

    auto *halves = new QHBoxLayout;
    halves->addWidget(build_stability());
    halves->addWidget(build_counter(), 1);
    auto *outer = new QVBoxLayout(this);
    outer->addLayout(top);
    outer->addLayout(halves);

    // Comes last because it connects buttons and boxes that build_stability() and build_counter()
    // create; before them the pointers would not be set.
    connect_controls();
}

// Stability: one row per register, with its reference, tolerance, value and errors.
QGroupBox *controllo::build_stability()
{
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

    return Frame2;
}

// Counter: channel, interval, the last count and rate, the log, Pulse Out.
QGroupBox *controllo::build_counter()
{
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

    return Frame1;
}

void controllo::connect_controls()
{
    connect(Command1, &QPushButton::clicked, this, &controllo::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &controllo::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &controllo::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &controllo::Command4_Click);
    connect(Command5, &QPushButton::clicked, this, &controllo::Command5_Click);
    connect(Command6, &QPushButton::clicked, this, &controllo::Command6_Click);
    connect(Timer1, &QTimer::timeout, this, &controllo::Timer1_Timer);

    connect(stability_, &core::StabilityTest::reading, this, [this](int row, int16_t value, bool stray) {
        txt_val[row]->setText(QString::number(value));
        // The value box shows just the latest reading, while stray values pile up in the row's
        // list until Command3_Click clears it.
        if (stray)
            lst_err[row]->addItem(txt_val[row]->text());
    });
    connect(stability_, &core::StabilityTest::pass_done, this,
            [this](qint64 ms) { txt_ciclo->setText(grouped_text(ms)); });
    connect(counter_, &core::CounterLog::logged, this, [this](const core::CounterReading &r) {
        cont->setText(QString::number(r.count));
        // The first reading after Start has no interval to divide by.
        if (r.rate)
            freq->setText(QString::number(*r.rate));
        else
            freq->clear();
        List1->addItem(r.line);
    });
    connect(pulse_, &core::PulseOut::pulse_sent, this, [this](int n) { Text3->setText(QString::number(n)); });
}

controllo::~controllo() = default;

// ---- the boxes ---------------------------------------------------------------------

uint8_t controllo::address() const
{
    // The range check comes before the cast, so no value is cut short by uint8_t. A box that does
    // not pass throws Refused, which the caller has to catch, through guarded() or by itself.
    return static_cast<uint8_t>(whole_number(Indirizzo, QStringLiteral("Address"), 0, 255));
}

QList<core::StabilityRow> controllo::checks() const
{
    QList<core::StabilityRow> out;
    // The boxes are checked row by row, left to right, and the first bad one ends the whole list
    // with Refused. References cover the range of a signed 16-bit reading; a tolerance may reach
    // 65535, the widest gap between two such values (32767 minus -32768).
    for (int i = 0; i < rows; ++i)
        out << core::StabilityRow{whole_number(txt_reg[i], row_box("Registro", i), 0, 255),
                            number(txt_rif[i], row_box("Riferimento", i), -32768, 32767),
                            number(txt_toll[i], row_box("Tolleranza", i), 0, 65535)};
    return out;
}

int controllo::counter_register() const
{
    // The upper limit is lowered by the base that is then added, so the register never passes 255:
    // channel 0 gives the base itself, and the highest channel gives exactly 255.
    return whole_number(txt_canale, QStringLiteral("CH."), 0, 255 - core::CounterLog::register_base)
           + core::CounterLog::register_base;
}

// ---- stability -------------------------------------------------------------------------

void controllo::stability_pass()
{
    // Taken before the boxes are read, so that it covers a refusal's message as well as the pass.
    // closeEvent asks the same guard whether a close has to wait.
    auto hold = guard_.hold();
    uint8_t slave = 0;
    QList<core::StabilityRow> rows_now;
    // The boxes are read anew on each pass, so an edit counts from the next one. Both results are
    // complete before the pass begins, so a bad box in the last row keeps the first row from being
    // read too.
    if (!guarded(hold, [&] {
            slave = address();
            rows_now = checks();
        })) {
        // A refused box ends the test, not just this pass; otherwise the same refusal could come
        // up again at the next one.
        stability_->stop();
        return;
    }
    stability_->pass(slave, rows_now);
}

void controllo::Command1_Click()
{
    // Only a check: the values are thrown away, since stability_pass() reads the boxes again. A
    // bad box is thus reported before the test is started.
    if (!guarded([this] {
            address();
            checks();
        }))
        return;
    stability_->start();
    guard_.run([this] { stability_pass(); });
}

void controllo::Command2_Click()
{
    stability_->stop();
}

void controllo::Command3_Click()
{
    // as_const keeps the loop from detaching the Qt container, which would copy it if it were
    // shared. Only the error lists are emptied; the values and the time of the last pass stay.
    for (QListWidget *errors : std::as_const(lst_err))
        errors->clear();
}

// ---- counter -------------------------------------------------------------------------------

void controllo::Command4_Click()
{
    int interval = 0;
    // The address and channel are checked here but not kept, because Timer1_Timer reads them at
    // each tick. On a refusal the old log and a timer already running are left as they were.
    if (!guarded([&] {
            address();
            counter_register();
            // The lower limit is 1 because a QTimer with interval 0 fires on every turn of the
            // event loop.
            interval = whole_number(Text1, QStringLiteral("Timer"), 1, max_interval_ms);
        }))
        return;
    List1->clear();
    List1->addItem(core::CounterLog::header());
    counter_->restart();
    Timer1->setInterval(interval);
    // The first reading comes one full interval after Start: with 5000 in the box, five seconds
    // later. Pressing Start while the timer runs begins the interval again.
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
    if (link_.in_transaction() || pulse_->running())
        return;
    uint8_t slave = 0;
    int reg = 0;
    // Not guarded(): the timer stops before the box, or it would tick
    // again, and refuse again, while the box waits.
    try {
        // Read at each tick, so a new address or channel counts from the next reading without
        // another Start.
        slave = address();
        reg = counter_register();
    } catch (const Refused &e) {
        Timer1->stop();
        msgbox(e.text());
        return;
    }
    auto hold = guard_.hold();
    // A failed reading logs nothing; the timer goes on.
    counter_->read(slave, reg);
}

bool controllo::pulsing() const
{
    return pulse_->running();
}

// ---- Pulse Out ---------------------------------------------------------------------------------

void controllo::Command6_Click()
{
    // The button is disabled during a run, but this slot can also be called directly, and a second
    // run must not begin inside the first.
    if (pulse_->running())
        return;
    int pulses = 0;
    if (!guarded([&] {
            // The port is checked before the number, so without a serial port the user is told
            // that first, whatever the box holds.
            if (!pulse_->serial_port())
                throw Refused(QStringLiteral("Pulse Out needs the link open on a serial port: "
                                             "open a COM port in the Communication window first"));
            pulses = whole_number(Text2, QStringLiteral("The number of pulses"), 0, max_pulses);
        }))
        return;

    auto hold = guard_.hold();
    Command6->setEnabled(false);
    paint(Text2, pulsing_colour);
    const core::PulseOut::Result result = pulse_->run(pulses);
    // The window may have been destroyed while the pulses went out. This test must stay ahead of
    // every use of a member below, or the code would touch a deleted object.
    if (result == core::PulseOut::Result::Gone || !hold.alive())
        return;
    Command6->setEnabled(true);
    if (result == core::PulseOut::Result::Done) {
        paint(Text2, pulsed_colour);
        return;
    }
    // Reached when the run was cancelled or failed: the default palette takes the red away. A
    // cancel ends silently; a failure also says how far it got, for example "after 40 of 100
    // pulses".
    Text2->setPalette(QPalette());
    if (result == core::PulseOut::Result::Failed)
        msgbox(QStringLiteral("Pulse Out stopped after %1 of %2 pulses: %3")
                   .arg(pulse_->sent())
                   .arg(pulses)
                   .arg(pulse_->failure()));
}

void controllo::closeEvent(QCloseEvent *event)
{
    pulse_->cancel(); // a close ends Pulse Out after its current pulse
    // When the guard puts the close off, the window stays in use and the counter's timer is left
    // running; only a close that goes through stops it.
    if (guard_.defer_close(event))
        return;
    // Closing a widget normally just hides it, so without this the timer would go on reading the
    // counter behind a closed window.
    Timer1->stop();
    event->accept();
}

} // namespace relvo
