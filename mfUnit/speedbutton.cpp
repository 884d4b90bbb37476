#include "speedbutton.h"

#include "pictures.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>

namespace {

// Non-text contrast that WCAG 2.x (1.4.11) asks of a control's state.
constexpr double StateContrast = 3.0;

} // namespace

TSpeedButton::TSpeedButton(QWidget* parent) : QToolButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
}

void TSpeedButton::setPicture(const QString& path)
{
    inkPicture = QImage();
    showPicture(LoadTransparentPicture(path));
}

void TSpeedButton::setInkPicture(const QString& path)
{
    inkPicture = LoadTransparentPicture(path).toImage();
    inkShown = QColor();
    showInkPicture();
}

void TSpeedButton::showPicture(const QPixmap& picture)
{
    setIcon(PictureIcon(picture));
    setIconSize(picture.size());
}

void TSpeedButton::showInkPicture()
{
    const QColor ink = palette().color(QPalette::ButtonText);
    if (inkPicture.isNull() || ink == inkShown)
        return;
    inkShown = ink;
    showPicture(InkedPicture(inkPicture, ink));
}

// The text colour of the inactive group may differ from the active one's.
bool TSpeedButton::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
        showInkPicture();
    return QToolButton::event(event);
}

void TSpeedButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        showInkPicture();
    QToolButton::changeEvent(event);
}

// The style's own checked look is kept, and under its standard palette
// nothing is added, so that palette's look stays the style's to the pixel.
// Under any other palette, where the style's sunken face may differ from
// the raised one by little or nothing (black on black), a down button gets
// a frame along its edge in the highlight colour, or in the text colour when
// the highlight stands out from the button face by less than 3:1.
bool TSpeedButton::marksCheckedState() const
{
    return isChecked() && palette() != style()->standardPalette();
}

void TSpeedButton::paintEvent(QPaintEvent* event)
{
    QToolButton::paintEvent(event);
    if (!marksCheckedState())
        return;
    const QColor face = palette().color(QPalette::Button);
    QColor mark = palette().color(QPalette::Highlight);
    if (ContrastRatio(mark, face) < StateContrast)
        mark = palette().color(QPalette::ButtonText);
    QPainter painter(this);
    painter.setPen(mark);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
