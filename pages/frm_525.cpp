// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/frm_525.h"

#include "link/link.h"
#include "util/convert.h"

#include <QComboBox>
#include <QGroupBox>

namespace relvo {

namespace {

constexpr int channels = 4;

// The protocol decoded before the parity; a Read after
// every write.
const PageTraits traits_525 = {.window_name = QStringLiteral("frm_525"), .caption = QStringLiteral("ORVA525")};

} // namespace

const QList<ResistiveType> &input_types_525()
{
    static const QList<ResistiveType> types = [] {
        QList<ResistiveType> out;
        for (const InputType &t : list_types(QStringLiteral("525"), QStringLiteral("type")))
            out.append({t.text, t.code, read_text(QStringLiteral("525"), QStringLiteral("type"), t.code)});
        return out;
    }();
    return types;
}

frm_525::frm_525(QWidget *parent, Link &link) : ChannelPage(QStringLiteral("525"), traits_525, link, parent)
{
    QWidget *bar = address_bar({.tag = QStringLiteral("ORVA525"), .prova = true});
    QGroupBox *program = program_group();
    QStringList texts;
    for (const ResistiveType &t : input_types_525())
        texts << t.text;
    cmb_TipoMis = input_type_row(texts);
    // Each entry carries the code it writes.
    for (int i = 0; i < input_types_525().size(); ++i)
        cmb_TipoMis->setItemData(i, input_types_525()[i].code);
    QGroupBox *watchdog = watchdog_group(analog_watchdog_leds());
    channel_group(channels, QStringLiteral("Ab.Ch"));
    add_writes({{5, "type", [this] {
                     const int entry = cmb_TipoMis->currentIndex();
                     if (entry < 0)
                         throw nothing_to_write(QStringLiteral("The input type"));
                     const QVariant code = cmb_TipoMis->itemData(entry);
                     if (!code.isValid())
                         throw Refused(QStringLiteral("\"%1\" is not an input type: choose one from the list")
                                           .arg(quoted(cmb_TipoMis->currentText())));
                     return code.toInt();
                 }}});

    arrange(bar, {program, watchdog}, {Frame2});
}

void frm_525::show_page(const RegisterView &r)
{
    // The list holds its own entries and, after them, what a Read showed
    // that is none of them: the read text of a code (with the code, which a
    // write sends again) or "ERR" for a code no type has (which cannot be
    // written).
    const auto &types = input_types_525();
    while (cmb_TipoMis->count() > types.size())
        cmb_TipoMis->removeItem(cmb_TipoMis->count() - 1);
    const int code = r.lo(reg("type"));
    QString text = QStringLiteral("ERR");
    QVariant written;
    for (const ResistiveType &t : types)
        if (t.code == code) {
            text = t.read_text;
            written = code;
        }
    int entry = cmb_TipoMis->findText(text);
    if (entry < 0) {
        cmb_TipoMis->addItem(text, written);
        entry = cmb_TipoMis->count() - 1;
    }
    cmb_TipoMis->setCurrentIndex(entry);
    // Every type is shown with one decimal.
    n_decimals = 1;
    show_channels(r, 10.0);
}

QList<QWidget *> frm_525::start_disables() const
{
    return {Frame7, Frame9, Frame2};
}

} // namespace relvo
