// SPDX-License-Identifier: LGPL-3.0-or-later
#include <lumkey/frmaboutlumkey.h>

#include "pictures.h"

#include <QDesktopServices>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>

namespace {

// Builds the About dialog in code from twip positions and turns a click on its mail label into a
// "mailto:" request. The constructor lays out the labels, separator and OK button, and puts an
// event filter on the mail label. eventFilter() passes a left click on to openMail(), which uses
// the opener held here or, if that is empty, the desktop service. The opener is one static object
// shared by all the dialogs.
frmAboutLumkey::UrlOpener &urlOpener()
{
    static frmAboutLumkey::UrlOpener opener;
    return opener;
}

// Positions in pixels, from the window's layout in twips at 15 twips a
// pixel, rounded to the nearest pixel.
constexpr int kTwipsPerPixel = 15;
// Adding 7 before the integer division rounds to the nearest pixel: 4420 twips give 4427 / 15 =
// 295. Meant for values of zero or more, since division truncates toward zero.
constexpr int px(int twips)
{
    return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel;
}

QFrame *line(QWidget *parent, const char *name, Qt::GlobalColor color, int topTwips)
{
    auto *f = new QFrame(parent);
    f->setObjectName(QLatin1String(name));
    // The + 1 makes both end pixels count: from 4 to 295 is 292 pixels.
    f->setGeometry(px(60), px(topTwips), px(4420) - px(60) + 1, 1);
    QPalette pal = f->palette();
    pal.setColor(QPalette::Window, color);
    f->setPalette(pal);
    // Without this the frame would not paint the palette's Window colour and the line would be
    // invisible.
    f->setAutoFillBackground(true);
    return f;
}

QLabel *creditLabel(QWidget *parent, const char *name, const QString &text, int x)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    // Sized at once, because the constructor places the next label from this one's right edge.
    l->adjustSize();
    l->move(x, px(780));
    return l;
}

} // namespace

frmAboutLumkey::frmAboutLumkey(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("frmAboutLumkey"));
    setWindowTitle(QStringLiteral("Controllo LED"));
    setFixedSize(px(4500), px(1725));

    auto *picLed = new QLabel(this);
    picLed->setObjectName(QStringLiteral("picLed"));
    picLed->setGeometry(px(60), px(60), px(300), px(300));
    picLed->setAlignment(Qt::AlignCenter);
    picLed->setPixmap(QPixmap::fromImage(lumkit::detail::picture(lumkit::detail::Picture::Red)));

    auto *lblTitle = new QLabel(QStringLiteral("Controllo ActiveX LED Versione 1.0"), this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    QFont heading(QStringLiteral("Arial"));
    heading.setPointSizeF(11.25);
    heading.setBold(true);
    lblTitle->setFont(heading);
    lblTitle->setGeometry(px(480), px(120), px(4500) - px(480) - px(60), px(360));
    lblTitle->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    // 600 and 610 twips become rows 40 and 41, so the black and white lines touch and look etched.
    line(this, "linBlack", Qt::black, 600);
    line(this, "linWhite", Qt::white, 610);

    auto *lblAuthor = creditLabel(this, "lblAuthor",
                                  QStringLiteral("Realizzato da ") + authorName() + QStringLiteral(" ("), px(120));
    // right() is the last pixel inside the label, so + 1 starts the next one directly after it.
    lblMail_ = creditLabel(this, "lblMail", contactAddress(), lblAuthor->geometry().right() + 1);
    QPalette pal = lblMail_->palette();
    pal.setColor(QPalette::WindowText, QColor(0, 0, 255));
    lblMail_->setPalette(pal);
    lblMail_->setCursor(Qt::UpArrowCursor);
    // QLabel has no clicked signal, so the mouse release is caught by eventFilter().
    lblMail_->installEventFilter(this);
    creditLabel(this, "lblClose", QStringLiteral(")"), lblMail_->geometry().right() + 1);

    auto *cmdOK = new QPushButton(QStringLiteral("&OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setGeometry(px(3180), px(1200), px(1215), px(375));
    cmdOK->setDefault(true);
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
}

void frmAboutLumkey::setUrlOpener(UrlOpener opener)
{
    urlOpener() = std::move(opener);
}

QString frmAboutLumkey::authorName()
{
    return QStringLiteral("relvo");
}

QString frmAboutLumkey::contactAddress()
{
    return QStringLiteral("lumkey@relvo.example");
}

bool frmAboutLumkey::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lblMail_ && event->type() == QEvent::MouseButtonRelease) {
        auto *me = static_cast<QMouseEvent *>(event);
        // The label keeps receiving the mouse after a press, so a release dragged outside it must
        // be ruled out here.
        if (me->button() == Qt::LeftButton && lblMail_->rect().contains(me->position().toPoint())) {
            openMail();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void frmAboutLumkey::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Runs at each show, centring the dialog in the screen area left free by panels; without a
    // screen it stays put.
    if (const QScreen *s = screen())
        move(s->availableGeometry().center() - rect().center());
}

void frmAboutLumkey::openMail()
{
    const QUrl url(QStringLiteral("mailto:") + contactAddress());
    // An empty std::function tests false. Whether the link could be opened is ignored in both
    // branches.
    if (urlOpener())
        urlOpener()(url);
    else
        QDesktopServices::openUrl(url);
}
