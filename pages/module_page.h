#pragma once
// The frame every module page stands on: address box, Read, the polling loop,
// the Program group with the common register block, Sync, the coil LEDs and
// the WatchDog group. A page states how it differs in its PageTraits and
// fills in its own registers through the virtual hooks.

#include <QMap>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <stdexcept>

class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class Lumkey;

namespace relvo {

// An input that cannot be sent; its text is shown in a plain message box.
class Refused : public std::runtime_error {
public:
    explicit Refused(const QString &text) : std::runtime_error(text.toStdString()) {}
};

struct WatchdogLed {
    int index;       // element of the Led array (coil index + 1)
    QString label;   // caption under the LED
    QString tooltip;
};

// Where the pages of the family differ from one another.
struct PageTraits {
    QString window_name;           // "frm_539"
    QString caption;               // window caption before a menu sets it up
    QString model_tag;             // Label2
    int read_count = 30;           // registers of the Read, from 40001
    int wdt_register = 40009;      // host watchdog timer register
    bool eight_baud_rates = true;  // 1200..115200, or 1200..38400
    enum class Version { LetterA, LetterH } version_test = Version::LetterA;
    bool mode_before_parity = true;  // decode cmb_mode before cmb_parity
    bool read_after_write = true;
    int sync_value = 10;             // value of the synchronise broadcast
    bool has_prova = false;
    QString program_caption = QStringLiteral("Program");
    QString wdt_tooltip = QStringLiteral("40014[L] - Host WatchDog Timer (0..255)");
    QString sync_tooltip = QStringLiteral("Write (40001 = 0010h) - Synchonize");
    QList<WatchdogLed> watchdog_leds;
};

class ModulePage : public QWidget {
    Q_OBJECT
public:
    ~ModulePage() override;

    const PageTraits &traits() const { return traits_; }
    bool looping() const { return loop_depth_ > 0; }

    // Register 40001 + a of the last Read, from buff_rx.
    int reg_hi(int reg) const;
    int reg_lo(int reg) const;
    int16_t reg_signed(int reg) const;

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
    ModulePage(PageTraits traits, QWidget *parent);

    // ---- hooks of the pages ---------------------------------------------------
    // Shows the page's own registers and LEDs after the common block.
    virtual void show_page() = 0;
    // Writes of index 5 and up; throw Refused for input that cannot be sent.
    virtual void write_page(int index);
    // What Start disables (cmd_leggi comes on top), and what Stop enables.
    virtual QList<QWidget *> start_disables() const = 0;
    virtual QList<QWidget *> stop_enables() const { return start_disables(); }

    // ---- requests ---------------------------------------------------------------
    // The slave address in Indirizzo; a RuntimeError when it is not a whole
    // number from 0 to 255.
    uint8_t address() const;
    void send(std::initializer_list<int> bytes_after_function, int function);
    void write_register(int reg, int value); // function 6, 16-bit value
    void write_coil(int coil_address, bool on);
    // Reads and shows everything, without the error trap.
    void read();

    // ---- building blocks of a page's layout ------------------------------------
    Lumkey *add_led(int index, QWidget *parent, const QString &tooltip);
    QPushButton *add_invia(int index, QWidget *parent, const QString &tooltip);
    QLabel *add_label(QWidget *parent, const QString &name, const QString &text);
    QLineEdit *add_field(QWidget *parent, const QString &name, const QString &tooltip);
    // Address, Read, Start, Stop, cycle time (and the hidden Prova).
    QWidget *address_bar();
    // The Program group; rows of the page go below the common ones.
    QGroupBox *program_group();
    QGridLayout *program_layout() const { return program_layout_; }
    QGroupBox *watchdog_group();

    void closeEvent(QCloseEvent *event) override;

public:
    QLineEdit *Indirizzo = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QPushButton *cmd_leggi = nullptr;
    QPushButton *cmd_start = nullptr;
    QPushButton *cmd_stop = nullptr;
    QPushButton *cmd_prova = nullptr;
    QPushButton *cmd_sync = nullptr;
    QLineEdit *Text1 = nullptr;
    QGroupBox *Frame7 = nullptr;
    QGroupBox *Frame9 = nullptr;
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
    void show_common_block();
    void write_common(int index);
    void run_loop(const QList<QWidget *> &disable);
    void set_enabled(const QList<QWidget *> &widgets, bool on);

    PageTraits traits_;
    QGridLayout *program_layout_ = nullptr;
    int loop_depth_ = 0;
    bool close_after_loop_ = false;
};

// The byte typed into a box as two hexadecimal digits (either case), or
// Refused with the message given.
uint8_t typed_hex_byte(const QLineEdit *box, const QString &refusal);

// A value shown as plain decimal text with the locale's decimal separator.
QString decimal_text(double value);
// A whole number of milliseconds grouped by thousands ("##0,###").
QString duration_text(qint64 ms);

} // namespace relvo
