#include "gridgeometry.h"

#include <QTest>

class GridGeometryTests : public QObject
{
    Q_OBJECT

private slots:
    void cellRectangles_data();
    void cellRectangles();
    void hitTest_data();
    void hitTest();
    void everyClientPixelBelongsToExactlyOneCell();
    void keys_data();
    void keys();
    void shiftKeys_data();
    void shiftKeys();
};

Q_DECLARE_METATYPE(GridGeometry::KeyAction)

void GridGeometryTests::cellRectangles_data()
{
    QTest::addColumn<QPoint>("cell");
    QTest::addColumn<QRect>("square");
    QTest::addColumn<QRect>("withLines");

    QTest::newRow("top left") << QPoint(0, 0) << QRect(0, 0, 8, 8) << QRect(0, 0, 9, 9);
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

    QCOMPARE(GridGeometry::cellRect(cell.x(), cell.y()), square);
    QCOMPARE(GridGeometry::cellWithLinesRect(cell.x(), cell.y()), withLines);
}

void GridGeometryTests::hitTest_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<QPoint>("cell");

    const QPoint none(-1, -1);
    QTest::newRow("origin") << QPoint(0, 0) << QPoint(0, 0);
    QTest::newRow("last pixel of first square") << QPoint(7, 7) << QPoint(0, 0);
    QTest::newRow("line right of and below first cell") << QPoint(8, 8) << QPoint(0, 0);
    QTest::newRow("first pixel of second cell") << QPoint(9, 9) << QPoint(1, 1);
    QTest::newRow("x 70, last client column") << QPoint(70, 20) << QPoint(7, 2);
    QTest::newRow("x 71, line after last column") << QPoint(71, 20) << QPoint(7, 2);
    QTest::newRow("x 72") << QPoint(72, 20) << none;
    QTest::newRow("y 124, last client row") << QPoint(20, 124) << QPoint(2, 13);
    QTest::newRow("y 125, line after last row") << QPoint(20, 125) << QPoint(2, 13);
    QTest::newRow("y 126") << QPoint(20, 126) << none;
    QTest::newRow("x 71, y 125") << QPoint(71, 125) << QPoint(7, 13);
    QTest::newRow("x -1") << QPoint(-1, 20) << none;
    QTest::newRow("y -1") << QPoint(20, -1) << none;
    QTest::newRow("both negative") << QPoint(-5, -5) << none;
    QTest::newRow("only x out, far right") << QPoint(500, 0) << none;
    QTest::newRow("only y out, far below") << QPoint(0, 500) << none;
}

void GridGeometryTests::hitTest()
{
    QFETCH(QPoint, point);
    QFETCH(QPoint, cell);

    QCOMPARE(GridGeometry::cellAt(point), cell);
}

// Each cell owns its square plus the line to its right and the one below: the
// cells' areas tile the client area without gaps or overlaps, and the hit test
// agrees with them.
void GridGeometryTests::everyClientPixelBelongsToExactlyOneCell()
{
    const QRect client(0, 0, 71, 125);
    QCOMPARE(GridGeometry::clientRect(), client);

    int coveredPixels = 0;
    for (int row = 0; row < 14; ++row) {
        for (int column = 0; column < 8; ++column) {
            const QRect area = GridGeometry::cellWithLinesRect(column, row);
            QVERIFY(client.contains(area));
            QVERIFY(area.contains(GridGeometry::cellRect(column, row)));
            coveredPixels += area.width() * area.height();
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x)
                    QCOMPARE(GridGeometry::cellAt(QPoint(x, y)), QPoint(column, row));
            }
        }
    }
    QCOMPARE(coveredPixels, client.width() * client.height());
}

void GridGeometryTests::keys_data()
{
    QTest::addColumn<QPoint>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<GridGeometry::KeyAction>("action");
    QTest::addColumn<QPoint>("expected");

    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const auto move = GridGeometry::KeyAction::MoveCurrentCell;
    const QPoint mid(3, 5);

    QTest::newRow("Left") << mid << int(Qt::Key_Left) << none << move << QPoint(2, 5);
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
    QTest::newRow("Page Up from row 5")
        << mid << int(Qt::Key_PageUp) << none << move << QPoint(3, 0);
    QTest::newRow("Page Up from row 13")
        << QPoint(3, 13) << int(Qt::Key_PageUp) << none << move << QPoint(3, 0);
    QTest::newRow("Page Down from row 0")
        << QPoint(3, 0) << int(Qt::Key_PageDown) << none << move << QPoint(3, 13);
    QTest::newRow("Page Down from row 5")
        << mid << int(Qt::Key_PageDown) << none << move << QPoint(3, 13);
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
    QTest::newRow("Ctrl+Home") << mid << int(Qt::Key_Home) << ctrl << move << QPoint(0, 0);
    QTest::newRow("Ctrl+End") << mid << int(Qt::Key_End) << ctrl << move << QPoint(7, 13);
    QTest::newRow("Ctrl+Up") << mid << int(Qt::Key_Up) << ctrl << move << mid;
    QTest::newRow("Ctrl+Down") << mid << int(Qt::Key_Down) << ctrl << move << mid;
    QTest::newRow("Shift+Right") << mid << int(Qt::Key_Right) << shift << move << QPoint(4, 5);
    QTest::newRow("Shift+Ctrl+End")
        << mid << int(Qt::Key_End) << (ctrl | shift) << move << QPoint(7, 13);
    QTest::newRow("Shift+Page Down")
        << mid << int(Qt::Key_PageDown) << shift << move << QPoint(3, 13);

    // Keys that do nothing on the grid, whatever text the platform gives them.
    QTest::newRow("Enter") << mid << int(Qt::Key_Return) << none << move << mid;
    QTest::newRow("keypad Enter") << mid << int(Qt::Key_Enter) << none << move << mid;
    QTest::newRow("F2") << mid << int(Qt::Key_F2) << none << move << mid;
    QTest::newRow("Escape") << mid << int(Qt::Key_Escape) << none << move << mid;
    QTest::newRow("Delete") << mid << int(Qt::Key_Delete) << none << move << mid;
    QTest::newRow("menu key") << mid << int(Qt::Key_Menu) << none << move << mid;

    QTest::newRow("Shift+F10") << mid << int(Qt::Key_F10) << shift
                               << GridGeometry::KeyAction::OpenMenu << mid;
    QTest::newRow("F10 alone") << mid << int(Qt::Key_F10) << none << GridGeometry::KeyAction::PassOn
                               << mid;
    QTest::newRow("space") << mid << int(Qt::Key_Space) << none << GridGeometry::KeyAction::TypeText
                           << mid;
    QTest::newRow("letter") << mid << int(Qt::Key_A) << shift << GridGeometry::KeyAction::TypeText
                            << mid;

    // Alt+arrow keys shift the glyph and leave the current cell; with Ctrl
    // they are the desktop's, and move the cell as Ctrl alone would.
    const auto shiftGlyph = GridGeometry::KeyAction::ShiftGlyph;
    const Qt::KeyboardModifiers alt = Qt::AltModifier;
    QTest::newRow("Alt+Left") << mid << int(Qt::Key_Left) << alt << shiftGlyph << mid;
    QTest::newRow("Alt+Down") << mid << int(Qt::Key_Down) << alt << shiftGlyph << mid;
    QTest::newRow("Alt+Shift+Up") << mid << int(Qt::Key_Up) << (alt | shift) << shiftGlyph << mid;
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
    QFETCH(GridGeometry::KeyAction, action);
    QFETCH(QPoint, expected);

    const GridGeometry::KeyOutcome outcome = GridGeometry::keyOutcome(start, key, modifiers);
    QCOMPARE(outcome.action, action);
    QCOMPARE(outcome.cell, expected);
}

void GridGeometryTests::shiftKeys_data()
{
    QTest::addColumn<int>("key");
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

    const GridGeometry::KeyOutcome outcome =
        GridGeometry::keyOutcome(QPoint(3, 5), key, Qt::AltModifier);
    QCOMPARE(outcome.action, GridGeometry::KeyAction::ShiftGlyph);
    QCOMPARE(outcome.step, step);
}

QTEST_GUILESS_MAIN(GridGeometryTests)
#include "gridgeometry_tests.moc"
