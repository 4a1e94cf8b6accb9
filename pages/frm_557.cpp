// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/frm_557.h"

#include "pages/analog_out.h"
#include "util/convert.h"
#include "util/pause.h"
#include "widgets/guarded.h"

#include <lumkey/lumkey.h>

#include <QComboBox>
#include <QFrame>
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

// Builds a table of eight channel rows and carries each row's buttons to the module. show_page
// fills the rows from the registers it is given, hidden rows included. In the other direction a
// row button runs its action inside channel_action, under the loop guard, and sends its own
// requests through exchange. Output type and slew rate share registers between channels, so those
// writes read the register first and replace only the channel's bits, while output and power-up
// values have a register per channel. Calibration takes two writes in a fixed order, the value and
// then the command.
constexpr int zero_command = 21;
constexpr int span_command = 31;
constexpr int immediate = 12; // the slew code of an immediate step; item k is code 12 - k

PageTraits traits_557()
{
    PageTraits t;
    t.window_name = QStringLiteral("frm_557");
    t.caption = QStringLiteral("ORVA 557");
    t.mode_before_parity = true;
    t.read_after_write = true;
    return t;
}

const QString row_tooltip = QStringLiteral("Write Input Type");

// "immed.", then the rates 0.069 × 2^(12 - k) of items 1 to 12.
QStringList slew_items()
{
    QStringList items{QStringLiteral("immed.")};
    // immediate is also the number of rates, so the list has 13 entries and item plus code is
    // always 12: item 1 is 0.069 × 2048 = 141.312 with code 11, item 12 is 0.069 with code 0.
    for (int k = 1; k <= immediate; ++k)
        items << fixed_text(0.069 * std::pow(2.0, immediate - k), 3);
    return items;
}

// Widths of the columns of the channel table, shared by the header and the
// rows: channel, type, output, power-up, slew rate, zero, span; each
// but the first followed by its write button.
constexpr int button_width = 36;
constexpr int column_widths[] = {24, 60, 72, 72, 84, 56, 56};
constexpr int spacing = 4;

// With a parent the line becomes that widget's own layout; without one, as for the header, the
// caller must add it to another layout. Equal margins and spacing keep the header over the rows.
QHBoxLayout *table_line(QWidget *parent = nullptr)
{
    auto *line = new QHBoxLayout(parent);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(spacing);
    return line;
}

// The nibble of slew code c for channel i in the register (high, low) that
// holds it.
int with_slew_code(int high, int low, int i, int c)
{
    // The four channels of a register take bits 0-3, 4-7, 8-11 and 12-15, the places show_page
    // reads them from. c must fit in four bits, or the addition would spill into a neighbour. With
    // i = 5, c = 3 and low = 0xAB, low becomes 0x0B + 48 = 0x3B and high stays.
    switch (i % 4) {
    case 0:
        low = (low & 0xF0) + c;
        break;
    case 1:
        low = (low & 0x0F) + 16 * c;
        break;
    case 2:
        high = (high & 0xF0) + c;
        break;
    default:
        high = (high & 0x0F) + 16 * c;
        break;
    }
    return high << 8 | low;
}

} // namespace

frm_557::frm_557(QWidget *parent, Link &link) : ModulePage(QStringLiteral("557"), traits_557(), link, parent)
{
    QWidget *bar = address_bar({.tag = QStringLiteral("ORVA557"), .tag_name = QStringLiteral("Label2_11")});
    QGroupBox *program = program_group();
    QGroupBox *watchdog = watchdog_group(analog_watchdog_leds());

    // Must exist before the loop below, since channel_row makes each row a child of it.
    Frame2 = make_group(this, QStringLiteral("Frame2"));
    auto *table = new QVBoxLayout(Frame2);
    QHBoxLayout *header = table_line();
    const struct {
        const char *name;
        const char *text;
    } headers[] = {{"Label2_2", "CH"},           {"Label2_1", "Type"},      {"Label2_0", "Output"},
                   {"Label5_0", "PowerUp / Safe"}, {"Label7_0", "SlewRate"}, {"Label9_0", "Zero"},
                   {"Label14_0", "Span"}};
    // The headers stand in the order of column_widths. The Type header, k = 1, gets 60 + 4 + 36 =
    // 100: the list, the gap and the button under it.
    for (int k = 0; k < 7; ++k) {
        QLabel *l = add_label(Frame2, QString::fromLatin1(headers[k].name), QString::fromLatin1(headers[k].text));
        // Over the column and its button.
        l->setFixedWidth(k == 0 ? column_widths[0] : column_widths[k] + spacing + button_width);
        header->addWidget(l);
    }
    header->addStretch(1);
    table->addLayout(header);
    for (int i = 0; i < channels; ++i)
        table->addWidget(channel_row(i));
    table->addStretch(1);

    arrange(bar, {program, watchdog}, {Frame2});
}

// One channel row, filled as when the window loads: its number, "mA" and
// "immed." chosen, the design-time values.
QFrame *frm_557::channel_row(int i)
{
    auto *row = new QFrame(Frame2);
    row->setObjectName(indexed_name(QStringLiteral("Frame1"), i));
    Frame1[i] = row;
    QHBoxLayout *line = table_line(row);

    const auto button = [&](const char *name, void (frm_557::*click)(int)) {
        QPushButton *b = make_button(row, indexed_name(QString::fromLatin1(name), i), QStringLiteral("-->"), row_tooltip);
        b->setFixedWidth(button_width);
        // The slot holds its own copies of click and i, because it runs after channel_row has
        // returned and the references of the outer lambda are gone.
        connect(b, &QPushButton::clicked, this, [this, click, i] { (this->*click)(i); });
        return b;
    };
    const auto list = [&](const char *name, const QStringList &items, int width) {
        QComboBox *c = make_combo(row, indexed_name(QString::fromLatin1(name), i), items);
        c->setCurrentIndex(0);
        c->setFixedWidth(width);
        return c;
    };
    const auto field = [&](const char *name, const QString &text, int width) {
        QLineEdit *e = make_field(row, indexed_name(QString::fromLatin1(name), i), {}, text);
        e->setFixedWidth(width);
        e->setAlignment(Qt::AlignRight);
        return e;
    };

    lbl_ch[i] = add_label(row, indexed_name(QStringLiteral("lbl_ch"), i), QString::number(i));
    cmb_out[i] = list("cmb_out", {QStringLiteral("mA"), QStringLiteral("V")}, column_widths[1]);
    cmd_invia_prog[i] = button("cmd_invia_prog", &frm_557::cmd_invia_prog_Click);
    txt_out[i] = field("txt_out", QStringLiteral("00.000"), column_widths[2]);
    cmd_invia_out[i] = button("cmd_invia_out", &frm_557::cmd_invia_out_Click);
    txt_pup[i] = field("txt_pup", QStringLiteral("00.000"), column_widths[3]);
    cmd_invia_pup[i] = button("cmd_invia_pup", &frm_557::cmd_invia_pup_Click);
    cmb_slr[i] = list("cmb_slr", slew_items(), column_widths[4]);
    cmd_invia_slr[i] = button("cmd_invia_slr", &frm_557::cmd_invia_slr_Click);
    txt_zero[i] = field("txt_zero", QStringLiteral("0"), column_widths[5]);
    cmd_invia_zero[i] = button("cmd_invia_zero", &frm_557::cmd_invia_zero_Click);
    txt_span[i] = field("txt_span", QStringLiteral("0"), column_widths[6]);
    cmd_invia_span[i] = button("cmd_invia_span", &frm_557::cmd_invia_span_Click);

    lbl_ch[i]->setFixedWidth(column_widths[0]);
    // This order is the order on screen, and it has to match the headers, with each button
    // directly after the value it writes.
    for (QWidget *w : std::initializer_list<QWidget *>{lbl_ch[i], cmb_out[i], cmd_invia_prog[i], txt_out[i], cmd_invia_out[i],
                                                       txt_pup[i], cmd_invia_pup[i], cmb_slr[i], cmd_invia_slr[i],
                                                       txt_zero[i], cmd_invia_zero[i], txt_span[i], cmd_invia_span[i]})
        line->addWidget(w);
    line->addStretch(1);
    return row;
}

// With 2 outputs, rows 0 and 1 stay visible and the other six are hidden but keep being filled.
// The type lists are only ever enabled here, so a later variant without enables_types does not
// disable them again.
void frm_557::set_variant(const Variant &v)
{
    setWindowTitle(v.caption);
    Label2->setText(v.tag);
    for (int i = 0; i < channels; ++i)
        Frame1[i]->setVisible(i < v.outputs);
    if (v.enables_types)
        for (QComboBox *types : cmb_out)
            types->setEnabled(true);
}

void frm_557::show_page(const RegisterView &r)
{
    n_decimals = 3;
    for (int i = 0; i < channels; ++i) {
        // Four channels share a slew register: channel 6 is in the second one, shifted down by 4 ×
        // 2 = 8 bits.
        const int holder = reg("ch0.slew") + i / 4;
        const int c = (r.u16(holder) >> (4 * (i % 4))) & 0xF;
        // Codes 13 to 15 have no item and show as "immed.", which also keeps the index from going
        // negative.
        cmb_slr[i]->setCurrentIndex(c <= immediate ? immediate - c : 0);
        show_choice(cmb_out[i], r.bit(reg("ch0.type"), i) ? QStringLiteral("V") : QStringLiteral("mA"));
        show_text(txt_out[i], thousandths_fixed(r.s16(reg("ch0.output") + i)));
        show_text(txt_pup[i], thousandths_fixed(r.s16(reg("ch0.power_up") + i)));
    }
    // LEDs 8, 9 and 10 take bits 0, 1 and 2.
    for (int k = 8; k <= 10; ++k)
        Led[k]->setValue(r.bit(reg("wdt_event"), k - 8));
}

void frm_557::after_write(int index)
{
    if (index == 0) {
        // The module stores its name before it answers a Read again.
        auto hold = guard().hold();
        pause(0.1);
        // The page may be gone once the pause ends, so this test must come before anything that
        // uses it, the base class call below included.
        if (!hold.alive())
            return;
    }
    ModulePage::after_write(index);
}

QList<QWidget *> frm_557::stop_enables() const
{
    return {Frame7, Frame9, Frame2};
}

// ---- the writes of a channel row; no Read follows them ---------------------------------

void frm_557::channel_action(const std::function<void(LoopGuard::Hold &)> &action)
{
    // The action receives the hold so that one made of two requests can check between them that
    // the page still exists. What it throws, such as nothing_to_write, passes through guarded.
    auto hold = guard().hold();
    guarded(hold, [&] { action(hold); });
}

void frm_557::cmd_invia_prog_Click(int i)
{
    channel_action([this, i](LoopGuard::Hold &hold) {
        // Taken once, before anything is sent, so that the read and the write go to the same
        // module even if the address box changes between them.
        const uint8_t a = address();
        const bool milliamperes = cmb_out[i]->currentText() == u"mA";
        // Only this channel's bit changes: the others come from the module.
        if (exchange(Request::read_input(a, reg_address(reg("ch0.type")), 1)) != Outcome::Ok || !hold.alive())
            return;
        const int low = reply(reg("ch0.type")).lo(reg("ch0.type"));
        // A set bit means V, a clear one mA, as in show_page. For channel 2 with low = 0x01, V
        // writes 0x05 and mA writes 0x01.
        exchange(Request::write_register(a, reg_address(reg("ch0.type")), milliamperes ? low & ~(1 << i) : low | 1 << i));
    });
}

void frm_557::write_value(int number, const QLineEdit *box, const QString &what)
{
    channel_action([this, number, box, what](LoopGuard::Hold &) {
        const uint8_t a = address();
        // The text is converted before exchange is entered, so a value that is refused sends
        // nothing.
        exchange(Request::write_register(a, reg_address(number), typed_thousandths(box, what, TypedNumber::Leading)));
    });
}

void frm_557::cmd_invia_out_Click(int i)
{
    write_value(reg("ch0.output") + i, txt_out[i], QStringLiteral("The output value"));
}

void frm_557::cmd_invia_pup_Click(int i)
{
    write_value(reg("ch0.power_up") + i, txt_pup[i], QStringLiteral("The power-up / safe value"));
}

void frm_557::cmd_invia_slr_Click(int i)
{
    channel_action([this, i](LoopGuard::Hold &hold) {
        const uint8_t a = address();
        const int item = cmb_slr[i]->currentIndex();
        // The index is -1 when no item is chosen; without this test the code would come out as 12
        // + 1 = 13, which is no item of the list.
        if (item < 0)
            throw nothing_to_write(QStringLiteral("The slew rate of channel %1").arg(i));
        // Only this channel's four bits change: the others come from the module.
        if (exchange(Request::read_input(a, reg_address(reg("ch0.slew")), 2)) != Outcome::Ok || !hold.alive())
            return;
        const RegisterView r = reply(reg("ch0.slew"));
        // Both slew registers were read, but only the one with this channel goes back. For channel
        // 5 and item 3 that is the second register, and code 12 - 3 = 9 lands in its bits 4-7.
        const int holder = reg("ch0.slew") + i / 4;
        exchange(Request::write_register(a, reg_address(holder), with_slew_code(r.hi(holder), r.lo(holder), i, immediate - item)));
    });
}

void frm_557::calibrate(int i, const QLineEdit *value, int command)
{
    channel_action([this, i, value, command](LoopGuard::Hold &hold) {
        const uint8_t a = address();
        // Converted ahead of the first request, so that a refused text sends neither the value nor
        // the command.
        const int count = typed_thousandths(value, QStringLiteral("The calibration value"), TypedNumber::Leading);
        // The command calibrates with the value the module holds: none
        // without the value just written.
        if (exchange(Request::write_register(a, reg_address(reg("calibration_value")), count)) != Outcome::Ok || !hold.alive())
            return;
        // Each channel has its own command number: channel 2 is 21 + 2 = 23 for zero and 31 + 2 =
        // 33 for span.
        exchange(Request::write_register(a, reg_address(command_register), command + i));
    });
}

void frm_557::cmd_invia_zero_Click(int i)
{
    calibrate(i, txt_zero[i], zero_command);
}

void frm_557::cmd_invia_span_Click(int i)
{
    calibrate(i, txt_span[i], span_command);
}

} // namespace relvo
