// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/frm_587.h"

#include "util/convert.h"

#include <lumkey/lumkey.h>

#include <QCheckBox>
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

// Shows a block of input, latch, sync, option and counter registers that can start at a typed
// offset. The constructor builds the LED columns and the counter frame; LED numbers tie the parts
// together, since the same number selects the place on screen, the register bit in show_page and
// the coil in coil_for_led. The counter check box decides both how many registers are read and
// whether the counter fields are refreshed. register_offset checks the offset each time it is
// needed and throws when it does not fit.
constexpr int counters = 8;
constexpr int inputs = 12;

constexpr int row_height = 24;

// A frame of input rows: a header row, then one row per input. The rows
// have no spacing between them, which an empty header row would lack, so
// that the rows of the frames side by side line up.
QGridLayout *input_rows(QGroupBox *frame)
{
    auto *g = new QGridLayout(frame);
    g->setVerticalSpacing(0);
    // Runs to inputs inclusive: row 0 is the header, rows 1 to 12 the inputs.
    for (int row = 0; row <= inputs; ++row)
        g->setRowMinimumHeight(row, row_height);
    return g;
}

} // namespace

frm_587::frm_587(QWidget *parent, Link &link)
    : DigitalPage(QStringLiteral("587"),
                  digital_traits(QStringLiteral("frm_587"), QStringLiteral("ORVA 587 - 8/12 Digital Inputs")), link,
                  parent)
{
    QWidget *bar = address_bar({});
    add_offset(bar);

    QGroupBox *program = program_group();
    Frame13 = watchdog_group(digital_watchdog_leds(64), QStringLiteral("Frame13"));

    // Has to exist before the two build functions, which create their frames as its children.
    Frame8 = make_group(this, QStringLiteral("Frame8"), QStringLiteral("Digital I/O"));

    const QList<QGroupBox *> input_frames = build_input_frames();
    build_counter_group();

    auto *counting = new QVBoxLayout;
    counting->addWidget(chk_counter);
    counting->addWidget(frm_counter);
    counting->addStretch(1);
    auto *io = new QHBoxLayout(Frame8);
    for (QGroupBox *f : input_frames)
        io->addWidget(f, 0, Qt::AlignTop);
    io->addLayout(counting);

    lay_out(bar, program, Frame13);

    // A new check box starts unchecked and sends no toggled signal for it, so the slot is called
    // by hand, after the fields and the frame it changes have been built.
    chk_counter_Click(); // counting off: the counter frame greyed
}

// The register offset and its caption, in the address bar before the stretch.
void frm_587::add_offset(QWidget *bar)
{
    offset = make_field(bar, QStringLiteral("offset"), {}, QStringLiteral("0"));
    offset->setMaximumWidth(60);
    Label2 = add_label(bar, QStringLiteral("Label2"), QStringLiteral("offset"));
    // The last item of the bar is its stretch. count() grows with each insertion, so count() - 1
    // keeps pointing just before the stretch and the three items end up in call order: gap,
    // caption, field.
    auto *bar_row = static_cast<QHBoxLayout *>(bar->layout());
    bar_row->insertSpacing(bar_row->count() - 1, 12);
    bar_row->insertWidget(bar_row->count() - 1, Label2);
    bar_row->insertWidget(bar_row->count() - 1, offset);
}

// The channel numbers, then the input, latch and sync columns of LEDs, in
// the order the Digital I/O frame shows them.
QList<QGroupBox *> frm_587::build_input_frames()
{
    QGroupBox *channels = make_group(Frame8, QStringLiteral("Frame2"), QStringLiteral("CH"));
    QGridLayout *ch = input_rows(channels);
    for (int k = 0; k < inputs; ++k)
        ch->addWidget(add_label(channels, indexed_name(QStringLiteral("lbl_ch"), k), QString::number(k)), 1 + k, 0,
                      Qt::AlignRight);

    QGroupBox *input = make_group(Frame8, QStringLiteral("Frame1"), QStringLiteral("Input"));
    QGroupBox *latch = make_group(Frame8, QStringLiteral("Frame3"), QStringLiteral("Latch"));
    QGroupBox *sync = make_group(Frame8, QStringLiteral("Frame4"), QStringLiteral("Sync"));
    QGridLayout *input_grid = input_rows(input);
    QGridLayout *latch_grid = input_rows(latch);
    QGridLayout *sync_grid = input_rows(sync);
    latch_grid->addWidget(add_label(latch, QStringLiteral("Label4"), QStringLiteral("^")), 0, 0, Qt::AlignHCenter);
    latch_grid->addWidget(add_label(latch, QStringLiteral("Label7"), QStringLiteral("v")), 0, 2, Qt::AlignHCenter);
    const struct {
        QGroupBox *frame;
        QGridLayout *grid;
        int first;
        int column;
    } columns[] = {{input, input_grid, 0, 0}, {latch, latch_grid, 16, 0}, {latch, latch_grid, 32, 2}, {sync, sync_grid, 48, 0}};
    for (const auto &c : columns) {
        // Each column gets 16 LEDs although there are 12 inputs, because show_page sets all 16
        // bits of the register and needs an element for each.
        for (int k = 0; k < 16; ++k) {
            Lumkey *led = add_led(c.first + k, c.frame, digital_led_tooltip(c.first + k));
            if (k < inputs) {
                c.grid->addWidget(led, 1 + k, c.column, Qt::AlignCenter);
            } else {
                // Elements 12 to 15 are hidden and sit beside inputs 8 to 11, in rows 9 to 12, so
                // they add no rows. They use the next grid column, which is why the second latch
                // column is 2 and not 1.
                c.grid->addWidget(led, 1 + k - 4, c.column + 1, Qt::AlignCenter);
                led->hide();
            }
        }
    }
    cmd_clear_latch = make_button(latch, QStringLiteral("cmd_clear_latch"), QStringLiteral("Clear"),
                                  QStringLiteral("Coil 5..12 = 0 - Clear Latch"));
    connect(cmd_clear_latch, &QPushButton::clicked, this, &frm_587::cmd_clear_latch_Click);
    latch_grid->addWidget(cmd_clear_latch, inputs + 1, 0, 1, 4);
    sync_grid->addWidget(sync_button(sync, QStringLiteral("40001 = 0010h - Synchonize")), inputs + 1, 0, 1, 2);
    // These two frames have no button under their inputs; the stretch in that row takes up spare
    // height instead of the input rows, which would otherwise drift out of line.
    for (QGroupBox *f : {channels, input})
        static_cast<QGridLayout *>(f->layout())->setRowStretch(inputs + 1, 1);
    return {channels, input, latch, sync};
}

// The counting option and the counter frame: values, enables, reset on read.
void frm_587::build_counter_group()
{
    chk_counter = make_check(Frame8, QStringLiteral("chk_counter"), QStringLiteral("Counter"));
    connect(chk_counter, &QCheckBox::toggled, this, &frm_587::chk_counter_Click);
    frm_counter = make_group(Frame8, QStringLiteral("frm_counter"), QStringLiteral("Counter"));
    auto *cg = new QGridLayout(frm_counter);
    cg->addWidget(add_label(frm_counter, QStringLiteral("lbl_value"), QStringLiteral("Value")), 0, 1, Qt::AlignHCenter);
    cg->addWidget(add_label(frm_counter, QStringLiteral("lbl_enable"), QStringLiteral("Enable")), 0, 2, Qt::AlignHCenter);
    cg->addWidget(add_label(frm_counter, QStringLiteral("lbl_reset"), QStringLiteral("Reset on Read")), 0, 3,
                  Qt::AlignHCenter);
    for (int k = 0; k < counters; ++k) {
        cg->addWidget(add_label(frm_counter, indexed_name(QStringLiteral("lbl_cont"), k), QString::number(k)), 1 + k, 0,
                      Qt::AlignRight);
        QLineEdit *value = add_field(frm_counter, indexed_name(QStringLiteral("txt_cont"), k), QString());
        value->setReadOnly(true);
        value->setAlignment(Qt::AlignRight);
        value->setFixedWidth(72);
        // The position in the list is the counter number, which show_page relies on.
        txt_cont << value;
        cg->addWidget(value, 1 + k, 1);
        cg->addWidget(add_led(72 + k, frm_counter, digital_led_tooltip(72 + k)), 1 + k, 2, Qt::AlignCenter);
        // Only counters 0 to 4 have a reset-on-read LED, numbers 67 to 71; number 72 is already
        // the enable LED of counter 0.
        if (k < 5)
            cg->addWidget(add_led(67 + k, frm_counter, digital_led_tooltip(67 + k)), 1 + k, 3, Qt::AlignCenter);
    }
    cmd_Clear_Count = make_button(frm_counter, QStringLiteral("cmd_Clear_Count"), QStringLiteral("Reset"),
                                  QStringLiteral("Coil 5..12 = 0 - Clear Latch"));
    connect(cmd_Clear_Count, &QPushButton::clicked, this, &frm_587::cmd_Clear_Count_Click);
    cg->addWidget(cmd_Clear_Count, counters + 1, 1);
}

int frm_587::register_offset() const
{
    const QString text = offset->text().trimmed();
    // The number is taken only from text that is a number as a whole, so digits followed by other
    // characters are refused rather than cut short.
    const auto v = is_number(text) ? leading_number(text) : std::nullopt;
    // The block with its counters from the offset: the last register must be 65535 at most.
    const int max_offset = 65536 - model().counter_read->count;
    // The empty case is tested first, as the other tests read the value. The limit counts the
    // counters even while counting is off, so an accepted offset stays valid when it is switched
    // on. With a block of 40 registers the largest offset would be 65496, ending at 65535.
    if (!v || *v != std::floor(*v) || *v < 0 || *v > max_offset)
        throw Refused(QStringLiteral("The offset \"%1\" is not a whole number from 0 to %2").arg(quoted(text)).arg(max_offset));
    return static_cast<int>(*v);
}

// The longer read is used only while counting is on; show_page tests the same check box before it
// touches the counter registers.
int frm_587::read_count() const
{
    return (chk_counter->isChecked() ? *model().counter_read : model().reads.first()).count;
}

void frm_587::chk_counter_Click()
{
    const bool on = chk_counter->isChecked();
    frm_counter->setEnabled(on);
    for (QLineEdit *box : txt_cont) {
        QPalette p = box->palette();
        // The fields are read-only, so their background is what tells the two states apart. Their
        // text is left alone: with counting off, the last values remain.
        p.setColor(QPalette::Base, on ? QColor(Qt::white) : palette().color(QPalette::Button));
        box->setPalette(p);
    }
}

void frm_587::show_page(const RegisterView &r)
{
    // The names give register numbers for offset 0, so each is moved by the distance of the block.
    // It comes from the registers received, not from the offset box, which may have been edited
    // since: a block starting at 40101 gives 100.
    const int shift = r.first_register() - 40001;
    const struct {
        int first;
        int reg;
    } rows[] = {{0, reg("di0")}, {16, reg("di0.rising")}, {32, reg("di0.falling")}, {48, reg("di0.sync")}, {64, reg("wdt_event")}};
    // The first element of a pair shows bit 8 + k, the second (first + 8) bit k.
    for (const auto &row : rows) {
        // Inputs 0 to 7 are in the high byte and 8 to 11 in bits 0 to 3. In the last row the same
        // split puts LEDs 64 to 71 on bits 8 to 15 and LEDs 72 to 79 on bits 0 to 7.
        for (int k = 0; k < 8; ++k) {
            Led[row.first + k]->setValue(r.bit(row.reg + shift, 8 + k));
            Led[row.first + 8 + k]->setValue(r.bit(row.reg + shift, k));
        }
    }
    if (chk_counter->isChecked())
        for (int k = 0; k < counters; ++k)
            show_text(txt_cont[k], QString::number(r.u16(reg("counter0") + shift + k)));
}

frm_587::LedCoil frm_587::coil_for_led(int index) const
{
    // Inputs, latches and sync bits are the module's own: a click sends
    // nothing. The option coils 1 to 16 are not shifted; only the watchdog
    // ones are read back.
    if (index < 64)
        return {std::nullopt, false};
    // LED 66 gives coil address 2 and is read back; LED 72, the enable of counter 0, gives address
    // 8 and is not.
    return {index - 64, index <= 66};
}

void frm_587::cmd_clear_latch_Click()
{
    // The two zeros go to the rising-edge latch register and the one after it, so both kinds of
    // latch are cleared only as long as the falling-edge register follows directly.
    send([this] { return Request::write_registers(address(), reg_address(reg("di0.rising")) + register_offset(), {0, 0}); });
}

void frm_587::cmd_Clear_Count_Click()
{
    // The counters of the block at offset 0, whatever the offset.
    send([this] { return Request::write_registers(address(), reg_address(reg("counter0")), QList<int>(counters, 0)); });
}

} // namespace relvo
