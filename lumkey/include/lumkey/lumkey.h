// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once
// Lumkey: a 16 x 16 LED that is at once an indicator and a push button.
//
// It shows an unlit LED, a lit LED in one of six colours, or a greyed LED
// while its own Enabled flag is false. A left click on an enabled LED toggles
// it and then raises Click, so a Click handler reads the new Value.
//
// Create it through the component runtime (see lumkit.h):
//     auto *led = qobject_cast<Lumkey *>(lumkit::create_object("Lumkit.Lumkey", parent));

#include <lumkey/lumkey_global.h>

#include <QImage>
#include <QList>
#include <QPair>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

namespace lumkit::detail {
class Surface;
}

// One member of the control's default interface `_Lumkey`, in slot order.
struct LumkeyMember {
    enum Kind { Read, Write, AssignObject, Method };
    int slot;            // 1-based slot number
    QString name;        // member name, e.g. "Value"
    Kind kind;
    QString type;        // "qint32", "QPixmap", "short", "bool", "enumColorLED", "void"
    QString description; // description text registered for the member
};

class LUMKEY_EXPORT Lumkey : public QWidget {
    Q_OBJECT
    Q_CLASSINFO("Library", "Lumkit")
    Q_CLASSINFO("ProgID", "Lumkit.Lumkey")
    Q_CLASSINFO("DefaultInterface", "_Lumkey")
    Q_CLASSINFO("EventInterface", "__Lumkey")
    Q_CLASSINFO("AboutBox", "ShowFormAbout")
    Q_CLASSINFO("EnabledMember", "Enabled")
    Q_PROPERTY(qint32 hWnd READ hWnd DESIGNABLE false STORED false)
    Q_PROPERTY(QPixmap MouseIcon READ MouseIcon WRITE setMouseIcon)
    Q_PROPERTY(short MousePointer READ MousePointer WRITE setMousePointer)
    Q_PROPERTY(bool Value READ Value WRITE setValue)
    Q_PROPERTY(enumColorLED LedColor READ LedColor WRITE setLedColor)
    Q_PROPERTY(bool Enabled READ Enabled WRITE setEnabled)

public:
    enum enumColorLED : int { Red = 0, Green = 1, Blue = 2, Yellow = 3, Magenta = 4, Cyan = 5 };
    Q_ENUM(enumColorLED)

    // The saved description of an instance: (name, value) pairs in the
    // order they are written: "MouseIcon" (QPixmap), "MousePointer" (short),
    // "Value" (bool), "LedColor" (QString, the colour name such as "vbRed"),
    // "Enabled" (bool). A property equal to its default is left out.
    using PropertyBag = QList<QPair<QString, QVariant>>;

    // The side of the control in pixels; it keeps this size whatever a host does.
    static constexpr int Side = 16;

    // A new instance: unlit, "vbRed", enabled, every property marked as changed.
    explicit Lumkey(QWidget *parent = nullptr);
    ~Lumkey() override;

    // False while the control's Enabled flag is false. Otherwise the stored
    // value; the picture for it is shown anew (so a colour set since shows).
    bool Value();
    // Ignored while the control's Enabled flag is false.
    void setValue(bool on);

    // The member for the stored colour name; a name that is none of the six reads Red.
    enumColorLED LedColor() const;
    // 0..5 set the stored colour name; any other number leaves it as it is.
    // The picture is not shown anew until the next Value read or write,
    // Enabled write or click.
    void setLedColor(int color);

    // The control's OWN enabled flag. It is kept apart from QWidget's enabled
    // state: a disabled parent (a frame the host greys out) only blocks the
    // mouse, as it does for any widget, while Value, setValue() and the
    // picture go on as before. This setEnabled() hides QWidget::setEnabled();
    // calling QWidget::setEnabled() on the control acts like a disabled parent.
    bool Enabled() const;
public slots:
    void setEnabled(bool on);

public:
    // Cursor code: 0 = the host's cursor, 1..21 = that Qt::CursorShape,
    // 24 (Qt::BitmapCursor) = the MouseIcon picture. Other codes are kept
    // and show the host's cursor.
    short MousePointer() const;
    void setMousePointer(short code);
    QPixmap MouseIcon() const;
    void setMouseIcon(const QPixmap &icon);

    // The control's own native window id (it becomes a native child window
    // when asked), truncated to 32 bits.
    qint32 hWnd() const;

    // Shows the About window modally and releases it when dismissed.
    Q_INVOKABLE void ShowFormAbout();

    // Persistence. readProperties() loads a saved description (missing names
    // take their defaults, a "LedColor" that is none of the six names loads
    // as it is) and leaves only "MouseIcon" marked as changed, since the
    // icon is loaded through its write. writeProperties() saves.
    void readProperties(const PropertyBag &bag);
    PropertyBag writeProperties() const;

    // "Marked as changed" for saving, per property name ("Value", ...).
    bool isChanged(const QString &property) const;
    void clearChanged();

    // The stored colour name, e.g. "vbRed".
    QString colorName() const { return colorName_; }
    // The 16 x 16 picture the control shows now.
    QImage shownPicture() const;

    // The members of `_Lumkey` in slot order, and the events of `__Lumkey`.
    static QList<LumkeyMember> interfaceMembers();
    static QStringList eventMembers();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // Raised after a click has toggled the LED.
    void Click();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void click();
    void refreshLed();
    void showForValue();
    void markChanged(const QString &property);
    void lockSize();

    lumkit::detail::Surface *surface_;
    bool value_ = false;
    QString colorName_;
    bool pressed_ = false;
    bool allChanged_ = true;
    QSet<QString> changed_;
};
