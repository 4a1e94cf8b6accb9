// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The frame of the eight-channel input pages whose channels each have their
// own input type (539p, 527): the types packed four bits a channel into two
// registers and written together, every reading scaled by its own channel's
// type, Zero and Span per channel behind "Enable Cal.", an offset column,
// the cold-junction temperature.

#include "pages/analog_input.h"

class QCheckBox;
class QHBoxLayout;

namespace relvo {

using ChannelType = InputType;

struct ChannelTypes {
    QList<ChannelType> list; // in list order; a code read back shows its first text
    // The text a list shows for a code that has none in the list, and the
    // decimals of a channel that shows it.
    QString (*unnamed_text)(int code);
    int unnamed_decimals;
};

class ChannelInputPage : public ModulePage {
    Q_OBJECT
public:
    QGroupBox *Frame1 = nullptr; // cold junction
    QGroupBox *Frame2 = nullptr; // channels
    QLineEdit *txt_CJC = nullptr;
    QLineEdit *txt_Offset_cjc = nullptr;
    QCheckBox *Check1 = nullptr; // "Enable Cal."
    QComboBox *cmb_TipoMis[8] = {};
    QLineEdit *txt_Input_int[8] = {};
    QLineEdit *txt_Input_sync[8] = {};
    QLineEdit *txt_Offset[8] = {};
    QPushButton *cmd_offset[8] = {};
    QPushButton *cmd_zero[8] = {};
    QPushButton *cmd_span[8] = {};

    void cmd_zero_Click(int channel);
    void cmd_span_Click(int channel);
    void Check1_Click();

    // The code a channel's list stands for: the code of its text, or the
    // code read back when it shows a code without a text; -1 for a type the
    // module has no code for, -2 when the list shows nothing.
    int type_code(int channel) const;
    // The decimals of the text a channel's list shows.
    int type_decimals(int channel) const;

protected:
    // The traits these pages share: the protocol shown before the parity, a
    // Read after every write.
    static PageTraits page_traits(const QString &window_name, const QString &caption);
    ChannelInputPage(const QString &model, PageTraits traits, const ChannelTypes &types, const QString &tag,
                     Link &link, QWidget *parent);

    // Writes a command to the module's command register.
    Outcome command(int value);
    // Shows the type of a code in a channel's list.
    void show_type(int channel, int code);
    // Shows in a channel's list what the list of channel 0 shows.
    void copy_type_of_channel_0(int channel);

    // The item txt_Offset_cjc shows: the cold-junction offset ("K3" on the 527).
    virtual QString offset_item() const { return QStringLiteral("cjc_offset"); }
    void show_page(const RegisterView &r) override;
    // 5: the eight types, in one request (8, the value of 40013, is a write
    // of one register).
    void write_page(int index) override;
    QList<QWidget *> start_disables() const override;

    // Where the pages place their own controls: the cold-junction group's
    // grid (txt_CJC in its first row), the row under the type lists (the
    // type write at its end) and the row under the offset column.
    QGridLayout *cold_junction_layout() const { return cold_junction_; }
    QHBoxLayout *types_footer() const { return types_footer_; }
    QHBoxLayout *grid_footer() const { return grid_footer_; }
    // What "Enable Cal." enables besides Zero and Span.
    QList<QWidget *> calibration_controls;

private:
    void build_cold_junction();
    void add_channel_row(QGridLayout *grid, int c, const QStringList &texts);
    void calibrate(int command);
    void drop_unnamed(int channel);

    ChannelTypes types_;
    QGridLayout *cold_junction_ = nullptr;
    QHBoxLayout *types_footer_ = nullptr;
    QHBoxLayout *grid_footer_ = nullptr;
};

} // namespace relvo
