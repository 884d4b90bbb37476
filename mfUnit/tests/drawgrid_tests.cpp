#include "drawgrid.h"

#include "glyph.h"
#include "testsupport.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <QtMath>

#include <set>

using namespace TestSupport;

namespace {

// Compares an image of the grid with the expected look, device pixel by
// device pixel in the layout read off the image (equal squares, equal lines,
// the logical grid scaled at whole ratios). The outermost ring of
// `framedCell`, one line wide, must show a focus mark: dots of line x line
// pixels, each plain or inverted, some of each; the square's inside stays
// plain. Returns the first difference found.
QString compareGrid(const QImage& image, const GlyphCells& glyph, QRgb background,
                    QPoint framedCell = QPoint(-1, -1))
{
    // The window gives a widget at a fractional device position one device
    // pixel more or less than ratio * its size.
    const qreal ratio = image.devicePixelRatio();
    if (qAbs(image.width() - 73 * ratio) >= 1 || qAbs(image.height() - 127 * ratio) >= 1)
        return QStringLiteral("image is %1 x %2").arg(image.width()).arg(image.height());
    ShownGrid shown;
    const QString layoutProblem = ReadShownGrid(image, framedCell, shown);
    if (!layoutProblem.isEmpty())
        return layoutProblem;
    const QRect framed =
        framedCell.x() >= 0 ? shown.square(framedCell.x(), framedCell.y()) : QRect();
    const QRect framedInside = framed.adjusted(shown.line, shown.line, -shown.line, -shown.line);
    int markedRingPixels = 0;
    int ringPixels = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb actual = image.pixel(x, y);
            const QRgb expected = shown.plainPixel(x, y, glyph, background);
            if (framed.contains(x, y) && !framedInside.contains(x, y)) {
                const QPoint dot(x - (x - framed.left()) % shown.line,
                                 y - (y - framed.top()) % shown.line);
                if (actual != image.pixel(dot))
                    return QStringLiteral("focus dot at (%1, %2) is not a whole %3 x %3 block")
                        .arg(x)
                        .arg(y)
                        .arg(shown.line);
                if (actual != expected && actual != (expected ^ 0x00FFFFFF))
                    return QStringLiteral("focus frame pixel (%1, %2) is %3 over %4")
                        .arg(x)
                        .arg(y)
                        .arg(Hex(actual), Hex(expected));
                ++ringPixels;
                if (actual != expected)
                    ++markedRingPixels;
                continue;
            }
            if (actual != expected) {
                return QStringLiteral("device pixel (%1, %2) is %3, expected %4")
                    .arg(x)
                    .arg(y)
                    .arg(Hex(actual), Hex(expected));
            }
        }
    }
    if (framedCell.x() >= 0 && (markedRingPixels == 0 || markedRingPixels == ringPixels)) {
        return QStringLiteral("focus frame on (%1, %2) marks %3 of %4 ring pixels")
            .arg(framedCell.x())
            .arg(framedCell.y())
            .arg(markedRingPixels)
            .arg(ringPixels);
    }
    return QString();
}

// A fresh rendering of the grid, compared as above.
QString compareGrid(TDrawGrid* grid, const GlyphCells& glyph, QPoint framedCell = QPoint(-1, -1))
{
    return compareGrid(grid->grab().toImage(), glyph, grid->palette().color(QPalette::Window).rgb(),
                       framedCell);
}

// Presses and releases the left button on a device pixel of the grid as shown
// (counted from the widget's first device pixel in its window), at the
// pixel's top left corner, where the platform reports it.
void clickAtDevicePixel(TDrawGrid* grid, QPoint pixel)
{
    const qreal ratio = grid->devicePixelRatioF();
    const QPoint origin = grid->mapTo(grid->window(), QPoint(0, 0));
    const QPointF first(qRound(origin.x() * ratio), qRound(origin.y() * ratio));
    const QPointF position = (first + QPointF(pixel)) / ratio - QPointF(origin);
    const QPointF global = grid->mapToGlobal(position);
    QMouseEvent press(QEvent::MouseButtonPress, position, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(grid, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, position, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(grid, &release);
}

void sendKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(widget, &release);
}

void sendWheel(QWidget* widget, int delta)
{
    const QPoint position = CellPoint(3, 3);
    QWheelEvent event(position, widget->mapToGlobal(position), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

// A window holding the grid beside a button that can take the focus, with a
// small glyph-backed draw-cell handler and pointer strokes that write cells as
// the editor does.
class GridWindow : public QWidget
{
public:
    GridWindow()
    {
        grid = new TDrawGrid(this);
        grid->move(10, 10);
        button = new QPushButton(QStringLiteral("Other"), this);
        button->setGeometry(10, 150, 80, 24);
        resize(120, 190);

        connect(grid, &TDrawGrid::drawCell, this,
                [this](int column, int row, const QRect&, TDrawGrid::DrawState) {
                    paintedCells.append(QPoint(column, row));
                    grid->fillCell(column, row,
                                   QColor(GetGlyphCell(glyph, column, row) ? Green : White));
                });
        connect(grid, &TDrawGrid::mouseDown, this,
                [this](Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) {
                    painting = true;
                    write(x, y);
                });
        connect(grid, &TDrawGrid::mouseMove, this, [this](Qt::KeyboardModifiers, int x, int y) {
            if (painting)
                write(x, y);
        });
        connect(grid, &TDrawGrid::mouseUp, this,
                [this](Qt::MouseButton, Qt::KeyboardModifiers, int, int) { painting = false; });
    }

    // Shown, active and painted once, so that later paints are only those
    // that a test causes.
    bool showActive()
    {
        show();
        activateWindow();
        return QTest::qWaitForWindowActive(this) &&
               QTest::qWaitFor([this] { return paintedCells.size() >= 112; });
    }

    void write(int x, int y)
    {
        Q_UNUSED(x);
        Q_UNUSED(y);
        const QPoint cell = grid->pointerCell();
        SetGlyphCell(glyph, cell.x(), cell.y(), 1);
        grid->invalidateCell(cell.x(), cell.y());
    }

    TDrawGrid* grid;
    QPushButton* button;
    GlyphCells glyph;
    bool painting = false;
    QList<QPoint> paintedCells;
};

// The positions of the pointer moves that reach a widget.
class MoveRecorder : public QObject
{
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseMove)
            positions.append(static_cast<QMouseEvent*>(event)->position());
        return false;
    }

    QList<QPointF> positions;
};

// A popup menu for the grid that notes in `order` when it is open, and where
// it opened; it is closed once open.
struct WatchedMenu
{
    explicit WatchedMenu(TDrawGrid* grid)
    {
        menu.addAction(QStringLiteral("Item"));
        grid->setPopupMenu(&menu);
        WhenModal<QMenu>(
            [this](QMenu* shown) {
                order << (shown == &menu ? QStringLiteral("menu open")
                                         : QStringLiteral("another menu open"));
                position = shown->pos();
                shown->close();
            },
            answering.armed());
    }

    QMenu menu;
    QStringList order;
    QPoint position;
    Answering answering;
};

// A left click on a device pixel of the grid window's grid must make `expected`
// the current cell and write that cell alone (through pointerCell for the reported
// point); returns what happened otherwise.
QString missedClick(GridWindow& window, QPoint pixel, QPoint expected)
{
    window.grid->setCurrentCell(QPoint((expected.x() + 4) % 8, (expected.y() + 7) % 14));
    const QPoint startCell = window.grid->currentCell();
    for (int row = 0; row < GlyphCells::Rows; ++row)
        for (int column = 0; column < GlyphCells::Columns; ++column)
            SetGlyphCell(window.glyph, column, row, 0);

    clickAtDevicePixel(window.grid, pixel);

    QList<QPoint> written;
    for (int row = 0; row < GlyphCells::Rows; ++row)
        for (int column = 0; column < GlyphCells::Columns; ++column)
            if (GetGlyphCell(window.glyph, column, row))
                written.append(QPoint(column, row));
    const QPoint current = window.grid->currentCell();
    const bool hit = expected.x() >= 0 ? current == expected && written == QList<QPoint>{expected}
                                       : current == startCell && written.isEmpty();
    if (hit)
        return {};
    QStringList writtenText;
    for (const QPoint& cell : written)
        writtenText << QStringLiteral("(%1, %2)").arg(cell.x()).arg(cell.y());
    return QStringLiteral("click on device pixel (%1, %2) for cell (%3, %4): current cell (%5, "
                          "%6), written %7")
        .arg(pixel.x())
        .arg(pixel.y())
        .arg(expected.x())
        .arg(expected.y())
        .arg(current.x())
        .arg(current.y())
        .arg(writtenText.join(QStringLiteral(", ")));
}

std::set<std::pair<int, int>> cellSet(const QList<QPoint>& cells)
{
    std::set<std::pair<int, int>> result;
    for (const QPoint& cell : cells)
        result.insert({cell.x(), cell.y()});
    return result;
}

} // namespace

class DrawGridTests : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void sizeAndSettings();
    void pixels_data();
    void pixels();
    void focusFrame_data();
    void focusFrame();
    void focusChangeRepaintsOnlyTheCurrentCell();
    void repaintPaintsEveryPixelItReaches_data();
    void repaintPaintsEveryPixelItReaches();
    void keys_data();
    void keys();
    void typedCharacters_data();
    void typedCharacters();
    void tabMovesTheFocusOn();
    void wheel_data();
    void wheel();
    void press_data();
    void press();
    void clicksLandOnTheCellDrawnThere_data();
    void clicksLandOnTheCellDrawnThere();
    void pressOnTheBorderLineStartsNoStroke_data();
    void pressOnTheBorderLineStartsNoStroke();
    void doubleClickKeepsTheCurrentCell();
    void movesWithoutButtonAreReported();
    void leftDragBeyondTheCells_data();
    void leftDragBeyondTheCells();
    void rightReleaseOpensTheMenuBeforeMouseUp_data();
    void rightReleaseOpensTheMenuBeforeMouseUp();
    void keyboardOpensTheMenuAtTheClientOrigin_data();
    void keyboardOpensTheMenuAtTheClientOrigin();
    void fillCellOutsidePaintRepaintsThatCellAtOnce();
    void repaintAllPaintsEveryCellBeforeReturning();

private:
    std::unique_ptr<GridWindow> window;
};

void DrawGridTests::init()
{
    window = std::make_unique<GridWindow>();
}

void DrawGridTests::sizeAndSettings()
{
    TDrawGrid* grid = window->grid;
    QCOMPARE(grid->size(), QSize(73, 127));
    QCOMPARE(grid->sizeHint(), QSize(73, 127));
    QCOMPARE(grid->currentCell(), QPoint(0, 0));
    QCOMPARE(grid->cursor().shape(), Qt::CrossCursor);
    QCOMPARE(grid->focusPolicy(), Qt::StrongFocus);
    QVERIFY(grid->hasMouseTracking());

    // The second registered run sets QT_SCALE_FACTOR=2; the pixel tests are
    // only worth running twice if it takes effect.
    const qreal scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                            ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
                            : 1.0;
    QCOMPARE(grid->grab().devicePixelRatio(), scale);
}

void DrawGridTests::pixels_data()
{
    QTest::addColumn<QList<QPoint>>("setCells");

    QTest::newRow("empty glyph") << QList<QPoint>{};
    QTest::newRow("(0, 0) set") << QList<QPoint>{{0, 0}};
    QTest::newRow("(7, 13) set") << QList<QPoint>{{7, 13}};
    QTest::newRow("scattered") << QList<QPoint>{{0, 0}, {7, 0}, {0, 13}, {7, 13}, {3, 6}, {4, 6}};
}

// Grabbed without the focus, so the current cell shows no frame. Run with
// QT_SCALE_FACTOR=2 as well, where every logical pixel must be a uniform 2 x 2
// block.
void DrawGridTests::pixels()
{
    QFETCH(QList<QPoint>, setCells);
    for (const QPoint& cell : setCells)
        SetGlyphCell(window->glyph, cell.x(), cell.y(), 1);

    const QString difference = compareGrid(window->grid, window->glyph);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void DrawGridTests::focusFrame_data()
{
    QTest::addColumn<bool>("gridFocused");
    QTest::addColumn<bool>("otherWindowActive");
    QTest::addColumn<QPoint>("current");
    QTest::addColumn<bool>("currentSet");

    QTest::newRow("grid focused, (0, 0) white") << true << false << QPoint(0, 0) << false;
    QTest::newRow("grid focused, (3, 4) green") << true << false << QPoint(3, 4) << true;
    QTest::newRow("grid focused, (7, 13)") << true << false << QPoint(7, 13) << false;
    QTest::newRow("button focused") << false << false << QPoint(3, 4) << true;
    QTest::newRow("window inactive, grid its active control")
        << true << true << QPoint(3, 4) << false;
}

void DrawGridTests::focusFrame()
{
    QFETCH(bool, gridFocused);
    QFETCH(bool, otherWindowActive);
    QFETCH(QPoint, current);
    QFETCH(bool, currentSet);

    SetGlyphCell(window->glyph, 2, 2, 1);
    if (currentSet)
        SetGlyphCell(window->glyph, current.x(), current.y(), 1);
    QVERIFY(window->showActive());
    window->grid->setCurrentCell(current);
    if (gridFocused)
        window->grid->setFocus();
    else
        window->button->setFocus();

    QWidget other;
    if (otherWindowActive) {
        other.setGeometry(300, 300, 50, 50);
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QVERIFY(!window->grid->hasFocus());
    }

    const QString difference =
        compareGrid(window->grid, window->glyph, gridFocused ? current : QPoint(-1, -1));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void DrawGridTests::focusChangeRepaintsOnlyTheCurrentCell()
{
    QVERIFY(window->showActive());
    window->button->setFocus();
    window->grid->setCurrentCell(QPoint(5, 9));
    QCoreApplication::processEvents();

    window->paintedCells.clear();
    window->grid->setFocus();
    QCoreApplication::processEvents();
    QCOMPARE(window->paintedCells, QList<QPoint>{QPoint(5, 9)});

    window->paintedCells.clear();
    window->button->setFocus();
    QCoreApplication::processEvents();
    QCOMPARE(window->paintedCells, QList<QPoint>{QPoint(5, 9)});
}

// A repaint paints every device pixel it reaches afresh, also where it reaches
// into a neighbour that it does not visit (at fractional ratios a logical
// pixel of the edge spans both): a window's store may hand it a buffer that is
// behind there, as on Wayland, and what it reaches goes to the screen.
void DrawGridTests::repaintPaintsEveryPixelItReaches_data()
{
    QTest::addColumn<QPoint>("cell");

    for (const QPoint cell : {QPoint(3, 5), QPoint(4, 6), QPoint(0, 0), QPoint(7, 13)})
        QTest::addRow("(%d, %d)", cell.x(), cell.y()) << cell;
}

void DrawGridTests::repaintPaintsEveryPixelItReaches()
{
    QFETCH(QPoint, cell);

    TDrawGrid* grid = window->grid;
    QVERIFY(window->showActive());
    grid->setFocus();
    grid->setCurrentCell(cell);
    // Set neighbours on two sides, so that their pixels differ from the grid's.
    SetGlyphCell(window->glyph, qMax(cell.x() - 1, 0), cell.y(), 1);
    SetGlyphCell(window->glyph, cell.x(), qMin(cell.y() + 1, 13), 1);
    grid->repaintAll();
    auto* store = dynamic_cast<QImage*>(window->backingStore()->paintDevice());
    QVERIFY(store != nullptr);
    const QImage before = ShownImage(grid);
    constexpr QRgb Stale = 0xFFFF00FF;
    store->fill(Stale);

    window->paintedCells.clear();
    grid->invalidateCell(cell.x(), cell.y());
    QCoreApplication::processEvents();

    QCOMPARE(window->paintedCells, QList<QPoint>{cell});
    const QImage after = ShownImage(grid);
    QRect reached;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x) {
            if (after.pixel(x, y) != Stale)
                reached |= QRect(x, y, 1, 1);
        }
    QVERIFY(!reached.isEmpty());
    for (int y = reached.top(); y <= reached.bottom(); ++y)
        for (int x = reached.left(); x <= reached.right(); ++x) {
            if (after.pixel(x, y) != before.pixel(x, y))
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) of the repaint shows %3, "
                                                "before %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(Hex(after.pixel(x, y)), Hex(before.pixel(x, y)))));
        }
}

void DrawGridTests::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QPoint>("expected");
    QTest::addColumn<QList<QPoint>>("repainted");

    QTest::newRow("Ctrl+End") << int(Qt::Key_End) << Qt::KeyboardModifiers(Qt::ControlModifier)
                              << QString() << QPoint(7, 13) << QList<QPoint>{{3, 5}, {7, 13}};
    QTest::newRow("Enter, whose text is not typed")
        << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::NoModifier) << QStringLiteral("\r")
        << QPoint(3, 5) << QList<QPoint>{};
}

// The grid follows GridKeys::OutcomeOfKey (whose table covers every key):
// it repaints the cell left and the cell reached, moves the focus frame, and
// types nothing for a key of the grid even when the platform gives it a text.
void DrawGridTests::keys()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, text);
    QFETCH(QPoint, expected);
    QFETCH(QList<QPoint>, repainted);

    TDrawGrid* grid = window->grid;
    QVERIFY(window->showActive());
    grid->setFocus();
    grid->setCurrentCell(QPoint(3, 5));
    QCoreApplication::processEvents();
    window->paintedCells.clear();
    QSignalSpy typed(grid, &TDrawGrid::keyPress);

    sendKey(grid, key, modifiers, text);
    QCoreApplication::processEvents();

    QCOMPARE(grid->currentCell(), expected);
    QCOMPARE(cellSet(window->paintedCells), cellSet(repainted));
    QCOMPARE(typed.count(), 0);
    const QString difference = compareGrid(grid, window->glyph, expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void DrawGridTests::typedCharacters_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");

    QTest::newRow("space") << int(Qt::Key_Space) << QStringLiteral(" ");
    QTest::newRow("letter") << int(Qt::Key_A) << QStringLiteral("a");
    QTest::newRow("digit") << int(Qt::Key_5) << QStringLiteral("5");
    QTest::newRow("Cyrillic letter") << int(Qt::Key_unknown) << QStringLiteral("ж");
}

void DrawGridTests::typedCharacters()
{
    QFETCH(int, key);
    QFETCH(QString, text);

    TDrawGrid* grid = window->grid;
    grid->setCurrentCell(QPoint(2, 3));
    QSignalSpy typed(grid, &TDrawGrid::keyPress);

    sendKey(grid, key, Qt::NoModifier, text);

    QCOMPARE(typed.count(), 1);
    QCOMPARE(typed.at(0).at(0).value<QChar>(), text.at(0));
    QCOMPARE(grid->currentCell(), QPoint(2, 3));
}

void DrawGridTests::tabMovesTheFocusOn()
{
    QVERIFY(window->showActive());
    window->grid->setFocus();
    QSignalSpy typed(window->grid, &TDrawGrid::keyPress);

    QTest::keyClick(window->grid, Qt::Key_Tab);
    QVERIFY(window->button->hasFocus());
    QTest::keyClick(window->button, Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(window->grid->hasFocus());
    QCOMPARE(window->grid->currentCell(), QPoint(0, 0));
    QCOMPARE(typed.count(), 0);
}

void DrawGridTests::wheel_data()
{
    QTest::addColumn<bool>("focused");
    QTest::addColumn<int>("startRow");
    QTest::addColumn<QList<int>>("deltas");
    QTest::addColumn<int>("expectedRow");

    QTest::newRow("toward the user: down") << true << 5 << QList<int>{-120} << 6;
    QTest::newRow("away from the user: up") << true << 5 << QList<int>{120} << 4;
    QTest::newRow("three notches at once") << true << 5 << QList<int>{-360} << 8;
    QTest::newRow("half notches add up") << true << 5 << QList<int>{-60, -60} << 6;
    QTest::newRow("a half notch does nothing") << true << 5 << QList<int>{-60} << 5;
    QTest::newRow("stops at row 13") << true << 12 << QList<int>{-120, -120, -120} << 13;
    QTest::newRow("stops at row 0") << true << 1 << QList<int>{240, 120} << 0;
    QTest::newRow("without the focus nothing moves") << false << 5 << QList<int>{-120} << 5;
}

void DrawGridTests::wheel()
{
    QFETCH(bool, focused);
    QFETCH(int, startRow);
    QFETCH(QList<int>, deltas);
    QFETCH(int, expectedRow);

    QVERIFY(window->showActive());
    if (focused)
        window->grid->setFocus();
    else
        window->button->setFocus();
    window->grid->setCurrentCell(QPoint(4, startRow));

    for (int delta : deltas)
        sendWheel(window->grid, delta);

    QCOMPARE(window->grid->currentCell(), QPoint(4, expectedRow));
}

void DrawGridTests::press_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<QPoint>("expectedCurrent");

    QTest::newRow("left moves the current cell") << Qt::LeftButton << QPoint(6, 11);
    QTest::newRow("right does not") << Qt::RightButton << QPoint(1, 2);
    QTest::newRow("middle does not") << Qt::MiddleButton << QPoint(1, 2);
}

// Every press focuses the grid first; the left one then moves the current cell
// before mouseDown reports the press in client coordinates.
void DrawGridTests::press()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(QPoint, expectedCurrent);

    TDrawGrid* grid = window->grid;
    QVERIFY(window->showActive());
    window->button->setFocus();
    grid->setCurrentCell(QPoint(1, 2));

    QPoint currentAtMouseDown;
    bool focusedAtMouseDown = false;
    connect(grid, &TDrawGrid::mouseDown, grid, [&] {
        currentAtMouseDown = grid->currentCell();
        focusedAtMouseDown = grid->hasFocus();
    });
    QSignalSpy downs(grid, &TDrawGrid::mouseDown);

    const QPoint position = CellPoint(6, 11);
    QTest::mousePress(grid, button, Qt::ShiftModifier, position);

    QCOMPARE(downs.count(), 1);
    QCOMPARE(downs.at(0).at(0).value<Qt::MouseButton>(), button);
    QCOMPARE(downs.at(0).at(1).value<Qt::KeyboardModifiers>(), Qt::ShiftModifier);
    QCOMPARE(downs.at(0).at(2).toInt(), position.x() - 1);
    QCOMPARE(downs.at(0).at(3).toInt(), position.y() - 1);
    QVERIFY(focusedAtMouseDown);
    QCOMPARE(currentAtMouseDown, expectedCurrent);
    QCOMPARE(grid->currentCell(), expectedCurrent);

    QSignalSpy ups(grid, &TDrawGrid::mouseUp);
    QTest::mouseRelease(grid, button, Qt::NoModifier, position);
    QCOMPARE(ups.count(), 1);
    QCOMPARE(ups.at(0).at(0).value<Qt::MouseButton>(), button);
}

void DrawGridTests::clicksLandOnTheCellDrawnThere_data()
{
    QTest::addColumn<QPoint>("cell");

    QTest::newRow("(0, 0)") << QPoint(0, 0);
    QTest::newRow("(3, 5)") << QPoint(3, 5);
    QTest::newRow("(6, 12)") << QPoint(6, 12);
    QTest::newRow("(7, 13)") << QPoint(7, 13);
}

// The grid as the window shows it (the widget starts on a fractional device
// pixel at ratio 1.25 and 1.75) has equal cells and lines; a click on any
// pixel of a cell's square edge, or its middle, lands on that cell, and one
// just left of or above the square on the neighbour whose line lies there, or
// on the border, where it does nothing.
void DrawGridTests::clicksLandOnTheCellDrawnThere()
{
    QFETCH(QPoint, cell);

    TDrawGrid* grid = window->grid;
    QVERIFY(window->showActive());
    const QImage image = ShownImage(grid);
    const QPoint framed = grid->hasFocus() ? grid->currentCell() : QPoint(-1, -1);
    const QString difference =
        compareGrid(image, window->glyph, grid->palette().color(QPalette::Window).rgb(), framed);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    ShownGrid shown;
    QCOMPARE(ReadShownGrid(image, framed, shown), QString());

    const QRect square = shown.square(cell.x(), cell.y());
    QList<QPoint> onSquare{square.center()};
    for (int i = 0; i < shown.cell; ++i) {
        onSquare << QPoint(square.left() + i, square.top())
                 << QPoint(square.left() + i, square.bottom())
                 << QPoint(square.left(), square.top() + i)
                 << QPoint(square.right(), square.top() + i);
    }
    for (const QPoint& pixel : onSquare)
        QCOMPARE(missedClick(*window, pixel, cell), QString());

    const QPoint left = cell.x() > 0 ? cell - QPoint(1, 0) : QPoint(-1, -1);
    const QPoint above = cell.y() > 0 ? cell - QPoint(0, 1) : QPoint(-1, -1);
    for (int i = 0; i < shown.cell; ++i) {
        QCOMPARE(missedClick(*window, QPoint(square.left() - 1, square.top() + i), left),
                 QString());
        QCOMPARE(missedClick(*window, QPoint(square.left() + i, square.top() - 1), above),
                 QString());
    }
}

// The border line lies outside the client area: pressing on it starts no
// stroke and moves no cell.
void DrawGridTests::pressOnTheBorderLineStartsNoStroke_data()
{
    QTest::addColumn<QPoint>("position");

    QTest::newRow("left border") << QPoint(0, 40);
    QTest::newRow("top border") << QPoint(40, 0);
    QTest::newRow("right border") << QPoint(72, 40);
    QTest::newRow("bottom border") << QPoint(40, 126);
}

void DrawGridTests::pressOnTheBorderLineStartsNoStroke()
{
    QFETCH(QPoint, position);

    TDrawGrid* grid = window->grid;
    QVERIFY(window->showActive());
    grid->setCurrentCell(QPoint(3, 3));
    QSignalSpy downs(grid, &TDrawGrid::mouseDown);

    QTest::mousePress(grid, Qt::LeftButton, Qt::NoModifier, position);

    QCOMPARE(downs.count(), 0);
    QCOMPARE(grid->currentCell(), QPoint(3, 3));
    QTest::mouseRelease(grid, Qt::LeftButton, Qt::NoModifier, position);
}

// The second press of a double click paints like a press but leaves the
// current cell where it was, also while the button stays down.
void DrawGridTests::doubleClickKeepsTheCurrentCell()
{
    TDrawGrid* grid = window->grid;
    QVERIFY(window->showActive());
    QSignalSpy downs(grid, &TDrawGrid::mouseDown);
    QSignalSpy moves(grid, &TDrawGrid::mouseMove);

    QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, CellPoint(1, 1));
    QCOMPARE(grid->currentCell(), QPoint(1, 1));

    QTest::mouseDClick(grid, Qt::LeftButton, Qt::NoModifier, CellPoint(5, 5));
    QCOMPARE(downs.count(), 2);
    QCOMPARE(downs.at(1).at(2).toInt(), CellPoint(5, 5).x() - 1);
    QCOMPARE(grid->currentCell(), QPoint(1, 1));

    QTest::mouseMove(grid, CellPoint(6, 6));
    QCOMPARE(moves.count(), 1);
    QCOMPARE(grid->currentCell(), QPoint(1, 1));

    // Beyond the cells no auto-step runs for this stroke either.
    QTest::mouseMove(grid, QPoint(200, 60));
    QTest::qWait(IntervalsWaitedOut * TDrawGrid::AutoStepInterval);
    QCOMPARE(grid->currentCell(), QPoint(1, 1));
    QTest::mouseRelease(grid, Qt::LeftButton, Qt::NoModifier, QPoint(200, 60));
    QVERIFY(GetGlyphCell(window->glyph, 5, 5));
    QVERIFY(GetGlyphCell(window->glyph, 6, 6));
}

void DrawGridTests::movesWithoutButtonAreReported()
{
    QVERIFY(window->showActive());
    MoveRecorder delivered;
    window->grid->installEventFilter(&delivered);
    QSignalSpy moves(window->grid, &TDrawGrid::mouseMove);

    // With no button held this goes through the platform, which only delivers
    // it to a widget that tracks the mouse.
    QTest::mouseMove(window->grid, CellPoint(4, 4));

    QTRY_COMPARE(moves.count(), 1);
    QCOMPARE(delivered.positions.size(), 1);
    const QPointF position = delivered.positions.at(0);
    QVERIFY(QRectF(CellPoint(4, 4) - QPoint(1, 1), QSizeF(2, 2)).contains(position));
    QCOMPARE(moves.at(0).at(1).toInt(), qFloor(position.x()) - 1);
    QCOMPARE(moves.at(0).at(2).toInt(), qFloor(position.y()) - 1);
    QCOMPARE(window->grid->currentCell(), QPoint(0, 0));
}

void DrawGridTests::leftDragBeyondTheCells_data()
{
    QTest::addColumn<QPoint>("start");
    QTest::addColumn<QPoint>("outside");
    QTest::addColumn<QPoint>("finalCell");

    // The drag presses on `start`, moves onto the cell right of it, then to
    // `outside` (widget coordinates; the client area is 1 ... 71 by 1 ... 125).
    QTest::newRow("right") << QPoint(3, 4) << QPoint(90, CellPoint(0, 4).y()) << QPoint(7, 4);
    QTest::newRow("left") << QPoint(4, 4) << QPoint(-20, CellPoint(0, 4).y()) << QPoint(0, 4);
    QTest::newRow("below") << QPoint(2, 9) << QPoint(CellPoint(3, 0).x(), 140) << QPoint(3, 13);
    QTest::newRow("above and left") << QPoint(3, 2) << QPoint(-5, -5) << QPoint(0, 0);
    QTest::newRow("on the border line counts as outside")
        << QPoint(5, 6) << QPoint(0, CellPoint(0, 6).y()) << QPoint(0, 6);
}

// The current cell follows the pointer over the cells, steps toward it on its
// own while the pointer is beyond them, stops at the edges, and stops stepping
// at the release. The steps report nothing; moves beyond the cells are still
// reported with their off-grid positions.
void DrawGridTests::leftDragBeyondTheCells()
{
    QFETCH(QPoint, start);
    QFETCH(QPoint, outside);
    QFETCH(QPoint, finalCell);

    TDrawGrid* grid = window->grid;
    QVERIFY(window->showActive());
    QList<QPoint> currentAtMove;
    connect(grid, &TDrawGrid::mouseMove, grid, [&] { currentAtMove.append(grid->currentCell()); });
    QSignalSpy moves(grid, &TDrawGrid::mouseMove);
    QSignalSpy downs(grid, &TDrawGrid::mouseDown);
    QSignalSpy ups(grid, &TDrawGrid::mouseUp);

    QTest::mousePress(grid, Qt::LeftButton, Qt::NoModifier, CellPoint(start.x(), start.y()));
    const QPoint next(start.x() == 7 ? 6 : start.x() + 1, start.y());
    QTest::mouseMove(grid, CellPoint(next.x(), next.y()));
    QCOMPARE(currentAtMove, QList<QPoint>{next});

    QTest::mouseMove(grid, outside);
    QCOMPARE(moves.count(), 2);
    QCOMPARE(moves.at(1).at(1).toInt(), outside.x() - 1);
    QCOMPARE(moves.at(1).at(2).toInt(), outside.y() - 1);

    QTRY_COMPARE_WITH_TIMEOUT(grid->currentCell(), finalCell, 3000);
    QTest::qWait(IntervalsWaitedOut * TDrawGrid::AutoStepInterval);
    QCOMPARE(grid->currentCell(), finalCell);
    QCOMPARE(moves.count(), 2);
    QCOMPARE(downs.count(), 1);
    QCOMPARE(ups.count(), 0);

    // The glyph changed only under reported positions over the cells.
    int setCount = 0;
    for (int row = 0; row < 14; ++row) {
        for (int column = 0; column < 8; ++column)
            setCount += GetGlyphCell(window->glyph, column, row);
    }
    QCOMPARE(setCount, 2);

    QTest::mouseRelease(grid, Qt::LeftButton, Qt::NoModifier, outside);
    QCOMPARE(ups.count(), 1);
    QCOMPARE(ups.at(0).at(2).toInt(), outside.x() - 1);

    // After the release a pointer beyond the cells moves nothing.
    grid->setCurrentCell(QPoint(3, 3));
    QTest::qWait(IntervalsWaitedOut * TDrawGrid::AutoStepInterval);
    QCOMPARE(grid->currentCell(), QPoint(3, 3));
}

void DrawGridTests::rightReleaseOpensTheMenuBeforeMouseUp_data()
{
    QTest::addColumn<QPoint>("release");
    QTest::addColumn<bool>("menuOpens");

    QTest::newRow("over a cell") << CellPoint(2, 3) << true;
    QTest::newRow("over the border") << QPoint(72, 50) << true;
    QTest::newRow("beyond the grid") << QPoint(100, 50) << false;
}

void DrawGridTests::rightReleaseOpensTheMenuBeforeMouseUp()
{
    QFETCH(QPoint, release);
    QFETCH(bool, menuOpens);

    TDrawGrid* grid = window->grid;
    QVERIFY(window->showActive());
    WatchedMenu watched(grid);
    connect(grid, &TDrawGrid::mouseUp, grid,
            [&watched] { watched.order << QStringLiteral("mouseUp"); });

    QTest::mousePress(grid, Qt::RightButton, Qt::NoModifier, CellPoint(2, 3));
    QTest::mouseRelease(grid, Qt::RightButton, Qt::NoModifier, release);

    if (menuOpens) {
        QCOMPARE(watched.order,
                 (QStringList{QStringLiteral("menu open"), QStringLiteral("mouseUp")}));
        QCOMPARE(watched.position, grid->mapToGlobal(release));
    } else {
        QCOMPARE(watched.order, QStringList{QStringLiteral("mouseUp")});
    }
    QCOMPARE(grid->currentCell(), QPoint(0, 0));
}

void DrawGridTests::keyboardOpensTheMenuAtTheClientOrigin_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<bool>("menuOpens");

    QTest::newRow("menu key") << QStringLiteral("menu key") << true;
    QTest::newRow("Shift+F10") << QStringLiteral("Shift+F10") << true;
    QTest::newRow("F10 alone") << QStringLiteral("F10") << false;
    QTest::newRow("context event from the mouse") << QStringLiteral("mouse") << false;
}

void DrawGridTests::keyboardOpensTheMenuAtTheClientOrigin()
{
    QFETCH(QString, trigger);
    QFETCH(bool, menuOpens);

    TDrawGrid* grid = window->grid;
    QVERIFY(window->showActive());
    grid->setFocus();
    WatchedMenu watched(grid);
    QSignalSpy downs(grid, &TDrawGrid::mouseDown);
    QSignalSpy typed(grid, &TDrawGrid::keyPress);

    if (trigger == QLatin1String("menu key")) {
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(30, 30),
                                grid->mapToGlobal(QPoint(30, 30)));
        QApplication::sendEvent(grid, &event);
    } else if (trigger == QLatin1String("mouse")) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(30, 30),
                                grid->mapToGlobal(QPoint(30, 30)));
        QApplication::sendEvent(grid, &event);
    } else {
        sendKey(grid, Qt::Key_F10,
                trigger == QLatin1String("F10") ? Qt::NoModifier : Qt::ShiftModifier, QString());
    }

    if (menuOpens) {
        QCOMPARE(watched.order, QStringList{QStringLiteral("menu open")});
        QCOMPARE(watched.position, grid->mapToGlobal(QPoint(1, 1)));
    } else {
        QCOMPARE(watched.order, QStringList{});
    }
    QCOMPARE(downs.count(), 0);
    QCOMPARE(typed.count(), 0);
}

void DrawGridTests::fillCellOutsidePaintRepaintsThatCellAtOnce()
{
    TDrawGrid* grid = window->grid;
    QVERIFY(window->showActive());
    window->button->setFocus();
    QCoreApplication::processEvents();

    SetGlyphCell(window->glyph, 4, 5, 1);
    window->paintedCells.clear();
    grid->fillCell(4, 5, QColor(Green));

    QCOMPARE(window->paintedCells, QList<QPoint>{QPoint(4, 5)});
    const QString difference = compareGrid(grid, window->glyph);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void DrawGridTests::repaintAllPaintsEveryCellBeforeReturning()
{
    TDrawGrid* grid = window->grid;
    QVERIFY(window->showActive());
    QCoreApplication::processEvents();

    window->paintedCells.clear();
    grid->repaintAll();

    QCOMPARE(window->paintedCells.size(), 112);
    QList<QPoint> rowByRow;
    for (int row = 0; row < 14; ++row) {
        for (int column = 0; column < 8; ++column)
            rowByRow.append(QPoint(column, row));
    }
    QCOMPARE(window->paintedCells, rowByRow);
}

QTEST_MAIN(DrawGridTests)
#include "drawgrid_tests.moc"
