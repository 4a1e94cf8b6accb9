// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The frame every module page stands on: address box, Read, the polling loop,
// the Program group with the common register block, and the optional parts
// (Sync, the WatchDog group, the hidden Prova). A page takes its model's
// description from the catalogue (read blocks, watchdog register, baud list,
// version rule, registers, writes), states what is its own in PageTraits,
// builds its layout from the building blocks below, and says how it reads,
// shows, writes and maps its LEDs by overriding the hooks.

#include "catalogue/catalogue.h"
#include "link/link.h"
#include "link/windows_form.h"
#include "framing/registers.h"
#include "widgets/controls.h"
#include "widgets/loop_guard.h"

#include <QHash>
#include <QMap>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class Lumkey;

namespace relvo {

// The command register of every model (Sync, Zero, Span, ...), which never moves.
constexpr int command_register = 40001;

struct WatchdogLed {
    int index;       // element of the Led array
    QString label;   // caption under the LED
    QString tooltip;
};
// The WatchDog group of the analog pages: Led(8), Led(9), Led(10) for
// watchdog enable, watchdog event and power-up event (coils 9 to 11).
const QList<WatchdogLed> &analog_watchdog_leds();

// What differs from page to page beyond the model's description.
struct PageTraits {
    QString window_name;           // "frm_539"
    QString caption;               // the window caption before a menu sets it up
    bool mode_before_parity = true;  // decode cmb_mode before cmb_parity
    bool read_after_write = true;    // a sent write of cmd_invia is followed by a Read
    QString program_caption = QStringLiteral("Program");
    QString wdt_tooltip = QStringLiteral("40014[L] - Host WatchDog Timer (0..255)");
};

// The parts of the address bar.
struct AddressBarParts {
    QString label1 = QStringLiteral("Address"); // caption of Indirizzo
    QString tag;                                 // model tag text; empty: no tag
    QString tag_name = QStringLiteral("Label2"); // objectName of the model tag
    bool prova = false;                          // the hidden Prova button
};

class ModulePage : public QWidget {
    Q_OBJECT
public:
    ~ModulePage() override;

    const PageTraits &traits() const { return traits_; }
    const catalogue::Model &model() const { return model_; }
    Link &page_link() const { return link_; }
    bool looping() const { return guard_.looping(); }
    // The decimals of the reading being shown (a page's scratch).
    int16_t n_decimals = 0;

    // The controls' actions.
    void cmd_leggi_Click();
    void cmd_start_Click();
    void cmd_stop_Click();
    void cmd_prova_Click();
    void cmd_sync_Click();
    void cmd_invia_Click(int index);
    void cmb_mode_Click();
    void Led_Click(int index);

protected:
    // model: the catalogue's model of the page ("539" for the page of 531 to 539).
    ModulePage(const QString &model, PageTraits traits, Link &link, QWidget *parent);

    // ---- hooks of the pages ---------------------------------------------------
    // Reads and shows everything. Default: function 4 for read_count() registers
    // from block_base(), then the common block and show_page(). Nothing is
    // shown from an exchange that did not succeed.
    virtual void read_block();
    // The registers the default Read asks for (the 587's depends on its
    // counter option).
    virtual int read_count() const { return model_.reads.first().count; }
    // The register that stands for 40001 in the block the page reads and
    // writes (only the 587 shifts its block).
    virtual int block_base() const { return 40001; }
    // Shows the page's own registers and LEDs after the common block.
    virtual void show_page(const RegisterView &r) = 0;
    // Why a module address typed into txt_add cannot be written; nothing
    // when it can.
    virtual std::optional<QString> address_refusal(double typed) const;
    // Writes of index 5 and up; throw Refused for input that cannot be sent.
    // Default: the write of one register listed for index with add_writes.
    virtual void write_page(int index);
    // After a write of cmd_invia went out: a Read when the traits say so.
    virtual void after_write(int index);
    // The coil address an LED click writes (none: the click sends nothing),
    // and whether a Read follows. Default: coil address = index, then Read.
    struct LedCoil {
        std::optional<int> coil;
        bool read_after = true;
    };
    virtual LedCoil coil_for_led(int index) const;
    // What Start disables (cmd_leggi comes on top), and what Stop enables.
    virtual QList<QWidget *> start_disables() const = 0;
    virtual QList<QWidget *> stop_enables() const { return start_disables(); }

    // A write of cmd_invia(index), 5 and up, that sends one register: the
    // model's write that carries the setting, with the value read from the
    // page's controls (value throws Refused for input that cannot be sent).
    struct RegisterWrite {
        int index;
        QString setting;
        std::function<int()> value;
    };
    // Lists writes of one register, as the page builds their controls.
    void add_writes(const QList<RegisterWrite> &writes);

    // ---- requests ---------------------------------------------------------------
    // The slave address in Indirizzo; a RuntimeError when it is not a whole
    // number from 0 to 255.
    uint8_t address() const;
    Outcome exchange(const Request &request);
    // The register of the model's item ("ch0.input", "type"; a coil's status
    // register) as at offset 0.
    int reg(const QString &item) const;
    // The model's write that carries the item, with these register values
    // (or the coil's state), to the page's module at its block
    // (catalogue::item_request).
    Outcome write_setting(const QString &item, const QList<int> &values);
    // Function 6 / function 5 to the page's module.
    Outcome write_register(int reg, int value);
    Outcome write_coil(int coil_address, bool on);
    // An action that sends and then shows what the module holds: send() runs
    // under the page's guard; what it refuses (Refused, an address that
    // cannot be sent) is shown in a plain message box and nothing is read;
    // else the Read action follows.
    void send_then_read(const std::function<void()> &send);
    // The registers of the last reply, for a read that started at first_register.
    RegisterView reply(int first_register) const { return RegisterView(windows_form(link_).buff_rx, first_register); }
    // The Read action without its error trap.
    void read() { read_block(); }
    // Shows the common block of a reply whose first register is block_base().
    void show_common_block(const RegisterView &r);

    // ---- building blocks of a page's layout ------------------------------------
    Lumkey *add_led(int index, QWidget *parent, const QString &tooltip);
    QPushButton *add_invia(int index, QWidget *parent, const QString &tooltip);
    QLabel *add_label(QWidget *parent, const QString &name, const QString &text);
    QLineEdit *add_field(QWidget *parent, const QString &name, const QString &tooltip);
    // Address, Read, Start, Stop, cycle time, the hidden Prova, the model tag.
    QWidget *address_bar(const AddressBarParts &parts);
    // The Program group; rows of the page go below the common ones.
    QGroupBox *program_group();
    QGridLayout *program_layout() const { return program_layout_; }
    // cmb_TipoMis with these texts in a row below the Program group's rows,
    // labelled "Input Type", with its write cmd_invia(5).
    QComboBox *input_type_row(const QStringList &texts);
    // The WatchDog group with its LEDs and their captions.
    QGroupBox *watchdog_group(const QList<WatchdogLed> &leds, const QString &name = QStringLiteral("Frame9"));
    // cmd_sync, broadcasting the model's Sync value to register 40001.
    QPushButton *sync_button(QWidget *parent, const QString &tooltip);

    // The page's layout: the address bar on top, below it a left and a right
    // column of groups, each from the top; the right one takes the width left.
    void arrange(QWidget *bar, const QList<QWidget *> &left, const QList<QWidget *> &right);

    LoopGuard &guard() { return guard_; }
    void closeEvent(QCloseEvent *event) override;

public:
    QLineEdit *Indirizzo = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr; // the model tag (Label2_11 on the 557 page), if any
    QPushButton *cmd_leggi = nullptr;
    QPushButton *cmd_start = nullptr;
    QPushButton *cmd_stop = nullptr;
    QPushButton *cmd_prova = nullptr;
    QPushButton *cmd_sync = nullptr;
    QLineEdit *Text1 = nullptr;
    QGroupBox *Frame7 = nullptr;
    QGroupBox *Frame9 = nullptr; // the WatchDog group (Frame13 on the 587 page)
    QLineEdit *txt_nome = nullptr;
    QLineEdit *txt_vers = nullptr;
    QLineEdit *txt_add = nullptr;
    QLineEdit *txt_delay = nullptr;
    QLineEdit *txt_wdt = nullptr;
    QComboBox *cmb_baud = nullptr;
    QComboBox *cmb_bit = nullptr;
    QComboBox *cmb_parity = nullptr;
    QComboBox *cmb_mode = nullptr;
    QMap<int, QPushButton *> cmd_invia;
    QMap<int, Lumkey *> Led;

private:
    void write_common(int index);
    void write_name();
    void write_line_word();
    void run_loop(const QList<QWidget *> &disable);
    void timed_read();
    static void set_enabled(const QList<QWidget *> &widgets, bool on);

    const catalogue::Model &model_;
    PageTraits traits_;
    Link &link_;
    LoopGuard guard_;
    QGridLayout *program_layout_ = nullptr;
    QMap<int, RegisterWrite> writes_;
    mutable QHash<QString, int> registers_; // reg()'s lookups
};

} // namespace relvo
