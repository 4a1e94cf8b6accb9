// Opens the main window with the simulator on the serial line, opens each
// page variant from its menu item, reads the module and saves a picture of
// the page (and one of the whole main window) into the folder given.
//
// usage: relvo_screenshots OUTDIR

#include "link/link.h"
#include "pages/module_page.h"
#include "shell/frm_MDI.h"
#include "shell/frm_comunica.h"
#include "shell/app.h"
#include "shell/windows.h"
#include "support/peer_process.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace relvo;

namespace {
struct Shot {
    const char *menu;
    const char *window;
    const char *file;
    int address;
};
constexpr Shot shots[] = {
    {"mnu_531", "frm_539", "page-531.png", 31}, {"mnu_533", "frm_539", "page-533.png", 33},
    {"mnu_537", "frm_539", "page-537.png", 37}, {"mnu_539", "frm_539", "page-539.png", 39},
    {"mnu_581", "frm_583", "page-581.png", 81}, {"mnu_583", "frm_583", "page-583.png", 83},
};

void save(QWidget *w, const QString &path)
{
    QTest::qWait(150);
    if (!w->grab().save(path))
        qFatal("cannot write %s", qPrintable(path));
    qInfo("%s", qPrintable(path));
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        qFatal("usage: relvo_screenshots OUTDIR");
    const QDir out(QString::fromLocal8Bit(argv[1]));
    install_windows();

    QTemporaryDir tmp;
    const QString tty = tmp.filePath(QStringLiteral("ttyRELVO"));
    QStringList args = {QStringLiteral("--pty"), tty, QStringLiteral("--static")};
    for (const Shot &s : shots)
        args << QStringLiteral("--module") << QStringLiteral("%1@%2").arg(QString::fromLatin1(s.menu).mid(4)).arg(s.address);
    test::PeerProcess sim;
#ifdef RELVO_SIM_PATH
    if (!sim.start(QStringLiteral(RELVO_SIM_PATH), args, QStringLiteral("ready")))
        qFatal("relvo-sim did not start: %s", qPrintable(sim.output()));
#endif
    qputenv("RELVO_COM1", tty.toLocal8Bit());

    frm_MDI main_window;
    main_window.resize(1180, 820);
    main_window.show();
    QTest::qWait(200);
    main_window.comunica()->findChild<QPushButton *>(QStringLiteral("cmd_apri"))->click();
    save(&main_window, out.filePath(QStringLiteral("main-window.png")));

    for (const Shot &s : shots) {
        main_window.menu_click(QString::fromLatin1(s.menu));
        auto *page = qobject_cast<ModulePage *>(main_window.window(QString::fromLatin1(s.window)));
        if (!page)
            qFatal("no window %s", s.window);
        page->Indirizzo->setText(QString::number(s.address));
        page->cmd_leggi_Click();
        if (auto *frame = qobject_cast<QMdiSubWindow *>(page->parentWidget())) {
            frame->adjustSize();
            frame->move(0, 0);
            save(frame, out.filePath(QString::fromLatin1(s.file)));
        }
    }
    return 0;
}
