/*
 * Checks a small preview widget on its own: its size and white start, which pixels setPixel
 * changes, how a stretched widget draws them, and which mouse action it reports. Each test builds
 * its own widget, so no state passes from one to the next. A test with a _data partner runs once
 * for each row and fetches the row's values by column name. The drawing is looked at from two
 * sides: picture() is the stored image, grab() is what the widget paints.
 */
#include "imagepreview.h"

#include "testsupport.h"

#include <QSignalSpy>
#include <QTest>

namespace {

const QColor WhiteColour(255, 255, 255);
const QColor BlackColour(0, 0, 0);

} // namespace

class ImagePreviewTests : public QObject
{
    Q_OBJECT

private slots:
    void startsWhiteAtTrueSize();
    void setPixelChangesOnePixel();
    void stretchedWithoutSmoothing_data();
    void stretchedWithoutSmoothing();
    void doubleClick_data();
    void doubleClick();
};

void ImagePreviewTests::startsWhiteAtTrueSize()
{
    TImagePreview preview;
    QCOMPARE(preview.sizeHint(), QSize(8, 14));
    QCOMPARE(preview.size(), QSize(8, 14));
    // Qt multiplies the device pixel ratio by this variable, so a run under QT_SCALE_FACTOR=1.5
    // expects a grab at 1.5 and a run without it expects 1.0.
    const qreal scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                            ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
                            : 1.0;
    QCOMPARE(preview.grab().devicePixelRatio(), scale);
    const QImage& picture = preview.picture();
    QCOMPARE(picture.size(), QSize(8, 14));
    QCOMPARE(picture.format(), QImage::Format_RGB888);
    for (int y = 0; y < 14; ++y) {
        for (int x = 0; x < 8; ++x)
            QCOMPARE(picture.pixelColor(x, y), WhiteColour);
    }
}

void ImagePreviewTests::setPixelChangesOnePixel()
{
    TImagePreview preview;
    // Columns run from 0 to 7 and rows from 0 to 13. The first call hits the last corner; the next
    // three lie one step beyond the right, bottom and left edges and must change nothing, nor wrap
    // into a neighbouring row.
    preview.setPixel(7, 13, BlackColour);
    preview.setPixel(8, 0, BlackColour);
    preview.setPixel(0, 14, BlackColour);
    preview.setPixel(-1, 0, BlackColour);

    QImage expected(8, 14, QImage::Format_RGB888);
    expected.fill(WhiteColour);
    expected.setPixelColor(7, 13, BlackColour);
    QCOMPARE(preview.picture(), expected);

    // White over black has to restore the pixel, since erasing goes through the same call as
    // painting.
    preview.setPixel(7, 13, WhiteColour);
    expected.setPixelColor(7, 13, WhiteColour);
    QCOMPARE(preview.picture(), expected);
}

void ImagePreviewTests::stretchedWithoutSmoothing_data()
{
    QTest::addColumn<int>("scale");

    QTest::newRow("8 x 14") << 1;
    QTest::newRow("16 x 28") << 2;
}

// Each picture pixel is an equal square block of whole device pixels, the
// largest that fits scale x scale logical pixels (also at fractional device
// pixel ratios), in the picture's own colour: no smoothing anywhere.
void ImagePreviewTests::stretchedWithoutSmoothing()
{
    QFETCH(int, scale);

    TImagePreview preview;
    preview.setFixedSize(8 * scale, 14 * scale);
    // A checkerboard corner and isolated pixels show any blending at once.
    const QList<QPoint> black{{0, 0}, {1, 1}, {2, 0}, {7, 13}, {4, 7}, {7, 0}, {0, 13}};
    for (const QPoint& pixel : black)
        preview.setPixel(pixel.x(), pixel.y(), BlackColour);

    // One fixed format lets the colours be compared pixel by pixel, whatever format the grab came
    // in.
    const QImage image = preview.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The grab is measured in device pixels: at scale 2 and a ratio of 1.5 the 16 x 28 widget
    // gives 24 x 42.
    QCOMPARE(image.size(), QSize(8, 14) * scale * image.devicePixelRatio());
    const QString difference = TestSupport::PreviewImageDifference(
        image, scale, [&black](int x, int y) { return black.contains(QPoint(x, y)); },
        preview.palette().color(QPalette::Window).rgb());
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void ImagePreviewTests::doubleClick_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("doubleClick");
    QTest::addColumn<int>("expectedSignals");

    QTest::newRow("left double click") << Qt::LeftButton << true << 1;
    QTest::newRow("left single click") << Qt::LeftButton << false << 0;
    QTest::newRow("right double click") << Qt::RightButton << true << 0;
}

void ImagePreviewTests::doubleClick()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, doubleClick);
    QFETCH(int, expectedSignals);

    TImagePreview preview;
    preview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&preview));
    // The spy counts only from its creation, so it has to exist before the click.
    QSignalSpy doubleClicked(&preview, &TImagePreview::doubleClicked);

    if (doubleClick)
        QTest::mouseDClick(&preview, button, Qt::NoModifier, QPoint(3, 3));
    else
        QTest::mouseClick(&preview, button, Qt::NoModifier, QPoint(3, 3));

    QCOMPARE(doubleClicked.count(), expectedSignals);
    // The widget merely reports the double click; its own size stays as it was.
    QCOMPARE(preview.size(), QSize(8, 14));
}

QTEST_MAIN(ImagePreviewTests)
#include "imagepreview_tests.moc"
