// SPDX-License-Identifier: GPL-3.0-or-later
// The Qt Designer plugin, loaded the way Designer loads it: the widget it
// offers and the control's task menu with the About window.

#include <lumkey/frmaboutlumkey.h>
#include <lumkey/lumkey.h>

#include <QExtensionManager>
#include <QPluginLoader>
#include <QPushButton>
#include <QTimer>
#include <QtDesigner/QDesignerFormEditorInterface>
#include <QtDesigner/QDesignerTaskMenuExtension>
#include <QtTest>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

namespace {

// Designer's core with an extension manager, as the form editor has one.
class Core : public QDesignerFormEditorInterface {
public:
    // The manager is a child of the core and goes with it. The task menu case looks up its
    // extension through this manager, so it has to be set before the plugin is initialized with
    // the core.
    Core() { setExtensionManager(new QExtensionManager(this)); }
};

} // namespace

class TstLumkeyDesigner : public QObject {
    Q_OBJECT
    QPluginLoader loader_{QStringLiteral(LUMKEY_DESIGNER_PLUGIN)};
    // The plugin's root object, owned by the loader and set by initTestCase; the cases must not
    // delete it.
    QDesignerCustomWidgetInterface *plugin_ = nullptr;

private slots:
    void initTestCase()
    {
        // Loading explicitly, ahead of instance(), lets a failure report the loader's error text.
        QVERIFY2(loader_.load(), qPrintable(loader_.errorString()));
        plugin_ = qobject_cast<QDesignerCustomWidgetInterface *>(loader_.instance());
        QVERIFY(plugin_);
    }

    void offers_the_control()
    {
        QCOMPARE(plugin_->name(), QStringLiteral("Lumkey"));
        QCOMPARE(plugin_->includeFile(), QStringLiteral("lumkey/lumkey.h"));
        QVERIFY(!plugin_->isContainer());
        QVERIFY(plugin_->domXml().contains(QStringLiteral("class=\"Lumkey\"")));
        QVERIFY(!plugin_->icon().isNull());
        QWidget form;
        QWidget *w = plugin_->createWidget(&form);
        QVERIFY(qobject_cast<Lumkey *>(w));
        QCOMPARE(w->parentWidget(), &form);
    }

    void task_menu_shows_the_about_window()
    {
        Core core;
        // Has to come before the lookup below, which finds only the extensions registered with
        // this core's manager.
        plugin_->initialize(&core);
        QVERIFY(plugin_->isInitialized());
        QWidget form;
        auto *led = qobject_cast<Lumkey *>(plugin_->createWidget(&form));
        auto *menu = qt_extension<QDesignerTaskMenuExtension *>(core.extensionManager(), led);
        QVERIFY(menu);
        const QList<QAction *> actions = menu->taskActions();
        QCOMPARE(actions.size(), 1);

        QString seen;
        // Queued before trigger(), because the modal window holds up that call: the timer fires
        // inside the window's own event loop. If no About window is active by then, seen stays
        // empty and the comparison fails.
        QTimer::singleShot(0, this, [&] {
            if (auto *about = qobject_cast<frmAboutLumkey *>(QApplication::activeModalWidget())) {
                seen = about->windowTitle();
                // The click closes the window, which lets trigger() return.
                QTest::mouseClick(about->findChild<QPushButton *>("cmdOK"), Qt::LeftButton);
            }
        });
        actions.first()->trigger();
        QCOMPARE(seen, QStringLiteral("Controllo LED"));

        // Other widgets get no Lumkey task menu.
        QWidget other(&form);
        QVERIFY(!qt_extension<QDesignerTaskMenuExtension *>(core.extensionManager(), &other));
    }
};

QTEST_MAIN(TstLumkeyDesigner)
#include "tst_lumkey_designer.moc"
