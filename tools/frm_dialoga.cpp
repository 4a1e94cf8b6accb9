// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/frm_dialoga.h"

#include "link/message.h"
#include "link/windows_form.h"
#include "tools/controllo.h"
#include "tools/typed_box.h"
#include "util/convert.h"
#include "widgets/controls.h"
#include "widgets/guarded.h"
#include "widgets/window_host.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace relvo {

namespace {

// The request header: boxes 0 to 6 from left to right.
const QStringList header_labels = {QStringLiteral("ADD"),  QStringLiteral("FUN"),  QStringLiteral("ST H"),
                                   QStringLiteral("ST L"), QStringLiteral("N° H"), QStringLiteral("N° L"),
                                   QStringLiteral("CNT")};
// Boxes below this index give the six leading bytes of a request. The box itself holds the byte
// count and is read only for functions 15 and 16.
constexpr int cnt_box = 6;
constexpr int first_data_box = 7;
// Sixteen rows of two bytes fill boxes 7 to 38, which matches max_data (32) and ends just below
// command_box (39). These numbers have to change together, or the box indexes collide.
constexpr int data_rows = 16;

// Command register values of the three command buttons.
constexpr int cmd_sync = 10;
constexpr int cmd_zero = 20;
constexpr int cmd_span = 30;

// How a refusal names a box.
QString box_name(int i)
{
    if (i < first_data_box)
        return header_labels[i];
    if (i == frm_dialoga::command_box)
        return QStringLiteral("ADD of Sync, Zero and Span");
    // Two boxes share a row: box 10 gives (10 - 7) / 2 + 1 = 2 with remainder 1, so it is named
    // "DATA 2, second byte".
    const int row = (i - first_data_box) / 2 + 1;
    return QStringLiteral("DATA %1, %2 byte").arg(row).arg((i - first_data_box) % 2 == 0 ? "first" : "second");
}

// The one stability window of the process.
QPointer<controllo> &stability_window()
{
    // A QPointer turns null when its window is destroyed, so Command4_Click() can tell a live
    // window from a deleted one. It does not own the window.
    static QPointer<controllo> window;
    return window;
}

} // namespace

frm_dialoga::frm_dialoga(QWidget *parent, Link &link) : QWidget(parent), link_(link), guard_(this, link)
{
    setObjectName(QStringLiteral("frm_dialoga"));
    setWindowTitle(QStringLiteral("Terminal"));

    // The build functions create their controls as children of Frame1, so it has to exist before
    // they are called.
    Frame1 = make_group(this, QStringLiteral("Frame1"));
    auto *frame = new QVBoxLayout(Frame1);
    frame->addLayout(build_header());
    frame->addSpacing(8);
    frame->addLayout(build_data());
    frame->addSpacing(8);
    frame->addLayout(build_commands());
    auto *outer = new QVBoxLayout(this);
    outer->addWidget(Frame1);

    // The button pointers are assigned in build_header() and build_commands(), so the connections
    // have to follow those calls.
    connect(cmd_Invia, &QPushButton::clicked, this, &frm_dialoga::cmd_Invia_Click);
    connect(cmd_start, &QPushButton::clicked, this, &frm_dialoga::cmd_start_Click);
    connect(cmd_stop, &QPushButton::clicked, this, &frm_dialoga::cmd_stop_Click);
    connect(Command1, &QPushButton::clicked, this, &frm_dialoga::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frm_dialoga::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &frm_dialoga::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &frm_dialoga::Command4_Click);
}

// ---- the window's groups ----------------------------------------------------------------

QLineEdit *frm_dialoga::box(int i, const QString &text)
{
    QLineEdit *b = make_field(Frame1, indexed_name(QStringLiteral("txt_comando"), i), {}, text);
    b->setFixedWidth(44);
    b->setAlignment(Qt::AlignRight);
    // request() and command() find their boxes through this map, so i must be the box's number in
    // the request, not its place in the grid.
    txt_comando.insert(i, b);
    return b;
}

// Header row: ADD, FUN, ST H, ST L, N° H, N° L, CNT, labels above.
QGridLayout *frm_dialoga::build_header()
{
    // CNT may start empty because request() does not read it for function 4, the one preset here.
    const QStringList initial = {"1", "4", "0", "1", "0", "1", ""};
    auto *header = new QGridLayout;
    for (int i = 0; i <= cnt_box; ++i) {
        header->addWidget(make_label(Frame1, indexed_name(QStringLiteral("lbl_comando"), i), header_labels[i]), 0, i,
                          Qt::AlignHCenter);
        header->addWidget(box(i, initial[i]), 1, i);
    }
    cmd_Invia = make_button(Frame1, QStringLiteral("cmd_Invia"), QStringLiteral("Send"));
    cmd_start = make_button(Frame1, QStringLiteral("cmd_start"), QStringLiteral("Start"));
    cmd_stop = make_button(Frame1, QStringLiteral("cmd_stop"), QStringLiteral("Stop"));
    Text1 = make_field(Frame1, QStringLiteral("Text1"));
    Text1->setFixedWidth(72);
    Text1->setAlignment(Qt::AlignRight);
    Text1->setReadOnly(true);
    header->setColumnMinimumWidth(cnt_box + 1, 12);
    header->addWidget(cmd_Invia, 1, cnt_box + 2);
    header->addWidget(cmd_start, 1, cnt_box + 3);
    header->addWidget(cmd_stop, 1, cnt_box + 4);
    header->addWidget(Text1, 1, cnt_box + 5);
    header->addWidget(make_label(Frame1, QStringLiteral("lbl_ms"), QStringLiteral("ms")), 1, cnt_box + 6);
    header->setColumnStretch(cnt_box + 7, 1);
    return header;
}

// DATA: two blocks of eight rows, each a row number and two bytes.
QGridLayout *frm_dialoga::build_data()
{
    auto *data = new QGridLayout;
    data->setHorizontalSpacing(6);
    for (int block = 0; block < 2; ++block) {
        // A block takes three columns. Column 3 is the gap between the blocks, and column 7 takes
        // up the spare width.
        const int column = block * 4;
        data->addWidget(make_label(Frame1, indexed_name(QStringLiteral("lbl_data"), block), QStringLiteral("DATA")), 0,
                        column, 1, 3);
        for (int r = 0; r < data_rows / 2; ++r) {
            // The numbering runs down the left block before the right one: for block 1 and r 0,
            // row is 1 * 16 / 2 + 0 + 1 = 9 and first is 7 + 2 * 8 = 23.
            const int row = block * data_rows / 2 + r + 1;
            const int first = first_data_box + 2 * (row - 1);
            data->addWidget(make_label(Frame1, indexed_name(QStringLiteral("lbl_row"), row), QString::number(row)),
                            r + 1, column, Qt::AlignRight);
            data->addWidget(box(first, QStringLiteral("0")), r + 1, column + 1);
            data->addWidget(box(first + 1, QStringLiteral("0")), r + 1, column + 2);
        }
    }
    data->setColumnMinimumWidth(3, 24);
    data->setColumnStretch(7, 1);
    return data;
}

// Box 39 and the command buttons.
QHBoxLayout *frm_dialoga::build_commands()
{
    Command1 = make_button(Frame1, QStringLiteral("Command1"), QStringLiteral("Sync"));
    Command2 = make_button(Frame1, QStringLiteral("Command2"), QStringLiteral("Zero"));
    Command3 = make_button(Frame1, QStringLiteral("Command3"), QStringLiteral("Span"));
    Command4 = make_button(Frame1, QStringLiteral("Command4"), QStringLiteral("Control"));
    auto *commands = new QHBoxLayout;
    commands->addWidget(make_label(Frame1, indexed_name(QStringLiteral("lbl_comando"), command_box), QStringLiteral("ADD")));
    commands->addWidget(box(command_box, QStringLiteral("1")));
    for (QPushButton *b : {Command1, Command2, Command3, Command4})
        commands->addWidget(b);
    commands->addStretch(1);
    return commands;
}

frm_dialoga::~frm_dialoga() = default;

// Reads the boxes afresh on each call. A box that whole_number() refuses ends the composition, so
// the callers here wrap the call in guarded() and give up when that returns false.
QByteArray frm_dialoga::request() const
{
    QByteArray adu;
    for (int i = 0; i < cnt_box; ++i) {
        // N° H and N° L take -256..-1 as n + 256.
        const int low = i >= 4 ? -256 : 0;
        const int v = whole_number(txt_comando[i], box_name(i), low, 255);
        // For example, -1 goes out as 255 and -256 as 0, while 0 to 255 pass unchanged.
        adu += static_cast<char>(v < 0 ? v + 256 : v);
    }
    // Only the exact texts of Write Multiple Coils and Registers carry data.
    const QString fun = txt_comando[1]->text();
    // The comparison is on the text and not on the number, so an entry such as "015" adds neither
    // a count nor data.
    if (fun == u"15" || fun == u"16") {
        // The upper limit keeps the loop inside the grid: with 32 the last box read is 6 + 32 =
        // 38, not the command box. A count of 0 appends a zero byte and no data.
        const int cnt = whole_number(txt_comando[cnt_box], box_name(cnt_box), 0, max_data);
        adu += static_cast<char>(cnt);
        for (int i = 1; i <= cnt; ++i)
            adu += static_cast<char>(whole_number(txt_comando[cnt_box + i], box_name(cnt_box + i), 0, 255));
    }
    return adu;
}

bool frm_dialoga::send()
{
    Request r;
    if (!guarded([&] { r.adu = request(); }))
        return false;
    // Outcomes other than Refused count as sent, so a repeated send goes on after them.
    return windows_form(link_).exchange(r) != Outcome::Refused;
}

void frm_dialoga::cmd_Invia_Click()
{
    auto hold = guard_.hold();
    send();
}

void frm_dialoga::timed_send()
{
    auto hold = guard_.hold();
    QElapsedTimer t;
    // The clock starts before the boxes are read, so the time shown covers composing the request
    // as well as the exchange.
    t.start();
    if (!send()) {
        // A pass that sent nothing (a refused box, or a link still busy
        // with an exchange below this one) cannot be repeated usefully.
        link_.stop_flag = 1;
        return;
    }
    // The window, and Text1 with it, can be gone by the time send() returns, so the display is
    // updated only while the hold is alive.
    if (!hold.alive())
        return;
    Text1->setText(grouped_text(t.elapsed()));
    // The heartbeat: one change of the activity LED per exchange.
    LinkView &view = link_.view();
    view.set_led_com(!view.led_com());
}

void frm_dialoga::cmd_start_Click()
{
    // A trial composition: the bytes are thrown away, but a bad box is refused before the flag is
    // cleared and the loop starts. Each pass composes the request again, so edits made meanwhile
    // go into the next one.
    if (!guarded([this] { request(); }))
        return;
    // Stop and a pass that sent nothing both leave the flag at 1, so it is cleared before the loop
    // runs.
    link_.stop_flag = 0;
    guard_.run([this] { timed_send(); });
}

void frm_dialoga::cmd_stop_Click()
{
    // The flag belongs to the link, not to this window.
    link_.stop_flag = 1;
}

void frm_dialoga::command(int value)
{
    auto hold = guard_.hold();
    int address = 0;
    // The address comes from box 39, independent of the ADD box in the header. A refusal returns
    // before anything is sent.
    if (!guarded([&] { address = whole_number(txt_comando[command_box], box_name(command_box), 0, 255); }))
        return;
    windows_form(link_).exchange(Request::write_register(static_cast<uint8_t>(address), reg_address(40001), value));
}

void frm_dialoga::Command1_Click()
{
    command(cmd_sync);
}

void frm_dialoga::Command2_Click()
{
    command(cmd_zero);
}

void frm_dialoga::Command3_Click()
{
    command(cmd_span);
}

void frm_dialoga::Command4_Click()
{
    QPointer<controllo> &window = stability_window();
    if (window) {
        bring_to_front(window);
        return;
    }
    // Created without a parent, so destroying this terminal does not delete it. Storing it in the
    // shared pointer is what lets a later click, from this or another terminal, raise it instead
    // of making a second one.
    window = new controllo(nullptr, link_);
    show_beside(this, window);
}

void frm_dialoga::closeEvent(QCloseEvent *event)
{
    // When the guard defers the close, the event must keep the state the guard gave it, so it is
    // not accepted here.
    if (guard_.defer_close(event))
        return;
    event->accept();
}

} // namespace relvo
