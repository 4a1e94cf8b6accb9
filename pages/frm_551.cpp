// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/frm_551.h"

#include "pages/analog_input.h"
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

PageTraits traits_551()
{
    PageTraits t;
    t.window_name = QStringLiteral("frm_551");
    t.caption = QStringLiteral("ORVA 551");
    t.mode_before_parity = false;
    t.read_after_write = true;
    return t;
}

// The top of the slider under each output type, in list order.
constexpr int slider_maximum[] = {10, 20};

// The slew rates that follow an output type (the code sent is the item's
// index), with their unit.
const catalogue::Enumeration &slew_rates(const catalogue::Model &m, int type)
{
    // The rates are found by the code of the output type, not by position. A type without an entry
    // ends the program through qFatal(), so callers test for 0 or 1 first. The result refers to
    // data held by the catalogue and is not a copy.
    const catalogue::Item *slew = m.setting(QStringLiteral("slew"));
    for (const auto &[code, rates] : slew->choices_by_code)
        if (code == type)
            return *rates;
    qFatal("no slew rates for the output type %d", type);
}

// The list before an output type is chosen or read.
const QStringList first_rates = {"Imm.Ch.", "0,625", "0,125", "0,250", "0,500", "1,000", "2,000",
                                 "4,000",   "8,000", "16,00", "32,00", "64,00", "128,0"};

const QString set_tooltip = QStringLiteral("40011 - Analog Input (Integer)");

QLineEdit *value_field(QWidget *parent, const QString &name, const QString &tooltip)
{
    QLineEdit *e = make_field(parent, name, tooltip);
    e->setMaximumWidth(96);
    e->setAlignment(Qt::AlignRight);
    return e;
}
const QString set_write_tooltip = QStringLiteral("Write CJC Offset Value");

} // namespace

// The build functions create Frame5, Frame3 and Frame1, so they must run before arrange() receives
// those pointers. The button indexes 5 to 8 given out there are matched by the entries in
// add_own_writes().
frm_551::frm_551(QWidget *parent, Link &link) : ModulePage(QStringLiteral("551"), traits_551(), link, parent)
{
    QWidget *bar = address_bar({.label1 = QStringLiteral("Indirizzo"), .tag = QStringLiteral("ORVA551"), .prova = true});
    QGroupBox *program = program_group();
    QGroupBox *watchdog = watchdog_group(analog_watchdog_leds());
    build_out_group();
    build_set_group();
    build_output_group();
    add_own_writes();
    arrange(bar, {program, watchdog}, {Frame5, Frame3, Frame1});
}

// Output type and slew rate, written together.
void frm_551::build_out_group()
{
    Frame5 = make_group(this, QStringLiteral("Frame5"), QStringLiteral("Out"));
    cmb_TipoMis = make_combo(Frame5, QStringLiteral("cmb_TipoMis"), type_texts(list_types(model().name, QStringLiteral("type"))),
                             QStringLiteral("40018[L] - Input Type"));
    cmb_slewrate = make_combo(Frame5, QStringLiteral("cmb_slewrate"), first_rates, QStringLiteral("40018[L] - Input Type"));
    lbl_slew = add_label(Frame5, QStringLiteral("lbl_slew"), QStringLiteral("V/s"));
    // activated comes only from a choice made by the user, not from setCurrentIndex(). That is why
    // show_page() calls cmb_TipoMis_Click() itself after selecting a type.
    connect(cmb_TipoMis, &QComboBox::activated, this, &frm_551::cmb_TipoMis_Click);
    auto *out = new QGridLayout(Frame5);
    out->addWidget(add_label(Frame5, QStringLiteral("lbl_TipoMis"), QStringLiteral("Output Type")), 0, 0);
    out->addWidget(cmb_TipoMis, 0, 1, 1, 2);
    out->addWidget(add_label(Frame5, QStringLiteral("lbl_slewrate"), QStringLiteral("Slew-Rate")), 1, 0);
    out->addWidget(cmb_slewrate, 1, 1);
    out->addWidget(lbl_slew, 1, 2);
    // One button serves both lists, because type and slew rate share a register.
    out->addWidget(add_invia(5, Frame5, QStringLiteral("Write Input Type")), 1, 3);
    out->setColumnStretch(4, 1);
}

// Power-up and watchdog safe values.
void frm_551::build_set_group()
{
    // Both values are held in thousandths, like the output itself: 2.5 typed is 2500 in the
    // register.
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
}

// The output: its value, the slider that drives it, what the module reads back.
void frm_551::build_output_group()
{
    Frame1 = make_group(this, QStringLiteral("Frame1"), QStringLiteral("Analog Output"));
    txt_out = value_field(Frame1, QStringLiteral("txt_out"), {});
    Slider1 = new QSlider(Qt::Horizontal, Frame1);
    Slider1->setObjectName(QStringLiteral("Slider1"));
    // One slider step is one whole unit. The top of 10 matches output type 0 and is replaced when
    // a type is chosen or read. Moving the slider sends nothing by itself; slider_pass() picks up
    // its position.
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
    // This button writes the number typed in txt_out, whereas Command1 sends the slider's
    // position; both go to the "output" register.
    o->addWidget(add_invia(8, Frame1, {}), 0, 2);
    o->addWidget(Slider1, 1, 0, 1, 3);
    o->addWidget(Command1, 1, 3);
    o->addWidget(add_label(Frame1, QStringLiteral("lbl_Input_int"), QStringLiteral("ReadBack")), 2, 0);
    o->addWidget(txt_Input_int, 2, 1);
    o->addWidget(add_label(Frame1, QStringLiteral("lbl_CJC"), QStringLiteral("Temp")), 3, 0);
    o->addWidget(txt_CJC, 3, 1);
    o->setColumnStretch(4, 1);
}

void frm_551::add_own_writes()
{
    // Turns a typed number into thousandths, the unit of the three value registers. The writes run
    // after this function has returned, so they capture this helper by copy.
    const auto typed = [](const QLineEdit *box, const QString &what) {
        return typed_thousandths(box, what, TypedNumber::Locale);
    };
    add_writes({
        {5, "type",
         [this] {
             // The slew code in the high byte, the output type in the low one.
             const int rate = cmb_slewrate->currentIndex();
             const int type = cmb_TipoMis->currentIndex();
             // currentIndex() is -1 when nothing is selected. Both indexes are tested before they
             // are combined, since a -1 would set every high bit of the word.
             if (type < 0)
                 throw nothing_to_write(QStringLiteral("The output type"));
             if (rate < 0)
                 throw nothing_to_write(QStringLiteral("The slew rate"));
             // List positions serve as codes here: rate 3 with type 1 gives 0301h, or 769.
             // show_page() splits the same word again.
             return rate << 8 | type;
         }},
        {6, "power_up", [this, typed] { return typed(txt_powerup, QStringLiteral("The power-up value")); }},
        {7, "safe", [this, typed] { return typed(txt_safe, QStringLiteral("The watchdog safe value")); }},
        {8, "output", [this, typed] { return typed(txt_out, QStringLiteral("The output value")); }},
    });
}

// Runs on a user's choice and from show_page(). It swaps the slew rates, their unit and the
// slider's top for those of the type; for any type other than 0 and 1 these stay, and only the
// rate goes back to the first entry.
void frm_551::cmb_TipoMis_Click()
{
    const int type = cmb_TipoMis->currentIndex();
    if (type == 0 || type == 1) {
        const catalogue::Enumeration &rates = slew_rates(model(), type);
        QStringList texts;
        for (const catalogue::Choice &c : rates.choices)
            texts << c.text;
        cmb_slewrate->clear();
        cmb_slewrate->addItems(texts);
        // The unit is taken from the first rate, so all rates of one type must share it.
        lbl_slew->setText(rates.choices.first().unit);
        // Lowering the maximum also pulls the slider back: at 15 under type 1, it drops to 10
        // under type 0.
        Slider1->setMaximum(slider_maximum[type]);
    }
    cmb_slewrate->setCurrentIndex(0);
}

void frm_551::show_page(const RegisterView &r)
{
    n_decimals = 3;
    const int type = r.lo(reg("type"));
    if (type == 0 || type == 1) {
        cmb_TipoMis->setCurrentIndex(type);
        // This refills the rates and selects the first, so it has to come before the rate that was
        // read is selected below.
        cmb_TipoMis_Click();
    }
    const int code = r.hi(reg("type"));
    // The number of rates depends on the type just selected. A code past the end would leave the
    // list with no selection, so it is reported instead. The throw comes before the value fields
    // are filled, which then keep their earlier text.
    if (code >= cmb_slewrate->count())
        throw RuntimeError("The slew-rate code " + std::to_string(code) + " has no item in the list");
    cmb_slewrate->setCurrentIndex(code);
    show_text(txt_Input_int, thousandths_shortest(r.s16(reg("read_back"))));
    show_text(txt_out, thousandths_shortest(r.s16(reg("output"))));
    show_text(txt_powerup, thousandths_shortest(r.s16(reg("power_up"))));
    show_text(txt_safe, thousandths_shortest(r.s16(reg("safe"))));
    show_text(txt_CJC, decimal_text(r.s16(reg("temperature")) / 10.0));
    // LEDs 8 to 10 take the event bits of the same numbers.
    for (int k = 0; k < 3; ++k)
        Led[8 + k]->setValue(r.bit(reg("wdt_event"), 8 + k));
}

// The address is written as typed, without the 1 to 247 test of the other
// pages; only what does not fit its byte is refused.
std::optional<QString> frm_551::address_refusal(double) const
{
    // The field is read again here and the number passed in is ignored. The test is on the rounded
    // value: 255.4 becomes 255 and is accepted, 255.5 becomes 256 and is refused. Text that yields
    // no number is refused as well.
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
    // Clears an earlier stop request, then locks the program group and the Read button while the
    // pass is exchanging.
    page_link().stop_flag = 0;
    Frame7->setEnabled(false);
    cmd_leggi->setEnabled(false);
    if (!guard().run([this] { slider_pass(); }))
        return; // the window is gone
    // One click makes one pass and then goes the way of the Stop button. After a trapped error
    // slider_pass() has already called it, so it must tolerate two calls in a row.
    cmd_stop_Click();
}

// One pass of the slider loop: the slider's position to the output, then
// the temperature and the read-back value.
void frm_551::slider_pass()
{
    auto hold = guard().hold();
    const bool passed = guarded(hold, [this, &hold] {
        // Read once, so both requests go to the same module even if the address field is edited in
        // between.
        const uint8_t a = address();
        // Whole units become thousandths: position 7 sends 7000. The highest position, 20, gives
        // 20000, which still fits a signed 16-bit register.
        if (exchange(Request::write_register(a, reg_address(reg("output")), Slider1->value() * 1000)) != Outcome::Ok
            || !hold.alive())
            return;
        // Two registers starting at the temperature are fetched and both values are taken from
        // that reply, so "read_back" must lie within them.
        if (exchange(Request::read_input(a, reg_address(reg("temperature")), 2)) != Outcome::Ok || !hold.alive())
            return;
        const RegisterView r = reply(reg("temperature"));
        show_text(txt_CJC, decimal_text(r.s16(reg("temperature")) / 10.0));
        show_text(txt_Input_int, thousandths_shortest(r.s16(reg("read_back"))));
    }, Failure::Trap);
    // As in a Read: the error's own text, and the loop ends.
    if (!passed && hold.alive())
        cmd_stop_Click();
}

} // namespace relvo
