/*
 * Loads pictures and prepares them for display. LoadTransparentPicture builds on ReadPicture, so
 * it never returns for a file that cannot be read; PictureIcon takes a pixmap that is already
 * loaded.
 */
#include "pictures.h"

#include <QFileInfo>
#include <QImageReader>

QImage ReadPicture(const QString& path)
{
    QImageReader reader(path, QFileInfo(path).suffix().toLatin1());
    reader.setAutoDetectImageFormat(false);
    QImage image = reader.read();
    if (image.isNull())
        qFatal("cannot read the picture %s: %s", qPrintable(path),
               qPrintable(reader.errorString()));
    return image;
}

QPixmap LoadTransparentPicture(const QString& path)
{
    // The conversion gives each pixel an alpha value. qRgb sets alpha to 255, so the comparison
    // below matches fully opaque magenta only.
    QImage image = ReadPicture(path).convertToFormat(QImage::Format_ARGB32);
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

QIcon PictureIcon(const QPixmap& picture)
{
    QIcon icon(picture);
    QPixmap doubled =
        picture.scaled(picture.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    // Without this ratio, the doubled copy of a 16 by 16 picture would count as 32 by 32 instead
    // of 16 by 16 in denser pixels.
    doubled.setDevicePixelRatio(2);
    icon.addPixmap(doubled);
    return icon;
}
