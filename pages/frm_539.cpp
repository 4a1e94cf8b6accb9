#include "pages/frm_539.h"

#include "link/link.h"
#include "util/convert.h"

#include <lumkey/lumkey.h>

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace relvo {

namespace {

// The registers of the module. The tooltips below are the module's own
// labels and may name other registers; these are the ones used.
namespace reg {
constexpr int wdt = 40009;
constexpr int status = 40010; // H: open inputs; L: watchdog enable, event, power-up
constexpr int type = 40011;
constexpr int mask = 40012;
constexpr int cjc_offset = 40013;
constexpr int cjc = 40014;
constexpr int input = 40015;      // + channel
constexpr int input_sync = 40023; // + channel
} // namespace reg

PageTraits traits_539()
{
    PageTraits t;
    t.window_name = QStringLiteral("frm_539");
    t.caption = QStringLiteral("ORVA 539");
    t.read_count = 30;
    t.wdt_register = reg::wdt;
    t.eight_baud_rates = false;
    t.mode_before_parity = true;
    t.read_after_write = true;
    return t;
}

} // namespace

const QList<InputType> &input_types_539()
{
    static const QList<InputType> types = {
        {"50 mV", 1, 2}, {"100 mV", 2, 2}, {"250 mV", 3, 2}, {"1000 mV", 4, 1}, {"20 mA", 6, 3},
        {"Tc J", 14, 1}, {"Tc K", 15, 1},  {"Tc T", 16, 1},  {"Tc E", 17, 1},   {"Tc R", 18, 1},
        {"Tc S", 19, 1}, {"Tc B", 20, 1},  {"Tc N", 21, 1},
    };
    return types;
}

frm_539::frm_539(QWidget *parent, Link &link) : ModulePage(traits_539(), link, parent)
{
    QWidget *bar = address_bar({.tag = QStringLiteral("ORVA539"), .prova = true});
    QGroupBox *program = program_group();
    QStringList type_texts;
    for (const InputType &t : input_types_539())
        type_texts << QString::fromLatin1(t.text);
    cmb_TipoMis = make_combo(Frame7, QStringLiteral("cmb_TipoMis"), type_texts, QStringLiteral("40018[L] - Input Type"));
    cmb_TipoMis->setMaximumWidth(150);
    const int row = program_layout()->rowCount();
    program_layout()->addWidget(add_label(Frame7, QStringLiteral("lbl_TipoMis"), QStringLiteral("Input Type")), row, 0);
    program_layout()->addWidget(cmb_TipoMis, row, 1, 1, 2);
    program_layout()->addWidget(add_invia(5, Frame7, QStringLiteral("Write Input Type")), row, 3);
    QGroupBox *watchdog = watchdog_group(analog_watchdog_leds());

    // Cold junction: temperature, offset and its write.
    Frame1 = make_group(this, QStringLiteral("Frame1"));
    txt_CJC = add_field(Frame1, QStringLiteral("txt_CJC"), QStringLiteral("40013 - Cold Junction Comp. Value"));
    txt_CJC->setReadOnly(true);
    txt_CJC->setMaximumWidth(96);
    txt_Offset_cjc = add_field(Frame1, QStringLiteral("txt_Offset_cjc"), QStringLiteral("40017 - CJC Offset Value"));
    txt_Offset_cjc->setMaximumWidth(96);
    auto *cj = new QGridLayout(Frame1);
    cj->addWidget(add_label(Frame1, QStringLiteral("lbl_CJC"), QStringLiteral("CJC (°C)")), 0, 0);
    cj->addWidget(txt_CJC, 0, 1);
    cj->addWidget(add_label(Frame1, QStringLiteral("lbl_Offset_cjc"), QStringLiteral("Offset CJC (x0.01°C)")), 1, 0);
    cj->addWidget(txt_Offset_cjc, 1, 1);
    cj->addWidget(add_invia(8, Frame1, QStringLiteral("Write CJC Offset Value")), 1, 2);

    // Channels: one row each, reading, open-input LED, synchronised reading.
    Frame2 = make_group(this, QStringLiteral("Frame2"), QStringLiteral("Analog Input"));
    auto *ch = new QGridLayout(Frame2);
    ch->addWidget(add_label(Frame2, QStringLiteral("lbl_open"), QStringLiteral("Open")), 0, 3, Qt::AlignHCenter);
    for (int i = 0; i < 8; ++i) {
        const int r = i + 1;
        channel_number_[i] = add_label(Frame2, QStringLiteral("lbl_ch_%1").arg(i), QString::number(i));
        ch->addWidget(channel_number_[i], r, 0);
        ch->addWidget(add_label(Frame2, QStringLiteral("Label13_%1").arg(i), QStringLiteral("Int")), r, 1);
        txt_Input_int[i] = add_field(Frame2, QStringLiteral("txt_Input_int_%1").arg(i),
                                     QStringLiteral("40011 - Analog Input (Integer)"));
        ch->addWidget(txt_Input_int[i], r, 2);
        ch->addWidget(add_led(i, Frame2, QStringLiteral("40019.2 (coil 11) - Thermocouple Open Detect")), r, 3,
                      Qt::AlignHCenter);
        ch->addWidget(add_label(Frame2, QStringLiteral("Label14_%1").arg(i), QStringLiteral("Sync")), r, 4);
        txt_Input_sync[i] = add_field(Frame2, QStringLiteral("txt_Input_sync_%1").arg(i),
                                      QStringLiteral("40012 - Synch. Analog Input"));
        ch->addWidget(txt_Input_sync[i], r, 5);
        // The channel number comes and goes with its reading.
        txt_Input_int[i]->installEventFilter(this);
        for (QLineEdit *e : {txt_Input_int[i], txt_Input_sync[i]}) {
            e->setReadOnly(true);
            e->setMaximumWidth(96);
            e->setAlignment(Qt::AlignRight);
        }
    }
    txt_Abil = add_field(Frame2, QStringLiteral("txt_Abil"), QStringLiteral("40014[L] - Host WatchDog Timer (0..255)"));
    txt_Abil->setMaximumWidth(48);
    sync_button(Frame2, 10, QStringLiteral("Write (40001 = 0010h) - Synchonize"));
    auto *mask = new QHBoxLayout;
    mask->addWidget(add_label(Frame2, QStringLiteral("lbl_Abil"), QStringLiteral("En.Ch")));
    mask->addWidget(txt_Abil);
    mask->addWidget(add_invia(6, Frame2, QStringLiteral("Write Input Type")));
    mask->addStretch(1);
    mask->addWidget(cmd_sync);
    ch->addLayout(mask, 9, 0, 1, 6);

    auto *left = new QVBoxLayout;
    left->addWidget(program);
    left->addWidget(watchdog);
    left->addWidget(Frame1);
    left->addStretch(1);
    auto *body = new QHBoxLayout;
    body->addLayout(left);
    body->addWidget(Frame2, 1, Qt::AlignTop);
    auto *page = new QVBoxLayout(this);
    page->addWidget(bar);
    page->addLayout(body);
}

bool frm_539::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)
        for (int i = 0; i < 8; ++i)
            if (watched == txt_Input_int[i])
                channel_number_[i]->setVisible(event->type() == QEvent::ShowToParent);
    return ModulePage::eventFilter(watched, event);
}

void frm_539::show_page(const RegisterView &r)
{
    Link &l = page_link();
    // A code the list does not know shows "50 mV" with one decimal.
    cmb_TipoMis->setCurrentIndex(0);
    l.n_decimals = 1;
    const int code = r.lo(reg::type);
    const auto &types = input_types_539();
    for (int i = 0; i < types.size(); ++i) {
        if (types[i].code == code) {
            cmb_TipoMis->setCurrentIndex(i);
            l.n_decimals = static_cast<int16_t>(types[i].decimals);
        }
    }
    const double scale = std::pow(10.0, l.n_decimals);
    for (int i = 0; i < 8; ++i) {
        txt_Input_int[i]->setText(decimal_text(r.s16(reg::input + i) / scale));
        txt_Input_sync[i]->setText(decimal_text(r.s16(reg::input_sync + i) / scale));
    }
    txt_CJC->setText(decimal_text(r.s16(reg::cjc) / 10.0));
    txt_Offset_cjc->setText(QString::number(r.s16(reg::cjc_offset)));
    txt_Abil->setText(byte_to_hex(r.lo(reg::mask)));
    for (int i = 0; i < 8; ++i)
        Led[i]->setValue(r.bit(reg::status, 8 + i));
    for (int k = 8; k <= 10; ++k)
        Led[k]->setValue(r.bit(reg::status, k - 8));
}

void frm_539::write_page(int index)
{
    switch (index) {
    case 5: {
        const int i = cmb_TipoMis->currentIndex();
        if (i < 0)
            throw Refused(QStringLiteral("Choose an input type first"));
        write_register(reg::type, input_types_539()[i].code);
        break;
    }
    case 6:
        write_register(reg::mask, typed_hex_byte(txt_Abil, QStringLiteral("The channel mask must be two "
                                                                           "hexadecimal digits (00 to FF)")));
        break;
    case 8:
        write_register(reg::cjc_offset, typed_int16(txt_Offset_cjc, QStringLiteral("The CJC offset must be a whole "
                                                                                  "number from -32768 to 32767")));
        break;
    default:
        break;
    }
}

QList<QWidget *> frm_539::start_disables() const
{
    return {Frame7, Frame9, Frame1, Frame2};
}

} // namespace relvo
