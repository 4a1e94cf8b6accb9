// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/bus_fixture.h"

#include "framing/codec.h"
#include "app/app.h"
#include "shell/frm_MDI.h"
#include "shell/frm_comunica.h"
#include "shell/windows.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace relvo::test {

// Drives the program's own windows against a simulator process: start() launches it on a pty,
// points RELVO_COM1 at that path, then builds the main window and clicks its open button. From
// then on the link reports traffic to frame(), which keeps requests as text. open(), txt_mess()
// and use_mode() go through mdi_, which is null until start() creates it.
BusFixture::BusFixture() = default;

BusFixture::~BusFixture()
{
    // Detached first, so the link holds no pointer to this object once it is gone.
    link().remove_observer(this);
    link().stop_flag = 1;
    delete mdi_;
}

bool BusFixture::start(const QStringList &sim_args)
{
    const QString tty = tmp_.filePath(QStringLiteral("ttySIM"));
    if (!sim_.start(QStringLiteral(RELVO_SIM_PATH), QStringList{"--pty", tty, "--static"} + sim_args,
                    QStringLiteral("relvo-sim: ready"))) {
        error_ = QStringLiteral("relvo-sim did not start: ") + sim_.output();
        return false;
    }
    qputenv("RELVO_COM1", tty.toLocal8Bit());
    install_windows();
    mdi_ = new frm_MDI;
    // Larger than the test screen, which the main window keeps within when
    // it opens: a click queued by the window system lands on any control of
    // the windows opened in it.
    mdi_->resize(1400, 900);
    mdi_->show();
    mdi_->comunica()->findChild<QPushButton *>(QStringLiteral("cmd_apri"))->click();
    if (!mdi_->comunica()->MSComm1().is_open()) {
        error_ = QStringLiteral("COM 1 did not open: ") + txt_mess();
        return false;
    }
    // Registered only after the port is open, so requests sent before this point are not in
    // frames.
    link().add_observer(this);
    return true;
}

void BusFixture::frame(const TrafficFrame &f)
{
    if (f.direction != TrafficFrame::Direction::Request || f.wire.isEmpty())
        return;
    frames << (f.mode == Link::mode_ascii ? QString::fromLatin1(f.wire) : hex_display(f.wire));
}

// Null when menu_item() does not know the menu, though the click has been sent by then.
QWidget *BusFixture::open(const QString &menu)
{
    mdi_->menu_click(menu);
    if (const MenuItem *item = menu_item(menu))
        return mdi_->window(item->window);
    return nullptr;
}

QString BusFixture::txt_mess() const
{
    return mdi_->comunica()->findChild<QLineEdit *>(QStringLiteral("txt_mess"))->text();
}

bool BusFixture::use_mode(const QString &mode)
{
    frm_comunica *com = mdi_->comunica();
    com->findChild<QPushButton *>(QStringLiteral("cmd_chiudi"))->click();
    auto *m = com->findChild<QComboBox *>(QStringLiteral("cmb_mode"));
    m->setCurrentText(mode);
    // setCurrentText() does not emit activated(), which Qt keeps for a user's choice, so it is
    // emitted by hand.
    emit m->activated(m->currentIndex());
    com->findChild<QPushButton *>(QStringLiteral("cmd_apri"))->click();
    return com->MSComm1().is_open();
}

QString crc_free(const QString &frame_text)
{
    // Two CRC bytes take 6 characters, two digits and a space each: 24 characters become 18.
    return frame_text.left(frame_text.size() - 6);
}

QStringList crc_free_frames(const QStringList &frames)
{
    QStringList out;
    for (const QString &f : frames)
        out << crc_free(f);
    return out;
}

} // namespace relvo::test
