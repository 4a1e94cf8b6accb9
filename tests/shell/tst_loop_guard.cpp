// SPDX-License-Identifier: GPL-3.0-or-later
// Windows closed or destroyed while one of their actions waits: the close
// waits for the action, a loop is stopped first, and nothing of a destroyed
// window is used afterwards (run under the sanitizers as well). Guarded
// actions: what they throw becomes its message box.

#include "link/link.h"
#include "support/message_capture.h"
#include "util/buffer.h"
#include "util/pause.h"
#include "widgets/controls.h"
#include "widgets/guarded.h"
#include "widgets/loop_guard.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTimer>
#include <QtTest>

using namespace relvo;

Q_DECLARE_METATYPE(relvo::Failure)

namespace {

class Window : public QWidget {
public:
    explicit Window(Link &l) : link_(l), guard(this, l) { setAttribute(Qt::WA_DeleteOnClose); }
    Link &link_;
    LoopGuard guard;
    int passes = 0;
    bool finished = false; // the action came back to a living window

    void wait_action(double seconds)
    {
        auto hold = guard.hold();
        pause(seconds);
        if (!hold.alive())
            return;
        finished = true;
    }
    void start()
    {
        link_.stop_flag = 0;
        if (!guard.run([this] {
                ++passes;
                pause(0.01);
            }))
            return;
        finished = true;
    }

protected:
    void closeEvent(QCloseEvent *e) override
    {
        if (!guard.defer_close(e))
            e->accept();
    }
};

} // namespace

class TstLoopGuard : public QObject {
    Q_OBJECT
    QMdiArea area;
    Link l;

    QPointer<Window> open()
    {
        auto *w = new Window(l);
        QMdiSubWindow *frame = area.addSubWindow(w);
        frame->setAttribute(Qt::WA_DeleteOnClose);
        frame->show();
        return w;
    }

private slots:
    void init() { l.stop_flag = 1; }

    void close_during_a_pause_waits_for_it()
    {
        QPointer<Window> w = open();
        QTimer::singleShot(50, this, [&] { close_window(w); });
        w->wait_action(0.3);
        QVERIFY(w);
        QVERIFY(w->finished);
        QCOMPARE(l.stop_flag, 1); // a window that was not looping stops nothing
        QTRY_VERIFY(!w);
    }

    void close_during_a_loop_stops_it_first()
    {
        QPointer<Window> w = open();
        l.stop_flag = 0;
        QTimer::singleShot(100, this, [&] { close_window(w); });
        w->start();
        QVERIFY(w);
        QVERIFY(w->finished && w->passes >= 1);
        QCOMPARE(l.stop_flag, 1);
        QTRY_VERIFY(!w);
    }

    // A second Start inside the first ends with it; the window closes once.
    void close_during_nested_loops()
    {
        QPointer<Window> w = open();
        bool nested = false;
        QTimer::singleShot(50, this, [&] {
            nested = true;
            w->start(); // runs inside the first loop's pass
        });
        QTimer::singleShot(150, this, [&] { close_window(w); });
        w->start();
        QVERIFY(nested);
        QVERIFY(w);
        QTRY_VERIFY(!w);
    }

    // Destroyed outright (not closed) under a running loop: the loop ends
    // without touching the window.
    void destroyed_during_a_loop()
    {
        QPointer<Window> w = open();
        QPointer<QWidget> frame = w->parentWidget();
        QTimer::singleShot(50, this, [&] { delete frame; });
        w->start();
        QVERIFY(!w);
        l.stop_flag = 1;
    }

    // A pass that throws ends the loop: the window is no longer looping, and
    // a later close during a wait of it stops no other window's loop.
    void a_pass_that_throws_ends_the_loop()
    {
        QPointer<Window> w = open();
        l.stop_flag = 0;
        QVERIFY_THROWS_EXCEPTION(RuntimeError, w->guard.run([] { throw RuntimeError("broken"); }));
        QVERIFY(!w->guard.looping());
        QVERIFY(!w->guard.busy());
        QTimer::singleShot(50, this, [&] { close_window(w); });
        w->wait_action(0.3);
        QCOMPARE(l.stop_flag, 0);
        QTRY_VERIFY(!w);
        l.stop_flag = 1;
    }

    void guarded_action_shows_its_failure_data()
    {
        QTest::addColumn<Failure>("shown");
        QTest::addColumn<bool>("refused"); // a Refused, else a RuntimeError
        QTest::addColumn<bool>("critical");
        QTest::newRow("refusal: a refusal") << Failure::Refusal << true << false;
        QTest::newRow("refusal: an error") << Failure::Refusal << false << false;
        QTest::newRow("trap: a refusal") << Failure::Trap << true << false;
        QTest::newRow("trap: an error") << Failure::Trap << false << true;
    }
    void guarded_action_shows_its_failure()
    {
        QFETCH(Failure, shown);
        QFETCH(bool, refused);
        QFETCH(bool, critical);
        test::MessageCapture boxes;
        QVERIFY(guarded([] {}, shown));
        QVERIFY(boxes.messages.isEmpty());
        QVERIFY(!guarded(
            [refused] {
                if (refused)
                    throw Refused(QStringLiteral("no"));
                throw RuntimeError("broken");
            },
            shown));
        QCOMPARE(boxes.texts(), QStringList{refused ? "no" : "broken"});
        QCOMPARE(boxes.messages[0].icon, critical ? MsgIcon::Critical : MsgIcon::None);
        QCOMPARE(boxes.messages[0].title, QString(critical ? "RELVO" : "ORVA770 Modbus"));
    }

    // A held window destroyed before its action fails: nothing is shown.
    void guarded_action_of_a_destroyed_window_shows_nothing()
    {
        test::MessageCapture boxes;
        QPointer<Window> w = open();
        QPointer<QWidget> frame = w->parentWidget();
        auto hold = w->guard.hold();
        QTimer::singleShot(20, this, [&] { delete frame; });
        QVERIFY(!guarded(hold, [] {
            pause(0.2);
            throw Refused(QStringLiteral("no"));
        }));
        QVERIFY(!w);
        QVERIFY(boxes.messages.isEmpty());
    }
};

QTEST_MAIN(TstLoopGuard)
#include "tst_loop_guard.moc"
