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
};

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

QTEST_GUILESS_MAIN(GridGeometryTests)
#include "gridgeometry_tests.moc"
