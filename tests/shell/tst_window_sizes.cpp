// SPDX-License-Identifier: GPL-3.0-or-later
// The windows fit a 1366x768 laptop: each window beyond the original ones
// opens at most 1366x700 (768 less the menu, status and title bars), asks
// for no more, and at that size and at its smallest every control lies
// inside it. The main window opens within the screen's room, and its area
// scrolls to a child window larger than itself.

#include "app/app.h"
#include "shell/frm_MDI.h"
#include "shell/windows.h"

#include <QAbstractScrollArea>
#include <QGroupBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QScrollBar>
#include <QtTest>

using namespace relvo;

namespace {

const QSize laptop(1366, 700);

bool within(const QSize &s, const QSize &limit)
{
    return s.width() <= limit.width() && s.height() <= limit.height();
}

// A widget scrolled inside a view (a cell's LEDs) may lie beyond it.
bool scrolled(const QWidget *w, const QWidget *window)
{
    for (const QWidget *p = w->parentWidget(); p && p != window; p = p->parentWidget())
        if (auto *area = qobject_cast<const QAbstractScrollArea *>(p->parentWidget()); area && area->viewport() == p)
            return true;
    return false;
}

// The controls shown that stick out of the window or are squeezed below
// their own least size, by name.
QStringList outside(QWidget *window)
{
    QStringList out;
    const QRect room = window->rect();
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(window) || w->isWindow() || scrolled(w, window))
            continue;
        const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
        const QSize least = w->minimumSize();
        if (!room.contains(r) || r.width() < least.width() || r.height() < least.height())
            out << QStringLiteral("%1 (%2) at %3,%4 %5x%6")
                       .arg(w->objectName(), QString::fromLatin1(w->metaObject()->className()))
                       .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }
    return out;
}

} // namespace

class TstWindowSizes : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        install_windows();
    }

    void fits_a_laptop_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("must_show"); // a control that must be in view
        QTest::newRow("traffic") << "frm_traffic" << "lst_diagnosi";
        QTest::newRow("bus overview") << "frm_bus" << "lst_moduli";
        QTest::newRow("module configuration") << "frm_config" << "tbl_clone";
        QTest::newRow("site") << "frm_site" << "tbl_site";
    }
    void fits_a_laptop()
    {
        QFETCH(QString, window);
        QFETCH(QString, must_show);
        frm_MDI main;
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QWidget *w = main.load_window(window);
        QVERIFY(w);
        auto *frame = qobject_cast<QMdiSubWindow *>(w->parentWidget());
        QVERIFY(frame);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QVERIFY2(within(w->size(), laptop), qPrintable(QStringLiteral("opens at %1x%2").arg(w->width()).arg(w->height())));
        const QSize least = w->minimumSizeHint().expandedTo(w->minimumSize());
        QVERIFY2(within(least, laptop), qPrintable(QStringLiteral("asks for %1x%2").arg(least.width()).arg(least.height())));
        const QSize decoration = frame->size() - w->size();
        for (const QSize &size : {laptop, least}) {
            frame->resize(size + decoration);
            QTRY_COMPARE(w->size(), size);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCOMPARE(outside(w).join(u'\n'), QString());
            auto *shown = w->findChild<QWidget *>(must_show);
            QVERIFY(shown && shown->isVisibleTo(w) && shown->height() > 0);
        }
    }

    void main_window_within_the_screen()
    {
        frm_MDI main;
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QVERIFY(within(main.size(), main.screen()->availableGeometry().size()));
        // A child window larger than the area: the area scrolls to it.
        main.menu_click(QStringLiteral("mnu_bus"));
        QWidget *bus = main.window(QStringLiteral("frm_bus"));
        QVERIFY(bus);
        bus->parentWidget()->resize(main.mdi()->viewport()->size() + QSize(300, 300));
        QTRY_VERIFY(main.mdi()->verticalScrollBar()->maximum() > 0);
        QTRY_VERIFY(main.mdi()->horizontalScrollBar()->maximum() > 0);
        QTRY_VERIFY(main.mdi()->verticalScrollBar()->isVisible());
    }
};

QTEST_MAIN(TstWindowSizes)
#include "tst_window_sizes.moc"
