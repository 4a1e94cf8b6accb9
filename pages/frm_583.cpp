#include "pages/frm_583.h"

#include "link/message.h"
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

// The registers of the module. The tooltips below are the module's own
// labels; these are the registers used.
namespace reg {
constexpr int inputs = 40009;  // H: inputs, L: latch H and sync
constexpr int outputs = 40010; // H: outputs
constexpr int status = 40011;  // H: watchdog enable, event, power-up
constexpr int patterns = 40012; // H: power-up, L: watchdog safe
constexpr int wdt = 40013;
} // namespace reg

PageTraits traits_583()
{
    PageTraits t;
    t.window_name = QStringLiteral("frm_583");
    t.caption = QStringLiteral("ORVA 583");
    t.read_count = 13;
    t.wdt_register = reg::wdt;
    t.eight_baud_rates = true;
    t.mode_before_parity = false;
    t.read_after_write = false;
    t.program_caption = QStringLiteral("Programmazione");
    t.wdt_tooltip = QStringLiteral("40013[L] - Host WatchDog Timer (0..255)");
    return t;
}

const QList<WatchdogLed> watchdog_leds = {{32, QStringLiteral("En"), QStringLiteral("40011.8 (coil 33) - Abilitazione Wdt")},
                                          {33, QStringLiteral("wdt"), QStringLiteral("40011.9 (coil 34) - Evento WatchDog")},
                                          {34, QStringLiteral("pup"), QStringLiteral("40011.10 (coil 35) - Evento PowerUp")}};

// The rows of LEDs: Led elements first..first+count-1, the bit of register
// 40009 or 40010 that element k of the row shows, and its tooltip text.
struct LedRow {
    const char *name;
    const char *caption;
    int first;
    int count;
    int reg;
    int first_bit;
    const char *what; // "Input [%1]..." or "Output [%1]"
};
constexpr LedRow led_rows[] = {
    {"fra_input", "Input", 0, 4, 40009, 8, "Input [%1]"},
    {"fra_latch_l", "Latch L", 4, 4, 40009, 12, "Input [%1] Latch L"},
    {"fra_latch_h", "Latch H", 8, 4, 40009, 0, "Input [%1] Latch H"},
    {"fra_sync", "Sync", 12, 4, 40009, 4, "Input [%1] Sync"},
    {"fra_output", "Output", 16, 8, 40010, 8, "Output [%1]"},
};

const QString pattern_refusal = QStringLiteral("PowerUp and Safe must each be two hexadecimal digits (00 to FF)");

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

frm_583::frm_583(QWidget *parent, Link &link) : ModulePage(traits_583(), link, parent)
{
    QWidget *bar = address_bar({.tag = QStringLiteral("ORVA583")});
    QGroupBox *program = program_group();
    txt_powerup = add_field(Frame7, QStringLiteral("txt_powerup"), QStringLiteral("40012(H) - Power Up Value"));
    txt_safe = add_field(Frame7, QStringLiteral("txt_safe"), QStringLiteral("40012(L) - Wdt Safe Value"));
    txt_powerup->setMaximumWidth(72);
    txt_safe->setMaximumWidth(72);
    const int row = program_layout()->rowCount();
    program_layout()->addWidget(add_label(Frame7, QStringLiteral("lbl_powerup"), QStringLiteral("PowerUp")), row, 1);
    program_layout()->addWidget(add_label(Frame7, QStringLiteral("lbl_safe"), QStringLiteral("Safe")), row, 2);
    program_layout()->addWidget(txt_powerup, row + 1, 1);
    program_layout()->addWidget(txt_safe, row + 1, 2);
    program_layout()->addWidget(add_invia(6, Frame7, QStringLiteral("Scrivi PowerUp+Safe")), row + 1, 3);
    QGroupBox *watchdog = watchdog_group(watchdog_leds);

    Frame8 = make_group(this, QStringLiteral("Frame8"), QStringLiteral("Digital I/O"));
    auto *io = new QVBoxLayout(Frame8);
    for (const LedRow &r : led_rows) {
        QGroupBox *frame = make_group(Frame8, QString::fromLatin1(r.name), QString::fromLatin1(r.caption));
        auto *g = new QGridLayout(frame);
        // Bit or channel 0 at the right, the highest number at the left.
        for (int k = 0; k < r.count; ++k) {
            const int index = r.first + k;
            const int column = r.count - 1 - k;
            const QString tip = QStringLiteral("%1.%2 (coil %3) - %4")
                                    .arg(r.reg)
                                    .arg(r.first_bit + k)
                                    .arg(index + 1)
                                    .arg(QString::fromLatin1(r.what).arg(k));
            g->addWidget(add_led(index, frame, tip), 0, column, Qt::AlignHCenter);
            g->addWidget(add_label(frame, indexed_name(QStringLiteral("Label3"), digit_label(r, k)), QString::number(k)), 1, column,
                         Qt::AlignHCenter);
        }
        io->addWidget(frame);
    }
    cmd_clear_latch = make_button(Frame8, QStringLiteral("cmd_clear_latch"), QStringLiteral("Clear Latch"),
                                  QStringLiteral("Coil 5..12 = 0 - Clear Latch"));
    connect(cmd_clear_latch, &QPushButton::clicked, this, &frm_583::cmd_clear_latch_Click);
    sync_button(Frame8, 0, QStringLiteral("40001 = 0010h - Synchonize"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(cmd_clear_latch);
    buttons->addWidget(cmd_sync);
    io->addLayout(buttons);

    arrange(bar, {program, watchdog}, {Frame8});
}

void frm_583::show_page(const RegisterView &r)
{
    for (int k = 0; k < 8; ++k) {
        Led[k]->setValue(r.bit(reg::inputs, 8 + k));
        Led[k + 8]->setValue(r.bit(reg::inputs, k));
        Led[k + 16]->setValue(r.bit(reg::outputs, 8 + k));
    }
    for (int k = 0; k < 3; ++k)
        Led[k + 32]->setValue(r.bit(reg::status, 8 + k));
    txt_powerup->setText(byte_to_hex(r.hi(reg::patterns)));
    txt_safe->setText(byte_to_hex(r.lo(reg::patterns)));
}

void frm_583::write_page(int index)
{
    if (index == 6)
        write_register(reg::patterns,
                       typed_hex_byte(txt_powerup, pattern_refusal) << 8 | typed_hex_byte(txt_safe, pattern_refusal));
}

void frm_583::cmd_clear_latch_Click()
{
    auto hold = guard().hold();
    try {
        // Coils 5 to 12 (latch L and H of the four inputs) to 0.
        exchange(Request::write_coils(address(), 4, 8, QByteArray(1, '\0')));
    } catch (const std::exception &e) {
        msgbox(QString::fromStdString(e.what()));
    }
}

QList<QWidget *> frm_583::start_disables() const
{
    return {Frame7};
}

QList<QWidget *> frm_583::stop_enables() const
{
    return {Frame7, Frame8};
}

} // namespace relvo
