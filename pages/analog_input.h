// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the analog input pages share: their input type tables, and the
// Analog Input group of the multi-channel pages (one row per channel with
// its reading, open-input LED and synchronised reading; the channel mask
// with its write; Sync) over the status register that lights the
// open-input and watchdog LEDs.

#include "pages/module_page.h"

namespace relvo {

struct InputType {
    QString text;
    int code;     // -1: the module has no code for it
    int decimals; // of the readings under it
};
// The list of a type setting of the catalogue's model ("type", "ch0.type"),
// in list order. A text the catalogue gives again for a code the list has
// is what a Read shows (read_text), not an entry of the list.
QList<InputType> list_types(const QString &model, const QString &setting);
// What a Read of the code shows: the catalogue's last text for it that reads
// back; empty when it has none.
QString read_text(const QString &model, const QString &setting, int code);
// The decimals of the readings under a code the list has no text for.
int unnamed_decimals(const QString &model, const QString &setting);
// The texts of a type table, in table order.
QStringList type_texts(const QList<InputType> &types);
// The place of a code in a type table, -1 when the table lacks it.
int type_index(const QList<InputType> &types, int code);
// The code of the type a list shows; refused with none when it shows none.
int chosen_code(const QComboBox *list, const QList<InputType> &types, const Refused &none);
// Shows the type of a code read in the list, the list's first type when the
// table lacks the code, and keeps the decimals of its readings in the page's
// n_decimals (one for a code the table lacks). Returns the divisor of the
// readings, 10 to the power of the decimals.
double show_input_type(QComboBox *list, const QList<InputType> &types, int code, int16_t &n_decimals);

class ChannelPage : public ModulePage {
    Q_OBJECT
public:
    QGroupBox *Frame2 = nullptr; // channels
    QLineEdit *txt_Abil = nullptr;
    QLineEdit *txt_Input_int[8] = {};  // of the channels the page has rows for
    QLineEdit *txt_Input_sync[8] = {};

protected:
    ChannelPage(const QString &model, PageTraits traits, Link &link, QWidget *parent);

    // Frame2 with a row for each of channels 0 to channels - 1 and the mask
    // row, whose caption is mask_label, with its write cmd_invia(6). The
    // open-input LEDs of channels without a row exist, hidden.
    QGroupBox *channel_group(int channels, const QString &mask_label);
    // The readings and synchronised readings divided by scale, the mask and
    // every LED of the status register.
    void show_channels(const RegisterView &r, double scale);
    // Shows the rows of channels 0 to count - 1 and hides the others, which
    // are still read.
    void show_rows(int count);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int channels_ = 0;
    QLabel *channel_number_[8] = {};
    QList<QWidget *> row_[8]; // what a channel's row shows besides its number
};

} // namespace relvo
