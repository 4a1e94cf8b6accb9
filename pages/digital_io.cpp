// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/digital_io.h"

#include "widgets/guarded.h"
#include "util/convert.h"

#include <lumkey/lumkey.h>

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace relvo {

namespace {

// Supplies the building blocks from which digital pages are assembled: traits, LED rows with
// tooltips, the two output patterns and a guarded send. A page with outputs calls output_page from
// its constructor, fills the layout it gets back, and later shows the patterns with show_patterns.
// LED indexes tie the parts together, since the same number selects the LED, its tooltip and the
// coil named there. Frame8 and the pattern boxes are null until they are built, so the order of
// these calls matters.
const QString pattern_refusal = QStringLiteral("PowerUp and Safe must each be two hexadecimal digits (00 to FF)");

// The LED rows of the 583 page as its tooltips name them: Led elements
// first..first+count-1, the register and the bit of the row's first element.
struct TooltipRow {
    int first;
    int count;
    int reg;
    int first_bit;
    const char *what;
};
constexpr TooltipRow tooltip_rows[] = {
    {0, 4, 40009, 8, "Input [%1]"},
    {4, 4, 40009, 12, "Input [%1] Latch L"},
    {8, 4, 40009, 0, "Input [%1] Latch H"},
    {12, 4, 40009, 4, "Input [%1] Sync"},
    {16, 8, 40010, 8, "Output [%1]"},
};

} // namespace

PageTraits digital_traits(const QString &window_name, const QString &caption)
{
    PageTraits t;
    t.window_name = window_name;
    t.caption = caption;
    t.mode_before_parity = false;
    t.read_after_write = false;
    t.program_caption = QStringLiteral("Programmazione");
    t.wdt_tooltip = QStringLiteral("40013[L] - Host WatchDog Timer (0..255)");
    return t;
}

QString digital_led_tooltip(int index)
{
    // Index 18 falls in the row that starts at 16, so k is 2 and the text reads "40010.10 (coil
    // 19) - Output [2]". Indexes in no row, such as 24 to 31, go on to the switch.
    for (const TooltipRow &r : tooltip_rows) {
        const int k = index - r.first;
        if (k >= 0 && k < r.count)
            return QStringLiteral("%1.%2 (coil %3) - %4")
                .arg(r.reg)
                .arg(r.first_bit + k)
                .arg(index + 1)
                .arg(QString::fromLatin1(r.what).arg(k));
    }
    switch (index) {
    case 32:
        return QStringLiteral("40011.8 (coil 33) - Abilitazione Wdt");
    case 33:
        return QStringLiteral("40011.9 (coil 34) - Evento WatchDog");
    case 34:
        return QStringLiteral("40011.10 (coil 35) - Evento PowerUp");
    default:
        return {};
    }
}

QList<WatchdogLed> digital_watchdog_leds(int first)
{
    QList<WatchdogLed> leds;
    for (const char *label : {"En", "wdt", "pup"}) {
        // The size before the append is the offset of the next LED: with first 32 the indexes are
        // 32, 33 and 34, the ones that have WatchDog tooltips.
        const int index = first + static_cast<int>(leds.size());
        leds.append({index, QString::fromLatin1(label), digital_led_tooltip(index)});
    }
    return leds;
}

// Creates no controls. A page that does not use output_page has to make Frame8 itself before
// lay_out, which places it.
DigitalPage::DigitalPage(const QString &model, PageTraits traits, Link &link, QWidget *parent)
    : ModulePage(model, std::move(traits), link, parent)
{
}

QVBoxLayout *DigitalPage::output_page(const QString &tag)
{
    QWidget *bar = address_bar({.tag = tag});
    QGroupBox *program = program_group();
    // Must follow program_group, as the patterns are added to Frame7 and to the Program group's
    // grid.
    add_patterns();
    QGroupBox *watchdog = watchdog_group(digital_watchdog_leds(32));
    Frame8 = make_group(this, QStringLiteral("Frame8"), QStringLiteral("Digital I/O"));
    auto *io = new QVBoxLayout(Frame8);
    lay_out(bar, program, watchdog);
    return io;
}

void DigitalPage::add_patterns()
{
    txt_powerup = add_field(Frame7, QStringLiteral("txt_powerup"), QStringLiteral("40012(H) - Power Up Value"));
    txt_safe = add_field(Frame7, QStringLiteral("txt_safe"), QStringLiteral("40012(L) - Wdt Safe Value"));
    txt_powerup->setMaximumWidth(72);
    txt_safe->setMaximumWidth(72);
    QGridLayout *g = program_layout();
    // Taken once, before anything is added, because each new row would raise rowCount().
    const int row = g->rowCount();
    g->addWidget(add_label(Frame7, QStringLiteral("lbl_powerup"), QStringLiteral("PowerUp")), row, 1);
    g->addWidget(add_label(Frame7, QStringLiteral("lbl_safe"), QStringLiteral("Safe")), row, 2);
    g->addWidget(txt_powerup, row + 1, 1);
    g->addWidget(txt_safe, row + 1, 2);
    g->addWidget(add_invia(6, Frame7, QStringLiteral("Scrivi PowerUp+Safe")), row + 1, 3);
    // Both boxes go out in one register, so each write sends both: "0F" and "F0" give 0x0FF0. If
    // either text is refused, neither pattern is written.
    add_writes({{6, "power_up", [this] {
                     return typed_hex_byte(txt_powerup, pattern_refusal) << 8 | typed_hex_byte(txt_safe, pattern_refusal);
                 }}});
}

void DigitalPage::show_patterns(const RegisterView &r)
{
    // Needs the boxes made by add_patterns, so only pages built with output_page can call this.
    show_text(txt_powerup, byte_to_hex(r.hi(reg("power_up"))));
    show_text(txt_safe, byte_to_hex(r.lo(reg("safe"))));
}

QGroupBox *DigitalPage::led_row(QWidget *parent, const QString &name, const QString &caption, int first, int count,
                                const std::function<int(int)> &digit_label)
{
    QGroupBox *frame = make_group(parent, name, caption);
    auto *g = new QGridLayout(frame);
    // Bit or channel 0 at the right, the highest number at the left.
    for (int k = 0; k < count; ++k) {
        const int index = first + k;
        // In a row of eight, element 0 lands in column 7 and element 7 in column 0.
        const int column = count - 1 - k;
        g->addWidget(add_led(index, frame, digital_led_tooltip(index)), 0, column, Qt::AlignHCenter);
        QLabel *digit = add_label(frame, indexed_name(QStringLiteral("Label3"), digit_label(k)), QString::number(k));
        // The visible digit is k, but the key is digit_label(k). Keys must differ between the rows
        // of a page, because inserting an existing key replaces its label.
        Label3.insert(digit_label(k), digit);
        g->addWidget(digit, 1, column, Qt::AlignHCenter);
    }
    return frame;
}

void DigitalPage::lay_out(QWidget *bar, QWidget *program, QWidget *watchdog)
{
    arrange(bar, {program, watchdog}, {Frame8});
}

void DigitalPage::send(const std::function<Request()> &build)
{
    auto hold = guard().hold();
    // build() runs inside guarded, so an exception from reading the controls is raised before
    // exchange is reached.
    guarded(hold, [this, &build] { exchange(build()); });
}

QList<QWidget *> DigitalPage::start_disables() const
{
    return {Frame7};
}

QList<QWidget *> DigitalPage::stop_enables() const
{
    // Frame8 is listed here although start_disables leaves it out, so the two lists are not mirror
    // images.
    return {Frame7, Frame8};
}

} // namespace relvo
