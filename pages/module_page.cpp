// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/module_page.h"

#include "catalogue/plan.h"
#include "catalogue/to_request.h"
#include "framing/identity.h"
#include "link/message.h"
#include "widgets/guarded.h"
#include "widgets/led.h"
#include "util/convert.h"

#include <lumkey/lumkey.h>

#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>

namespace relvo {

namespace {

// Builds the controls the module pages share and carries their traffic with one Modbus module. A
// Read fetches a block of registers through exchange(), and read_block() spreads the reply over
// the fields, the common part first, then the page's own through show_page(). Writes start at
// cmd_invia_Click() or Led_Click(), and a Read normally follows, so that the controls show what
// the module holds. Actions that talk take a hold on guard_, since the window may go while they
// wait; hold.alive() has to be asked before they go on to the next step.
int rounded(double v)
{
    // Ties go to the even neighbour in the default rounding mode: 2.5 gives 2, 3.5 gives 4.
    return static_cast<int>(std::nearbyint(v));
}

} // namespace

const QList<WatchdogLed> &analog_watchdog_leds()
{
    static const QList<WatchdogLed> leds = {
        {8, QStringLiteral("WDT Enable"), QStringLiteral("40019.14 (coil 7) - WatchDog Enable")},
        {9, QStringLiteral("WDT Event"), QStringLiteral("40019.4 (coil 13) - WatchDog Event")},
        {10, QStringLiteral("PowerUp Event"), QStringLiteral("40019.5 (coil 14) - PowerUp Event")}};
    return leds;
}

// The page keeps the returned reference for its whole life, so the catalogue must outlive the
// pages. A name the catalogue lacks ends the program here, so callers need no null check.
const catalogue::Model &catalogue_model(const QString &name)
{
    const catalogue::Model *m = catalogue::find_model(name);
    if (!m)
        qFatal("no catalogue model %s", qPrintable(name));
    return *m;
}

// No layout is built here, because virtual hooks do not reach the derived page while its base is
// being constructed. The derived constructor calls the building blocks itself.
ModulePage::ModulePage(const QString &model, PageTraits traits, Link &link, QWidget *parent)
    : QWidget(parent), model_(catalogue_model(model)), traits_(std::move(traits)), link_(link), guard_(this, link)
{
    setObjectName(traits_.window_name);
    setWindowTitle(traits_.caption);
}

ModulePage::~ModulePage() = default;

// ---- building blocks ---------------------------------------------------------------

QLabel *ModulePage::add_label(QWidget *parent, const QString &name, const QString &text)
{
    return make_label(parent, name, text);
}

QLineEdit *ModulePage::add_field(QWidget *parent, const QString &name, const QString &tooltip)
{
    return make_field(parent, name, tooltip);
}

// The index is the LED's key in Led and what a click hands to Led_Click(). It has to be unique on
// the page: a second LED with the same index would replace the first in the map.
Lumkey *ModulePage::add_led(int index, QWidget *parent, const QString &tooltip)
{
    Lumkey *led = create_led(parent, indexed_name(QStringLiteral("Led"), index));
    led->setToolTip(tooltip);
    Led.insert(index, led);
    connect(led, &Lumkey::Click, this, [this, index] { Led_Click(index); });
    return led;
}

// The index decides what a click writes: 0 to 4 go to write_common(), 5 and up to write_page().
QPushButton *ModulePage::add_invia(int index, QWidget *parent, const QString &tooltip)
{
    QPushButton *b = make_button(parent, indexed_name(QStringLiteral("cmd_invia"), index), QStringLiteral("-->"), tooltip);
    b->setFixedWidth(36);
    cmd_invia.insert(index, b);
    connect(b, &QPushButton::clicked, this, [this, index] { cmd_invia_Click(index); });
    return b;
}

// Creates Indirizzo, which address() reads without a null check, so the bar must exist before a
// Read or a write runs.
QWidget *ModulePage::address_bar(const AddressBarParts &parts)
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("address_bar"));
    Label1 = add_label(bar, QStringLiteral("Label1"), parts.label1);
    Indirizzo = make_field(bar, QStringLiteral("Indirizzo"), {}, QStringLiteral("1"));
    Indirizzo->setMaximumWidth(48);
    cmd_leggi = make_button(bar, QStringLiteral("cmd_leggi"), QStringLiteral("Read"));
    cmd_start = make_button(bar, QStringLiteral("cmd_start"), QStringLiteral("Start"));
    cmd_stop = make_button(bar, QStringLiteral("cmd_stop"), QStringLiteral("Stop"));
    Text1 = add_field(bar, QStringLiteral("Text1"), QString());
    Text1->setMaximumWidth(72);
    Text1->setAlignment(Qt::AlignRight);

    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(Label1);
    row->addWidget(Indirizzo);
    row->addWidget(cmd_leggi);
    row->addWidget(cmd_start);
    row->addWidget(cmd_stop);
    row->addWidget(Text1);
    row->addWidget(add_label(bar, QStringLiteral("lbl_ms"), QStringLiteral("ms")));
    if (parts.prova) {
        // Nothing shows or enables the timed test loop.
        cmd_prova = make_button(bar, QStringLiteral("cmd_prova"), QStringLiteral("Prova"));
        cmd_prova->hide();
        cmd_prova->setEnabled(false);
        connect(cmd_prova, &QPushButton::clicked, this, &ModulePage::cmd_prova_Click);
        row->addWidget(cmd_prova);
    }
    row->addStretch(1);
    if (!parts.tag.isEmpty()) {
        Label2 = add_label(bar, parts.tag_name, parts.tag);
        QFont tag = Label2->font();
        tag.setBold(true);
        tag.setPointSizeF(tag.pointSizeF() * 1.4);
        Label2->setFont(tag);
        row->addWidget(Label2);
    }

    connect(cmd_leggi, &QPushButton::clicked, this, &ModulePage::cmd_leggi_Click);
    connect(cmd_start, &QPushButton::clicked, this, &ModulePage::cmd_start_Click);
    connect(cmd_stop, &QPushButton::clicked, this, &ModulePage::cmd_stop_Click);
    return bar;
}

QGroupBox *ModulePage::program_group()
{
    Frame7 = make_group(this, QStringLiteral("Frame7"), traits_.program_caption);
    auto *g = new QGridLayout(Frame7);
    program_layout_ = g;

    txt_nome = add_field(Frame7, QStringLiteral("txt_nome"), QStringLiteral("40002..40003 - Module Name (4 char.)"));
    txt_vers = add_field(Frame7, QStringLiteral("txt_vers"), QStringLiteral("40004..40005 - Firmware Version"));
    txt_add = add_field(Frame7, QStringLiteral("txt_add"), QStringLiteral("40007[L] - Module Address (1..247)"));
    txt_delay = add_field(Frame7, QStringLiteral("txt_delay"), QStringLiteral("40008[L] - Delay Rx/Tx (1..255)"));
    txt_wdt = add_field(Frame7, QStringLiteral("txt_wdt"), traits_.wdt_tooltip);

    cmb_baud = make_combo(Frame7, QStringLiteral("cmb_baud"),
                          model_.baud_rates,
                          QStringLiteral("40006.[0.1.2] - Baud Rate"));
    cmb_bit = make_combo(Frame7, QStringLiteral("cmb_bit"), {"7", "8"}, QStringLiteral("40006.3 - Bit Number"));
    cmb_parity = make_combo(Frame7, QStringLiteral("cmb_parity"), {"m", "e", "o", "s", "n"},
                            QStringLiteral("40006.[4.5] - Parity"));
    cmb_mode = make_combo(Frame7, QStringLiteral("cmb_mode"), {"ASCII", "RTU"},
                          QStringLiteral("40006.6 - ASCII/RTU Mode"));
    // activated comes only from a choice by the user. The lists set by show_common_block()
    // therefore do not run cmb_mode_Click(), which would overwrite the parity just read.
    connect(cmb_mode, &QComboBox::activated, this, &ModulePage::cmb_mode_Click);

    int row = 0;
    // Adds one row and moves row on. A negative invia leaves out the write button, and
    // invia_tooltip is then not read and may be null.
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
    // Baud rate, bits and parity have no button of their own: they share one register word with
    // the protocol, and cmd_invia(1) in its row writes all four.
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

// Needs program_group() first, for Frame7 and the grid. Index 5 ends in write_page(), so the page
// must list a write for it with add_writes() or override the hook; otherwise the button sends
// nothing.
QComboBox *ModulePage::input_type_row(const QStringList &texts)
{
    QComboBox *types = make_combo(Frame7, QStringLiteral("cmb_TipoMis"), texts, QStringLiteral("40018[L] - Input Type"));
    types->setMaximumWidth(150);
    const int row = program_layout_->rowCount();
    program_layout_->addWidget(add_label(Frame7, QStringLiteral("lbl_TipoMis"), QStringLiteral("Input Type")), row, 0);
    program_layout_->addWidget(types, row, 1, 1, 2);
    program_layout_->addWidget(add_invia(5, Frame7, QStringLiteral("Write Input Type")), row, 3);
    return types;
}

QGroupBox *ModulePage::watchdog_group(const QList<WatchdogLed> &leds, const QString &name)
{
    Frame9 = make_group(this, name, QStringLiteral("WatchDog"));
    auto *g = new QGridLayout(Frame9);
    int column = 0;
    for (const WatchdogLed &w : leds) {
        g->addWidget(add_led(w.index, Frame9, w.tooltip), 0, column, Qt::AlignHCenter);
        g->addWidget(add_label(Frame9, QStringLiteral("lbl_wdt_%1").arg(w.index), w.label), 1, column,
                     Qt::AlignHCenter);
        ++column;
    }
    return Frame9;
}

QPushButton *ModulePage::sync_button(QWidget *parent, const QString &tooltip)
{
    cmd_sync = make_button(parent, QStringLiteral("cmd_sync"), QStringLiteral("Sync"), tooltip);
    connect(cmd_sync, &QPushButton::clicked, this, &ModulePage::cmd_sync_Click);
    return cmd_sync;
}

void ModulePage::arrange(QWidget *bar, const QList<QWidget *> &left, const QList<QWidget *> &right)
{
    auto *body = new QHBoxLayout;
    for (const QList<QWidget *> *groups : {&left, &right}) {
        auto *column = new QVBoxLayout;
        for (QWidget *g : *groups)
            column->addWidget(g);
        column->addStretch(1);
        body->addLayout(column, groups == &right ? 1 : 0);
    }
    auto *page = new QVBoxLayout(this);
    page->addWidget(bar);
    page->addLayout(body);
}

// ---- requests ------------------------------------------------------------------------

uint8_t ModulePage::address() const
{
    const QString text = Indirizzo->text().trimmed();
    const auto v = is_number(text) ? leading_number(text) : std::nullopt;
    // The bounds keep the cast below from wrapping, as 256 would become 0. They are wider than the
    // 1 to 247 of address_refusal(), which judges the new address to be given to a module, not the
    // one used to reach it.
    if (!v || rounded(*v) < 0 || rounded(*v) > 255)
        throw RuntimeError("The module address \"" + quoted(text).toStdString()
                           + "\" is not a whole number from 0 to 255");
    return static_cast<uint8_t>(rounded(*v));
}

// The reply stays in the buffer of windows_form(link_), where reply() finds it, so it has to be
// read before the next exchange.
Outcome ModulePage::exchange(const Request &request)
{
    return windows_form(link_).exchange(request);
}

// Gives the register of the item's first field, for a block that starts at 40001; callers add the
// shift of their block. The model does not change during the page's life, so a cached entry stays
// right.
int ModulePage::reg(const QString &name) const
{
    // Looked up once: a poll shows the same registers many times a second.
    const auto known = registers_.constFind(name);
    if (known != registers_.constEnd())
        return *known;
    const catalogue::Item *item = model_.item(name);
    if (!item || item->fields.isEmpty())
        qFatal("no register of %s on the %s", qPrintable(name), qPrintable(model_.name));
    registers_.insert(name, item->fields.first().reg);
    return item->fields.first().reg;
}

// The last argument of item_request() is the shift of the block, 0 unless a page overrides
// block_base(). address() may throw, but it is evaluated before exchange() is entered, so nothing
// has been sent by then.
Outcome ModulePage::write_setting(const QString &setting, const QList<int> &values)
{
    return exchange(catalogue::to_request(catalogue::item_request(model_, setting, values, block_base() - 40001),
                                          address()));
}

// Adds no block shift, unlike write_setting(). The register number passes through reg_address(),
// while write_coil() takes its coil address as it is.
Outcome ModulePage::write_register(int reg, int value)
{
    return exchange(Request::write_register(address(), reg_address(reg), value));
}

Outcome ModulePage::write_coil(int coil_address, bool on)
{
    return exchange(Request::write_coil(address(), coil_address, on));
}

void ModulePage::send_then_read(const std::function<void()> &send)
{
    // send() can wait on the link long enough for the window to go, so the hold is asked again
    // before the Read touches the page.
    auto hold = guard_.hold();
    if (guarded(hold, send) && hold.alive())
        cmd_leggi_Click();
}

void ModulePage::read_block()
{
    // Taken once, so that the request and the view of its reply agree on the first register even
    // if the page's offset is edited meanwhile.
    const int base = block_base();
    if (exchange(Request::read_input(address(), reg_address(base), read_count())) != Outcome::Ok)
        return;
    const RegisterView r = reply(base);
    show_common_block(r);
    show_page(r);
}

void ModulePage::show_common_block(const RegisterView &r)
{
    const int base = r.first_register();
    const Identity id = decode_identity(r, base);
    show_text(txt_vers, id.version_text(model_.version_is_text(id.version[3])));
    show_text(txt_nome, id.name_text());

    // With a list of five rates and code 7, min(7, 4) shows the entry at index 4.
    const int code = id.baud_code();
    // A shorter list shows the codes beyond it as its last rate.
    show_choice(cmb_baud, model_.baud_rates[std::min<int>(code, model_.baud_rates.size() - 1)]);
    show_choice(cmb_bit, id.eight_bits() ? QStringLiteral("8") : QStringLiteral("7"));
    const auto show_mode = [&] { show_choice(cmb_mode, id.rtu() ? QStringLiteral("RTU") : QStringLiteral("ASCII")); };
    const auto show_parity = [&] {
        // Code 3 follows the protocol the list shows.
        show_choice(cmb_parity, parity_letter(id.parity_code(), cmb_mode->currentText() != u"ASCII"));
    };
    // The order matters for parity code 3 alone. With the mode first, its letter follows the
    // protocol just read; with parity first, it follows the protocol shown before this Read, and
    // an empty list counts as not ASCII.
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

    show_text(txt_add, QString::number(id.address));
    // The catalogue numbers registers from 40001, so the shift is added: if the block starts at
    // 40101, a delay register of 40008 is read at 40108.
    show_text(txt_delay, QString::number(r.lo(reg(QStringLiteral("delay")) + (base - 40001))));
    show_text(txt_wdt, QString::number(r.lo(model_.wdt_register + (base - 40001))));
}

// ---- actions ----------------------------------------------------------------------------

void ModulePage::cmd_leggi_Click()
{
    // A Read that throws also stops a running poll, which would otherwise meet the same error on
    // the next pass. An exchange that merely returns something other than Ok is no failure here:
    // read_block() leaves the old values on show.
    auto hold = guard_.hold();
    // An input of the Read that cannot be sent (the 587's offset) is refused
    // as the writes refuse theirs; anything else is the trap's.
    if (!guarded(hold, [this] { read(); }, Failure::Trap) && hold.alive())
        cmd_stop_Click();
}

// Judges the number before it is rounded, so 247.4 is refused although it would round to 247.
std::optional<QString> ModulePage::address_refusal(double typed) const
{
    if (typed < 1 || typed > 247)
        return QStringLiteral("Address must be included between 1 and 247");
    return std::nullopt;
}

void ModulePage::write_common(int index)
{
    block_base(); // an offset that cannot be sent (the 587's) refuses the write before its input does
    switch (index) {
    case 0:
        write_name();
        break;
    case 1:
        write_line_word();
        break;
    case 2: {
        const double v = val(txt_add->text());
        if (const auto refusal = address_refusal(v))
            throw Refused(*refusal);
        // Indirizzo keeps its text, so the Read that follows still asks the address the page used
        // before.
        write_setting(QStringLiteral("address"), {rounded(v)});
        break;
    }
    case 3:
        write_setting(QStringLiteral("delay"),
                      {typed_byte(txt_delay, QStringLiteral("Delay"), QStringLiteral("Delay must be <= 255"))});
        break;
    case 4:
        write_setting(QStringLiteral("wdt_timer"),
                      {typed_byte(txt_wdt, QStringLiteral("Timer"), QStringLiteral("Timer must be <= 255"))});
        break;
    default:
        break;
    }
}

void ModulePage::write_name()
{
    const QString name = txt_nome->text();
    // A longer name passes, but only its first four characters are sent.
    if (name.size() < 4)
        throw Refused(QStringLiteral("Name length must be 4 characters"));
    // The name "ABCD" fills this with 0x41 to 0x44 and goes out as the registers 0x4241 and
    // 0x4443.
    int c[4] = {};
    for (int i = 0; i < 4; ++i) {
        const auto code = ansi_code(name[i]);
        if (code && (*code < 32 || *code == 127))
            throw Refused(QStringLiteral("The name must not hold control characters"));
        if (!code)
            throw Refused(QStringLiteral("The character \"%1\" of the name has no single-byte code").arg(name[i]));
        c[i] = *code;
    }
    // Each register carries its first character in the low byte.
    write_setting(QStringLiteral("name"), {c[1] << 8 | c[0], c[3] << 8 | c[2]});
}

void ModulePage::write_line_word()
{
    // Written before any Read, empty lists would send 0: 1200 baud, 7 bits,
    // mark parity, ASCII, and the module would drop off the bus.
    for (QComboBox *c : {cmb_baud, cmb_bit, cmb_parity, cmb_mode})
        if (c->currentIndex() < 0)
            throw nothing_to_write(QStringLiteral("The communication setting %1").arg(c->toolTip().section(u'-', 1).trimmed()));
    // The word is built from what the lists show. For RTU they are therefore set to 8 bits and no
    // parity first, so that the page and the module agree.
    CommWord word;
    word.rtu = cmb_mode->currentText() == u"RTU";
    if (word.rtu) {
        cmb_bit->setCurrentText(QStringLiteral("8"));
        cmb_parity->setCurrentText(QStringLiteral("n"));
    }
    word.baud_code = std::max(0, baud_code_of(cmb_baud->currentText().toInt()));
    word.eight_bits = cmb_bit->currentText() == u"8";
    word.parity_code = std::max(0, parity_code_of(cmb_parity->currentText()));
    write_setting(QStringLiteral("baud"), {word.encode()});
}

// A later entry for an index replaces the earlier one. value is only stored here; write_page()
// calls it at the click, so it reads the controls as they are then.
void ModulePage::add_writes(const QList<RegisterWrite> &writes)
{
    for (const RegisterWrite &w : writes)
        writes_.insert(w.index, w);
}

void ModulePage::write_page(int index)
{
    const auto w = writes_.constFind(index);
    if (w != writes_.constEnd())
        write_setting(w->setting, {w->value()});
}

void ModulePage::after_write(int)
{
    if (traits_.read_after_write)
        cmd_leggi_Click();
}

void ModulePage::cmd_invia_Click(int index)
{
    auto hold = guard_.hold();
    // sent tells that nothing was refused, not that the module answered: the outcomes of the
    // writes are dropped, and the Read that follows shows what the module really holds.
    const bool sent = guarded(hold, [this, index] {
        address(); // an address that cannot be sent refuses every write
        if (index <= 4)
            write_common(index);
        else
            write_page(index);
    });
    if (sent && hold.alive())
        after_write(index);
}

// Changes the lists only; nothing is sent before cmd_invia(1). A change to ASCII leaves the bits
// as they were, so after RTU they stay at 8 until the user picks 7.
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
    auto hold = guard_.hold();
    // A broadcast reaches every module on the bus and gets no reply, so Indirizzo is not consulted
    // and no Read follows.
    exchange(Request::write_register(broadcast_address, reg_address(command_register), model_.sync_value).broadcast());
}

ModulePage::LedCoil ModulePage::coil_for_led(int index) const
{
    return {index, true};
}

void ModulePage::Led_Click(int index)
{
    Lumkey *led = Led.value(index);
    const LedCoil target = coil_for_led(index);
    if (!led || !target.coil)
        return;
    auto hold = guard_.hold();
    // The LED has already changed over when Click arrives, so its value is the state to write, and
    // !on is the one before the click.
    const bool on = led->Value();
    try {
        address();
    } catch (const std::exception &e) {
        led->setValue(!on); // nothing was sent: the LED shows the module's state again
        msgbox(QString::fromStdString(e.what()));
        return;
    }
    write_coil(*target.coil, on);
    if (hold.alive() && target.read_after)
        cmd_leggi_Click();
}

void ModulePage::set_enabled(const QList<QWidget *> &widgets, bool on)
{
    // Null entries are passed over, because optional parts such as cmd_sync stay null on pages
    // that do not build them.
    for (QWidget *w : widgets)
        if (w)
            w->setEnabled(on);
}

void ModulePage::timed_read()
{
    QElapsedTimer t;
    t.start();
    cmd_leggi_Click();
    show_text(Text1, grouped_text(t.elapsed()));
}

void ModulePage::run_loop(const QList<QWidget *> &disable)
{
    // cmd_stop_Click() leaves the flag at 1, so it has to be cleared before each loop.
    link_.stop_flag = 0;
    set_enabled(disable, false);
    if (!guard_.run([this] { timed_read(); }))
        return; // the window is gone
    cmd_stop_Click();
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
    // Also runs after a failed Read and at the end of run_loop(), so it has to do no harm when no
    // loop is running.
    link_.stop_flag = 1;
    set_enabled(stop_enables() << cmd_leggi, true);
}

void ModulePage::closeEvent(QCloseEvent *event)
{
    // True means that an action is still running and the close has to wait for it; accepting the
    // event now would take the controls away beneath that action.
    if (guard_.defer_close(event))
        return;
    event->accept();
}

} // namespace relvo
