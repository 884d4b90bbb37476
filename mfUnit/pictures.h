#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

// A 24-bit picture whose magenta pixels (255, 0, 255) become transparent.
QPixmap LoadTransparentPicture(const QString& path);

// The same picture as an icon, with a copy doubled pixel for pixel for a
// device pixel ratio of 2, so that it stays sharp there.
QIcon PictureIcon(const QPixmap& picture);
