#include "pages/module_page.h"

#include "link/link.h"
#include "link/message.h"
#include "shell/led.h"
#include "util/convert.h"

#include <lumkey/lumkey.h>

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace relvo {

namespace {

const QStringList all_baud_rates = {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};

int rounded(double v)
{
    return static_cast<int>(std::nearbyint(v));
}

// A byte typed into a box: its leading number, 0 to 255, or refused.
int typed_byte(QLineEdit *box, const QString &what, const QString &too_big)
{
    const auto v = leading_number(box->text());
    if (!v || *v < 0)
        throw Refused(QStringLiteral("%1 must be a number from 0 to 255").arg(what));
    if (*v > 255)
        throw Refused(too_big);
    return rounded(*v);
}

} // namespace

uint8_t typed_hex_byte(const QLineEdit *box, const QString &refusal)
{
    const QString text = box->text().trimmed().toUpper();
    if (text.size() == 2) {
        try {
            return hex_to_byte(text);
        } catch (const RuntimeError &) {
        }
    }
    throw Refused(refusal);
}

QString decimal_text(double value)
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', QLocale::FloatingPointShortest);
}

QString duration_text(qint64 ms)
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(ms);
}

ModulePage::ModulePage(PageTraits traits, QWidget *parent) : QWidget(parent), traits_(std::move(traits))
{
    setObjectName(traits_.window_name);
    setWindowTitle(traits_.caption);
}

ModulePage::~ModulePage() = default;

// ---- building blocks ---------------------------------------------------------------

QLabel *ModulePage::add_label(QWidget *parent, const QString &name, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

QLineEdit *ModulePage::add_field(QWidget *parent, const QString &name, const QString &tooltip)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setToolTip(tooltip);
    return e;
}

Lumkey *ModulePage::add_led(int index, QWidget *parent, const QString &tooltip)
{
    Lumkey *led = create_led(parent, QStringLiteral("Led_%1").arg(index));
    led->setToolTip(tooltip);
    Led.insert(index, led);
    connect(led, &Lumkey::Click, this, [this, index] { Led_Click(index); });
    return led;
}

QPushButton *ModulePage::add_invia(int index, QWidget *parent, const QString &tooltip)
{
    auto *b = new QPushButton(QStringLiteral("-->"), parent);
    b->setObjectName(QStringLiteral("cmd_invia_%1").arg(index));
    b->setToolTip(tooltip);
    b->setFixedWidth(36);
    cmd_invia.insert(index, b);
    connect(b, &QPushButton::clicked, this, [this, index] { cmd_invia_Click(index); });
    return b;
}

QWidget *ModulePage::address_bar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("address_bar"));
    Label1 = add_label(bar, QStringLiteral("Label1"), QStringLiteral("Address"));
    Indirizzo = add_field(bar, QStringLiteral("Indirizzo"), QString());
    Indirizzo->setText(QStringLiteral("1"));
    Indirizzo->setMaximumWidth(48);
    const auto button = [&](QPushButton *&b, const char *name, const char *text) {
        b = new QPushButton(QString::fromLatin1(text), bar);
        b->setObjectName(QString::fromLatin1(name));
    };
    button(cmd_leggi, "cmd_leggi", "Read");
    button(cmd_start, "cmd_start", "Start");
    button(cmd_stop, "cmd_stop", "Stop");
    if (traits_.has_prova)
        button(cmd_prova, "cmd_prova", "Prova");
    Text1 = add_field(bar, QStringLiteral("Text1"), QString());
    Text1->setMaximumWidth(72);
    Text1->setAlignment(Qt::AlignRight);
    Label2 = add_label(bar, QStringLiteral("Label2"), traits_.model_tag);
    QFont tag = Label2->font();
    tag.setBold(true);
    tag.setPointSizeF(tag.pointSizeF() * 1.4);
    Label2->setFont(tag);
    if (cmd_prova) {
        // Nothing shows or enables the timed test loop.
        cmd_prova->hide();
        cmd_prova->setEnabled(false);
        connect(cmd_prova, &QPushButton::clicked, this, &ModulePage::cmd_prova_Click);
    }

    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(Label1);
    row->addWidget(Indirizzo);
    row->addWidget(cmd_leggi);
    row->addWidget(cmd_start);
    row->addWidget(cmd_stop);
    row->addWidget(Text1);
    row->addWidget(add_label(bar, QStringLiteral("lbl_ms"), QStringLiteral("ms")));
    if (cmd_prova)
        row->addWidget(cmd_prova);
    row->addStretch(1);
    row->addWidget(Label2);

    connect(cmd_leggi, &QPushButton::clicked, this, &ModulePage::cmd_leggi_Click);
    connect(cmd_start, &QPushButton::clicked, this, &ModulePage::cmd_start_Click);
    connect(cmd_stop, &QPushButton::clicked, this, &ModulePage::cmd_stop_Click);
    return bar;
}

QGroupBox *ModulePage::program_group()
{
    Frame7 = new QGroupBox(traits_.program_caption, this);
    Frame7->setObjectName(QStringLiteral("Frame7"));
    auto *g = new QGridLayout(Frame7);
    program_layout_ = g;

    txt_nome = add_field(Frame7, QStringLiteral("txt_nome"), QStringLiteral("40002..40003 - Module Name (4 char.)"));
    txt_vers = add_field(Frame7, QStringLiteral("txt_vers"), QStringLiteral("40004..40005 - Firmware Version"));
    txt_add = add_field(Frame7, QStringLiteral("txt_add"), QStringLiteral("40007[L] - Module Address (1..247)"));
    txt_delay = add_field(Frame7, QStringLiteral("txt_delay"), QStringLiteral("40008[L] - Delay Rx/Tx (1..255)"));
    txt_wdt = add_field(Frame7, QStringLiteral("txt_wdt"), traits_.wdt_tooltip);

    const auto combo = [this](const char *name, const QStringList &items, const char *tooltip) {
        auto *c = new QComboBox(Frame7);
        c->setObjectName(QString::fromLatin1(name));
        c->addItems(items);
        c->setCurrentIndex(-1);
        c->setToolTip(QString::fromLatin1(tooltip));
        return c;
    };
    cmb_baud = combo("cmb_baud", traits_.eight_baud_rates ? all_baud_rates : all_baud_rates.mid(0, 6),
                     "40006.[0.1.2] - Baud Rate");
    cmb_bit = combo("cmb_bit", {"7", "8"}, "40006.3 - Bit Number");
    cmb_parity = combo("cmb_parity", {"m", "e", "o", "s", "n"}, "40006.[4.5] - Parity");
    cmb_mode = combo("cmb_mode", {"ASCII", "RTU"}, "40006.6 - ASCII/RTU Mode");
    connect(cmb_mode, &QComboBox::activated, this, &ModulePage::cmb_mode_Click);

    int row = 0;
    const auto line = [&](const char *label_name, const char *caption, QWidget *field, int invia,
                          const char *invia_tooltip) {
        g->addWidget(add_label(Frame7, QString::fromLatin1(label_name), QString::fromLatin1(caption)), row, 0);
        g->addWidget(field, row, 1, 1, 2);
        if (invia >= 0)
            g->addWidget(add_invia(invia, Frame7, QString::fromLatin1(invia_tooltip)), row, 3);
        ++row;
    };
    line("lbl_nome", "Module Name", txt_nome, 0, "Write Module Name");
    line("lbl_vers", "Module ID", txt_vers, -1, nullptr);
    line("lbl_add", "Address", txt_add, 2, "Write Address");
    line("lbl_delay", "Delay (x1 ms)", txt_delay, 3, "Write Rx/Tx Delay");
    line("lbl_wdt", "WDT (x0.5s)", txt_wdt, 4, "Write WatchDog Timer");
    line("lbl_baud", "Baud-Rate", cmb_baud, -1, nullptr);
    g->addWidget(add_label(Frame7, QStringLiteral("lbl_bit_par"), QStringLiteral("Bit          Par")), row++, 1, 1, 2);
    g->addWidget(cmb_bit, row, 1);
    g->addWidget(cmb_parity, row++, 2);
    line("lbl_mode", "Protocol", cmb_mode, 1, "Write Communication");
    txt_vers->setReadOnly(true);
    for (QWidget *w : {static_cast<QWidget *>(txt_nome), static_cast<QWidget *>(txt_vers),
                       static_cast<QWidget *>(txt_add), static_cast<QWidget *>(txt_delay),
                       static_cast<QWidget *>(txt_wdt), static_cast<QWidget *>(cmb_baud),
                       static_cast<QWidget *>(cmb_mode)})
        w->setMaximumWidth(150);
    return Frame7;
}

QGroupBox *ModulePage::watchdog_group()
{
    Frame9 = new QGroupBox(QStringLiteral("WatchDog"), this);
    Frame9->setObjectName(QStringLiteral("Frame9"));
    auto *g = new QGridLayout(Frame9);
    int column = 0;
    for (const WatchdogLed &w : traits_.watchdog_leds) {
        g->addWidget(add_led(w.index, Frame9, w.tooltip), 0, column, Qt::AlignHCenter);
        g->addWidget(add_label(Frame9, QStringLiteral("lbl_wdt_%1").arg(w.index), w.label), 1, column,
                     Qt::AlignHCenter);
        ++column;
    }
    return Frame9;
}

// ---- registers and requests ---------------------------------------------------------

int ModulePage::reg_hi(int reg) const
{
    return link().buff_rx[3 + 2 * (reg - 40001)];
}

int ModulePage::reg_lo(int reg) const
{
    return link().buff_rx[4 + 2 * (reg - 40001)];
}

int16_t ModulePage::reg_signed(int reg) const
{
    return to_int16(reg_hi(reg), reg_lo(reg));
}

uint8_t ModulePage::address() const
{
    const QString text = Indirizzo->text().trimmed();
    const auto v = is_number(text) ? leading_number(text) : std::nullopt;
    if (!v || rounded(*v) < 0 || rounded(*v) > 255)
        throw RuntimeError("The module address \"" + text.toStdString() + "\" is not a whole number from 0 to 255");
    return static_cast<uint8_t>(rounded(*v));
}

void ModulePage::send(std::initializer_list<int> data, int function)
{
    Link &l = link();
    l.buff_tx[0] = address();
    l.buff_tx[1] = static_cast<uint8_t>(function);
    int i = 2;
    for (int b : data)
        l.buff_tx[i++] = static_cast<uint8_t>(b);
    l.n_tx = static_cast<int16_t>(i);
    l.do_transaction();
}

void ModulePage::write_register(int reg, int value)
{
    const int a = reg - 40001;
    send({a >> 8, a & 0xFF, (value >> 8) & 0xFF, value & 0xFF}, 6);
}

void ModulePage::write_coil(int coil_address, bool on)
{
    send({coil_address >> 8, coil_address & 0xFF, on ? 0xFF : 0x00, 0x00}, 5);
}

void ModulePage::read()
{
    send({0, 0, traits_.read_count >> 8, traits_.read_count & 0xFF}, 4);
    show_common_block();
    show_page();
}

void ModulePage::show_common_block()
{
    const int version[] = {reg_hi(40002), reg_lo(40002), reg_hi(40003), reg_lo(40003)};
    const bool letters = traits_.version_test == PageTraits::Version::LetterA ? version[3] >= 65 : version[3] == 72;
    QString v;
    for (int b : version)
        v += letters ? QString(from_ansi(static_cast<uint8_t>(b))) : QString::number(b);
    txt_vers->setText(v);

    QString name;
    for (int b : {reg_lo(40004), reg_hi(40004), reg_lo(40005), reg_hi(40005)})
        name += from_ansi(static_cast<uint8_t>(b));
    txt_nome->setText(name);

    const int word = reg_lo(40006);
    const int code = word & 7;
    cmb_baud->setCurrentText(traits_.eight_baud_rates ? all_baud_rates[code] : all_baud_rates[std::min(code, 5)]);
    cmb_bit->setCurrentText(word & 8 ? QStringLiteral("8") : QStringLiteral("7"));
    const auto show_mode = [&] { cmb_mode->setCurrentText(word & 64 ? QStringLiteral("RTU") : QStringLiteral("ASCII")); };
    const auto show_parity = [&] {
        static const char *codes[] = {"m", "e", "o"};
        const int parity = (word >> 4) & 3;
        if (parity < 3)
            cmb_parity->setCurrentText(QString::fromLatin1(codes[parity]));
        else
            cmb_parity->setCurrentText(cmb_mode->currentText() == u"ASCII" ? QStringLiteral("s") : QStringLiteral("n"));
    };
    if (traits_.mode_before_parity) {
        show_mode();
        show_parity();
    } else {
        show_parity();
        show_mode();
    }
    // Bits and parity can be chosen only for ASCII, as after a choice of protocol.
    const bool ascii = cmb_mode->currentText() == u"ASCII";
    cmb_bit->setEnabled(ascii);
    cmb_parity->setEnabled(ascii);

    txt_add->setText(QString::number(reg_lo(40007)));
    txt_delay->setText(QString::number(reg_lo(40008)));
    txt_wdt->setText(QString::number(reg_lo(traits_.wdt_register)));
}

// ---- actions ----------------------------------------------------------------------------

void ModulePage::cmd_leggi_Click()
{
    try {
        read();
    } catch (const std::exception &e) {
        msgbox(QString::fromStdString(e.what()), MsgButtons::Ok, MsgIcon::Critical, trap_title);
        cmd_stop_Click();
    }
}

void ModulePage::write_common(int index)
{
    switch (index) {
    case 0: {
        const QString name = txt_nome->text();
        if (name.size() < 4)
            throw Refused(QStringLiteral("Name length must be 4 characters"));
        int c[4];
        for (int i = 0; i < 4; ++i) {
            const auto code = ansi_code(name[i]);
            if (!code)
                throw Refused(QStringLiteral("The character \"%1\" of the name has no single-byte code").arg(name[i]));
            c[i] = *code;
        }
        send({0, 3, 0, 2, 4, c[1], c[0], c[3], c[2]}, 16);
        break;
    }
    case 1: {
        const bool rtu = cmb_mode->currentText() == u"RTU";
        if (rtu) {
            cmb_bit->setCurrentText(QStringLiteral("8"));
            cmb_parity->setCurrentText(QStringLiteral("n"));
        }
        int word = std::max<int>(0, static_cast<int>(all_baud_rates.indexOf(cmb_baud->currentText())));
        if (cmb_bit->currentText() == u"8")
            word += 8;
        const QString parity = cmb_parity->currentText();
        word += parity == u"e" ? 16 : parity == u"o" ? 32 : (parity == u"s" || parity == u"n") ? 48 : 0;
        if (rtu)
            word += 64;
        write_register(40006, word);
        break;
    }
    case 2: {
        const double v = val(txt_add->text());
        if (v < 1 || v > 247)
            throw Refused(QStringLiteral("Address must be included between 1 and 247"));
        write_register(40007, rounded(v));
        break;
    }
    case 3:
        write_register(40008, typed_byte(txt_delay, QStringLiteral("Delay"), QStringLiteral("Delay must be <= 255")));
        break;
    case 4:
        write_register(traits_.wdt_register,
                       typed_byte(txt_wdt, QStringLiteral("Timer"), QStringLiteral("Timer must be <= 255")));
        break;
    default:
        break;
    }
}

void ModulePage::write_page(int)
{
}

void ModulePage::cmd_invia_Click(int index)
{
    try {
        address(); // an address that cannot be sent refuses every write
        if (index <= 4)
            write_common(index);
        else
            write_page(index);
    } catch (const std::exception &e) {
        msgbox(QString::fromStdString(e.what()));
        return;
    }
    if (traits_.read_after_write)
        cmd_leggi_Click();
}

void ModulePage::cmb_mode_Click()
{
    if (cmb_mode->currentText() == u"RTU") {
        cmb_bit->setEnabled(false);
        cmb_parity->setEnabled(false);
        cmb_bit->setCurrentText(QStringLiteral("8"));
        cmb_parity->setCurrentText(QStringLiteral("n"));
    } else {
        cmb_parity->setCurrentText(QStringLiteral("s"));
        cmb_bit->setEnabled(true);
        cmb_parity->setEnabled(true);
    }
}

void ModulePage::cmd_sync_Click()
{
    Link &l = link();
    const int v = traits_.sync_value;
    l.buff_tx[0] = 255;
    l.buff_tx[1] = 6;
    l.buff_tx[2] = 0;
    l.buff_tx[3] = 0;
    l.buff_tx[4] = static_cast<uint8_t>(v >> 8);
    l.buff_tx[5] = static_cast<uint8_t>(v & 0xFF);
    l.n_tx = 6;
    l.wait_reply = false;
    l.do_transaction();
    l.wait_reply = true;
}

void ModulePage::Led_Click(int index)
{
    Lumkey *led = Led.value(index);
    if (!led)
        return;
    const bool on = led->Value();
    try {
        address();
    } catch (const std::exception &e) {
        led->setValue(!on); // nothing was sent: the LED shows the module's state again
        msgbox(QString::fromStdString(e.what()));
        return;
    }
    write_coil(index, on);
    cmd_leggi_Click();
}

void ModulePage::set_enabled(const QList<QWidget *> &widgets, bool on)
{
    for (QWidget *w : widgets)
        if (w)
            w->setEnabled(on);
}

void ModulePage::run_loop(const QList<QWidget *> &disable)
{
    link().stop_flag = 0;
    set_enabled(disable, false);
    ++loop_depth_;
    do {
        QElapsedTimer t;
        t.start();
        cmd_leggi_Click();
        Text1->setText(duration_text(t.elapsed()));
        QCoreApplication::processEvents();
    } while (link().stop_flag != 1);
    --loop_depth_;
    cmd_stop_Click();
    if (close_after_loop_ && loop_depth_ == 0) {
        close_after_loop_ = false;
        QTimer::singleShot(0, this, [this] {
            if (QWidget *frame = parentWidget())
                frame->close();
            else
                close();
        });
    }
}

void ModulePage::cmd_start_Click()
{
    run_loop(start_disables() << cmd_leggi);
}

void ModulePage::cmd_prova_Click()
{
    run_loop({Frame7, cmd_leggi});
}

void ModulePage::cmd_stop_Click()
{
    link().stop_flag = 1;
    set_enabled(stop_enables() << cmd_leggi, true);
}

void ModulePage::closeEvent(QCloseEvent *event)
{
    if (looping()) {
        // The loop runs in this window: stop it, then close when it is over.
        link().stop_flag = 1;
        close_after_loop_ = true;
        event->ignore();
        return;
    }
    event->accept();
}

} // namespace relvo
