// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/frm_521.h"

#include "link/link.h"
#include "util/convert.h"

#include <lumkey/lumkey.h>

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>

namespace relvo {

namespace {

// Coil addresses (coil n travels as n - 1).
constexpr int alarm_type_coil = 4;   // coil 5: set = "Moment", clear = "Latch"
// Zero-based start of a two-coil write, which therefore covers coils 15 and 16 together.
constexpr int high_alarm_coil = 14;  // coils 15 and 16: the latched alarms
// Follows from the coil: show_page maps coil k + 1 to bit 8 + k, and coil 5 has k = 4, which gives
// bit 12.
constexpr int alarm_type_bit = 12;   // of the status register

// The parity decoded before the protocol; a Read after every write.
const PageTraits traits_521 = {.window_name = QStringLiteral("frm_521"),
                               .caption = QStringLiteral("ORVA 521"),
                               .mode_before_parity = false};

// Each index is the coil number less one, so coil 7 is Led 6. show_page relies on this when it
// fills the LEDs by coil.
const QList<WatchdogLed> watchdog_leds = {
    {6, QStringLiteral("WDT Enable"), QStringLiteral("40019.14 (coil 7) - WatchDog Enable")},
    {12, QStringLiteral("WDT Event"), QStringLiteral("40019.4 (coil 13) - WatchDog Event")},
    {13, QStringLiteral("PowerUp Event"), QStringLiteral("40019.5 (coil 14) - PowerUp Event")}};

} // namespace

// The list is built on the first call and kept for the rest of the run, so the returned reference
// stays valid and the constructor, the type write and show_page use the same entries.
const QList<InputType> &input_types_521()
{
    static const QList<InputType> types = list_types(QStringLiteral("521"), QStringLiteral("type"));
    return types;
}

// The watchdog group and the three build functions together create Led 0 to 15 except 4, whose
// coil is shown by cmb_allarme instead. show_page sets all of these without testing them, so an
// LED dropped from a group must be dropped there too. The frames must exist before arrange places
// them.
frm_521::frm_521(QWidget *parent, Link &link) : ModulePage(QStringLiteral("521"), traits_521, link, parent)
{
    QWidget *bar = address_bar({.tag = QStringLiteral("ORVA521"), .prova = true});
    QGroupBox *program = program_group();
    cmb_TipoMis = input_type_row(type_texts(input_types_521()));
    QGroupBox *watchdog = watchdog_group(watchdog_leds);

    build_input_group();
    build_threshold_group();
    build_io_group();
    // The numbers match the add_invia buttons beside the boxes. Each lambda reads its control when
    // the write runs, so it sends what is typed at that moment, and a refused input raises an
    // exception instead of giving a value.
    add_writes({
        {5, "type",
         [this] { return chosen_code(cmb_TipoMis, input_types_521(), nothing_to_write(QStringLiteral("The input type"))); }},
        {6, "high_threshold", [this] { return typed_int16_named(txt_Soglia_alta, QStringLiteral("The high threshold")); }},
        {7, "low_threshold", [this] { return typed_int16_named(txt_soglia_bassa, QStringLiteral("The low threshold")); }},
        {8, "cjc_offset", [this] { return typed_int16_named(txt_Offset_cjc, QStringLiteral("The CJC offset")); }},
    });

    arrange(bar, {program, watchdog}, {Frame2, Frame8, Frame3});
}

// The input three ways, the cold junction and its offset, the open input.
void frm_521::build_input_group()
{
    Frame2 = make_group(this, QStringLiteral("Frame2"), QStringLiteral("Analog Input"));
    txt_Input_float = add_field(Frame2, QStringLiteral("txt_Input_float"), QStringLiteral("40009..40010 - Analog Input (Floating)"));
    txt_Input_int = add_field(Frame2, QStringLiteral("txt_Input_int"), QStringLiteral("40011 - Analog Input (Integer)"));
    txt_Input_sync = add_field(Frame2, QStringLiteral("txt_Input_sync"), QStringLiteral("40012 - Synch. Analog Input"));
    txt_CJC = add_field(Frame2, QStringLiteral("txt_CJC"), QStringLiteral("40013 - Cold Junction Comp. Value"));
    txt_Offset_cjc = add_field(Frame2, QStringLiteral("txt_Offset_cjc"), QStringLiteral("40017 - CJC Offset Value"));
    auto *in = new QGridLayout(Frame2);
    // The order sets the grid rows. The sync button in row 2 and the offset write in row 4 are
    // placed by number further down, so a row moved or inserted here means changing those too.
    const std::pair<const char *, QLineEdit *> input_rows[] = {
        {"Float", txt_Input_float}, {"Int", txt_Input_int}, {"Sync", txt_Input_sync},
        {"CJC", txt_CJC},           {"Offset CJC", txt_Offset_cjc}};
    int row = 0;
    for (const auto &[caption, box] : input_rows) {
        // Dropping the first four characters, "txt_", gives the label its name: txt_CJC gets
        // lbl_CJC.
        in->addWidget(add_label(Frame2, QStringLiteral("lbl_") + box->objectName().mid(4), QString::fromLatin1(caption)), row, 0);
        in->addWidget(box, row++, 1);
        box->setMaximumWidth(110);
        box->setAlignment(Qt::AlignRight);
        // The CJC offset is the one value in this group that can be written; the others only show
        // what was read.
        box->setReadOnly(box != txt_Offset_cjc);
    }
    auto *open = new QHBoxLayout;
    open->addWidget(add_led(11, Frame2, QStringLiteral("40019.2 (coil 11) - Thermocouple Open Detect")));
    open->addWidget(add_label(Frame2, QStringLiteral("lbl_open"), QStringLiteral("Open")));
    open->addStretch(1);
    in->addLayout(open, 0, 2);
    in->addWidget(sync_button(Frame2, QStringLiteral("Write (40001 = 0010h) - Synchonize")), 2, 2);
    in->addWidget(add_invia(8, Frame2, QStringLiteral("Write CJC Offset Value")), 4, 2);
}

// Thresholds, hysteresis, the alarm type, enable and flags.
void frm_521::build_threshold_group()
{
    Frame8 = make_group(this, QStringLiteral("Frame8"), QStringLiteral("Thresholds"));
    txt_Soglia_alta = add_field(Frame8, QStringLiteral("txt_Soglia_alta"), QStringLiteral("40015 - High Threshold Value"));
    txt_soglia_bassa = add_field(Frame8, QStringLiteral("txt_soglia_bassa"), QStringLiteral("40016 - Low Threshold Value"));
    txt_Isteresi = add_field(Frame8, QStringLiteral("txt_Isteresi"), QStringLiteral("40020 - Hysteresis Value (0..255)"));
    txt_Isteresi->setReadOnly(true); // the page shows it, nothing writes it
    auto *th = new QGridLayout(Frame8);
    // An invia of -1 marks a row without a write button, and its tooltip is then not used. The
    // hysteresis row is such a row, in line with its read-only box.
    const struct {
        const char *label_name;
        const char *caption;
        QLineEdit *box;
        int invia;
        const char *invia_tooltip;
    } threshold_rows[] = {{"lbl_Soglia_alta", "HI Threshold", txt_Soglia_alta, 6, "Write High Threshold"},
                          {"lbl_soglia_bassa", "LO Threshold", txt_soglia_bassa, 7, "Write Low Threshold"},
                          {"lbl_Isteresi", "Hysteresis", txt_Isteresi, -1, nullptr}};
    int row = 0;
    for (const auto &t : threshold_rows) {
        th->addWidget(add_label(Frame8, QString::fromLatin1(t.label_name), QString::fromLatin1(t.caption)), row, 0);
        th->addWidget(t.box, row, 1);
        t.box->setMaximumWidth(110);
        t.box->setAlignment(Qt::AlignRight);
        if (t.invia >= 0)
            th->addWidget(add_invia(t.invia, Frame8, QString::fromLatin1(t.invia_tooltip)), row, 2);
        ++row;
    }
    cmb_allarme = make_combo(Frame8, QStringLiteral("cmb_allarme"), {"Moment", "Latch"},
                             QStringLiteral("40019.12 (coil 5) - Threshold Alarm Type"));
    cmb_allarme->setCurrentIndex(0);
    // activated is emitted only when the user picks an item. show_page also changes this list, and
    // with a signal that fires on every index change each read could trigger another write and
    // read.
    connect(cmb_allarme, &QComboBox::activated, this, &frm_521::cmb_allarme_Click);
    cmd_clear_latch = make_button(Frame8, QStringLiteral("cmd_clear_latch"), QStringLiteral("Clear Latch"),
                                  QStringLiteral("Write (Coil 15..16 = 0) - Clear Latch Alarm"));
    connect(cmd_clear_latch, &QPushButton::clicked, this, &frm_521::cmd_clear_latch_Click);
    auto *alarm = new QGridLayout;
    const struct {
        int index;
        const char *label_name;
        const char *caption;
        const char *tooltip;
    } alarm_leds[] = {{5, "lbl_alarm_en", "En", "40019.13 (coil 6) - Threshold Alarm Enable"},
                      {14, "lbl_alarm_h", "H", "40019.6 (coil 15) - Threshold Alarm Enable"},
                      {15, "lbl_alarm_l", "L", "40019.7 (coil 16) - Threshold Alarm Enable"}};
    alarm->addWidget(cmb_allarme, 0, 0);
    // Column 0 holds the list, columns 1 to 3 the LEDs with their captions below. The loop leaves
    // column at 4, where the Clear Latch button goes.
    int column = 1;
    for (const auto &a : alarm_leds) {
        alarm->addWidget(add_led(a.index, Frame8, QString::fromLatin1(a.tooltip)), 0, column, Qt::AlignHCenter);
        alarm->addWidget(add_label(Frame8, QString::fromLatin1(a.label_name), QString::fromLatin1(a.caption)), 1, column++,
                         Qt::AlignHCenter);
    }
    alarm->addWidget(cmd_clear_latch, 0, column);
    // After the loop row is 3, the first free row; the span of 3 covers the label, box and button
    // columns above.
    th->addLayout(alarm, row, 0, 1, 3);
}

// Digital I/O: the outputs with their power-up and safe states, the input
// and the free coil.
void frm_521::build_io_group()
{
    Frame3 = make_group(this, QStringLiteral("Frame3"), QStringLiteral("Digital I/O"));
    auto *io = new QGridLayout(Frame3);
    io->addWidget(add_label(Frame3, QStringLiteral("lbl_do_0"), QStringLiteral("0")), 0, 1, Qt::AlignHCenter);
    io->addWidget(add_label(Frame3, QStringLiteral("lbl_do_1"), QStringLiteral("1")), 0, 2, Qt::AlignHCenter);
    // Element k of led and tooltip belongs to output k and is placed in column 1 + k, under the
    // headings "0" and "1".
    const struct {
        const char *label_name;
        const char *caption;
        int led[2];
        const char *tooltip[2];
    } output_rows[] = {
        {"lbl_Out", "Out", {8, 9}, {"40019.15 (coil 8) - Digital Output[0]", "40019.0 (coil 9) - Digital Output[1]"}},
        {"lbl_PwUp", "PwUp", {2, 3}, {"40009.10 (coil 3) - DO[0] PowerUp", "40019.11 (coil 4) - DO[1] PowerUp"}},
        {"lbl_Safe", "Safe", {0, 1}, {"40009.8 (coil 1) - DO[0] Safe", "40009.9 (coil 2) - DO[1] Safe"}}};
    int row = 1;
    for (const auto &o : output_rows) {
        io->addWidget(add_label(Frame3, QString::fromLatin1(o.label_name), QString::fromLatin1(o.caption)), row, 0);
        for (int k = 0; k < 2; ++k)
            io->addWidget(add_led(o.led[k], Frame3, QString::fromLatin1(o.tooltip[k])), row, 1 + k, Qt::AlignHCenter);
        ++row;
    }
    // Column 3 stays empty as a gap between the outputs and the single LEDs in columns 4 and 5.
    io->setColumnMinimumWidth(3, 24);
    io->addWidget(add_label(Frame3, QStringLiteral("lbl_IN"), QStringLiteral("IN")), 0, 4, Qt::AlignHCenter);
    io->addWidget(add_led(10, Frame3, QStringLiteral("40019.2 (coil 11) - Digital Input")), 1, 4, Qt::AlignHCenter);
    io->addWidget(add_label(Frame3, QStringLiteral("lbl_Free"), QStringLiteral("Free")), 0, 5, Qt::AlignHCenter);
    io->addWidget(add_led(7, Frame3, QStringLiteral("40019.15 (coil 8) - Free User Coil")), 1, 5, Qt::AlignHCenter);
    // An empty last column takes up the spare width, so the LEDs stay together at the left.
    io->setColumnStretch(6, 1);
}

// The input type comes first because its decimals give the scale for the integer and synchronised
// inputs. The other values do not depend on it: the float is shown as read, the cold junction is
// in tenths, and the thresholds and the offset are plain register numbers.
void frm_521::show_page(const RegisterView &r)
{
    // A code the list does not know shows "25 mV" with one decimal.
    const double scale = show_input_type(cmb_TipoMis, input_types_521(), r.lo(reg("type")), n_decimals);

    // The float spans two registers, and the catalogue item names both in the order f32 takes
    // them. The item must exist and have at least two fields, as neither is tested here.
    const QList<catalogue::Field> &value = model().item(QStringLiteral("input_float"))->fields;
    show_text(txt_Input_float, fixed_text(r.f32(value[0].reg, value[1].reg), 4));
    show_text(txt_Input_int, decimal_text(r.s16(reg("input")) / scale));
    show_text(txt_Input_sync, decimal_text(r.s16(reg("sync")) / scale));
    // Always tenths, independent of the input type: a raw 253 shows as 25.3.
    show_text(txt_CJC, decimal_text(r.s16(reg("cjc")) / 10.0));
    // The thresholds and the offset are shown unscaled because their writes take unscaled 16-bit
    // numbers, so a value that is read can be written back as it stands.
    show_text(txt_Soglia_alta, QString::number(r.s16(reg("high_threshold"))));
    show_text(txt_soglia_bassa, QString::number(r.s16(reg("low_threshold"))));
    show_text(txt_Offset_cjc, QString::number(r.s16(reg("cjc_offset"))));
    // Only the low byte is the hysteresis, hence the range of 0 to 255.
    show_text(txt_Isteresi, QString::number(r.lo(reg("hysteresis"))));

    // Coil k + 1 is bit 8 + k, coil k + 9 bit k; coil 5 is the alarm type.
    for (int k = 0; k < 8; ++k) {
        // Led 4 does not exist on this page, so k = 4 must not reach the LED branch. A set bit
        // means "Moment", the same sense in which cmb_allarme_Click writes the coil.
        if (k == alarm_type_coil)
            show_choice(cmb_allarme, r.bit(reg("wdt_event"), alarm_type_bit) ? QStringLiteral("Moment") : QStringLiteral("Latch"));
        else
            Led[k]->setValue(r.bit(reg("wdt_event"), 8 + k));
        // Belongs to the loop, not to the else, so it also runs for k = 4, where it sets Led 12,
        // the WatchDog event, from bit 4.
        Led[k + 8]->setValue(r.bit(reg("wdt_event"), k));
    }
}

std::optional<QString> frm_521::address_refusal(double typed) const
{
    // Any address the register's byte holds, 0 and 248 to 255 included.
    const QString text = txt_add->text();
    // An empty box gets its own message; the text is returned here rather than thrown, and
    // std::nullopt means the address is accepted.
    if (text.trimmed().isEmpty())
        return nothing_to_write(QStringLiteral("The module address")).text();
    // The limits apply to the rounded value, so 255.4 passes as 255 while 255.6 becomes 256 and is
    // refused. The text is checked as well, so that one without a leading number is refused
    // whatever typed holds.
    if (!leading_number(text) || std::nearbyint(typed) < 0 || std::nearbyint(typed) > 255)
        return QStringLiteral("Address must be included between 0 and 255");
    return std::nullopt;
}

void frm_521::cmb_allarme_Click()
{
    // The coil is set for "Moment" and cleared for "Latch". The read that follows replaces the
    // choice with the state the module reports.
    send_then_read([this] { write_coil(alarm_type_coil, cmb_allarme->currentText() == u"Moment"); });
}

void frm_521::cmd_clear_latch_Click()
{
    // Coils 15 and 16, the high and low alarm flags, to 0.
    send_then_read([this] { exchange(Request::write_coils(address(), high_alarm_coil, 2, QByteArray(1, '\0'))); });
}

QList<QWidget *> frm_521::start_disables() const
{
    // Leaves the thresholds, the alarm controls and the digital I/O group enabled after Start;
    // only Frame7 is disabled.
    return {Frame7};
}

QList<QWidget *> frm_521::stop_enables() const
{
    // Includes Frame8, the thresholds, even though start_disables does not name it.
    return {Frame7, Frame8};
}

} // namespace relvo
