/*
 * Pins down the arithmetic of a grid of 8 columns and 14 rows: where squares and lines lie, which
 * cell a pixel hits, what must be repainted, and what a key press does to the current cell. Most
 * tests are table driven, with a _data slot filling the rows that the slot of the same name
 * fetches. The tests at ratio 1 compare with literal numbers. The tests at several ratios instead
 * rebuild the expected result from the layout's own rectangles, then hold the hit test or the
 * repaint area against it. The key tests call OutcomeOfKey directly and need no widget.
 */
#include "gridgeometry.h"
#include "gridkeys.h"

#include "devicepixels.h"

#include <QTest>
#include <QtMath>

#include <algorithm>
#include <vector>

// Qt Test finds a table by name, so a _data function must remain a private slot named exactly
// after its test.
class GridGeometryTests : public QObject
{
    Q_OBJECT

private slots:
    void cellRectangles_data();
    void cellRectangles();
    void hitTest_data();
    void hitTest();
    void everyClientPixelBelongsToExactlyOneCell();
    void deviceLayout_data();
    void deviceLayout();
    void deviceRepaintRectangles_data();
    void deviceRepaintRectangles();
    void keys_data();
    void keys();
    void shiftKeys_data();
    void shiftKeys();
};

// Lets the enum serve as the type of a test column. It has to stand before the addColumn and
// QFETCH calls that use the type.
Q_DECLARE_METATYPE(GridKeys::Action)

void GridGeometryTests::cellRectangles_data()
{
    // QFETCH looks columns up by these names and checks their types, so both must match the
    // fetches in the test.
    QTest::addColumn<QPoint>("cell");
    QTest::addColumn<QRect>("square");
    QTest::addColumn<QRect>("withLines");

    // Cells repeat every 9 pixels, an 8 pixel square and a 1 pixel line. Column 7 therefore starts
    // at 7 * 9 = 63 and row 13 at 13 * 9 = 117.
    QTest::newRow("top left") << QPoint(0, 0) << QRect(0, 0, 8, 8) << QRect(0, 0, 9, 9);
    // No line is drawn after the last column, so the width stays 8 while the height grows to 9 for
    // the line below.
    QTest::newRow("top right") << QPoint(7, 0) << QRect(63, 0, 8, 8) << QRect(63, 0, 8, 9);
    QTest::newRow("bottom left") << QPoint(0, 13) << QRect(0, 117, 8, 8) << QRect(0, 117, 9, 8);
    QTest::newRow("bottom right") << QPoint(7, 13) << QRect(63, 117, 8, 8) << QRect(63, 117, 8, 8);
    QTest::newRow("inner") << QPoint(3, 5) << QRect(27, 45, 8, 8) << QRect(27, 45, 9, 9);
}

void GridGeometryTests::cellRectangles()
{
    QFETCH(QPoint, cell);
    QFETCH(QRect, square);
    QFETCH(QRect, withLines);

    // At ratio 1 device pixels and logical pixels coincide, so the table can hold plain logical
    // numbers.
    const GridGeometry::DeviceLayout logical = GridGeometry::DeviceLayoutAt(1);
    QCOMPARE(logical.cellRect(cell.x(), cell.y()), square);
    QCOMPARE(logical.cellWithLinesRect(cell.x(), cell.y()), withLines);
}

void GridGeometryTests::hitTest_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<QPoint>("cell");

    // A miss is reported as this one value, with both coordinates at -1.
    const QPoint none(-1, -1);
    QTest::newRow("origin") << QPoint(0, 0) << QPoint(0, 0);
    QTest::newRow("last pixel of first square") << QPoint(7, 7) << QPoint(0, 0);
    // A line belongs to the cell above and left of it: 8 / 9 is still 0, and only pixel 9 starts
    // the next cell.
    QTest::newRow("line right of and below first cell") << QPoint(8, 8) << QPoint(0, 0);
    QTest::newRow("first pixel of second cell") << QPoint(9, 9) << QPoint(1, 1);
    QTest::newRow("x 70, last client column") << QPoint(70, 20) << QPoint(7, 2);
    // The client area ends at x 70, but the pixel after it counts as the line column 7 would have
    // had: 71 / 9 = 7. At 72 the quotient is 8, which is no column. Rows behave alike, with 125 /
    // 9 = 13 and 126 / 9 = 14.
    QTest::newRow("x 71, line after last column") << QPoint(71, 20) << QPoint(7, 2);
    QTest::newRow("x 72") << QPoint(72, 20) << none;
    QTest::newRow("y 124, last client row") << QPoint(20, 124) << QPoint(2, 13);
    QTest::newRow("y 125, line after last row") << QPoint(20, 125) << QPoint(2, 13);
    QTest::newRow("y 126") << QPoint(20, 126) << none;
    QTest::newRow("x 71, y 125") << QPoint(71, 125) << QPoint(7, 13);
    // Integer division rounds toward zero, so -1 / 9 gives 0. Without a separate test for negative
    // coordinates this point would hit column 0.
    QTest::newRow("x -1") << QPoint(-1, 20) << none;
    QTest::newRow("y -1") << QPoint(20, -1) << none;
    QTest::newRow("both negative") << QPoint(-5, -5) << none;
    // One coordinate out of range makes the whole point a miss. The valid row 0 must not survive
    // in the result.
    QTest::newRow("only x out, far right") << QPoint(500, 0) << none;
    QTest::newRow("only y out, far below") << QPoint(0, 500) << none;
}

void GridGeometryTests::hitTest()
{
    QFETCH(QPoint, point);
    QFETCH(QPoint, cell);

    QCOMPARE(GridGeometry::DeviceLayoutAt(1).cellAt(point), cell);
}

// Each cell owns its square plus the line to its right and the one below: the
// cells' areas tile the client area without gaps or overlaps, and the hit test
// agrees with them.
void GridGeometryTests::everyClientPixelBelongsToExactlyOneCell()
{
    const GridGeometry::DeviceLayout logical = GridGeometry::DeviceLayoutAt(1);
    // The last column and row have no line after them, so the size is 8 * 9 - 1 = 71 by 14 * 9 - 1
    // = 125.
    const QRect client(0, 0, 71, 125);
    QCOMPARE(QRect(QPoint(0, 0), logical.clientSize()), client);

    int coveredPixels = 0;
    for (int row = 0; row < 14; ++row) {
        for (int column = 0; column < 8; ++column) {
            const QRect area = logical.cellWithLinesRect(column, row);
            QVERIFY(client.contains(area));
            QVERIFY(area.contains(logical.cellRect(column, row)));
            coveredPixels += area.width() * area.height();
            // Every pixel of the area must hit this very cell. As a pixel can hit only one cell,
            // this also proves that no two areas overlap.
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x)
                    QCOMPARE(logical.cellAt(QPoint(x, y)), QPoint(column, row));
            }
        }
    }
    // With overlaps excluded and every area inside the client, equal totals (71 * 125 = 8875
    // pixels) leave no room for a gap.
    QCOMPARE(coveredPixels, client.width() * client.height());
}

namespace {

// The device pixels that a window at `ratio` gives a logical rectangle placed
// at `origin` in it, relative to the widget's first device pixel: the window's
// own rounding of both edges.
QRect windowPixels(const QRect& logical, QPoint origin, qreal ratio)
{
    // Edges are rounded, not sizes, so the width in device pixels depends on the origin. At ratio
    // 1.5 a logical pixel at 10 runs from 15 up to 17 and covers two device pixels, while one at
    // 11 runs from 17 up to 18 and covers one.
    const auto edge = [ratio](int logicalEdge) { return qRound(logicalEdge * ratio); };
    const QPoint first(edge(origin.x()), edge(origin.y()));
    const QPoint topLeft(edge(origin.x() + logical.left()), edge(origin.y() + logical.top()));
    // QRect's right and bottom name the last pixel inside, so one is added to get the outer edge
    // before scaling. The return below takes one device pixel off again for the same reason.
    const QPoint end(edge(origin.x() + logical.right() + 1),
                     edge(origin.y() + logical.bottom() + 1));
    return QRect(topLeft - first, end - first - QPoint(1, 1));
}

// Widget places whose device origin falls on whole, half and quarter pixels.
const QList<QPoint> Origins{{0, 0}, {10, 10}, {11, 13}, {16, 48}, {74, 190}};

} // namespace

void GridGeometryTests::deviceLayout_data()
{
    QTest::addColumn<qreal>("ratio");

    // The fractional ratios are the demanding ones: a line one logical pixel wide has no whole
    // device width at 1.25, yet all lines must come out alike.
    for (const qreal ratio : {1.0, 1.25, 1.5, 1.75, 2.0})
        QTest::newRow(qPrintable(QString::number(ratio))) << ratio;
}

// Squares, lines and border as drawn tile the device area: every square alike,
// every line alike, all inside the fewest device pixels the widget may get,
// and a pointer on any device pixel, wherever the widget lies, hits the cell
// that owns that pixel. At ratios 1 and 2 the grid is the logical one scaled.
void GridGeometryTests::deviceLayout()
{
    QFETCH(qreal, ratio);
    using namespace GridGeometry;
    const DeviceLayout layout = GridGeometry::DeviceLayoutAt(ratio);

    // Because both edges are rounded, the widget gets either the floor or the ceiling of its
    // scaled size, depending on its place. What is drawn has to fit the smaller of the two.
    const QSize widgetPixels(qFloor(WidgetSize().width() * ratio),
                             qFloor(WidgetSize().height() * ratio));
    QVERIFY(layout.drawnSize().width() <= widgetPixels.width());
    QVERIFY(layout.drawnSize().height() <= widgetPixels.height());
    QCOMPARE(layout.drawnSize(), layout.clientSize() + 2 * QSize(layout.border, layout.border));
    // Exact scaling can be demanded only at whole ratios. At the others the layout must choose
    // whole pixel sizes, and only the fit and the tiling are checked.
    if (ratio == qreal(qRound(ratio))) {
        QCOMPARE(layout.drawnSize(), WidgetSize() * ratio);
        QCOMPARE(layout.cell, CellSize * qRound(ratio));
        QCOMPARE(layout.line, qRound(ratio));
        QCOMPARE(layout.border, BorderWidth * qRound(ratio));
    }

    // Which cell owns each client pixel, from the squares and lines as drawn.
    const QSize client = layout.clientSize();
    // One entry per client pixel, row by row, with (-1, -1) meaning that nothing has claimed it
    // yet.
    std::vector<QPoint> owner(std::size_t(client.width() * client.height()), QPoint(-1, -1));
    // Gives every pixel of the rectangle to the cell, or returns false at the first one that
    // already has an owner. Claiming a cell twice fails too, so each pixel may be covered once
    // only. The rectangle must lie within the client area, because its coordinates index the
    // vector directly.
    const auto claim = [&](const QRect& rect, QPoint cell) -> bool {
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x) {
                QPoint& slot = owner[std::size_t(y * client.width() + x)];
                if (slot != QPoint(-1, -1))
                    return false;
                slot = cell;
            }
        return true;
    };
    for (int row = 0; row < Rows; ++row) {
        for (int column = 0; column < Columns; ++column) {
            const QPoint cell(column, row);
            const QRect square = layout.cellRect(column, row);
            QCOMPARE(square.size(), QSize(layout.cell, layout.cell));
            QVERIFY(claim(square, cell));
            if (column < Columns - 1) {
                // The column line is cut to the rows of this square. The crossings with row lines
                // stay out, as they would otherwise lie in both a column line and a row line.
                const QRect line = layout.columnLineRect(column).intersected(
                    QRect(0, square.top(), client.width(), layout.cell));
                QCOMPARE(line.width(), layout.line);
                QVERIFY(claim(line, cell));
            }
            if (row < Rows - 1) {
                const QRect line = layout.rowLineRect(row).intersected(
                    QRect(square.left(), 0, layout.cell, client.height()));
                QCOMPARE(line.height(), layout.line);
                QVERIFY(claim(line, cell));
            }
            // The area with lines does include the crossing at its lower right corner, and it
            // grows only on the sides where a line follows.
            QCOMPARE(layout.cellWithLinesRect(column, row),
                     QRect(square.topLeft(),
                           square.size() + QSize(column < Columns - 1 ? layout.line : 0,
                                                 row < Rows - 1 ? layout.line : 0)));
        }
    }
    const auto unclaimed = std::count(owner.begin(), owner.end(), QPoint(-1, -1));
    // Only the crossings may be left over, each a square of line by line pixels. There are 7 * 13
    // = 91 of them, so at ratio 1 exactly 91 pixels remain unclaimed. A larger count would mean a
    // gap between squares and lines.
    QCOMPARE(unclaimed, qsizetype(layout.line * layout.line * (Columns - 1) * (Rows - 1)));

    // The platform reports a device pixel at its top left corner, divided by
    // the ratio; a pixel's middle must hit the same cell. Crossings of two
    // lines, and the border where a line after the last column or row would
    // lie, belong to the cell above and left of them.
    const QPoint border(layout.border, layout.border);
    for (const QPoint origin : Origins) {
        // The widget's first device pixel, rounded in the same way as the edges in windowPixels.
        const QPointF first(qRound(origin.x() * ratio), qRound(origin.y() * ratio));
        // Pixel coordinates count from the client's corner, so the border around it has negative
        // ones and ones past the client size.
        for (int y = -layout.border; y < client.height() + layout.border; ++y)
            for (int x = -layout.border; x < client.width() + layout.border; ++x) {
                const QPoint pixel(x, y);
                QPoint expected(-1, -1);
                if (QRect(QPoint(0, 0), client).contains(pixel))
                    expected = owner[std::size_t(y * client.width() + x)];
                // Fills in the pixels no rectangle claimed. At ratio 1, pixel (71, 20) is outside
                // the client but within 8 * 9 = 72, and so expects cell (71 / 9, 20 / 9) = (7, 2).
                // The tests against 0 keep the left and top border out, since the division would
                // turn small negative values into 0.
                if (expected == QPoint(-1, -1) && x >= 0 && y >= 0 &&
                    x < Columns * layout.pitch() && y < Rows * layout.pitch())
                    expected = QPoint(x / layout.pitch(), y / layout.pitch());
                for (const qreal within : {0.0, 0.5}) {
                    const QPointF device =
                        first + QPointF(pixel + border) + QPointF(within, within);
                    // Goes back from the device position to a logical one inside the widget, which
                    // can be slightly negative. At ratio 1.25 and origin 13 the widget starts at
                    // pixel 16, rounded from 16.25, so its first pixel arrives as 16 / 1.25 - 13 =
                    // -0.2 and must still hit pixel 0.
                    const QPointF logical = device / ratio - QPointF(origin);
                    // PixelAt counts from the widget's first device pixel, border included, while
                    // cellAt expects a position within the client. Hence the subtraction.
                    const QPoint hit = DevicePixels::PixelAt(logical, origin, ratio) - border;
                    // Both steps are checked, the pixel found and the cell it leads to, so that
                    // two errors cannot cancel out. The message is built only on a failure and
                    // names the pixel and the origin.
                    if (hit != pixel || layout.cellAt(hit) != expected)
                        QFAIL(qPrintable(QStringLiteral("device pixel (%1, %2) of a widget at (%3, "
                                                        "%4) hits pixel (%5, %6), cell (%7, %8)")
                                             .arg(x)
                                             .arg(y)
                                             .arg(origin.x())
                                             .arg(origin.y())
                                             .arg(hit.x())
                                             .arg(hit.y())
                                             .arg(layout.cellAt(hit).x())
                                             .arg(layout.cellAt(hit).y())));
                }
            }
    }
}

void GridGeometryTests::deviceRepaintRectangles_data()
{
    // The same ratios as for the layout, so that a ratio added there is tested here as well.
    deviceLayout_data();
}

// Marking a cell with its lines repaints all their device pixels wherever the
// widget lies, and reaches into no other cell's whole logical pixels, so that
// a paint visits that one cell.
void GridGeometryTests::deviceRepaintRectangles()
{
    QFETCH(qreal, ratio);
    using namespace GridGeometry;
    const DeviceLayout layout = GridGeometry::DeviceLayoutAt(ratio);
    const QPoint border(layout.border, layout.border);

    for (int row = 0; row < Rows; ++row) {
        for (int column = 0; column < Columns; ++column) {
            // Cell rectangles count from the client's corner. Moving them by the border gives
            // widget pixels, which the DevicePixels functions and windowPixels work in.
            const QRect marked = layout.cellWithLinesRect(column, row).translated(border);
            // No origin is passed, so this one rectangle has to be large enough for every rounding
            // that the origins below produce.
            const QRect logical = DevicePixels::LogicalRectCovering(marked, ratio);
            for (const QPoint origin : Origins)
                QVERIFY(windowPixels(logical, origin, ratio).contains(marked));
            const QRect square = layout.cellRect(column, row).translated(border);
            // The cell's own square must be met as well. Without this check, a repaint area that
            // reached no cell at all would pass the loop below.
            QVERIFY(logical.intersects(DevicePixels::LogicalRectInside(square, ratio)));
            for (int otherRow = 0; otherRow < Rows; ++otherRow)
                for (int otherColumn = 0; otherColumn < Columns; ++otherColumn) {
                    if (otherColumn == column && otherRow == row)
                        continue;
                    // The squares are compared without their lines and only by the logical pixels
                    // wholly inside them. The repaint area may thus touch a logical pixel that a
                    // neighbour shares at its edge.
                    const QRect other = layout.cellRect(otherColumn, otherRow).translated(border);
                    QVERIFY(!logical.intersects(DevicePixels::LogicalRectInside(other, ratio)));
                }
        }
    }
}

void GridGeometryTests::keys_data()
{
    QTest::addColumn<QPoint>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<GridKeys::Action>("action");
    QTest::addColumn<QPoint>("expected");

    // The row values must have exactly the column's type, so the single flags are stored as
    // KeyboardModifiers here and the keys are cast to int in the rows.
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const auto move = GridKeys::Action::MoveCurrentCell;
    // A cell away from all edges, so that a step in any direction shows and a missing one is
    // noticed.
    const QPoint mid(3, 5);

    QTest::newRow("Left") << mid << int(Qt::Key_Left) << none << move << QPoint(2, 5);
    // At an edge the key is still a move, only with an unchanged cell. It neither wraps to the
    // other side nor becomes another action.
    QTest::newRow("Left stops at column 0")
        << QPoint(0, 5) << int(Qt::Key_Left) << none << move << QPoint(0, 5);
    QTest::newRow("Right") << mid << int(Qt::Key_Right) << none << move << QPoint(4, 5);
    QTest::newRow("Right stops at column 7")
        << QPoint(7, 5) << int(Qt::Key_Right) << none << move << QPoint(7, 5);
    QTest::newRow("Up") << mid << int(Qt::Key_Up) << none << move << QPoint(3, 4);
    QTest::newRow("Up stops at row 0")
        << QPoint(3, 0) << int(Qt::Key_Up) << none << move << QPoint(3, 0);
    QTest::newRow("Down") << mid << int(Qt::Key_Down) << none << move << QPoint(3, 6);
    QTest::newRow("Down stops at row 13")
        << QPoint(3, 13) << int(Qt::Key_Down) << none << move << QPoint(3, 13);
    QTest::newRow("Home") << mid << int(Qt::Key_Home) << none << move << QPoint(0, 5);
    QTest::newRow("End") << mid << int(Qt::Key_End) << none << move << QPoint(7, 5);
    // A page is the whole height of the grid: rows 5 and 13 both lead to row 0, and the column is
    // kept.
    QTest::newRow("Page Up from row 5")
        << mid << int(Qt::Key_PageUp) << none << move << QPoint(3, 0);
    QTest::newRow("Page Up from row 13")
        << QPoint(3, 13) << int(Qt::Key_PageUp) << none << move << QPoint(3, 0);
    QTest::newRow("Page Down from row 0")
        << QPoint(3, 0) << int(Qt::Key_PageDown) << none << move << QPoint(3, 13);
    QTest::newRow("Page Down from row 5")
        << mid << int(Qt::Key_PageDown) << none << move << QPoint(3, 13);
    // Ctrl turns the single step into a jump to the end of the row, from wherever it starts.
    QTest::newRow("Ctrl+Left from column 7")
        << QPoint(7, 5) << int(Qt::Key_Left) << ctrl << move << QPoint(0, 5);
    QTest::newRow("Ctrl+Left from column 3")
        << mid << int(Qt::Key_Left) << ctrl << move << QPoint(0, 5);
    QTest::newRow("Ctrl+Right from column 0")
        << QPoint(0, 5) << int(Qt::Key_Right) << ctrl << move << QPoint(7, 5);
    QTest::newRow("Ctrl+Right from column 3")
        << mid << int(Qt::Key_Right) << ctrl << move << QPoint(7, 5);
    QTest::newRow("Ctrl+Page Up") << mid << int(Qt::Key_PageUp) << ctrl << move << QPoint(3, 0);
    QTest::newRow("Ctrl+Page Down")
        << mid << int(Qt::Key_PageDown) << ctrl << move << QPoint(3, 13);
    // Ctrl makes Home and End change the row too, reaching the grid's corners, where the plain
    // keys stay in row 5.
    QTest::newRow("Ctrl+Home") << mid << int(Qt::Key_Home) << ctrl << move << QPoint(0, 0);
    QTest::newRow("Ctrl+End") << mid << int(Qt::Key_End) << ctrl << move << QPoint(7, 13);
    // Unlike the sideways arrows, Ctrl with Up or Down does not jump: the cell stays where it is.
    QTest::newRow("Ctrl+Up") << mid << int(Qt::Key_Up) << ctrl << move << mid;
    QTest::newRow("Ctrl+Down") << mid << int(Qt::Key_Down) << ctrl << move << mid;
    // Shift makes no difference to a movement, alone or together with Ctrl.
    QTest::newRow("Shift+Right") << mid << int(Qt::Key_Right) << shift << move << QPoint(4, 5);
    QTest::newRow("Shift+Ctrl+End")
        << mid << int(Qt::Key_End) << (ctrl | shift) << move << QPoint(7, 13);
    QTest::newRow("Shift+Page Down")
        << mid << int(Qt::Key_PageDown) << shift << move << QPoint(3, 13);

    // Keys that do nothing on the grid, whatever text the platform gives them.
    QTest::newRow("Enter") << mid << int(Qt::Key_Return) << none << move << mid;
    // Doing nothing is expressed as a move to the same cell, which keeps these keys apart from
    // TypeText and PassOn.
    QTest::newRow("keypad Enter") << mid << int(Qt::Key_Enter) << none << move << mid;
    QTest::newRow("F2") << mid << int(Qt::Key_F2) << none << move << mid;
    QTest::newRow("Escape") << mid << int(Qt::Key_Escape) << none << move << mid;
    QTest::newRow("Delete") << mid << int(Qt::Key_Delete) << none << move << mid;
    QTest::newRow("menu key") << mid << int(Qt::Key_Menu) << none << move << mid;

    QTest::newRow("Shift+F10") << mid << int(Qt::Key_F10) << shift << GridKeys::Action::OpenMenu
                               << mid;
    // F10 depends on Shift: with it the menu opens, without it the key is passed on.
    QTest::newRow("F10 alone") << mid << int(Qt::Key_F10) << none << GridKeys::Action::PassOn
                               << mid;
    QTest::newRow("space") << mid << int(Qt::Key_Space) << none << GridKeys::Action::TypeText
                           << mid;
    QTest::newRow("letter") << mid << int(Qt::Key_A) << shift << GridKeys::Action::TypeText << mid;

    // Alt+arrow keys shift the glyph and leave the current cell; with Ctrl
    // they are the desktop's, and move the cell as Ctrl alone would.
    const auto shiftGlyph = GridKeys::Action::ShiftGlyph;
    const Qt::KeyboardModifiers alt = Qt::AltModifier;
    QTest::newRow("Alt+Left") << mid << int(Qt::Key_Left) << alt << shiftGlyph << mid;
    QTest::newRow("Alt+Down") << mid << int(Qt::Key_Down) << alt << shiftGlyph << mid;
    QTest::newRow("Alt+Shift+Up") << mid << int(Qt::Key_Up) << (alt | shift) << shiftGlyph << mid;
    // Only the arrows take on a new meaning with Alt. Home moves to column 0 as if Alt were not
    // held.
    QTest::newRow("Alt+Home") << mid << int(Qt::Key_Home) << alt << move << QPoint(0, 5);
    QTest::newRow("Ctrl+Alt+Left")
        << mid << int(Qt::Key_Left) << (ctrl | alt) << move << QPoint(0, 5);
}

// Every key press on the grid is one row: where the current cell goes and
// what else the key does.
void GridGeometryTests::keys()
{
    QFETCH(QPoint, start);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(GridKeys::Action, action);
    QFETCH(QPoint, expected);

    // The result depends on the three arguments alone, so each row stands by itself. The step is
    // not compared here; shiftKeys covers it.
    const GridKeys::Outcome outcome = GridKeys::OutcomeOfKey(start, key, modifiers);
    QCOMPARE(outcome.action, action);
    QCOMPARE(outcome.cell, expected);
}

void GridGeometryTests::shiftKeys_data()
{
    QTest::addColumn<int>("key");
    // One unit along one axis, with y growing downwards, so Up is -1.
    QTest::addColumn<QPoint>("step");

    QTest::newRow("Alt+Left") << int(Qt::Key_Left) << QPoint(-1, 0);
    QTest::newRow("Alt+Right") << int(Qt::Key_Right) << QPoint(1, 0);
    QTest::newRow("Alt+Up") << int(Qt::Key_Up) << QPoint(0, -1);
    QTest::newRow("Alt+Down") << int(Qt::Key_Down) << QPoint(0, 1);
}

void GridGeometryTests::shiftKeys()
{
    QFETCH(int, key);
    QFETCH(QPoint, step);

    // The start cell is arbitrary here, since only the action and the step are compared.
    const GridKeys::Outcome outcome = GridKeys::OutcomeOfKey(QPoint(3, 5), key, Qt::AltModifier);
    QCOMPARE(outcome.action, GridKeys::Action::ShiftGlyph);
    QCOMPARE(outcome.step, step);
}

// A core application without a GUI is enough, as these tests create no widget or window.
QTEST_GUILESS_MAIN(GridGeometryTests)
#include "gridgeometry_tests.moc"
