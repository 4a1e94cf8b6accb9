// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/frm_527.h"

#include "widgets/guarded.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace relvo {

namespace {

// write_page() sends this command, and only after the K3 value itself has been written.
constexpr int k3_command = 39;

} // namespace

// Built on the first call and kept for the life of the program, so the reference handed to the
// base class stays valid.
const ChannelTypes &channel_types_527()
{
    // "Pot 500" and "Pot 2K" have no code: a set of types holding one is not written.
    static const ChannelTypes types = {
        list_types(QStringLiteral("527"), QStringLiteral("ch0.type")),
        [](int) { return QStringLiteral("xxx"); },
        unnamed_decimals(QStringLiteral("527"), QStringLiteral("ch0.type")),
    };
    return types;
}

frm_527::frm_527(QWidget *parent, Link &link)
    : ChannelInputPage(QStringLiteral("527"), page_traits(QStringLiteral("frm_527"), QStringLiteral("ORVA 527")), channel_types_527(),
                       QStringLiteral("ORVA527"), link, parent)
{
    // The module has no cold-junction offset: 40013 holds "K3", which stays hidden.
    Frame1->hide();
    cmd_ingressi = make_button(Frame2, QStringLiteral("cmd_ingressi"), QStringLiteral("="),
                               QStringLiteral("Write (40001 = 0010h) - Synchonize"));
    cmd_ingressi->setFixedWidth(30);
    connect(cmd_ingressi, &QPushButton::clicked, this, &frm_527::cmd_ingressi_Click);
    types_footer()->insertWidget(1, cmd_ingressi);

    Label18 = add_label(Frame2, QStringLiteral("Label18"), QStringLiteral("K3"));
    // Label18 is a child of Frame2, so hiding Frame1 does not hide it; each of the three widgets
    // is therefore hidden on its own.
    for (QWidget *w : {static_cast<QWidget *>(Label18), static_cast<QWidget *>(txt_Offset_cjc),
                       static_cast<QWidget *>(cmd_invia[8])}) {
        grid_footer()->addWidget(w);
        w->hide();
    }
    // Index 8 is the K3 write, the one index that write_page() handles itself.
    cmd_invia[8]->setEnabled(false);
    calibration_controls << cmd_invia[8];

    for (int c = 0; c < 8; ++c) {
        txt_Offset[c]->setEnabled(true);
        cmd_offset[c]->setEnabled(true);
        // The channel is captured by value, so each button keeps its own number after the loop has
        // ended.
        connect(cmd_offset[c], &QPushButton::clicked, this, [this, c] { cmd_offset_Click(c); });
    }
}

void frm_527::read_block()
{
    auto hold = guard().hold();
    ModulePage::read_block();
    // The exchange can outlive the page; no member may be touched once hold reports it gone.
    if (!hold.alive())
        return;
    // The offsets come with a second request, sent even when the first failed.
    const catalogue::ReadBlock offsets = model().reads.at(1);
    if (exchange(Request::read_input(address(), reg_address(offsets.first), offsets.count)) != Outcome::Ok
        || !hold.alive())
        return;
    const RegisterView r = reply(offsets.first);
    // Register offsets.first + c belongs to channel c, so the block must span at least eight
    // registers. The values are signed: FFF6h shows as -10. When the request fails, the fields
    // keep their earlier text.
    for (int c = 0; c < 8; ++c)
        show_text(txt_Offset[c], QString::number(r.s16(offsets.first + c)));
}

void frm_527::write_page(int index)
{
    if (index != 8) {
        ChannelInputPage::write_page(index);
        return;
    }
    auto hold = guard().hold();
    // The text is converted before anything is sent, so a value that cannot be converted reaches
    // neither the setting nor the command.
    const int k3 = typed_int16_named(txt_Offset_cjc, QStringLiteral("K3"));
    // The command applies the value written: it goes only after a write that went through.
    if (write_setting(QStringLiteral("k3"), {k3}) != Outcome::Ok || !hold.alive())
        return;
    command(k3_command);
}

void frm_527::cmd_ingressi_Click()
{
    // Channel 0 is the source, so the copy starts at channel 1.
    for (int c = 1; c < 8; ++c)
        copy_type_of_channel_0(c);
}

void frm_527::cmd_offset_Click(int channel)
{
    auto hold = guard().hold();
    // The setting name is made from the channel: 3 gives "ch3.offset". The conversion of the typed
    // text also runs inside guarded(), so a refusal is dealt with there instead of leaving the
    // slot.
    guarded(hold, [this, channel] {
        write_setting(QStringLiteral("ch%1.offset").arg(channel),
                      {typed_int16_named(txt_Offset[channel], QStringLiteral("The offset of channel %1").arg(channel))});
    });
}

} // namespace relvo
