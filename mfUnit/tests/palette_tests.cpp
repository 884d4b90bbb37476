// The left panel under a light, a dark and a high-contrast palette: the shift
// arrows and the tool buttons' two states must keep WCAG's 3:1 for non-text
// contrast, measured on the panel's pixels, and the default palette's panel
// must stay as the committed reference shows it.
#include "application.h"
#include "mainform.h"
#include "testsupport.h"

#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QStyle>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <utility>

using namespace TestSupport;

namespace {

// WCAG 2.x relative luminance of an sRGB colour. The measure is the test's
// own, not the program's ContrastRatio, so that a fault in that function
// cannot make the figures it is judged by.
double RelativeLuminance(QRgb colour)
{
    const auto linear = [](int channel) {
        const double value = channel / 255.0;
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(colour)) + 0.7152 * linear(qGreen(colour)) +
           0.0722 * linear(qBlue(colour));
}

double ContrastRatio(QRgb first, QRgb second)
{
    const double a = RelativeLuminance(first);
    const double b = RelativeLuminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

constexpr double NonTextContrast = 3.0;

// A desktop palette: the panel (button face and window) and its text, the
// list's paper and text, and the selection colour.
QPalette DesktopPalette(QColor panel, QColor text, QColor paper, QColor paperText, QColor highlight,
                        QColor highlightedText)
{
    QPalette palette(text, panel, panel.lighter(130), panel.darker(130), panel.darker(115), text,
                     text, paper, panel);
    palette.setColor(QPalette::Text, paperText);
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, highlightedText);
    return palette;
}

// The desktop palettes tried, after the default one when withDefault: the
// default palette keeps the style's own look, which the reference test holds.
void AddPaletteRows(bool withDefault)
{
    QTest::addColumn<QPalette>("palette");
    if (withDefault)
        QTest::newRow("light (default)") << QApplication::palette();
    QTest::newRow("light #eff0f1")
        << DesktopPalette(QColor(0xef, 0xf0, 0xf1), QColor(0x23, 0x26, 0x29), Qt::white,
                          QColor(0x23, 0x26, 0x29), QColor(0x3d, 0xae, 0xe9), Qt::white);
    QTest::newRow("dark #323232") << DesktopPalette(
        QColor(0x32, 0x32, 0x32), QColor(0xee, 0xee, 0xee), QColor(0x1e, 0x1e, 0x1e),
        QColor(0xee, 0xee, 0xee), QColor(0x3d, 0xae, 0xe9), Qt::black);
    QTest::newRow("dark #424245") << DesktopPalette(
        QColor(0x42, 0x42, 0x45), QColor(0xdc, 0xdc, 0xdc), QColor(0x2d, 0x2d, 0x2d),
        QColor(0xdc, 0xdc, 0xdc), QColor(0x35, 0x84, 0xe4), Qt::white);
    QTest::newRow("high contrast, yellow text")
        << DesktopPalette(Qt::black, Qt::yellow, Qt::black, Qt::white, Qt::cyan, Qt::black);
    QTest::newRow("high contrast, white text")
        << DesktopPalette(Qt::black, Qt::white, Qt::black, Qt::white, Qt::yellow, Qt::black);
}

QString Ratio(double ratio)
{
    return QStringLiteral("%1:1").arg(ratio, 0, 'f', 2);
}

} // namespace

class PaletteTests : public QObject, public ShownWindow
{
    Q_OBJECT

private slots:
    void initTestCase() { TApplication::keepNoSettings(); }
    void init() { QVERIFY(showWindow()); }
    void cleanup() { closeWindow(); }

    void arrowsStandOutFromThePanel_data();
    void arrowsStandOutFromThePanel();
    void toolStatesDiffer_data();
    void toolStatesDiffer();
    void defaultPanelAsTheReference();
};

void PaletteTests::arrowsStandOutFromThePanel_data()
{
    AddPaletteRows(true);
}

// Each arrow is measured against the panel it stands on: the same place of
// the panel with the button hidden. Every opaque pixel of its picture must
// show, each at 3:1 or more. The palette is changed on the shown window, as
// the desktop changes it at run time.
void PaletteTests::arrowsStandOutFromThePanel()
{
    QFETCH(QPalette, palette);
    form->setPalette(palette);

    const std::pair<TSpeedButton*, const char*> arrows[] = {{form->bmLeft, ":/arrow-left.bmp"},
                                                            {form->bmRight, ":/arrow-right.bmp"},
                                                            {form->bmUp, ":/arrow-up.bmp"},
                                                            {form->bmDown, ":/arrow-down.bmp"}};
    for (const auto& [arrow, path] : arrows) {
        const QRect place = arrow->geometry();
        const QImage shown =
            form->PanelL->grab(place).toImage().convertToFormat(QImage::Format_RGB32);
        arrow->hide();
        const QImage panel =
            form->PanelL->grab(place).toImage().convertToFormat(QImage::Format_RGB32);
        arrow->show();
        QCOMPARE(shown.size(), panel.size());

        const QImage picture = QImage(QLatin1String(path)).convertToFormat(QImage::Format_RGB32);
        int opaque = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                opaque += (picture.pixel(x, y) & 0xFFFFFF) == 0xFF00FF ? 0 : 1;

        int differing = 0;
        double lowest = 1.0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                if (shown.pixel(x, y) == panel.pixel(x, y))
                    continue;
                const double ratio = ContrastRatio(shown.pixel(x, y), panel.pixel(x, y));
                lowest = differing == 0 ? ratio : std::min(lowest, ratio);
                ++differing;
            }
        qInfo("%s: %d of %d pixels differ from the panel, the least by %s",
              qPrintable(arrow->objectName()), differing, opaque, qPrintable(Ratio(lowest)));
        QVERIFY2(differing == opaque, qPrintable(QStringLiteral("%1 shows %2 of its %3 pixels")
                                                     .arg(arrow->objectName())
                                                     .arg(differing)
                                                     .arg(opaque)));
        QVERIFY2(lowest >= NonTextContrast,
                 qPrintable(QStringLiteral("%1 at %2").arg(arrow->objectName(), Ratio(lowest))));
    }
}

void PaletteTests::toolStatesDiffer_data()
{
    AddPaletteRows(false);
}

// The panel with the pencil down and with the eraser down: at each of the two
// buttons, at least as many pixels as a one-pixel frame around it must change
// by 3:1 or more.
void PaletteTests::toolStatesDiffer()
{
    QFETCH(QPalette, palette);
    form->setPalette(palette);

    const QRect place = form->sbPaint->geometry().united(form->sbErase->geometry());
    QVERIFY(form->sbPaint->isChecked());
    const QImage pencilDown =
        form->PanelL->grab(place).toImage().convertToFormat(QImage::Format_RGB32);
    QTest::mouseClick(form->sbErase, Qt::LeftButton);
    QVERIFY(form->sbErase->isChecked());
    QVERIFY(!form->sbPaint->isChecked());
    const QImage eraserDown =
        form->PanelL->grab(place).toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(pencilDown.size(), eraserDown.size());

    for (TSpeedButton* button : {form->sbPaint, form->sbErase}) {
        const QRect area = button->geometry().translated(-place.topLeft());
        const int frame = 2 * (area.width() + area.height()) - 4;
        int differing = 0;
        int enough = 0;
        double highest = 1.0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                if (pencilDown.pixel(x, y) == eraserDown.pixel(x, y))
                    continue;
                const double ratio = ContrastRatio(pencilDown.pixel(x, y), eraserDown.pixel(x, y));
                highest = std::max(highest, ratio);
                ++differing;
                enough += ratio >= NonTextContrast ? 1 : 0;
            }
        qInfo("%s: %d pixels differ between the states, %d of them by 3:1 or more (a frame is %d), "
              "the most by %s",
              qPrintable(button->objectName()), differing, enough, frame,
              qPrintable(Ratio(highest)));
        QVERIFY2(enough >= frame,
                 qPrintable(QStringLiteral("%1: %2 pixels change by 3:1, a frame is %3")
                                .arg(button->objectName())
                                .arg(enough)
                                .arg(frame)));
    }
}

// The panel under the default palette, pencil down, pixel for pixel as the
// reference recorded with Fusion on Qt 6.4 and the fallback face shows it.
// Another release's Fusion or another face draws the captions and bevels
// differently, so the comparison is made only where the reference was.
void PaletteTests::defaultPanelAsTheReference()
{
    const QString face = form->font().family();
    if (QApplication::style()->name() != QLatin1String("fusion") || QT_VERSION_MAJOR != 6 ||
        QT_VERSION_MINOR != 4 || face != QLatin1String("DejaVu Sans Condensed") ||
        qApp->devicePixelRatio() != 1.0)
        QSKIP("the reference is drawn by Fusion on Qt 6.4 in DejaVu Sans Condensed at ratio 1");

    const QImage reference(QStringLiteral(PIXORANTE_TEST_REFERENCES "/panel-default.png"));
    const QImage shown = form->PanelL->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (reference.isNull() || shown != reference.convertToFormat(QImage::Format_RGB32)) {
        const QString saved =
            QDir::current().absoluteFilePath(QStringLiteral("panel-default-shown.png"));
        shown.save(saved);
        QFAIL(qPrintable(
            QStringLiteral("the panel differs from the reference; it is saved as %1").arg(saved)));
    }
}

QTEST_MAIN(PaletteTests)
#include "palette_tests.moc"
