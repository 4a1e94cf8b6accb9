// SPDX-License-Identifier: GPL-3.0-or-later
// The LED control: clicks, Value, LedColor, Enabled, pictures, size lock,
// persistence, the marks for saving, and what it shows to the meta-object system.

#include "led_map.h"

#include <lumkey/lumkey.h>

#include <QGroupBox>
#include <QHBoxLayout>
#include <QMetaClassInfo>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QtTest>

using namespace lumkey_test;

// Drives an LED widget through its public interface and checks its state, signals, saved
// properties and pictures. A test that needs a control builds its own, so no widget state passes
// from one test to the next. Pictures go through verifyPicture, which compares them pixel by pixel
// with those led_map.h builds. A slot whose name ends in _data fills the table of rows for the
// slot of the same name without that ending. The metatype declaration lets a property bag be a
// column in such a table.
Q_DECLARE_METATYPE(Lumkey::PropertyBag)

namespace {

// Looks the child up by its object name, so the control must keep a child named exactly "surface".
// findChild gives null for an unknown name, and the callers use the result directly.
QWidget *surfaceOf(Lumkey &led)
{
    return led.findChild<QWidget *>(QStringLiteral("surface"));
}

// A click where the mouse lands: on the surface that fills the control.
void click(Lumkey &led)
{
    // The point is in the surface's own coordinates; 8,8 is the middle of the 16 by 16 picture,
    // well away from the edges.
    QTest::mouseClick(surfaceOf(led), Qt::LeftButton, {}, QPoint(8, 8));
}

// Renders the control and its children through the paint code, so a wrong paint shows even when
// shownPicture is right. The grab has the size of the control times the device pixel ratio, so
// comparing with a 16 by 16 picture needs a ratio of 1.
QImage grabbed(Lumkey &led)
{
    return led.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// Both what the control says it shows and what it paints.
void verifyPicture(Lumkey &led, const QImage &expected)
{
    const QString shown = firstDifference(led.shownPicture(), expected);
    // QVERIFY2 returns from this helper only. The failure is recorded, but the calling test goes
    // on with its next line.
    QVERIFY2(shown.isEmpty(), qPrintable(QStringLiteral("shown picture: ") + shown));
    const QString painted = firstDifference(grabbed(led), expected);
    QVERIFY2(painted.isEmpty(), qPrintable(QStringLiteral("painted picture: ") + painted));
}

const QRgb kRed = qRgb(255, 0, 0);
const QRgb kGreen = qRgb(0, 255, 0);

// Kept in the order in which writeProperties saves them, because the save test compares the whole
// list. The tests of the change marks walk the same list.
const QStringList kPropertyNames = {"MouseIcon", "MousePointer", "Value", "LedColor", "Enabled"};

// Each call builds a new pixmap with equal contents, so tests compare the images and not the
// pixmap objects.
QPixmap someIcon()
{
    QPixmap pm(16, 16);
    pm.fill(Qt::darkMagenta);
    return pm;
}

} // namespace

class TstLumkey : public QObject {
    Q_OBJECT
private slots:
    // The colour column holds the plain numbers 0 to 5 in enum order. "disabled while lit" uses 2
    // with Value on to show that neither the colour nor the lit state reaches the disabled
    // picture.
    void pictures_data()
    {
        QTest::addColumn<int>("color");
        QTest::addColumn<bool>("lit");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QImage>("expected");
        QTest::newRow("unlit") << 0 << false << true << unlitPicture();
        QTest::newRow("disabled") << 0 << false << false << disabledPicture();
        QTest::newRow("disabled while lit") << 2 << true << false << disabledPicture();
        QTest::newRow("Red") << 0 << true << true << litPicture(kRed);
        QTest::newRow("Green") << 1 << true << true << litPicture(kGreen);
        QTest::newRow("Blue") << 2 << true << true << litPicture(qRgb(0, 0, 255));
        QTest::newRow("Yellow") << 3 << true << true << litPicture(qRgb(255, 255, 0));
        QTest::newRow("Magenta") << 4 << true << true << litPicture(qRgb(255, 0, 255));
        QTest::newRow("Cyan") << 5 << true << true << litPicture(qRgb(0, 255, 255));
    }
    void pictures()
    {
        QFETCH(int, color);
        QFETCH(bool, lit);
        QFETCH(bool, enabled);
        QFETCH(QImage, expected);
        Lumkey led;
        // The order of these writes matters. The colour comes first because a new colour only
        // shows at a later refresh, and Enabled comes last because a Value written while the
        // control is disabled is ignored.
        led.setLedColor(color);
        led.setValue(lit);
        led.setEnabled(enabled);
        verifyPicture(led, expected);
    }

    void new_instance_shows_unlit_red_enabled()
    {
        Lumkey led;
        // The picture is checked before the first read of Value, since that read refreshes the
        // picture and could hide a wrong start state.
        verifyPicture(led, unlitPicture());
        QCOMPARE(led.Value(), false);
        QCOMPARE(led.LedColor(), Lumkey::Red);
        QCOMPARE(led.colorName(), QStringLiteral("vbRed"));
        QVERIFY(led.Enabled());
        QCOMPARE(led.MousePointer(), short(0));
        QVERIFY(led.MouseIcon().isNull());
    }

    // The fractional ratios cover both roundings: 1.25 rounds down to blocks of 1 and leaves a
    // border, 1.5 rounds up to blocks of 2 and cuts the picture's edge off.
    void scales_by_whole_pixels_data()
    {
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("1.25") << 1.25;
        QTest::newRow("1.5") << 1.5;
        QTest::newRow("2") << 2.0;
        QTest::newRow("3") << 3.0;
    }
    void scales_by_whole_pixels()
    {
        // Each picture pixel becomes an n x n block (n the rounded ratio),
        // centred; what falls outside the picture is background.
        QFETCH(qreal, ratio);
        Lumkey led;
        led.setValue(true);
        const int side = qRound(16 * ratio);
        QImage target(side, side, QImage::Format_ARGB32);
        // Starts fully transparent, so a device pixel the control leaves unpainted differs from
        // the opaque colours expected below.
        target.fill(Qt::transparent);
        // Set before rendering, so the painter works in logical units and the 16 by 16 control
        // covers the whole target, for example 24 by 24 device pixels at 1.5.
        target.setDevicePixelRatio(ratio);
        led.render(&target);

        const QImage source = litPicture(kRed);
        const int n = qMax(1, qRound(ratio));
        // Negative when the blocks need more room than there is. Ratio 1.25 gives side 20, n 1 and
        // offset 2; ratio 1.5 gives side 24, n 2 and offset (24 - 32) / 2 = -4.
        const int offset = (side - 16 * n) / 2;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                // Adding 16 * n before the division and taking 16 off after it keeps the dividend
                // from going negative, where C++ would round towards zero. At ratio 1.5, x 0 gives
                // (0 + 4 + 32) / 2 - 16 = 2 and x 23 gives 13, so two picture columns are cut on
                // each side.
                const int sx = (x - offset + 16 * n) / n - 16; // floor division
                const int sy = (y - offset + 16 * n) / n - 16;
                const bool inside = sx >= 0 && sx < 16 && sy >= 0 && sy < 16;
                // At ratio 1.25, x 0 maps to column -2, which lies outside the picture and must be
                // the grey background.
                const QRgb expected = inside ? source.pixel(sx, sy) : kGrey;
                if (target.pixel(x, y) != expected)
                    QFAIL(qPrintable(QStringLiteral("device pixel (%1,%2)").arg(x).arg(y)));
            }
        }
    }

    void two_clicks_raise_Click_with_true_then_false()
    {
        Lumkey led;
        QList<bool> seen;
        // Reads Value inside the handler, so the test also fixes the order: the state has already
        // flipped when Click is raised.
        connect(&led, &Lumkey::Click, &led, [&] { seen.append(led.Value()); });
        click(led);
        verifyPicture(led, litPicture(kRed));
        click(led);
        verifyPicture(led, unlitPicture());
        QCOMPARE(seen, (QList<bool>{true, false}));
    }

    void clicks_that_do_not_toggle_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("control disabled") << "disabled";
        QTest::newRow("right button") << "right";
        QTest::newRow("released outside") << "outside";
    }
    void clicks_that_do_not_toggle()
    {
        QFETCH(QString, how);
        Lumkey led;
        QSignalSpy spy(&led, &Lumkey::Click);
        QWidget *surface = surfaceOf(led);
        if (how == "disabled") {
            led.setEnabled(false);
            click(led);
            // Clicks the control itself as well as its surface, since either widget could be the
            // one that takes the mouse.
            QTest::mouseClick(&led, Qt::LeftButton, {}, QPoint(8, 8));
            verifyPicture(led, disabledPicture());
            // Enabled again so that the shared checks below see the real state. A disabled control
            // reads false in any case, which would hide a toggle.
            led.setEnabled(true);
        } else if (how == "right") {
            QTest::mouseClick(surface, Qt::RightButton, {}, QPoint(8, 8));
        } else {
            QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(8, 8));
            // x 30 lies beyond the 16 pixel wide surface, though the event still goes to the
            // widget that was pressed. A press alone must not toggle.
            QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(30, 8));
        }
        QCOMPARE(spy.count(), 0);
        QCOMPARE(led.Value(), false);
        verifyPicture(led, unlitPicture());
    }

    void value_written_while_disabled_is_ignored()
    {
        Lumkey led;
        led.setEnabled(false);
        led.setValue(true);
        QCOMPARE(led.Value(), false);
        // Only after enabling can the test tell a dropped write from a hidden one, because a
        // disabled control reads false either way.
        led.setEnabled(true);
        verifyPicture(led, unlitPicture());
        QCOMPARE(led.Value(), false);
    }

    void lit_led_disabled_reads_false_and_shows_lit_again_when_enabled()
    {
        Lumkey led;
        led.setValue(true);
        led.setEnabled(false);
        QCOMPARE(led.Enabled(), false);
        // Reads false only while disabled. The lit state is kept underneath and comes back with
        // setEnabled(true) below, without a new write.
        QCOMPARE(led.Value(), false);
        verifyPicture(led, disabledPicture());
        led.setEnabled(true);
        verifyPicture(led, litPicture(kRed));
        QCOMPARE(led.Value(), true);
    }

    void new_color_shows_on_the_next_refresh_data()
    {
        QTest::addColumn<QString>("refresh");
        QTest::newRow("Value read") << "read";
        QTest::newRow("Value write") << "write";
        QTest::newRow("Enabled write") << "enabled";
    }
    void new_color_shows_on_the_next_refresh()
    {
        QFETCH(QString, refresh);
        Lumkey led;
        led.setValue(true);
        led.setLedColor(Lumkey::Green);
        QCOMPARE(led.LedColor(), Lumkey::Green);
        // The property already says green while the picture is still red. verifyPicture must not
        // refresh the control itself, or the three rows would prove nothing.
        verifyPicture(led, litPicture(kRed));
        // Reading Value is not a pure read: it brings the picture up to date with the colour.
        // Writing the same Value or the same Enabled state again does so too.
        if (refresh == "read")
            QCOMPARE(led.Value(), true);
        else if (refresh == "write")
            led.setValue(true);
        else
            led.setEnabled(true);
        verifyPicture(led, litPicture(kGreen));
    }

    void color_numbers_out_of_range_change_nothing_data()
    {
        QTest::addColumn<int>("color");
        QTest::newRow("6") << 6;
        QTest::newRow("-1") << -1;
        QTest::newRow("1000") << 1000;
    }
    void color_numbers_out_of_range_change_nothing()
    {
        QFETCH(int, color);
        Lumkey led;
        led.setLedColor(Lumkey::Blue);
        // A new control starts with its properties marked as changed, and the Blue write marks
        // LedColor too, so the marks are cleared to show what the next write does.
        led.clearChanged();
        led.setLedColor(color);
        QCOMPARE(led.LedColor(), Lumkey::Blue);
        QCOMPARE(led.colorName(), QStringLiteral("vbBlue"));
        QVERIFY(led.isChanged("LedColor")); // the write still marks it
        // setProperty returns true although the number is not taken up, so its result does not
        // tell a caller whether the colour changed.
        QVERIFY(led.setProperty("LedColor", color));
        QCOMPARE(led.LedColor(), Lumkey::Blue);
    }

    void size_stays_16_by_16_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("resize") << "resize";
        QTest::newRow("setGeometry small") << "geometry";
        QTest::newRow("setFixedSize") << "fixed";
        QTest::newRow("setMinimumSize") << "minimum";
        QTest::newRow("setMaximumSize") << "maximum";
        QTest::newRow("stretching layout") << "layout";
    }
    // Each row tries another way to change the size, and the size is checked only once the window
    // is exposed, when a layout has been applied too. The control and the layout belong to the
    // window, which deletes them.
    void size_stays_16_by_16()
    {
        QFETCH(QString, how);
        QWidget window;
        auto *led = new Lumkey(&window);
        if (how == "resize") {
            led->resize(100, 50);
        } else if (how == "geometry") {
            led->setGeometry(5, 5, 1, 1);
        } else if (how == "fixed") {
            led->setFixedSize(40, 40);
        } else if (how == "minimum") {
            led->setMinimumSize(30, 30);
        } else if (how == "maximum") {
            led->setMaximumSize(8, 8);
        } else {
            auto *layout = new QHBoxLayout(&window);
            layout->setContentsMargins(0, 0, 0, 0);
            // Stretch 1 with no margins offers the control the whole 300 by 200 window, so only
            // its own size lock keeps it at 16 by 16.
            layout->addWidget(led, 1);
            window.resize(300, 200);
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(led->size(), QSize(16, 16));
        QCOMPARE(surfaceOf(*led)->geometry(), QRect(0, 0, 16, 16));
        led->setValue(true);
        verifyPicture(*led, litPicture(kRed));
    }

    void unknown_saved_color_loads_reads_red_and_lighting_keeps_the_picture()
    {
        Lumkey led;
        // An unknown colour name is kept as loaded, while LedColor falls back to Red for it.
        // colorName is thus the way to see what was really stored.
        led.readProperties({{QStringLiteral("LedColor"), QStringLiteral("vbOrange")}});
        QCOMPARE(led.colorName(), QStringLiteral("vbOrange"));
        QCOMPARE(led.LedColor(), Lumkey::Red);
        verifyPicture(led, unlitPicture());
        led.setValue(true);
        QCOMPARE(led.Value(), true);
        // State and picture part here: Value is true, but for an unknown colour name the picture
        // shown before stays, and not a red one as LedColor would suggest.
        verifyPicture(led, unlitPicture());
        // Names compare exactly: a different case is not a known colour.
        led.readProperties({{QStringLiteral("Value"), true}, {QStringLiteral("LedColor"), QStringLiteral("vbgreen")}});
        QCOMPARE(led.LedColor(), Lumkey::Red);
        verifyPicture(led, unlitPicture());
        // Saved back as loaded.
        QCOMPARE(led.writeProperties().last(), qMakePair(QStringLiteral("LedColor"), QVariant("vbgreen")));
    }

    void default_instance_saves_nothing_and_is_marked_changed()
    {
        // The two checks answer different questions: the marks say that a property counts as
        // changed, while writeProperties leaves out values equal to their defaults. A new control
        // is fully marked and still saves nothing.
        Lumkey led;
        QVERIFY(led.writeProperties().isEmpty());
        for (const QString &name : kPropertyNames)
            QVERIFY2(led.isChanged(name), qPrintable(name));
    }

    void saves_non_defaults_in_order_and_loads_them_back()
    {
        Lumkey led;
        led.setMouseIcon(someIcon());
        led.setMousePointer(2);
        led.setValue(true);
        led.setLedColor(Lumkey::Cyan);
        // Disabled last, since a Value written after this would be ignored and missing from the
        // bag.
        led.setEnabled(false);
        const Lumkey::PropertyBag bag = led.writeProperties();
        QStringList names;
        QList<int> types;
        for (const auto &[name, value] : bag) {
            names << name;
            types << value.typeId();
        }
        QCOMPARE(names, kPropertyNames);
        // The types are part of the saved form: the pointer stays a short, and the colour is saved
        // as its name and not as its number.
        QCOMPARE(types, (QList<int>{QMetaType::QPixmap, QMetaType::Short, QMetaType::Bool, QMetaType::QString,
                                    QMetaType::Bool}));
        QCOMPARE(bag[1].second.toInt(), 2);
        // Saved from the stored lit state. Value() would read false here, because the control is
        // disabled.
        QCOMPARE(bag[2].second, QVariant(true));
        QCOMPARE(bag[3].second, QVariant(QStringLiteral("vbCyan")));
        QCOMPARE(bag[4].second, QVariant(false));

        Lumkey loaded;
        loaded.readProperties(bag);
        // Loading marks only the icon, which goes through its write.
        for (const QString &name : kPropertyNames)
            QCOMPARE(loaded.isChanged(name), name == "MouseIcon");
        QCOMPARE(loaded.MouseIcon().toImage(), someIcon().toImage());
        QCOMPARE(loaded.MousePointer(), short(2));
        QCOMPARE(loaded.LedColor(), Lumkey::Cyan);
        QCOMPARE(loaded.Enabled(), false);
        verifyPicture(loaded, disabledPicture());
        // Saving again gives as many entries as were loaded, so loading turned none of them back
        // into a default.
        QCOMPARE(loaded.writeProperties().size(), bag.size());
        // The value was stored although the control loads disabled.
        loaded.setEnabled(true);
        QCOMPARE(loaded.Value(), true);
        verifyPicture(loaded, litPicture(qRgb(0, 255, 255)));
    }

    void loading_fills_in_defaults_and_shows_the_state_data()
    {
        QTest::addColumn<Lumkey::PropertyBag>("bag");
        QTest::addColumn<bool>("value");
        QTest::addColumn<QImage>("picture");
        QTest::newRow("empty") << Lumkey::PropertyBag{} << false << unlitPicture();
        QTest::newRow("lit only") << Lumkey::PropertyBag{{"Value", true}} << true << litPicture(kRed);
        QTest::newRow("lit green") << Lumkey::PropertyBag{{"Value", true}, {"LedColor", "vbGreen"}} << true
                                   << litPicture(kGreen);
        // A name the control does not know must neither fail the load nor disturb the entries
        // beside it.
        QTest::newRow("unknown names ignored")
            << Lumkey::PropertyBag{{"Colour", "vbBlue"}, {"Value", true}} << true << litPicture(kRed);
        // The icon may also arrive as a QImage in the variant, although saving writes a QPixmap.
        QTest::newRow("icon as image") << Lumkey::PropertyBag{{"MouseIcon", someIcon().toImage()}} << false
                                       << unlitPicture();
    }
    void loading_fills_in_defaults_and_shows_the_state()
    {
        QFETCH(Lumkey::PropertyBag, bag);
        QFETCH(bool, value);
        QFETCH(QImage, picture);
        Lumkey led;
        // Moves pointer, colour and Enabled away from their defaults first. Loading must reset
        // what the bag leaves out; with an empty bag the pointer goes from 3 back to 0.
        led.setMousePointer(3);
        led.setLedColor(Lumkey::Blue);
        led.setEnabled(false);
        led.readProperties(bag);
        QCOMPARE(led.Enabled(), true);
        QCOMPARE(led.MousePointer(), short(0));
        // Checked before Value is read, since that read refreshes the picture. The picture must be
        // right from loading alone.
        verifyPicture(led, picture);
        QCOMPARE(led.Value(), value);
    }

    void writes_mark_their_property_changed_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("marked"); // empty: nothing
        QTest::newRow("Value write") << "value" << "Value";
        QTest::newRow("Value read") << "read" << "";
        QTest::newRow("click") << "click" << "";
        QTest::newRow("LedColor write") << "color" << "LedColor";
        QTest::newRow("Enabled write") << "enabled" << "Enabled";
        QTest::newRow("MousePointer write") << "pointer" << "MousePointer";
        QTest::newRow("MouseIcon write") << "icon" << "MouseIcon";
        QTest::newRow("Value write while disabled") << "disabled value" << "";
    }
    void writes_mark_their_property_changed()
    {
        QFETCH(QString, action);
        QFETCH(QString, marked);
        Lumkey led;
        if (action == "disabled value")
            led.setEnabled(false);
        // Comes after the disabling above, which marks Enabled itself, so that only the action
        // under test can leave a mark.
        led.clearChanged();
        if (action == "value" || action == "disabled value")
            led.setValue(true);
        else if (action == "read")
            led.Value();
        else if (action == "click")
            click(led);
        else if (action == "color")
            led.setLedColor(Lumkey::Green);
        else if (action == "enabled")
            led.setEnabled(true);
        else if (action == "pointer")
            led.setMousePointer(1);
        else
            led.setMouseIcon(someIcon());
        // Checks both ways: the named property must be marked and the others must not. An empty
        // name matches none of them, so no mark at all may be left.
        for (const QString &name : kPropertyNames)
            QVERIFY2(led.isChanged(name) == (name == marked), qPrintable(name));
    }

    void cursor_codes_pass_through_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("withIcon");
        // The shape is that of the surface's own cursor; -1 means the surface sets none. Code 24
        // needs an icon to give a bitmap cursor, and an unknown code sets no cursor even when
        // there is an icon.
        QTest::addColumn<int>("shape"); // -1: no cursor of its own
        QTest::newRow("0 host cursor") << 0 << false << -1;
        QTest::newRow("2 cross") << 2 << false << int(Qt::CrossCursor);
        QTest::newRow("13 pointing hand") << 13 << false << int(Qt::PointingHandCursor);
        QTest::newRow("24 with icon") << 24 << true << int(Qt::BitmapCursor);
        QTest::newRow("24 without icon") << 24 << false << -1;
        QTest::newRow("99 unknown") << 99 << true << -1;
        QTest::newRow("-5 unknown") << -5 << false << -1;
    }
    void cursor_codes_pass_through()
    {
        QFETCH(int, code);
        QFETCH(bool, withIcon);
        QFETCH(int, shape);
        Lumkey led;
        // Writes another code first, so the tested one has to replace an earlier state and not
        // just leave a new control as it was.
        led.setMousePointer(7);
        if (withIcon)
            led.setMouseIcon(someIcon());
        led.setMousePointer(static_cast<short>(code));
        // The number reads back as written even when it selects no cursor, as with 99 or -5.
        QCOMPARE(led.MousePointer(), short(code));
        const QWidget *surface = surfaceOf(led);
        // Qt sets this attribute when a widget has a cursor of its own. Without it the widget
        // shows the cursor of its parent, which is what code 0 asks for.
        QCOMPARE(surface->testAttribute(Qt::WA_SetCursor), shape >= 0);
        if (shape >= 0)
            QCOMPARE(int(surface->cursor().shape()), shape);
    }

    void disabled_frame_blocks_the_mouse_only()
    {
        QWidget window;
        auto *frame = new QGroupBox(QStringLiteral("Outputs"), &window);
        auto *layout = new QHBoxLayout(frame);
        auto *led = new Lumkey(frame);
        layout->addWidget(led);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy spy(led, &Lumkey::Click);

        frame->setEnabled(false);
        // Enabled is the control's own switch and does not follow the state inherited from the
        // frame, so Value can still be written and read and the LED keeps its lit picture.
        QVERIFY(led->Enabled());
        led->setValue(true);
        QCOMPARE(led->Value(), true);
        verifyPicture(*led, litPicture(kRed));
        click(*led);
        QTest::mouseClick(led, Qt::LeftButton, {}, QPoint(8, 8));
        QCOMPARE(spy.count(), 0);
        QCOMPARE(led->Value(), true);
        verifyPicture(*led, litPicture(kRed));

        frame->setEnabled(true);
        click(*led);
        QCOMPARE(spy.count(), 1);
        // The LED was lit while the frame was disabled, so the first click that gets through turns
        // it off.
        QCOMPARE(led->Value(), false);

        // Disabled through QWidget itself: the same as a disabled frame.
        static_cast<QWidget *>(led)->setEnabled(false);
        // The call above goes to QWidget's setEnabled and not to the control's own, so the
        // control's switch stays on and only the mouse is blocked.
        QVERIFY(led->Enabled());
        led->setValue(true);
        verifyPicture(*led, litPicture(kRed));
        click(*led);
        // Still the one click from before; the click on the disabled widget adds none.
        QCOMPARE(spy.count(), 1);
    }

    void hwnd_is_the_controls_own_native_window()
    {
        QWidget window;
        auto *led = new Lumkey(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(led->hWnd() != 0);
        QVERIFY(led->testAttribute(Qt::WA_NativeWindow));
        // hWnd is 32 bits wide, so the window id is cut to the same width before comparing.
        QCOMPARE(led->hWnd(), static_cast<qint32>(led->winId()));
        QVERIFY(led->hWnd() != static_cast<qint32>(window.winId()));
        // The control has a native window placed inside that of the top-level window, while the
        // surface in it stays without one.
        QCOMPARE(led->windowHandle()->parent(), window.windowHandle());
        QVERIFY(!surfaceOf(*led)->testAttribute(Qt::WA_NativeWindow));
        QCOMPARE(led->property("hWnd").toInt(), led->hWnd());
    }

    void meta_object_shows_the_interface()
    {
        const QMetaObject &mo = Lumkey::staticMetaObject;
        // Gives an empty string when the entry is missing, so the comparison fails with a readable
        // message and never asks for index -1.
        auto info = [&mo](const char *name) {
            const int i = mo.indexOfClassInfo(name);
            return i < 0 ? QString() : QString::fromUtf8(mo.classInfo(i).value());
        };
        QCOMPARE(info("Library"), QStringLiteral("Lumkit"));
        QCOMPARE(info("ProgID"), QStringLiteral("Lumkit.Lumkey"));
        QCOMPARE(info("DefaultInterface"), QStringLiteral("_Lumkey"));
        QCOMPARE(info("EventInterface"), QStringLiteral("__Lumkey"));
        QCOMPARE(info("AboutBox"), QStringLiteral("ShowFormAbout"));
        QCOMPARE(info("EnabledMember"), QStringLiteral("Enabled"));

        const QList<QPair<const char *, int>> properties = {
            {"hWnd", QMetaType::Int},           {"MouseIcon", QMetaType::QPixmap},
            {"MousePointer", QMetaType::Short}, {"Value", QMetaType::Bool},
            {"Enabled", QMetaType::Bool},
        };
        for (const auto &[name, type] : properties) {
            const int i = mo.indexOfProperty(name);
            QVERIFY2(i >= 0, name);
            QCOMPARE(mo.property(i).metaType().id(), type);
            // hWnd is the one property in this list that must be read-only.
            QCOMPARE(mo.property(i).isWritable(), QByteArray(name) != "hWnd");
        }
        const QMetaProperty color = mo.property(mo.indexOfProperty("LedColor"));
        QVERIFY(color.isEnumType());
        QCOMPARE(QByteArray(color.enumerator().name()), QByteArray("enumColorLED"));
        const QMetaEnum e = QMetaEnum::fromType<Lumkey::enumColorLED>();
        QCOMPARE(e.keyCount(), 6);
        const char *keys[] = {"Red", "Green", "Blue", "Yellow", "Magenta", "Cyan"};
        // Fixes the number of each colour, 0 for Red to 5 for Cyan. The picture table passes these
        // numbers straight to setLedColor.
        for (int k = 0; k < 6; ++k)
            QCOMPARE(e.keyToValue(keys[k]), k);

        QVERIFY(mo.indexOfSignal("Click()") >= 0);
        QVERIFY(mo.indexOfMethod("ShowFormAbout()") >= 0);
        QCOMPARE(Lumkey::eventMembers(), QStringList{"Click"});
    }

    void member_table_in_slot_order()
    {
        // The texts are compared exactly, so the double spaces in some of them are part of what is
        // expected.
        const QString hwnd = "Ritorna un  handle ad un oggetto Finestra.";
        const QString icon = "Imposta un'icona personalizzata per il puntatore del mouse.";
        const QString pointer = "Restituisce o imposta il tipo  di puntatore del mouse visualizzato quando il "
                                "puntatore si trova su una parte specifica di un oggetto.";
        const QString value = "Restituisce o imposta il valore di un oggetto.";
        const QString about = "Mostra informazioni sull'autore.";
        const QString color = "Restituisce od imposta il colore del led.";
        const QString enabled = QString::fromUtf8("Restituisce o imposta un valore che determina se un oggetto "
                                                  "\xc3\xa8 in grado di rispondere agli eventi generati "
                                                  "dall'utente.");
        using M = LumkeyMember;
        // One row for each accessor and not for each property, so a property that can be read and
        // written takes two slots. MouseIcon is set through AssignObject and not Write.
        const QList<std::tuple<QString, M::Kind, QString>> expected = {
            {"hWnd", M::Read, hwnd},           {"MouseIcon", M::Read, icon},
            {"MouseIcon", M::AssignObject, icon}, {"MousePointer", M::Read, pointer},
            {"MousePointer", M::Write, pointer}, {"Value", M::Read, value},
            {"Value", M::Write, value},        {"ShowFormAbout", M::Method, about},
            {"LedColor", M::Read, color},      {"LedColor", M::Write, color},
            {"Enabled", M::Read, enabled},     {"Enabled", M::Write, enabled},
        };
        const QList<LumkeyMember> members = Lumkey::interfaceMembers();
        // Must come before the loop, which uses the index of one list in the other.
        QCOMPARE(members.size(), expected.size());
        for (int i = 0; i < members.size(); ++i) {
            // Slots count from 1: the first row, hWnd, has slot 1 and the last, the write of
            // Enabled, has slot 12.
            QCOMPARE(members[i].slot, i + 1);
            QCOMPARE(members[i].name, std::get<0>(expected[i]));
            QCOMPARE(members[i].kind, std::get<1>(expected[i]));
            QCOMPARE(members[i].description, std::get<2>(expected[i]));
            // Every member is reachable through the meta-object system.
            const QByteArray name = members[i].name.toLatin1();
            // A method is looked up by its signature, hence the added brackets; a property is
            // looked up by its bare name.
            QVERIFY(Lumkey::staticMetaObject.indexOfProperty(name) >= 0
                    || Lumkey::staticMetaObject.indexOfMethod(name + "()") >= 0);
        }
    }
};

// Supplies main with a QApplication, which widgets need. The moc output is included below because
// the test class is declared in this source file.
QTEST_MAIN(TstLumkey)
#include "tst_lumkey.moc"
