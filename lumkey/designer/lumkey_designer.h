// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once
// Qt Designer plugin: puts Lumkey in the widget box and offers its About
// window in the control's task menu.

#include <QAction>
#include <QExtensionFactory>
#include <QtDesigner/QDesignerTaskMenuExtension>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

// Declares the pieces that tie the control to Qt Designer: a plugin, a task menu for one control
// and a factory for such menus. The plugin registers the factory when it is first initialized, and
// the factory builds a menu when Designer asks for one. Only pointers to the control appear here,
// so this forward declaration is enough.
class Lumkey;

class LumkeyDesignerPlugin : public QObject, public QDesignerCustomWidgetInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QDesignerCustomWidgetInterface")
    Q_INTERFACES(QDesignerCustomWidgetInterface)
public:
    explicit LumkeyDesignerPlugin(QObject *parent = nullptr);

    QString name() const override;
    QString group() const override;
    QString toolTip() const override;
    QString whatsThis() const override;
    QString includeFile() const override;
    QIcon icon() const override;
    bool isContainer() const override;
    QWidget *createWidget(QWidget *parent) override;
    bool isInitialized() const override;
    void initialize(QDesignerFormEditorInterface *core) override;
    QString domXml() const override;

private:
    // Set by the first initialize(), so that a repeated call does not register a second factory.
    bool initialized_ = false;
};

class LumkeyTaskMenu : public QObject, public QDesignerTaskMenuExtension {
    Q_OBJECT
    Q_INTERFACES(QDesignerTaskMenuExtension)
public:
    LumkeyTaskMenu(Lumkey *led, QObject *parent);

    QAction *preferredEditAction() const override;
    QList<QAction *> taskActions() const override;

private:
    // Child of the menu object, which deletes it; taskActions() hands out the pointer without
    // giving up ownership.
    QAction *about_;
};

class LumkeyTaskMenuFactory : public QExtensionFactory {
    Q_OBJECT
public:
    explicit LumkeyTaskMenuFactory(QExtensionManager *parent);

protected:
    QObject *createExtension(QObject *object, const QString &iid, QObject *parent) const override;
};
