/*
 * Sets up an icon-only button and fits its icon area to the size of each picture loaded.
 */
#include "speedbutton.h"

#include "pictures.h"

TSpeedButton::TSpeedButton(QWidget* parent) : QToolButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
}

void TSpeedButton::setPicture(const QString& path)
{
    const QPixmap picture = LoadTransparentPicture(path);
    setIcon(PictureIcon(picture));
    setIconSize(picture.size());
}
