// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/frm_589.h"

#include <lumkey/lumkey.h>

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace relvo {

namespace {

// Shows eight inputs and eight outputs as LED rows, with an output alarm LED at the end of the
// output row. LED numbers link the display to the registers: 0 to 7 are the inputs, 16 to 23 the
// outputs, and 32 to 35 the watchdog bits and the alarm, which share one register.
constexpr int alarm_led = 35; // coil 36, bit 11 of 40011

} // namespace

frm_589::frm_589(QWidget *parent, Link &link)
    : DigitalPage(QStringLiteral("589"), digital_traits(QStringLiteral("frm_589"), QStringLiteral("ORVA 589")), link,
                  parent)
{
    QVBoxLayout *io = output_page(QStringLiteral("ORVA589"));
    io->addWidget(led_row(Frame8, QStringLiteral("Frame1"), QStringLiteral("Input"), 0, 8, [](int k) { return k; }));
    QGroupBox *output = led_row(Frame8, QStringLiteral("Frame5"), QStringLiteral("Output"), 16, 8,
                                [](int k) { return 16 + k; });
    // The alarm LED carries the tooltip of output 7.
    auto *outputs = static_cast<QGridLayout *>(output->layout());
    // Columns 0 to 7 hold the outputs; the empty column 8 sets the alarm apart. The cast relies on
    // led_row giving its frame a grid layout.
    outputs->setColumnMinimumWidth(8, 12);
    outputs->addWidget(add_led(alarm_led, output, digital_led_tooltip(23)), 0, 9, Qt::AlignHCenter);
    outputs->addWidget(add_label(output, QStringLiteral("lbl_alarm"), QStringLiteral("Output Alarm")), 1, 9,
                       Qt::AlignHCenter);
    io->addWidget(output);
}

void frm_589::show_page(const RegisterView &r)
{
    // Both registers carry channel k in bit 8 + k, the high byte.
    for (int k = 0; k < 8; ++k) {
        Led[k]->setValue(r.bit(reg("di0"), 8 + k));
        Led[16 + k]->setValue(r.bit(reg("do0"), 8 + k));
    }
    for (int k = 0; k < 3; ++k)
        Led[32 + k]->setValue(r.bit(reg("wdt_event"), 8 + k));
    // The alarm coil its click writes.
    Led[alarm_led]->setValue(r.bit(reg("wdt_event"), 11));
    show_patterns(r);
}

} // namespace relvo
