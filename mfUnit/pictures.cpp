/*
 * Reads pictures from disk or resources and recolours or enlarges them into the pixmaps and icons
 * that Qt draws. LoadTransparentPicture goes through ReadPicture, so a failed read ends the
 * program before a pixel is touched; InkedPicture and PictureIcon work on pictures already in
 * memory. Both recolouring loops compare whole 32-bit words, alpha included. No state is kept
 * between calls.
 */
#include "pictures.h"

#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <cmath>

QImage ReadPicture(const QString& path)
{
    QImageReader reader(path, QFileInfo(path).suffix().toLatin1());
    reader.setAutoDetectImageFormat(false);
    QImage image = reader.read();
    // qFatal does not return, so callers get a picture that is not null and need no check of their
    // own.
    if (image.isNull())
        qFatal("cannot read the picture %s: %s", qPrintable(path),
               qPrintable(reader.errorString()));
    return image;
}

QPixmap LoadTransparentPicture(const QString& path)
{
    QImage image = ReadPicture(path).convertToFormat(QImage::Format_ARGB32);
    // qRgb sets alpha to 255, so only fully opaque magenta matches.
    const QRgb magenta = qRgb(255, 0, 255);
    for (int y = 0; y < image.height(); ++y) {
        // A scan line of Format_ARGB32 is QRgb words, as QImage documents.
        auto* line = reinterpret_cast<QRgb*>( // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
            image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (line[x] == magenta)
                line[x] = qRgba(0, 0, 0, 0);
    }
    return QPixmap::fromImage(image);
}

QPixmap InkedPicture(const QImage& picture, const QColor& ink)
{
    QImage inked = picture.convertToFormat(QImage::Format_ARGB32);
    const QRgb black = qRgb(0, 0, 0);
    // rgb() drops the ink's own alpha: the recoloured pixels are opaque.
    const QRgb colour = ink.rgb();
    for (int y = 0; y < inked.height(); ++y) {
        // A scan line of Format_ARGB32 is QRgb words, as QImage documents.
        auto* line = reinterpret_cast<QRgb*>( // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
            inked.scanLine(y));
        for (int x = 0; x < inked.width(); ++x)
            if (line[x] == black)
                line[x] = colour;
    }
    return QPixmap::fromImage(inked);
}

double ContrastRatio(const QColor& first, const QColor& second)
{
    const auto luminance = [](const QColor& colour) {
        const auto linear = [](double value) {
            return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
               0.0722 * linear(colour.blueF());
    };
    const double a = luminance(first);
    const double b = luminance(second);
    // The larger luminance goes on top, so the order of the arguments does not matter. Grey 128
    // against white: 1.05 / (0.216 + 0.05), about 3.95.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QIcon PictureIcon(const QPixmap& picture)
{
    QIcon icon(picture);
    QPixmap doubled =
        picture.scaled(picture.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    // Set before the icon takes the pixmap: a 16 by 16 picture doubled to 32 by 32 then still
    // counts as 16 by 16.
    doubled.setDevicePixelRatio(2);
    icon.addPixmap(doubled);
    return icon;
}
