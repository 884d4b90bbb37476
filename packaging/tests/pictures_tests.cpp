// Checks the committed picture files against what they must show: sizes and
// bit depths, the arrows pixel by pixel, the outlines and colours of the tool
// pictures, the program icon at its three sizes, and the Windows icon file
// holding exactly the PNG images.
#include <QFile>
#include <QImage>
#include <QSet>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

const QString ResourceDir = QStringLiteral(PIXORANTE_RESOURCE_DIR);
const QString WindowsDir = QStringLiteral(PIXORANTE_WINDOWS_DIR);

// qRgb sets alpha to 255, so these match only opaque pixels. Magenta is the background that
// isOpaque treats as transparent.
constexpr QRgb Magenta = qRgb(255, 0, 255);
constexpr QRgb Black = qRgb(0, 0, 0);
constexpr QRgb White = qRgb(255, 255, 255);
constexpr QRgb Silver = qRgb(192, 192, 192);
constexpr QRgb Grey = qRgb(128, 128, 128);
constexpr QRgb Yellow = qRgb(255, 255, 0);
constexpr QRgb Green = qRgb(0, 128, 0);

// A file that cannot be opened gives an empty array, so callers check the content before they
// index into it.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Starts at the highest byte and shifts it up as the lower ones follow: the bytes 0B 00 00 00 give
// 11. The caller must make sure that offset + size lies within the array, and size can be at most
// 4.
quint32 littleEndian(const QByteArray& bytes, int offset, int size)
{
    quint32 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | quint8(bytes.at(offset + i));
    return value;
}

// RGB32 fixes alpha at 255, which lets pixels compare equal to the colour constants. A file that
// does not load stays a null picture.
QImage opaquePicture(const QString& name)
{
    return QImage(ResourceDir + QLatin1Char('/') + name).convertToFormat(QImage::Format_RGB32);
}

QImage iconImage(int size)
{
    return QImage(ResourceDir + QStringLiteral("/pixorante-%1.png").arg(size))
        .convertToFormat(QImage::Format_ARGB32);
}

// Points outside the picture count as background. The bounds test comes first because
// QImage::pixel must not be asked for them.
bool isOpaque(const QImage& picture, int x, int y)
{
    return picture.rect().contains(x, y) && picture.pixel(x, y) != Magenta;
}

// A solid triangle 4 pixels deep and 7 long inside a one-pixel margin: black
// where this holds, magenta elsewhere; the tip is at depth 1 on the middle line.
bool inTriangle(int depth, int across)
{
    return depth >= 1 && depth <= 4 && qAbs(across - 4) < depth;
}

enum class Tip { Left, Right, Up, Down };

// Turns picture coordinates into depth and distance along the base. Right and Down count depth
// from the far side, so in a picture 6 pixels wide x = 4 is depth 1, the tip, and x = 1 is depth
// 4.
bool inArrow(Tip tip, int x, int y)
{
    switch (tip) {
    case Tip::Left:
        return inTriangle(x, y);
    case Tip::Right:
        return inTriangle(5 - x, y);
    case Tip::Up:
        return inTriangle(y, x);
    case Tip::Down:
        return inTriangle(5 - y, x);
    }
    return false;
}

} // namespace

// Lets Tip travel as a column of QTest data. The macro specialises a Qt template, so it has to
// stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Tip)

class PicturesTests : public QObject
{
    Q_OBJECT

private slots:
    void bitmapsAre24BitOfTheirSize_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::newRow("pencil") << "pencil.bmp" << QSize(11, 17);
        QTest::newRow("eraser") << "eraser.bmp" << QSize(16, 13);
        QTest::newRow("left") << "arrow-left.bmp" << QSize(6, 9);
        QTest::newRow("right") << "arrow-right.bmp" << QSize(6, 9);
        QTest::newRow("up") << "arrow-up.bmp" << QSize(9, 6);
        QTest::newRow("down") << "arrow-down.bmp" << QSize(9, 6);
    }

    void bitmapsAre24BitOfTheirSize()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        const QByteArray bytes = fileBytes(ResourceDir + QLatin1Char('/') + name);
        // A 14-byte file header and a 40-byte info header come before the pixels; a longer file
        // makes the header reads below valid.
        QVERIFY2(bytes.size() > 54, qPrintable(name));
        QCOMPARE(bytes.left(2), QByteArray("BM"));
        QCOMPARE(littleEndian(bytes, 18, 4), quint32(size.width()));
        QCOMPARE(littleEndian(bytes, 22, 4), quint32(size.height()));
        QCOMPARE(littleEndian(bytes, 28, 2), 24u);
        QCOMPARE(littleEndian(bytes, 30, 4), 0u); // uncompressed
        QCOMPARE(opaquePicture(name).size(), size);
    }

    void arrowsAreSolidTrianglesWithMargin_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Tip>("tip");
        QTest::newRow("left") << "arrow-left.bmp" << Tip::Left;
        QTest::newRow("right") << "arrow-right.bmp" << Tip::Right;
        QTest::newRow("up") << "arrow-up.bmp" << Tip::Up;
        QTest::newRow("down") << "arrow-down.bmp" << Tip::Down;
    }

    void arrowsAreSolidTrianglesWithMargin()
    {
        QFETCH(QString, name);
        QFETCH(Tip, tip);
        const QImage arrow = opaquePicture(name);
        // A null picture has no rows, so without this check the loops would pass having compared
        // nothing.
        QVERIFY(!arrow.isNull());
        for (int y = 0; y < arrow.height(); ++y)
            for (int x = 0; x < arrow.width(); ++x)
                QVERIFY2(arrow.pixel(x, y) == (inArrow(tip, x, y) ? Black : Magenta),
                         qPrintable(QStringLiteral("pixel (%1, %2)").arg(x).arg(y)));
    }

    void toolPicturesHaveBlackOutlineAndTheirColours_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<QRgb>>("colours");
        QTest::newRow("pencil") << "pencil.bmp" << QList<QRgb>{Black, Yellow, White, Silver, Green};
        QTest::newRow("eraser") << "eraser.bmp" << QList<QRgb>{Black, White, Silver, Grey};
    }

    // Walks the drawn pixels once, collecting their colours and requiring black wherever one of
    // the four direct neighbours is background; a diagonal neighbour alone does not make an edge.
    void toolPicturesHaveBlackOutlineAndTheirColours()
    {
        QFETCH(QString, name);
        QFETCH(QList<QRgb>, colours);
        const QImage picture = opaquePicture(name);
        QVERIFY(!picture.isNull());
        QSet<QRgb> seen;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                if (!isOpaque(picture, x, y))
                    continue;
                seen.insert(picture.pixel(x, y));
                const bool onEdge = !isOpaque(picture, x - 1, y) || !isOpaque(picture, x + 1, y) ||
                                    !isOpaque(picture, x, y - 1) || !isOpaque(picture, x, y + 1);
                if (onEdge)
                    QVERIFY2(picture.pixel(x, y) == Black,
                             qPrintable(QStringLiteral("edge pixel (%1, %2)").arg(x).arg(y)));
            }
        }
        // Each listed colour must occur, but a further colour in the picture does not fail the
        // test.
        for (QRgb colour : colours)
            QVERIFY2(seen.contains(colour), qPrintable(QString::number(colour, 16)));
        QCOMPARE(picture.pixel(0, 0), Magenta);
    }

    void pencilPointsLowerLeftWithGreenEndUpperRight()
    {
        const QImage pencil = opaquePicture(QStringLiteral("pencil.bmp"));
        QVERIFY(!pencil.isNull());
        int greenCount = 0;
        for (int y = 0; y < pencil.height(); ++y) {
            for (int x = 0; x < pencil.width(); ++x) {
                if (pencil.pixel(x, y) != Green)
                    continue;
                ++greenCount;
                QVERIFY(x >= pencil.width() / 2 && y < pencil.height() / 3);
            }
        }
        // Without a green pixel the check inside the loop would never run.
        QVERIFY(greenCount > 0);
        const int bottom = pencil.height() - 1;
        QVERIFY(isOpaque(pencil, 0, bottom));
        QCOMPARE(pencil.pixel(pencil.width() - 1, bottom), Magenta);
    }

    void iconIsOnePictureOnTransparency_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("16") << 16;
        QTest::newRow("32") << 32;
        QTest::newRow("48") << 48;
    }

    void iconIsOnePictureOnTransparency()
    {
        QFETCH(int, size);
        const QByteArray bytes =
            fileBytes(ResourceDir + QStringLiteral("/pixorante-%1.png").arg(size));
        // The 8-byte PNG signature and a 4-byte chunk length come before the chunk type at 12. A
        // file that did not open gives an empty slice here, so the test ends before at(24) could
        // reach past the end.
        QCOMPARE(bytes.mid(12, 4), QByteArray("IHDR"));
        QCOMPARE(int(bytes.at(24)), 8); // bits per channel
        QCOMPARE(int(bytes.at(25)), 6); // RGBA

        const QImage icon = iconImage(size);
        QCOMPARE(icon.size(), QSize(size, size));
        QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(icon.pixel(size - 1, size - 1)), 0);

        // The blue letter stands left of the black one.
        int blueRight = -1, blackLeft = size, blueCount = 0, blackCount = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const QRgb pixel = icon.pixel(x, y);
                if (qAlpha(pixel) != 255)
                    continue;
                if (qBlue(pixel) > 150 && qRed(pixel) < 100 && qGreen(pixel) < 150) {
                    ++blueCount;
                    blueRight = qMax(blueRight, x);
                } else if (qRed(pixel) < 40 && qGreen(pixel) < 40 && qBlue(pixel) < 40) {
                    ++blackCount;
                    blackLeft = qMin(blackLeft, x);
                }
            }
        }
        // With no matching pixels the starting values -1 and size would satisfy the comparison
        // below.
        QVERIFY(blueCount > 0 && blackCount > 0);
        QVERIFY(blueRight < blackLeft);

        // Each pixel of the 16-pixel image is the middle of its block here.
        const QImage small = iconImage(16);
        // Scale is 1, 2 or 3. At 48, column 5 of the small image covers columns 15 to 17 and is
        // compared at 16; at 16 the image is compared with itself.
        const int scale = size / 16;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                QVERIFY2(icon.pixel(x * scale + scale / 2, y * scale + scale / 2) ==
                             small.pixel(x, y),
                         qPrintable(QStringLiteral("block (%1, %2)").arg(x).arg(y)));
    }

    void windowsIconHoldsThePngImages()
    {
        const QByteArray ico = fileBytes(WindowsDir + QStringLiteral("/pixorante.ico"));
        QVERIFY(ico.size() > 6);
        QCOMPARE(littleEndian(ico, 0, 2), 0u);
        QCOMPARE(littleEndian(ico, 2, 2), 1u); // icon, not cursor
        QCOMPARE(littleEndian(ico, 4, 2), 3u);
        QSet<int> sizes;
        for (int entry = 0; entry < 3; ++entry) {
            // Directory entries of 16 bytes follow the 6-byte header, so the third starts at 38.
            const int directory = 6 + 16 * entry;
            const int size = quint8(ico.at(directory));
            QCOMPARE(int(quint8(ico.at(directory + 1))), size);
            QCOMPARE(littleEndian(ico, directory + 6, 2), 32u);
            sizes.insert(size);

            const int dib = int(littleEndian(ico, directory + 12, 4));
            QCOMPARE(littleEndian(ico, dib, 4), 40u);
            QCOMPARE(littleEndian(ico, dib + 4, 4), quint32(size));
            // An icon's header counts the colour rows and the mask rows together: 32 for the
            // 16-pixel image.
            QCOMPARE(littleEndian(ico, dib + 8, 4), quint32(2 * size));
            QCOMPARE(littleEndian(ico, dib + 14, 2), 32u);
            const int colours = dib + 40;
            const int mask = colours + size * size * 4;
            // Mask rows hold one bit a pixel, padded to a multiple of 4 bytes: 4 bytes for 16 and
            // 32 pixels, 8 for 48.
            const int maskStride = (size + 31) / 32 * 4;
            QVERIFY(ico.size() >= mask + maskStride * size);

            const QImage png = iconImage(size);
            for (int y = 0; y < size; ++y) {
                const int row = size - 1 - y; // bottom-up
                for (int x = 0; x < size; ++x) {
                    const int at = colours + (row * size + x) * 4;
                    // The file stores blue, green, red, alpha, while qRgba takes red first.
                    const QRgb stored = qRgba(quint8(ico.at(at + 2)), quint8(ico.at(at + 1)),
                                              quint8(ico.at(at)), quint8(ico.at(at + 3)));
                    const QRgb expected = png.pixel(x, y);
                    // The leftmost pixel is the highest bit: x = 10 is bit 5 of the row's byte 1.
                    // A set bit means transparent.
                    const bool transparentBit =
                        (quint8(ico.at(mask + row * maskStride + x / 8)) >> (7 - x % 8)) & 1;
                    const QString where = QStringLiteral("%1: (%2, %3)").arg(size).arg(x).arg(y);
                    QVERIFY2(qAlpha(stored) == qAlpha(expected), qPrintable(where));
                    // The colour under a fully transparent pixel is ignored; partly transparent
                    // pixels must match in full and have a clear mask bit.
                    QVERIFY2(qAlpha(expected) == 0 || stored == expected, qPrintable(where));
                    QVERIFY2(transparentBit == (qAlpha(expected) == 0), qPrintable(where));
                }
            }
        }
        // Comparing the set also catches a size that is stored twice, as then one of the three is
        // absent.
        QCOMPARE(sizes, (QSet<int>{16, 32, 48}));
    }

    // Joins each file text to the prefix of the qresource element read before it, with nothing in
    // between, so a prefix of / and pencil.bmp give /pencil.bmp. The sets must be equal: a picture
    // left off the list fails, and so does an extra entry.
    void resourceListNamesEveryPicture()
    {
        QFile qrc(ResourceDir + QStringLiteral("/resources.qrc"));
        QVERIFY(qrc.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&qrc);
        QSet<QString> listed;
        QString prefix;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == QLatin1String("qresource"))
                prefix = xml.attributes().value(QLatin1String("prefix")).toString();
            else if (xml.name() == QLatin1String("file"))
                listed.insert(prefix + xml.readElementText());
        }
        // atEnd() is also true after a parse error, so the loop alone would not show that reading
        // stopped early.
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        const QSet<QString> expected{
            "/pencil.bmp",       "/eraser.bmp",       "/arrow-left.bmp", "/arrow-right.bmp",
            "/arrow-up.bmp",     "/arrow-down.bmp",   "/pixorante.svg",  "/pixorante-16.png",
            "/pixorante-32.png", "/pixorante-48.png",
        };
        QCOMPARE(listed, expected);
    }
};

// Runs without a QGuiApplication: QImage works without one, QPixmap would not.
QTEST_GUILESS_MAIN(PicturesTests)

#include "pictures_tests.moc"
