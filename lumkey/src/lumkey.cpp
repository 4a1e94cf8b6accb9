// SPDX-License-Identifier: LGPL-3.0-or-later
#include <lumkey/frmaboutlumkey.h>
#include <lumkey/lumkey.h>

#include "runtime.h"
#include "surface.h"

#include <QMouseEvent>
#include <QPointer>

#include <array>

using lumkit::detail::Picture;

namespace {

// Implements a fixed-size LED control that a left click toggles and that can be saved to and
// restored from a list of named properties. The value and the colour name live in the control; the
// child surface holds the enabled flag, the cursor settings and the picture on show. showForValue
// and refreshLed choose that picture, with findColor translating the stored colour name. Setters
// record their property through markChanged, and isChanged reports the record until clearChanged
// or readProperties resets it.
struct ColorEntry {
    const char *name;
    Lumkey::enumColorLED member;
    Picture lit;
};

// Searched in this order, by exact (case-sensitive) name.
constexpr std::array<ColorEntry, 6> kColors = {{
    {"vbRed", Lumkey::Red, Picture::Red},
    {"vbGreen", Lumkey::Green, Picture::Green},
    {"vbBlue", Lumkey::Blue, Picture::Blue},
    {"vbYellow", Lumkey::Yellow, Picture::Yellow},
    {"vbMagenta", Lumkey::Magenta, Picture::Magenta},
    {"vbCyan", Lumkey::Cyan, Picture::Cyan},
}};

const ColorEntry *findColor(const QString &name)
{
    for (const ColorEntry &c : kColors) {
        if (name == QLatin1String(c.name))
            return &c;
    }
    return nullptr;
}

// Stands for a missing LedColor in both directions: writeProperties leaves this colour out and
// readProperties puts it back. Changing it would recolour controls restored from bags saved
// without the entry.
const QString kDefaultColor = QStringLiteral("vbRed");

} // namespace

// The count raised here is lowered in the destructor; while it is above zero, DllCanUnloadNow
// answers S_FALSE.
Lumkey::Lumkey(QWidget *parent)
    : QWidget(parent), surface_(new lumkit::detail::Surface(this)), colorName_(kDefaultColor)
{
    lumkit::detail::objectCreated();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    lockSize();
    surface_->setGeometry(0, 0, Side, Side);
}

Lumkey::~Lumkey()
{
    lumkit::detail::objectDestroyed();
}

// Reading also redraws the LED from the current value and colour, which is where a colour set by
// setLedColor can first appear. A disabled control answers false, while value_ keeps its state for
// when it is enabled again.
bool Lumkey::Value()
{
    if (!surface_->flagEnabled())
        return false;
    showForValue();
    return value_;
}

void Lumkey::setValue(bool on)
{
    // A disabled control drops the write entirely: value_ stays and the property is not marked as
    // changed.
    if (!surface_->flagEnabled())
        return;
    value_ = on;
    markChanged(QStringLiteral("Value"));
    showForValue();
}

Lumkey::enumColorLED Lumkey::LedColor() const
{
    const ColorEntry *c = findColor(colorName_);
    return c ? c->member : Red;
}

// The number is a position in kColors, so 2 stores "vbBlue" and the order of that table matters to
// callers. A number outside 0 to 5 keeps the old colour; the property is marked either way. The
// picture is not redrawn here: the colour shows at the next showForValue.
void Lumkey::setLedColor(int color)
{
    if (color >= 0 && color < static_cast<int>(kColors.size()))
        colorName_ = QLatin1String(kColors[static_cast<size_t>(color)].name);
    markChanged(QStringLiteral("LedColor"));
}

bool Lumkey::Enabled() const
{
    return surface_->flagEnabled();
}

// Disables only the surface, not the control, so click() has to test the flag itself. The flag
// must be set before refreshLed, which reads it to choose the picture.
void Lumkey::setEnabled(bool on)
{
    surface_->setEnabled(on);
    refreshLed();
    markChanged(QStringLiteral("Enabled"));
}

short Lumkey::MousePointer() const
{
    return surface_->pointer();
}

void Lumkey::setMousePointer(short code)
{
    surface_->setPointer(code);
    markChanged(QStringLiteral("MousePointer"));
}

QPixmap Lumkey::MouseIcon() const
{
    return surface_->icon();
}

void Lumkey::setMouseIcon(const QPixmap &icon)
{
    surface_->setIcon(icon);
    markChanged(QStringLiteral("MouseIcon"));
}

qint32 Lumkey::hWnd() const
{
    // The control's own native window: asking for it makes the control a
    // native child of its window (the surface inside it stays alien).
    return static_cast<qint32>(static_cast<quint32>(winId()));
}

void Lumkey::ShowFormAbout()
{
    QPointer<frmAboutLumkey> about = new frmAboutLumkey(this);
    about->exec();
    delete about; // null when the control (its parent) went away meanwhile
}

void Lumkey::readProperties(const PropertyBag &bag)
{
    // The first entry wins when a bag repeats a name. An absent one gives an invalid QVariant,
    // which the reads below turn into the property's default.
    auto find = [&bag](const char *name) -> QVariant {
        for (const auto &[key, value] : bag) {
            if (key == QLatin1String(name))
                return value;
        }
        return {};
    };

    // Reset before anything is read. setMouseIcon below goes through markChanged, so MouseIcon
    // counts as changed after a read, while the other properties are stored directly and do not.
    allChanged_ = false;
    changed_.clear();

    const QVariant icon = find("MouseIcon");
    if (icon.typeId() == QMetaType::QImage)
        setMouseIcon(QPixmap::fromImage(icon.value<QImage>()));
    else
        setMouseIcon(icon.value<QPixmap>());

    const QVariant pointer = find("MousePointer");
    surface_->setPointer(pointer.isValid() ? static_cast<short>(pointer.toInt()) : short(0));

    const QVariant value = find("Value");
    value_ = value.isValid() ? value.toBool() : false;

    const QVariant color = find("LedColor");
    colorName_ = color.isValid() ? color.toString() : kDefaultColor;

    const QVariant enabled = find("Enabled");
    surface_->setEnabled(enabled.isValid() ? enabled.toBool() : true);

    // Comes last because the picture depends on the enabled flag, the value and the colour
    // together.
    refreshLed();
}

// Saves only what differs from the defaults readProperties fills in, so an empty bag restores an
// unlit, enabled, red LED with no icon and pointer code 0. The change marks stay until
// clearChanged is called.
Lumkey::PropertyBag Lumkey::writeProperties() const
{
    PropertyBag bag;
    if (!surface_->icon().isNull())
        bag.append({QStringLiteral("MouseIcon"), surface_->icon()});
    if (surface_->pointer() != 0)
        bag.append({QStringLiteral("MousePointer"), QVariant::fromValue<short>(surface_->pointer())});
    if (value_)
        bag.append({QStringLiteral("Value"), true});
    if (colorName_ != kDefaultColor)
        bag.append({QStringLiteral("LedColor"), colorName_});
    if (!surface_->flagEnabled())
        bag.append({QStringLiteral("Enabled"), false});
    return bag;
}

bool Lumkey::isChanged(const QString &property) const
{
    return allChanged_ || changed_.contains(property);
}

void Lumkey::clearChanged()
{
    allChanged_ = false;
    changed_.clear();
}

QImage Lumkey::shownPicture() const
{
    return lumkit::detail::picture(surface_->shown());
}

QList<LumkeyMember> Lumkey::interfaceMembers()
{
    const QString hwnd = QStringLiteral("Ritorna un  handle ad un oggetto Finestra.");
    const QString icon = QStringLiteral("Imposta un'icona personalizzata per il puntatore del mouse.");
    const QString pointer = QStringLiteral(
        "Restituisce o imposta il tipo  di puntatore del mouse visualizzato quando il puntatore si "
        "trova su una parte specifica di un oggetto.");
    const QString value = QStringLiteral("Restituisce o imposta il valore di un oggetto.");
    const QString about = QStringLiteral("Mostra informazioni sull'autore.");
    const QString color = QStringLiteral("Restituisce od imposta il colore del led.");
    const QString enabled = QStringLiteral(
        "Restituisce o imposta un valore che determina se un oggetto è in grado di rispondere "
        "agli eventi generati dall'utente.");
    using M = LumkeyMember;
    return {
        {1, QStringLiteral("hWnd"), M::Read, QStringLiteral("qint32"), hwnd},
        {2, QStringLiteral("MouseIcon"), M::Read, QStringLiteral("QPixmap"), icon},
        {3, QStringLiteral("MouseIcon"), M::AssignObject, QStringLiteral("QPixmap"), icon},
        {4, QStringLiteral("MousePointer"), M::Read, QStringLiteral("short"), pointer},
        {5, QStringLiteral("MousePointer"), M::Write, QStringLiteral("short"), pointer},
        {6, QStringLiteral("Value"), M::Read, QStringLiteral("bool"), value},
        {7, QStringLiteral("Value"), M::Write, QStringLiteral("bool"), value},
        {8, QStringLiteral("ShowFormAbout"), M::Method, QStringLiteral("void"), about},
        {9, QStringLiteral("LedColor"), M::Read, QStringLiteral("enumColorLED"), color},
        {10, QStringLiteral("LedColor"), M::Write, QStringLiteral("enumColorLED"), color},
        {11, QStringLiteral("Enabled"), M::Read, QStringLiteral("bool"), enabled},
        {12, QStringLiteral("Enabled"), M::Write, QStringLiteral("bool"), enabled},
    };
}

QStringList Lumkey::eventMembers()
{
    return {QStringLiteral("Click")};
}

QSize Lumkey::sizeHint() const
{
    return {Side, Side};
}

QSize Lumkey::minimumSizeHint() const
{
    return {Side, Side};
}

void Lumkey::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    lockSize();
}

// Both calls can raise another resize event, which leads back here through resizeEvent. The
// comparisons end that loop: once minimum, maximum and current size are all Side by Side, neither
// branch runs.
void Lumkey::lockSize()
{
    if (minimumSize() != QSize(Side, Side) || maximumSize() != QSize(Side, Side))
        setFixedSize(Side, Side);
    else if (size() != QSize(Side, Side))
        resize(Side, Side);
}

void Lumkey::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        event->accept();
    } else {
        QWidget::mousePressEvent(event);
    }
}

void Lumkey::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    const bool wasPressed = pressed_;
    pressed_ = false;
    if (wasPressed && rect().contains(event->position().toPoint()))
        click();
}

// Unlike setValue, a click does not mark Value as changed. The signal comes last, so a slot that
// reads Value() finds the new state and the picture already matching it.
void Lumkey::click()
{
    if (!surface_->flagEnabled())
        return;
    value_ = !value_;
    showForValue();
    emit Click();
}

void Lumkey::refreshLed()
{
    if (!surface_->flagEnabled())
        surface_->showPicture(Picture::Disabled);
    else
        showForValue();
}

// Does not look at the enabled flag, so callers test it first; otherwise a disabled control would
// lose its disabled picture.
void Lumkey::showForValue()
{
    if (!value_) {
        surface_->showPicture(Picture::Unlit);
        return;
    }
    if (const ColorEntry *c = findColor(colorName_))
        surface_->showPicture(c->lit);
    // A name that is none of the six leaves the picture as it is.
}

void Lumkey::markChanged(const QString &property)
{
    // Until the properties are read or saved, every one counts as changed.
    if (!allChanged_)
        changed_.insert(property);
}
