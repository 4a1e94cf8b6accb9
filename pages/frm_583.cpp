// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/frm_583.h"

#include <lumkey/lumkey.h>

#include <QGroupBox>
#include <QLabel>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace relvo {

namespace {

// The rows of LEDs: Led elements first..first+count-1.
struct LedRow {
    const char *name;
    const char *caption;
    int first;
    int count;
};
constexpr LedRow led_rows[] = {
    {"fra_input", "Input", 0, 4},  {"fra_latch_l", "Latch L", 4, 4}, {"fra_latch_h", "Latch H", 8, 4},
    {"fra_sync", "Sync", 12, 4},   {"fra_output", "Output", 16, 8},
};

// The digit label under element k of a row. In the output row the labels
// of outputs 4 to 7 are Label3(16) to Label3(19), the ones a model with four
// outputs hides, and those of outputs 0 to 3 are Label3(20) to Label3(23).
int digit_label(const LedRow &r, int k)
{
    if (r.first == 16)
        return k < 4 ? 20 + k : 12 + k;
    return r.first + k;
}

} // namespace

frm_583::frm_583(QWidget *parent, Link &link)
    : DigitalPage(QStringLiteral("583"), digital_traits(QStringLiteral("frm_583"), QStringLiteral("ORVA 583")), link,
                  parent)
{
    QVBoxLayout *io = output_page(QStringLiteral("ORVA583"));
    for (const LedRow &r : led_rows)
        io->addWidget(led_row(Frame8, QString::fromLatin1(r.name), QString::fromLatin1(r.caption), r.first, r.count,
                              [&r](int k) { return digit_label(r, k); }));
    cmd_clear_latch = make_button(Frame8, QStringLiteral("cmd_clear_latch"), QStringLiteral("Clear Latch"),
                                  QStringLiteral("Coil 5..12 = 0 - Clear Latch"));
    connect(cmd_clear_latch, &QPushButton::clicked, this, &frm_583::cmd_clear_latch_Click);
    sync_button(Frame8, QStringLiteral("40001 = 0010h - Synchonize"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(cmd_clear_latch);
    buttons->addWidget(cmd_sync);
    io->addLayout(buttons);
}

void frm_583::set_variant(const Variant &v)
{
    setWindowTitle(v.caption);
    Label2->setText(v.tag);
    // Outputs 4 to 7: the digits Label3(16) to Label3(19), the LEDs Led(20) to Led(23).
    for (int k = 4; k < 8; ++k)
        Label3[12 + k]->setVisible(k < v.outputs);
    for (int k = 4; k < 8; ++k)
        Led[16 + k]->setVisible(k < v.outputs);
}

void frm_583::show_page(const RegisterView &r)
{
    for (int k = 0; k < 8; ++k) {
        Led[k]->setValue(r.bit(reg("di0"), 8 + k));
        Led[k + 8]->setValue(r.bit(reg("di0"), k));
        Led[k + 16]->setValue(r.bit(reg("do0"), 8 + k));
    }
    for (int k = 0; k < 3; ++k)
        Led[k + 32]->setValue(r.bit(reg("wdt_event"), 8 + k));
    show_patterns(r);
}

void frm_583::cmd_clear_latch_Click()
{
    // Coils 5 to 12 (latch L and H of the four inputs) to 0.
    send([this] { return Request::write_coils(address(), 4, 8, QByteArray(1, '\0')); });
}

} // namespace relvo
