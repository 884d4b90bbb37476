#pragma once

#include <QColor>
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

// A picture drawn in ink, with magenta already transparent: its opaque black
// pixels in the ink colour, all others as they are.
QPixmap InkedPicture(const QImage& picture, const QColor& ink);

// WCAG 2.x contrast ratio of two colours by their relative luminance, from
// 1 (the same) to 21 (black and white).
double ContrastRatio(const QColor& first, const QColor& second);

// The same picture as an icon, with a copy doubled pixel for pixel for a
// device pixel ratio of 2, so that it stays sharp there.
QIcon PictureIcon(const QPixmap& picture);
