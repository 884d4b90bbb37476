#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>

// Reads one of the program's own pictures in the format that its file suffix
// names. Naming the format keeps Qt from loading every image-format plugin to
// probe the file. The pictures are compiled in, so one that cannot be read is
// a fault of the build: the program ends with the picture's name.
QImage ReadPicture(const QString& path);

// A 24-bit picture whose magenta pixels (255, 0, 255) become transparent.
QPixmap LoadTransparentPicture(const QString& path);

// The same picture as an icon, with a copy doubled pixel for pixel for a
// device pixel ratio of 2, so that it stays sharp there.
QIcon PictureIcon(const QPixmap& picture);
