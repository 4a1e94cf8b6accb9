// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/frm_539.h"

#include "link/link.h"
#include "util/convert.h"

#include <lumkey/lumkey.h>

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace relvo {

namespace {

PageTraits traits_539()
{
    PageTraits t;
    t.window_name = QStringLiteral("frm_539");
    t.caption = QStringLiteral("ORVA 539");
    t.mode_before_parity = true;
    t.read_after_write = true;
    return t;
}

} // namespace

const QList<InputType> &input_types_539()
{
    // The list box, the type write and show_page() all use this one list, so a position in the box
    // stands for the same entry in all three.
    static const QList<InputType> types = list_types(QStringLiteral("539"), QStringLiteral("type"));
    return types;
}

frm_539::frm_539(QWidget *parent, Link &link) : ChannelPage(QStringLiteral("539"), traits_539(), link, parent)
{
    QWidget *bar = address_bar({.tag = QStringLiteral("ORVA539"), .prova = true});
    QGroupBox *program = program_group();
    cmb_TipoMis = input_type_row(type_texts(input_types_539()));
    QGroupBox *watchdog = watchdog_group(analog_watchdog_leds());

    // Cold junction: temperature, offset and its write.
    Frame1 = make_group(this, QStringLiteral("Frame1"));
    txt_CJC = add_field(Frame1, QStringLiteral("txt_CJC"), QStringLiteral("40013 - Cold Junction Comp. Value"));
    txt_CJC->setReadOnly(true);
    txt_CJC->setMaximumWidth(96);
    // The offset is shown and typed as the raw register value in hundredths of a degree: 150 means
    // 1.50 °C. The temperature above it is converted from tenths.
    txt_Offset_cjc = add_field(Frame1, QStringLiteral("txt_Offset_cjc"), QStringLiteral("40017 - CJC Offset Value"));
    txt_Offset_cjc->setMaximumWidth(96);
    auto *cj = new QGridLayout(Frame1);
    cj->addWidget(add_label(Frame1, QStringLiteral("lbl_CJC"), QStringLiteral("CJC (°C)")), 0, 0);
    cj->addWidget(txt_CJC, 0, 1);
    cj->addWidget(add_label(Frame1, QStringLiteral("lbl_Offset_cjc"), QStringLiteral("Offset CJC (x0.01°C)")), 1, 0);
    cj->addWidget(txt_Offset_cjc, 1, 1);
    // Index 8 ties this button to the "cjc_offset" entry given to add_writes() below; the two
    // numbers must stay equal.
    cj->addWidget(add_invia(8, Frame1, QStringLiteral("Write CJC Offset Value")), 1, 2);

    channel_group(8, QStringLiteral("En.Ch"));
    // Each entry pairs a button index and a setting with a function that reads the widget when the
    // write is made, so it sends what the field holds then, not what it held at construction.
    add_writes({
        {5, "type",
         [this] { return chosen_code(cmb_TipoMis, input_types_539(), Refused(QStringLiteral("Choose an input type first"))); }},
        {8, "cjc_offset",
         [this] {
             return typed_int16(txt_Offset_cjc, QStringLiteral("The CJC offset must be a whole number from -32768 to 32767"));
         }},
    });

    arrange(bar, {program, watchdog, Frame1}, {Frame2});
}

// Changes only what is seen: title, tag, rows and cold junction. The registers read stay the same,
// and show_page() goes on filling the fields of a hidden Frame1. It can be called again with
// another variant, since each call sets all of these anew.
void frm_539::set_variant(const Variant &v)
{
    setWindowTitle(v.caption);
    Label2->setText(v.tag);
    show_rows(v.channels);
    cmb_TipoMis->setEnabled(v.tc_inputs);
    Frame1->setVisible(v.tc_inputs);
}

void frm_539::show_page(const RegisterView &r)
{
    // A code the list does not know shows "50 mV" with one decimal.
    show_channels(r, show_input_type(cmb_TipoMis, input_types_539(), r.lo(reg("type")), n_decimals));
    // The register counts tenths of a degree: 253 shows as 25.3. The offset below is not scaled.
    show_text(txt_CJC, decimal_text(r.s16(reg("cjc")) / 10.0));
    show_text(txt_Offset_cjc, QString::number(r.s16(reg("cjc_offset"))));
}

QList<QWidget *> frm_539::start_disables() const
{
    return {Frame7, Frame9, Frame1, Frame2};
}

} // namespace relvo
