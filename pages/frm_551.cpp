// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/frm_551.h"

#include "pages/analog_out.h"
#include "util/convert.h"
#include "widgets/guarded.h"

#include <lumkey/lumkey.h>

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

namespace relvo {

namespace {

// The registers of the module. The tooltips below are the module's own
// labels and may name other registers; these are the ones used.
namespace reg {
constexpr int wdt = 40009;
constexpr int output = 40010;      // thousandths of a volt or milliampere
constexpr int power_up = 40011;
constexpr int safe = 40012;
constexpr int temperature = 40013; // tenths of a degree, signed
constexpr int read_back = 40014;   // thousandths, signed
constexpr int mode = 40016;        // H: slew code, L: output type (0 V, 1 mA)
constexpr int status = 40017;      // H bits 0-2: watchdog enable, event, power-up (coils 9-11)
} // namespace reg

PageTraits traits_551()
{
    PageTraits t;
    t.window_name = QStringLiteral("frm_551");
    t.caption = QStringLiteral("ORVA 551");
    t.read_count = 17;
    t.wdt_register = reg::wdt;
    t.eight_baud_rates = false;
    t.mode_before_parity = false;
    t.read_after_write = true;
    return t;
}

// What follows each output type, in list order: its slew rates (the code
// sent is the item's index), their unit and the top of the slider.
struct OutputType {
    QStringList rates;
    QString unit;
    int slider_maximum;
};
const OutputType output_types[] = {
    {{"Immed.", "0,0625", "0,125", "0,250", "0,500", "1,000", "2,000", "4,000", "8,000", "16,00", "32,00", "64,00",
      "128,0"},
     QStringLiteral("V/s"),
     10},
    {{"Immed.", "0,125", "0,250", "0,500", "1,000", "2,000", "4,000", "8,000", "16,00", "32,00", "64,00", "128,0",
      "256,0"},
     QStringLiteral("mA/s"),
     20},
};
// The list before an output type is chosen or read.
const QStringList first_rates = {"Imm.Ch.", "0,625", "0,125", "0,250", "0,500", "1,000", "2,000",
                                 "4,000",   "8,000", "16,00", "32,00", "64,00", "128,0"};

const QString set_tooltip = QStringLiteral("40011 - Analog Input (Integer)");
const QString set_write_tooltip = QStringLiteral("Write CJC Offset Value");

} // namespace

frm_551::frm_551(QWidget *parent, Link &link) : ModulePage(traits_551(), link, parent)
{
    QWidget *bar = address_bar({.label1 = QStringLiteral("Indirizzo"), .tag = QStringLiteral("ORVA551"), .prova = true});
    QGroupBox *program = program_group();
    QGroupBox *watchdog = watchdog_group(analog_watchdog_leds());

    const auto value_field = [](QWidget *parent, const QString &name, const QString &tooltip) {
        QLineEdit *e = make_field(parent, name, tooltip);
        e->setMaximumWidth(96);
        e->setAlignment(Qt::AlignRight);
        return e;
    };

    // Output type and slew rate, written together.
    Frame5 = make_group(this, QStringLiteral("Frame5"), QStringLiteral("Out"));
    cmb_TipoMis = make_combo(Frame5, QStringLiteral("cmb_TipoMis"), {"0..10 V", "0..20 mA"},
                             QStringLiteral("40018[L] - Input Type"));
    cmb_slewrate = make_combo(Frame5, QStringLiteral("cmb_slewrate"), first_rates, QStringLiteral("40018[L] - Input Type"));
    lbl_slew = add_label(Frame5, QStringLiteral("lbl_slew"), QStringLiteral("V/s"));
    connect(cmb_TipoMis, &QComboBox::activated, this, &frm_551::cmb_TipoMis_Click);
    auto *out = new QGridLayout(Frame5);
    out->addWidget(add_label(Frame5, QStringLiteral("lbl_TipoMis"), QStringLiteral("Output Type")), 0, 0);
    out->addWidget(cmb_TipoMis, 0, 1, 1, 2);
    out->addWidget(add_label(Frame5, QStringLiteral("lbl_slewrate"), QStringLiteral("Slew-Rate")), 1, 0);
    out->addWidget(cmb_slewrate, 1, 1);
    out->addWidget(lbl_slew, 1, 2);
    out->addWidget(add_invia(5, Frame5, QStringLiteral("Write Input Type")), 1, 3);
    out->setColumnStretch(4, 1);

    // Power-up and watchdog safe values.
    Frame3 = make_group(this, QStringLiteral("Frame3"), QStringLiteral("Set"));
    txt_powerup = value_field(Frame3, QStringLiteral("txt_powerup"), set_tooltip);
    txt_safe = value_field(Frame3, QStringLiteral("txt_safe"), set_tooltip);
    auto *set = new QGridLayout(Frame3);
    set->addWidget(add_label(Frame3, QStringLiteral("lbl_powerup"), QStringLiteral("PowerUp Value")), 0, 0);
    set->addWidget(txt_powerup, 0, 1);
    set->addWidget(add_invia(6, Frame3, set_write_tooltip), 0, 2);
    set->addWidget(add_label(Frame3, QStringLiteral("lbl_safe"), QStringLiteral("WDT Safe Value")), 1, 0);
    set->addWidget(txt_safe, 1, 1);
    set->addWidget(add_invia(7, Frame3, set_write_tooltip), 1, 2);
    set->setColumnStretch(3, 1);

    // The output: its value, the slider that drives it, what the module reads back.
    Frame1 = make_group(this, QStringLiteral("Frame1"), QStringLiteral("Analog Output"));
    txt_out = value_field(Frame1, QStringLiteral("txt_out"), {});
    Slider1 = new QSlider(Qt::Horizontal, Frame1);
    Slider1->setObjectName(QStringLiteral("Slider1"));
    Slider1->setRange(0, 10);
    Slider1->setPageStep(1);
    Slider1->setTickPosition(QSlider::TicksBelow);
    Slider1->setTickInterval(1);
    Slider1->setMinimumWidth(160);
    Command1 = make_button(Frame1, QStringLiteral("Command1"), QStringLiteral("Start"));
    connect(Command1, &QPushButton::clicked, this, &frm_551::Command1_Click);
    txt_Input_int = value_field(Frame1, QStringLiteral("txt_Input_int"), {});
    txt_CJC = value_field(Frame1, QStringLiteral("txt_CJC"), {});
    txt_Input_int->setReadOnly(true);
    txt_CJC->setReadOnly(true);
    auto *o = new QGridLayout(Frame1);
    o->addWidget(add_label(Frame1, QStringLiteral("lbl_out"), QStringLiteral("OUT")), 0, 0);
    o->addWidget(txt_out, 0, 1);
    o->addWidget(add_invia(8, Frame1, {}), 0, 2);
    o->addWidget(Slider1, 1, 0, 1, 3);
    o->addWidget(Command1, 1, 3);
    o->addWidget(add_label(Frame1, QStringLiteral("lbl_Input_int"), QStringLiteral("ReadBack")), 2, 0);
    o->addWidget(txt_Input_int, 2, 1);
    o->addWidget(add_label(Frame1, QStringLiteral("lbl_CJC"), QStringLiteral("Temp")), 3, 0);
    o->addWidget(txt_CJC, 3, 1);
    o->setColumnStretch(4, 1);

    const auto typed = [](const QLineEdit *box, const QString &what) {
        return typed_thousandths(box, what, TypedNumber::Locale);
    };
    add_writes({
        {5, reg::mode,
         [this] {
             // The slew code in the high byte, the output type in the low one.
             const int rate = cmb_slewrate->currentIndex();
             const int type = cmb_TipoMis->currentIndex();
             if (type < 0)
                 throw nothing_to_write(QStringLiteral("The output type"));
             if (rate < 0)
                 throw nothing_to_write(QStringLiteral("The slew rate"));
             return rate << 8 | type;
         }},
        {6, reg::power_up, [this, typed] { return typed(txt_powerup, QStringLiteral("The power-up value")); }},
        {7, reg::safe, [this, typed] { return typed(txt_safe, QStringLiteral("The watchdog safe value")); }},
        {8, reg::output, [this, typed] { return typed(txt_out, QStringLiteral("The output value")); }},
    });

    auto *left = new QVBoxLayout;
    left->addWidget(program);
    left->addWidget(watchdog);
    left->addStretch(1);
    auto *right = new QVBoxLayout;
    right->addWidget(Frame5);
    right->addWidget(Frame3);
    right->addWidget(Frame1);
    right->addStretch(1);
    auto *body = new QHBoxLayout;
    body->addLayout(left);
    body->addLayout(right, 1);
    auto *page = new QVBoxLayout(this);
    page->addWidget(bar);
    page->addLayout(body);
}

void frm_551::cmb_TipoMis_Click()
{
    const int type = cmb_TipoMis->currentIndex();
    if (type == 0 || type == 1) {
        const OutputType &t = output_types[type];
        cmb_slewrate->clear();
        cmb_slewrate->addItems(t.rates);
        lbl_slew->setText(t.unit);
        Slider1->setMaximum(t.slider_maximum);
    }
    cmb_slewrate->setCurrentIndex(0);
}

void frm_551::show_page(const RegisterView &r)
{
    n_decimals = 3;
    const int type = r.lo(reg::mode);
    if (type == 0 || type == 1) {
        cmb_TipoMis->setCurrentIndex(type);
        cmb_TipoMis_Click();
    }
    const int code = r.hi(reg::mode);
    if (code >= cmb_slewrate->count())
        throw RuntimeError("The slew-rate code " + std::to_string(code) + " has no item in the list");
    cmb_slewrate->setCurrentIndex(code);
    show_text(txt_Input_int, thousandths_shortest(r.s16(reg::read_back)));
    show_text(txt_out, thousandths_shortest(r.s16(reg::output)));
    show_text(txt_powerup, thousandths_shortest(r.s16(reg::power_up)));
    show_text(txt_safe, thousandths_shortest(r.s16(reg::safe)));
    show_text(txt_CJC, decimal_text(r.s16(reg::temperature) / 10.0));
    for (int k = 0; k < 3; ++k)
        Led[8 + k]->setValue(r.bit(reg::status, 8 + k));
}

// The address is written as typed, without the 1 to 247 test of the other
// pages; only what does not fit its byte is refused.
std::optional<QString> frm_551::address_refusal(double) const
{
    const auto v = leading_number(txt_add->text());
    if (!v || std::nearbyint(*v) < 0 || std::nearbyint(*v) > 255)
        return QStringLiteral("Address must be a number from 0 to 255");
    return std::nullopt;
}

QList<QWidget *> frm_551::start_disables() const
{
    return {Frame7, Frame3, Frame1};
}

void frm_551::Command1_Click()
{
    page_link().stop_flag = 0;
    Frame7->setEnabled(false);
    cmd_leggi->setEnabled(false);
    if (!guard().run([this] { slider_pass(); }))
        return; // the window is gone
    cmd_stop_Click();
}

// One pass of the slider loop: the slider's position to the output, then
// the temperature and the read-back value.
void frm_551::slider_pass()
{
    auto hold = guard().hold();
    const bool passed = guarded(hold, [this, &hold] {
        const uint8_t a = address();
        if (exchange(Request::write_register(a, reg_address(reg::output), Slider1->value() * 1000)) != Outcome::Ok
            || !hold.alive())
            return;
        if (exchange(Request::read_input(a, reg_address(reg::temperature), 2)) != Outcome::Ok || !hold.alive())
            return;
        const RegisterView r = reply(reg::temperature);
        show_text(txt_CJC, decimal_text(r.s16(reg::temperature) / 10.0));
        show_text(txt_Input_int, thousandths_shortest(r.s16(reg::read_back)));
    }, Failure::Trap);
    // As in a Read: the error's own text, and the loop ends.
    if (!passed && hold.alive())
        cmd_stop_Click();
}

} // namespace relvo
