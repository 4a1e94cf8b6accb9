// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/channel_input_page.h"

#include "util/convert.h"
#include "widgets/guarded.h"

#include <lumkey/lumkey.h>

#include <QCheckBox>
#include <QComboBox>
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

// Builds the eight-row input grid and keeps each channel's type, decimals and scaling in step.
// Every item of a type list carries its register code and its decimals as item data; show_page
// selects the types first and then scales the readings by what the lists hold, and write_page
// collects the codes from the same lists. A code without a text travels as a temporary last item
// of its channel's list. Calibration is a separate path: Check1 enables the buttons, and a click
// on Zero or Span becomes a value for the command register.
constexpr int code_role = Qt::UserRole;
constexpr int decimals_role = Qt::UserRole + 1;

const QString sync_tooltip = QStringLiteral("Write (40001 = 0010h) - Synchonize");

// Led 0 to 7 are the channels' open-input LEDs, so these start at 8; show_page fills them, in this
// order, from bits 0 to 2 of the register that holds the channel flags in bits 8 to 15.
const QList<WatchdogLed> watchdog_leds = {{8, QStringLiteral("WDT Enable"), {}},
                                          {9, QStringLiteral("WDT Event"), {}},
                                          {10, QStringLiteral("PowerUp Event"), {}}};

} // namespace

PageTraits ChannelInputPage::page_traits(const QString &window_name, const QString &caption)
{
    PageTraits t;
    t.window_name = window_name;
    t.caption = caption;
    t.mode_before_parity = true;
    t.read_after_write = true;
    return t;
}

// Row 0 of the grid holds the headings, rows 1 to 8 the channels and row 9 the footers. Check1 is
// connected after add_channel_row has made the Zero and Span buttons its handler uses. A derived
// page adds its own controls afterwards, through the layout accessors.
ChannelInputPage::ChannelInputPage(const QString &model, PageTraits traits, const ChannelTypes &types,
                                   const QString &tag, Link &link, QWidget *parent)
    : ModulePage(model, std::move(traits), link, parent), types_(types)
{
    QWidget *bar = address_bar({.tag = tag});
    QGroupBox *program = program_group();
    QGroupBox *watchdog = watchdog_group(watchdog_leds);

    build_cold_junction();

    Frame2 = make_group(this, QStringLiteral("Frame2"), QStringLiteral("Analog Input"));
    auto *grid = new QGridLayout(Frame2);
    const auto head = [&](const char *name, const char *text, int column) {
        grid->addWidget(add_label(Frame2, QString::fromLatin1(name), QString::fromLatin1(text)), 0, column,
                        Qt::AlignHCenter);
    };
    head("lbl_head_ch", "CH", 0);
    head("lbl_head_type", "Input Type", 1);
    head("lbl_head_input", "Input", 2);
    head("lbl_head_sync", "Sync", 3);
    head("lbl_head_offset", "Offset", 4);
    head("lbl_head_open", "Open", 6);

    QStringList texts;
    for (const ChannelType &t : types_.list)
        texts << t.text;
    for (int c = 0; c < 8; ++c)
        add_channel_row(grid, c, texts);

    types_footer_ = new QHBoxLayout;
    types_footer_->addStretch(1);
    types_footer_->addWidget(add_invia(5, Frame2, QStringLiteral("Write Input Type")));
    grid->addLayout(types_footer_, 9, 1);
    grid->addWidget(sync_button(Frame2, sync_tooltip), 9, 2, 1, 2);
    grid_footer_ = new QHBoxLayout;
    grid->addLayout(grid_footer_, 9, 4, 1, 3);
    Check1 = make_check(Frame2, QStringLiteral("Check1"), QStringLiteral("Enable Cal."));
    connect(Check1, &QCheckBox::toggled, this, &ChannelInputPage::Check1_Click);
    grid->addWidget(Check1, 9, 7, 1, 2, Qt::AlignHCenter);

    arrange(bar, {program, watchdog, Frame1}, {Frame2});
}

// The cold-junction group, and the offset with its write that each page places.
void ChannelInputPage::build_cold_junction()
{
    Frame1 = make_group(this, QStringLiteral("Frame1"));
    txt_CJC = add_field(Frame1, QStringLiteral("txt_CJC"), QStringLiteral("40013 - Cold Junction Comp. Value"));
    txt_CJC->setReadOnly(true);
    txt_CJC->setMaximumWidth(96);
    cold_junction_ = new QGridLayout(Frame1);
    cold_junction_->addWidget(add_label(Frame1, QStringLiteral("lbl_CJC"), QStringLiteral("CJC (°C)")), 0, 0);
    cold_junction_->addWidget(txt_CJC, 0, 1);
    // Placed by the page: with the cold junction on the 539p, hidden as "K3" on the 527.
    txt_Offset_cjc = add_field(this, QStringLiteral("txt_Offset_cjc"), QStringLiteral("40017 - CJC Offset Value"));
    txt_Offset_cjc->setMaximumWidth(96);
    add_invia(8, this, QStringLiteral("Write CJC Offset Value"));
    // The box is read when write 8 runs, so the lambda returns what is typed then; a text that is
    // no 16-bit whole number is refused with this message.
    add_writes({{8, "cjc_offset", [this] {
                     return typed_int16(txt_Offset_cjc,
                                        QStringLiteral("The CJC offset must be a whole number from -32768 to 32767"));
                 }}});
}

// Channel c's row: number, type, input, sync, offset, open input, Zero and Span.
void ChannelInputPage::add_channel_row(QGridLayout *grid, int c, const QStringList &texts)
{
    const int row = c + 1;
    grid->addWidget(add_label(Frame2, indexed_name(QStringLiteral("lbl_ch"), c), QString::number(c)), row, 0,
                    Qt::AlignHCenter);
    cmb_TipoMis[c] = make_combo(Frame2, indexed_name(QStringLiteral("cmb_TipoMis"), c), texts,
                                QStringLiteral("40018[L] - Input Type"));
    // Item i stands for types_.list[i] and must keep that position: drop_unnamed and
    // copy_type_of_channel_0 tell listed from temporary items by index alone.
    for (int i = 0; i < types_.list.size(); ++i) {
        cmb_TipoMis[c]->setItemData(i, types_.list[i].code, code_role);
        cmb_TipoMis[c]->setItemData(i, types_.list[i].decimals, decimals_role);
    }
    grid->addWidget(cmb_TipoMis[c], row, 1);
    txt_Input_int[c] = add_field(Frame2, indexed_name(QStringLiteral("txt_Input_int"), c),
                                 QStringLiteral("40011 - Analog Input (Integer)"));
    txt_Input_sync[c] = add_field(Frame2, indexed_name(QStringLiteral("txt_Input_sync"), c),
                                  QStringLiteral("40012 - Synch. Analog Input"));
    txt_Offset[c] = add_field(Frame2, indexed_name(QStringLiteral("txt_Offset"), c),
                              QStringLiteral("40012 - Synch. Analog Input"));
    for (QLineEdit *e : {txt_Input_int[c], txt_Input_sync[c], txt_Offset[c]}) {
        e->setMaximumWidth(80);
        e->setAlignment(Qt::AlignRight);
    }
    txt_Input_int[c]->setReadOnly(true);
    txt_Input_sync[c]->setReadOnly(true);
    grid->addWidget(txt_Input_int[c], row, 2);
    grid->addWidget(txt_Input_sync[c], row, 3);
    grid->addWidget(txt_Offset[c], row, 4);
    cmd_offset[c] = make_button(Frame2, indexed_name(QStringLiteral("cmd_offset"), c), QStringLiteral("->"),
                                sync_tooltip);
    cmd_offset[c]->setFixedWidth(30);
    grid->addWidget(cmd_offset[c], row, 5);
    // The offset column works only where a page enables it.
    txt_Offset[c]->setEnabled(false);
    cmd_offset[c]->setEnabled(false);
    grid->addWidget(add_led(c, Frame2, {}), row, 6, Qt::AlignHCenter);
    cmd_zero[c] = make_button(Frame2, indexed_name(QStringLiteral("cmd_zero"), c), QStringLiteral("Zero"),
                              sync_tooltip);
    cmd_span[c] = make_button(Frame2, indexed_name(QStringLiteral("cmd_span"), c), QStringLiteral("Span"),
                              sync_tooltip);
    for (QPushButton *b : {cmd_zero[c], cmd_span[c]}) {
        b->setEnabled(false);
        b->setFixedWidth(52);
    }
    grid->addWidget(cmd_zero[c], row, 7);
    grid->addWidget(cmd_span[c], row, 8);
    // c is captured by value because the parameter no longer exists when a button is clicked.
    connect(cmd_zero[c], &QPushButton::clicked, this, [this, c] { cmd_zero_Click(c); });
    connect(cmd_span[c], &QPushButton::clicked, this, [this, c] { cmd_span_Click(c); });
}

// ---- types -------------------------------------------------------------------------------

void ChannelInputPage::drop_unnamed(int channel)
{
    QComboBox *b = cmb_TipoMis[channel];
    // Whatever lies past the listed types is a temporary item from show_type. Removing it can
    // change the current index, so callers select an item afterwards.
    while (b->count() > types_.list.size())
        b->removeItem(b->count() - 1);
}

void ChannelInputPage::show_type(int channel, int code)
{
    // An earlier temporary item goes first; otherwise repeated reads of unlisted codes would pile
    // up items in the list.
    drop_unnamed(channel);
    QComboBox *b = cmb_TipoMis[channel];
    for (int i = 0; i < types_.list.size(); ++i) {
        if (types_.list[i].code == code) {
            b->setCurrentIndex(i);
            return;
        }
    }
    // A code without a text keeps its own item, so that writing the types
    // sends it back unchanged.
    b->addItem(types_.unnamed_text(code));
    b->setItemData(b->count() - 1, code, code_role);
    b->setItemData(b->count() - 1, types_.unnamed_decimals, decimals_role);
    b->setCurrentIndex(b->count() - 1);
}

void ChannelInputPage::copy_type_of_channel_0(int channel)
{
    const QComboBox *first = cmb_TipoMis[0];
    // The index of a temporary item means nothing in another channel's list, so its code is passed
    // on and show_type builds the item there.
    if (first->currentIndex() >= types_.list.size()) {
        show_type(channel, first->currentData(code_role).toInt());
    } else {
        drop_unnamed(channel);
        // Copying the index rather than the code keeps the exact text: show_type would pick the
        // first of several texts that share a code. An empty selection, index -1, is copied as
        // well.
        cmb_TipoMis[channel]->setCurrentIndex(first->currentIndex());
    }
}

int ChannelInputPage::type_code(int channel) const
{
    const QComboBox *b = cmb_TipoMis[channel];
    // The -2 must differ from the -1 a listed type can carry, because write_page gives each its
    // own message.
    return b->currentIndex() < 0 ? -2 : b->currentData(code_role).toInt();
}

int ChannelInputPage::type_decimals(int channel) const
{
    const QComboBox *b = cmb_TipoMis[channel];
    // With nothing selected the result is 0 decimals, which makes the scale in show_page 1.
    return b->currentIndex() < 0 ? 0 : b->currentData(decimals_role).toInt();
}

// ---- Read and writes ---------------------------------------------------------------------

void ChannelInputPage::show_page(const RegisterView &r)
{
    // Four channels share a register, the lowest in the low bits. Channel 6 is in the second
    // register (6 / 4 = 1), shifted by 8 (4 * 2), so a word of 0x0A00 gives code 10.
    for (int c = 0; c < 8; ++c)
        show_type(c, (r.u16(reg("ch0.type") + c / 4) >> (4 * (c % 4))) & 0xF);
    // This needs the types already shown by the loop above, since the decimals come from the
    // lists. With one decimal the scale is 10, and a raw 253 shows as 25.3.
    for (int c = 0; c < 8; ++c) {
        n_decimals = static_cast<int16_t>(type_decimals(c));
        const double scale = std::pow(10.0, n_decimals);
        show_text(txt_Input_int[c], decimal_text(r.s16(reg("ch0.input") + c) / scale));
        show_text(txt_Input_sync[c], decimal_text(r.s16(reg("ch0.sync") + c) / scale));
    }
    // The cold junction is in tenths whatever the channels' types are: 253 shows as 25.3.
    show_text(txt_CJC, decimal_text(r.s16(reg("cjc")) / 10.0));
    // offset_item() is virtual, so a derived page decides which register this box shows.
    show_text(txt_Offset_cjc, QString::number(r.s16(reg(offset_item()))));
    for (int c = 0; c < 8; ++c)
        Led[c]->setValue(r.bit(reg("wdt_event"), 8 + c));
    for (int k = 8; k <= 10; ++k)
        Led[k]->setValue(r.bit(reg("wdt_event"), k - 8));
}

void ChannelInputPage::write_page(int index)
{
    // Only the type write needs several controls and two registers; the other indexes go to the
    // base class, which also has write 8 from add_writes.
    if (index != 5) {
        ModulePage::write_page(index);
        return;
    }
    // Both words start at zero because the codes are OR-ed in. A refusal for any channel leaves
    // the loop by exception before the exchange, so the module never gets part of the types.
    int words[2] = {0, 0};
    for (int c = 0; c < 8; ++c) {
        const int code = type_code(c);
        if (code == -2)
            throw nothing_to_write(QStringLiteral("The input type of channel %1").arg(c));
        if (code < 0)
            throw Refused(QStringLiteral("Channel %1: \"%2\" has no type code the module knows; "
                                         "choose another input type")
                              .arg(c)
                              .arg(cmb_TipoMis[c]->currentText()));
        // The reverse of the unpacking in show_page: code 3 on channel 5 adds 3 << 4 = 0x30 to the
        // second word.
        words[c / 4] |= code << (4 * (c % 4));
    }
    exchange(Request::write_registers(address(), reg_address(reg("ch0.type")), {words[0], words[1]}));
}

QList<QWidget *> ChannelInputPage::start_disables() const
{
    // Disabling Frame2 also disables the type lists, Check1 and the Zero and Span buttons, because
    // Qt disables a widget's children with it.
    return {Frame7, Frame9, Frame1, Frame2};
}

// ---- calibration ------------------------------------------------------------------------

void ChannelInputPage::Check1_Click()
{
    const bool on = Check1->isChecked();
    for (int c = 0; c < 8; ++c) {
        cmd_zero[c]->setEnabled(on);
        cmd_span[c]->setEnabled(on);
    }
    // The list is read at each toggle, so a page can fill it after this constructor. Until the
    // first toggle those controls keep the state the page gave them.
    for (QWidget *w : calibration_controls)
        w->setEnabled(on);
}

void ChannelInputPage::calibrate(int command)
{
    // cmd_zero_Click and cmd_span_Click are public and can be called without a click on an enabled
    // button, so the check box is tested here too.
    if (!Check1->isChecked())
        return; // calibration is not enabled
    auto hold = guard().hold();
    // this-> is needed: the parameter command hides the member function of the same name.
    guarded(hold, [this, command] { this->command(command); });
}

Outcome ChannelInputPage::command(int value)
{
    return write_register(command_register, value);
}

void ChannelInputPage::cmd_zero_Click(int channel)
{
    // Zero uses commands 21 to 28, so channel 3 sends 24.
    calibrate(21 + channel);
}

void ChannelInputPage::cmd_span_Click(int channel)
{
    // Span uses commands 31 to 38, clear of the Zero range; channel 3 sends 34.
    calibrate(31 + channel);
}

} // namespace relvo
