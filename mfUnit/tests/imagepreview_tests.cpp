#include "imagepreview.h"

#include <QSignalSpy>
#include <QTest>

namespace {

const QColor White(255, 255, 255);
const QColor Black(0, 0, 0);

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
    const qreal scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                            ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
                            : 1.0;
    QCOMPARE(preview.grab().devicePixelRatio(), scale);
    const QImage& picture = preview.picture();
    QCOMPARE(picture.size(), QSize(8, 14));
    QCOMPARE(picture.format(), QImage::Format_RGB888);
    for (int y = 0; y < 14; ++y) {
        for (int x = 0; x < 8; ++x)
            QCOMPARE(picture.pixelColor(x, y), White);
    }
}

void ImagePreviewTests::setPixelChangesOnePixel()
{
    TImagePreview preview;
    preview.setPixel(7, 13, Black);
    preview.setPixel(8, 0, Black);
    preview.setPixel(0, 14, Black);
    preview.setPixel(-1, 0, Black);

    QImage expected(8, 14, QImage::Format_RGB888);
    expected.fill(White);
    expected.setPixelColor(7, 13, Black);
    QCOMPARE(preview.picture(), expected);

    preview.setPixel(7, 13, White);
    expected.setPixelColor(7, 13, White);
    QCOMPARE(preview.picture(), expected);
}

void ImagePreviewTests::stretchedWithoutSmoothing_data()
{
    QTest::addColumn<int>("scale");

    QTest::newRow("8 x 14") << 1;
    QTest::newRow("16 x 28") << 2;
}

// Each picture pixel covers exactly scale x scale logical pixels, each of them
// a uniform block of device pixels (also under QT_SCALE_FACTOR=2), in the
// picture's own colour: no smoothing anywhere.
void ImagePreviewTests::stretchedWithoutSmoothing()
{
    QFETCH(int, scale);

    TImagePreview preview;
    preview.setFixedSize(8 * scale, 14 * scale);
    // A checkerboard corner and isolated pixels show any blending at once.
    const QList<QPoint> black{{0, 0}, {1, 1}, {2, 0}, {7, 13}, {4, 7}, {7, 0}, {0, 13}};
    for (const QPoint& pixel : black)
        preview.setPixel(pixel.x(), pixel.y(), Black);

    const QImage image = preview.grab().toImage();
    const int ratio = qRound(image.devicePixelRatio());
    QCOMPARE(image.size(), QSize(8, 14) * scale * ratio);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QPoint source(x / (scale * ratio), y / (scale * ratio));
            const QColor expected = black.contains(source) ? Black : White;
            if (image.pixelColor(x, y) != expected) {
                QFAIL(qPrintable(QStringLiteral("device pixel (%1, %2) differs from picture "
                                                "pixel (%3, %4)")
                                     .arg(x)
                                     .arg(y)
                                     .arg(source.x())
                                     .arg(source.y())));
            }
        }
    }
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
    QSignalSpy doubleClicked(&preview, &TImagePreview::doubleClicked);

    if (doubleClick)
        QTest::mouseDClick(&preview, button, Qt::NoModifier, QPoint(3, 3));
    else
        QTest::mouseClick(&preview, button, Qt::NoModifier, QPoint(3, 3));

    QCOMPARE(doubleClicked.count(), expectedSignals);
    QCOMPARE(preview.size(), QSize(8, 14));
}

QTEST_MAIN(ImagePreviewTests)
#include "imagepreview_tests.moc"
