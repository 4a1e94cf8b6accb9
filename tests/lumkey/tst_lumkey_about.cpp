// SPDX-License-Identifier: GPL-3.0-or-later
// The About window of the LED control: texts, layout, the mailto request
// through the injected opener, and ShowFormAbout.

#include "led_map.h"

#include <lumkey/frmaboutlumkey.h>
#include <lumkey/lumkey.h>

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace lumkey_test;

// Checks the About dialog of the LED control, both opened directly and through ShowFormAbout.
// Before each test init puts in a URL opener that only records into opened_, so a click on the
// mail address starts no mail program, and cleanup takes it out again. Child widgets are found by
// type and object name through child. The modal tests queue their action on a timer first, because
// ShowFormAbout returns only when the dialog has gone.
class TstLumkeyAbout : public QObject {
    Q_OBJECT
    QList<QUrl> opened_;

    template <typename T>
    static T *child(QWidget &w, const char *name)
    {
        // Both the type and the object name must match. Otherwise the result is null, and the
        // warning names the child that was looked for.
        T *c = w.findChild<T *>(QLatin1String(name));
        if (!c)
            qWarning("no child %s", name);
        return c;
    }

private slots:
    void init()
    {
        opened_.clear();
        // The opener is set on the class and not on one dialog, so it also serves the dialog
        // ShowFormAbout creates. It returns true to report the address as opened.
        frmAboutLumkey::setUrlOpener([this](const QUrl &url) {
            opened_.append(url);
            return true;
        });
    }
    void cleanup()
    {
        // The lambda holds a pointer to this test object, so it must not stay installed after the
        // test.
        frmAboutLumkey::setUrlOpener({});
    }

    void texts_and_controls()
    {
        frmAboutLumkey about;
        QCOMPARE(about.windowTitle(), QStringLiteral("Controllo LED"));

        auto *title = child<QLabel>(about, "lblTitle");
        QVERIFY(title);
        QCOMPARE(title->text(), QStringLiteral("Controllo ActiveX LED Versione 1.0"));
        QCOMPARE(title->font().family(), QStringLiteral("Arial"));
        QCOMPARE(title->font().pointSizeF(), 11.25);
        QVERIFY(title->font().bold());

        auto *author = child<QLabel>(about, "lblAuthor");
        auto *mail = child<QLabel>(about, "lblMail");
        auto *close = child<QLabel>(about, "lblClose");
        QVERIFY(author && mail && close);
        QCOMPARE(author->text(), QStringLiteral("Realizzato da relvo ("));
        QCOMPARE(mail->text(), QStringLiteral("lumkey@relvo.example"));
        QCOMPARE(close->text(), QStringLiteral(")"));
        QCOMPARE(mail->palette().color(QPalette::WindowText), QColor(0, 0, 255));
        QCOMPARE(mail->cursor().shape(), Qt::UpArrowCursor);

        auto *ok = child<QPushButton>(about, "cmdOK");
        QVERIFY(ok);
        QCOMPARE(ok->text(), QStringLiteral("&OK"));
        QVERIFY(ok->isDefault());

        auto *picture = child<QLabel>(about, "picLed");
        QVERIFY(picture);
        // Converted to the format of the expected picture. The lit red LED is expected here, not
        // the unlit one a new control shows.
        const QImage shown = picture->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        const QString diff = firstDifference(shown, litPicture(qRgb(255, 0, 0)));
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    void layout_of_a_fixed_dialog()
    {
        frmAboutLumkey about;
        // 4500 x 1725 twips, not resizable, no minimise, maximise or close button.
        QCOMPARE(about.minimumSize(), QSize(300, 115));
        // At 15 twips to the pixel, 4500 / 15 = 300 and 1725 / 15 = 115. Equal minimum and maximum
        // sizes are what make the dialog fixed.
        QCOMPARE(about.maximumSize(), QSize(300, 115));
        const Qt::WindowFlags flags = about.windowFlags();
        QVERIFY(flags & Qt::CustomizeWindowHint);
        QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                           | Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint)));

        auto *picture = child<QLabel>(about, "picLed");
        auto *title = child<QLabel>(about, "lblTitle");
        QCOMPARE(picture->geometry(), QRect(4, 4, 20, 20));
        QVERIFY(title->x() > picture->geometry().right());
        QVERIFY(title->sizeHint().width() <= title->width()); // the heading fits

        // The etched separator: black at 600 twips, white at 610, 60 to 4420.
        auto *black = child<QFrame>(about, "linBlack");
        auto *white = child<QFrame>(about, "linWhite");
        // 600 / 15 puts the black line at y 40, and 610 / 15 = 40.7 rounds to 41 for the white
        // one. From x 4 to x 295 both ends count, which makes 292 pixels.
        QCOMPARE(black->geometry(), QRect(4, 40, 292, 1));
        QCOMPARE(white->geometry(), QRect(4, 41, 292, 1));
        QCOMPARE(black->palette().color(QPalette::Window), QColor(Qt::black));
        QCOMPARE(white->palette().color(QPalette::Window), QColor(Qt::white));

        // The credit line reads left to right on one row, below the separator.
        auto *author = child<QLabel>(about, "lblAuthor");
        auto *mail = child<QLabel>(about, "lblMail");
        auto *close = child<QLabel>(about, "lblClose");
        QVERIFY(author->y() > white->y());
        QCOMPARE(mail->y(), author->y());
        QCOMPARE(close->y(), author->y());
        // QRect::right() is the last column inside the rectangle, so the next label starts one
        // further on, with no gap and no overlap.
        QCOMPARE(mail->x(), author->geometry().right() + 1);
        QCOMPARE(close->x(), mail->geometry().right() + 1);
        QVERIFY(close->geometry().right() < about.width());
        QVERIFY(about.rect().contains(child<QPushButton>(about, "cmdOK")->geometry()));
    }

    void clicking_the_address_asks_for_mailto()
    {
        frmAboutLumkey about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        auto *mail = child<QLabel>(about, "lblMail");
        // The right button goes first, while the list is still empty, so a wrong request cannot be
        // mistaken for that of the left click.
        QTest::mouseClick(mail, Qt::RightButton);
        QVERIFY(opened_.isEmpty());
        QTest::mouseClick(mail, Qt::LeftButton);
        QCOMPARE(opened_, QList<QUrl>{QUrl("mailto:lumkey@relvo.example")});
        QTest::mouseClick(child<QLabel>(about, "lblAuthor"), Qt::LeftButton);
        QCOMPARE(opened_.size(), 1);
        // Asking for the mail address must leave the dialog open.
        QVERIFY(about.isVisible());
    }

    void ok_and_enter_close_the_window_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("click OK") << false;
        QTest::newRow("Enter") << true;
    }
    void ok_and_enter_close_the_window()
    {
        QFETCH(bool, byKey);
        frmAboutLumkey about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        if (byKey)
            QTest::keyClick(&about, Qt::Key_Return);
        else
            QTest::mouseClick(child<QPushButton>(about, "cmdOK"), Qt::LeftButton);
        QVERIFY(!about.isVisible());
        QCOMPARE(about.result(), int(QDialog::Accepted));
    }

    void show_form_about_is_modal_and_releases_the_window()
    {
        Lumkey led;
        QString seenTitle;
        bool seenModal = false;
        // Queued before the call below, which blocks in the dialog's own event loop. The timer
        // fires inside that loop, looks at the dialog and clicks OK, which lets the call return.
        QTimer::singleShot(0, this, [&] {
            auto *about = qobject_cast<frmAboutLumkey *>(QApplication::activeModalWidget());
            if (!about)
                return;
            seenTitle = about->windowTitle();
            seenModal = about->isModal() && about->parentWidget() == &led;
            QTest::mouseClick(about->findChild<QPushButton *>("cmdOK"), Qt::LeftButton);
        });
        led.ShowFormAbout();
        QCOMPARE(seenTitle, QStringLiteral("Controllo LED"));
        QVERIFY(seenModal);
        // The dialog is a child of the control, so without being deleted after use one would pile
        // up with each call.
        QVERIFY(led.findChildren<frmAboutLumkey *>().isEmpty());
        QVERIFY(opened_.isEmpty());
    }

    void show_form_about_survives_its_control_going_away()
    {
        auto *led = new Lumkey;
        // Deletes the control, and with it the child dialog, while ShowFormAbout is still running.
        // After that call led points to a deleted object and must not be used.
        QTimer::singleShot(0, this, [led] { delete led; });
        led->ShowFormAbout(); // returns once the window went with its control
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
    }
};

QTEST_MAIN(TstLumkeyAbout)
#include "tst_lumkey_about.moc"
