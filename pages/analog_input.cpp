// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/analog_input.h"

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
#include <cmath>

namespace relvo {

namespace {

// The channel mask typed into a box, two hexadecimal digits.
int typed_mask(const QLineEdit *box)
{
    // Tested first, so that an empty box is refused as nothing to write and not as a malformed
    // number.
    if (box->text().isEmpty())
        throw nothing_to_write(QStringLiteral("The channel mask"));
    return typed_hex_byte(box, QStringLiteral("The channel mask must be two hexadecimal digits (00 to FF)"));
}

} // namespace

namespace {

// The model and the setting must be in the catalogue, and the setting must have choices, because
// the pointers are followed untested. The result refers to the catalogue's own list.
const QList<catalogue::Choice> &choices_of(const QString &model, const QString &setting)
{
    return catalogue::find_model(model)->setting(setting)->choices->choices;
}

} // namespace

QList<InputType> list_types(const QString &model, const QString &setting)
{
    QList<InputType> out;
    QList<int> listed;
    for (const catalogue::Choice &c : choices_of(model, setting)) {
        // Skips read-only texts, and a two-way text whose code is already listed. If A and then B
        // are two-way texts for code 3, the list offers A while read_text gives B for 3. A
        // repeated write-only text stays, as do two-way texts with code -1, which share no real
        // code.
        const bool read_back_only = c.use == catalogue::Choice::ReadOnly
                                    || (c.use == catalogue::Choice::Both && c.code >= 0 && listed.contains(c.code));
        if (read_back_only)
            continue;
        listed << c.code;
        out.append({c.text, c.code, c.decimals});
    }
    return out;
}

QString read_text(const QString &model, const QString &setting, int code)
{
    QString text;
    // The loop does not stop at a match, so a later text replaces an earlier one.
    for (const catalogue::Choice &c : choices_of(model, setting))
        if (c.code == code && c.use != catalogue::Choice::WriteOnly)
            text = c.text;
    return text;
}

int unnamed_decimals(const QString &model, const QString &setting)
{
    return catalogue::find_model(model)->setting(setting)->choices->unknown_decimals;
}

QStringList type_texts(const QList<InputType> &types)
{
    QStringList out;
    for (const InputType &t : types)
        out << t.text;
    return out;
}

int type_index(const QList<InputType> &types, int code)
{
    for (int i = 0; i < types.size(); ++i)
        if (types[i].code == code)
            return i;
    return -1;
}

// The list must hold the texts in the order of types, as type_texts gives them, because the index
// of one is used in the other. With nothing selected, the caller's refusal is thrown before types
// is indexed.
int chosen_code(const QComboBox *list, const QList<InputType> &types, const Refused &none)
{
    const int i = list->currentIndex();
    if (i < 0)
        throw none;
    return types[i].code;
}

double show_input_type(QComboBox *list, const QList<InputType> &types, int code, int16_t &n_decimals)
{
    const int type = type_index(types, code);
    // For a code the table lacks, type is -1: the list falls back to entry 0, the decimals to 1
    // and the divisor to 10. A type with 2 decimals gives 100, which turns a raw 2534 into 25.34.
    // After a fallback, chosen_code returns the first type's code, not the one read.
    list->setCurrentIndex(std::max(type, 0));
    n_decimals = static_cast<int16_t>(type < 0 ? 1 : types[type].decimals);
    return std::pow(10.0, n_decimals);
}

ChannelPage::ChannelPage(const QString &model, PageTraits traits, Link &link, QWidget *parent)
    : ModulePage(model, std::move(traits), link, parent)
{
}

// Must run before show_channels and show_rows, with at most 8 channels, the size of the arrays it
// fills. Grid row 0 holds the Open caption, so 4 channels take rows 1 to 4 and the mask goes into
// row 5.
QGroupBox *ChannelPage::channel_group(int channels, const QString &mask_label)
{
    channels_ = channels;
    Frame2 = make_group(this, QStringLiteral("Frame2"), QStringLiteral("Analog Input"));
    auto *ch = new QGridLayout(Frame2);
    ch->addWidget(add_label(Frame2, QStringLiteral("lbl_open"), QStringLiteral("Open")), 0, 3, Qt::AlignHCenter);
    const QString open_tooltip = QStringLiteral("40019.2 (coil 11) - Thermocouple Open Detect");
    for (int i = 0; i < channels; ++i) {
        const int r = i + 1;
        channel_number_[i] = add_label(Frame2, QStringLiteral("lbl_ch_%1").arg(i), QString::number(i));
        ch->addWidget(channel_number_[i], r, 0);
        QLabel *int_label = add_label(Frame2, QStringLiteral("Label13_%1").arg(i), QStringLiteral("Int"));
        txt_Input_int[i] = add_field(Frame2, QStringLiteral("txt_Input_int_%1").arg(i),
                                     QStringLiteral("40011 - Analog Input (Integer)"));
        Lumkey *open = add_led(i, Frame2, open_tooltip);
        QLabel *sync_label = add_label(Frame2, QStringLiteral("Label14_%1").arg(i), QStringLiteral("Sync"));
        txt_Input_sync[i] = add_field(Frame2, QStringLiteral("txt_Input_sync_%1").arg(i),
                                      QStringLiteral("40012 - Synch. Analog Input"));
        row_[i] = {int_label, txt_Input_int[i], open, sync_label, txt_Input_sync[i]};
        ch->addWidget(int_label, r, 1);
        ch->addWidget(txt_Input_int[i], r, 2);
        ch->addWidget(open, r, 3, Qt::AlignHCenter);
        ch->addWidget(sync_label, r, 4);
        ch->addWidget(txt_Input_sync[i], r, 5);
        // The channel number comes and goes with its reading.
        txt_Input_int[i]->installEventFilter(this);
        for (QLineEdit *e : {txt_Input_int[i], txt_Input_sync[i]}) {
            e->setReadOnly(true);
            e->setMaximumWidth(96);
            e->setAlignment(Qt::AlignRight);
        }
    }
    // The status register has an open-input bit for eight channels.
    for (int i = channels; i < 8; ++i)
        add_led(i, Frame2, open_tooltip)->hide();

    txt_Abil = add_field(Frame2, QStringLiteral("txt_Abil"), QStringLiteral("40014[L] - Host WatchDog Timer (0..255)"));
    txt_Abil->setMaximumWidth(48);
    sync_button(Frame2, QStringLiteral("Write (40001 = 0010h) - Synchonize"));
    auto *mask = new QHBoxLayout;
    mask->addWidget(add_label(Frame2, QStringLiteral("lbl_Abil"), mask_label));
    mask->addWidget(txt_Abil);
    mask->addWidget(add_invia(6, Frame2, QStringLiteral("Write Input Type")));
    // The lambda reads the box when it is called for the write, not while the page is being built.
    add_writes({{6, "mask", [this] { return typed_mask(txt_Abil); }}});
    mask->addStretch(1);
    mask->addWidget(cmd_sync);
    ch->addLayout(mask, channels + 1, 0, 1, 6);
    return Frame2;
}

// These two events follow a widget's own show and hide calls, even while the page is not on
// screen, so the numbers stay right when rows are switched on a hidden page. The event is only
// watched, then passed on to ModulePage.
bool ChannelPage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)
        for (int i = 0; i < channels_; ++i)
            if (watched == txt_Input_int[i])
                channel_number_[i]->setVisible(event->type() == QEvent::ShowToParent);
    return ModulePage::eventFilter(watched, event);
}

void ChannelPage::show_channels(const RegisterView &r, double scale)
{
    // The registers of the channels follow on from those of channel 0. Readings are signed: a raw
    // -125 with scale 10 shows as -12.5.
    for (int i = 0; i < channels_; ++i) {
        show_text(txt_Input_int[i], decimal_text(r.s16(reg("ch0.input") + i) / scale));
        show_text(txt_Input_sync[i], decimal_text(r.s16(reg("ch0.sync") + i) / scale));
    }
    show_text(txt_Abil, byte_to_hex(r.lo(reg("mask"))));
    // Bits 8 to 15 of the status register light Led[0] to Led[7], and bits 0 to 2 light Led[8] to
    // Led[10]. A value of 0x0401 has bits 10 and 0 set, so Led[2] and Led[8] go on. channel_group
    // does not make the last three LEDs; they must exist before this runs.
    for (int i = 0; i < 8; ++i)
        Led[i]->setValue(r.bit(reg("wdt_event"), 8 + i));
    for (int k = 8; k <= 10; ++k)
        Led[k]->setValue(r.bit(reg("wdt_event"), k - 8));
}

// The number labels are not in row_: switching txt_Input_int raises the event through which
// eventFilter switches them. A count of 0 hides every row.
void ChannelPage::show_rows(int count)
{
    for (int i = 0; i < channels_; ++i)
        for (QWidget *w : std::as_const(row_[i]))
            w->setVisible(i < count);
}

} // namespace relvo
