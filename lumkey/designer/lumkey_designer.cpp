// SPDX-License-Identifier: LGPL-3.0-or-later
#include "lumkey_designer.h"

#include <lumkey/lumkey.h>

#include <QExtensionManager>
#include <QPixmap>
#include <QtDesigner/QDesignerFormEditorInterface>

// Lets Qt Designer list, create and describe the Lumkey control, and adds an About entry to its
// task menu. Designer calls initialize() with its core, which registers LumkeyTaskMenuFactory with
// the extension manager. Asked for a task menu on a Lumkey, that factory makes a LumkeyTaskMenu
// whose action opens the control's own About window. The descriptive overrides do not depend on
// initialize().
LumkeyDesignerPlugin::LumkeyDesignerPlugin(QObject *parent) : QObject(parent) {}

QString LumkeyDesignerPlugin::name() const
{
    return QStringLiteral("Lumkey");
}

QString LumkeyDesignerPlugin::group() const
{
    return QStringLiteral("Lumkit");
}

QString LumkeyDesignerPlugin::toolTip() const
{
    return QStringLiteral("Controllo LED");
}

QString LumkeyDesignerPlugin::whatsThis() const
{
    return QStringLiteral("LED a pulsante 16 x 16: Value, LedColor, Enabled, evento Click.");
}

QString LumkeyDesignerPlugin::includeFile() const
{
    return QStringLiteral("lumkey/lumkey.h");
}

QIcon LumkeyDesignerPlugin::icon() const
{
    Lumkey led;
    // A new control is unlit, so it is switched on to get a lit picture. The temporary control is
    // never shown.
    led.setValue(true);
    return QIcon(QPixmap::fromImage(led.shownPicture()));
}

bool LumkeyDesignerPlugin::isContainer() const
{
    return false;
}

QWidget *LumkeyDesignerPlugin::createWidget(QWidget *parent)
{
    return new Lumkey(parent);
}

bool LumkeyDesignerPlugin::isInitialized() const
{
    return initialized_;
}

void LumkeyDesignerPlugin::initialize(QDesignerFormEditorInterface *core)
{
    if (initialized_)
        return;
    // The manager is the factory's parent and so deletes it. Without a core or manager no menu is
    // registered, yet the plugin still counts as initialized.
    if (QExtensionManager *manager = core ? core->extensionManager() : nullptr)
        manager->registerExtensions(new LumkeyTaskMenuFactory(manager), Q_TYPEID(QDesignerTaskMenuExtension));
    initialized_ = true;
}

QString LumkeyDesignerPlugin::domXml() const
{
    // The class attribute must match name(), and the geometry matches the control's fixed 16 x 16
    // size.
    return QStringLiteral(R"(<ui language="c++">
  <widget class="Lumkey" name="Led">
    <property name="geometry">
      <rect><x>0</x><y>0</y><width>16</width><height>16</height></rect>
    </property>
  </widget>
</ui>
)");
}

LumkeyTaskMenu::LumkeyTaskMenu(Lumkey *led, QObject *parent)
    : QObject(parent), about_(new QAction(QStringLiteral("Informazioni su Lumkey..."), this))
{
    about_->setObjectName(QStringLiteral("actShowFormAbout"));
    about_->setToolTip(QStringLiteral("Mostra informazioni sull'autore."));
    connect(about_, &QAction::triggered, led, &Lumkey::ShowFormAbout);
}

QAction *LumkeyTaskMenu::preferredEditAction() const
{
    return nullptr; // double-click keeps Designer's own default
}

QList<QAction *> LumkeyTaskMenu::taskActions() const
{
    return {about_};
}

LumkeyTaskMenuFactory::LumkeyTaskMenuFactory(QExtensionManager *parent) : QExtensionFactory(parent) {}

QObject *LumkeyTaskMenuFactory::createExtension(QObject *object, const QString &iid, QObject *parent) const
{
    // The manager may ask for other extensions too; nullptr tells it this factory has none.
    if (iid != Q_TYPEID(QDesignerTaskMenuExtension))
        return nullptr;
    if (auto *led = qobject_cast<Lumkey *>(object))
        return new LumkeyTaskMenu(led, parent);
    return nullptr;
}
