#pragma once

#include "glyph.h"
#include "gridgeometry.h"

#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>

class QPainter;

namespace GridGeometry {
struct DeviceLayout;
}

// The glyph grid: a cell of 8 x 8 pixels for each glyph cell, between 1-pixel
// silver lines, inside a plain 1-pixel border, drawn in whole device pixels
// (GridGeometry::DeviceLayoutAt) so that cells and lines stay alike at any
// device pixel ratio. It owns no cell data: every cell
// it paints is handed to the drawCell signal, whose handler colours it with
// fillCell. It keeps the current cell, moves it by keyboard, wheel and left
// button, reports pointer and typed-character events, and opens its popup menu.
//
// Coordinates in signals are logical client coordinates: (0, 0) is the first
// pixel inside the border.
class TDrawGrid : public QWidget
{
    Q_OBJECT

public:
    enum class DrawStateFlag {
        Selected = 0x1, // the current cell
        Focused = 0x2,  // the current cell while the grid is the window's active control
    };
    Q_DECLARE_FLAGS(DrawState, DrawStateFlag)
    Q_FLAG(DrawState)

    // Milliseconds between two steps of the current cell toward a pointer
    // held beyond the cells.
    static constexpr int AutoStepInterval = 60;

    explicit TDrawGrid(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QPoint currentCell() const { return m_currentCell; }
    // Clamped to the grid; marks the cell left and the cell reached for
    // painting, even when they are the same.
    void setCurrentCell(QPoint cell);

    // The cell under the latest pointer event, the one that the mouse signals
    // report; (-1, -1) where it was on no cell.
    QPoint pointerCell() const;
    // The logical pixels of the widget that lie on the cell's drawn square,
    // at any device pixel ratio; for assistive tools that show where it is.
    QRect cellSquare(QPoint cell) const;

    // What space does, on the given cell: it becomes the current cell and the
    // keyPress signal reports a space.
    void activateCell(QPoint cell);

    // Fills the cell's 8 x 8 square: on the running paint's painter during a
    // paint of the grid, otherwise by repainting that square at once.
    void fillCell(int column, int row, const QColor& colour);
    // Marks the cell with the lines right of and below it for the next paint.
    void invalidateCell(int column, int row);
    // Marks the whole client area and paints it before returning.
    void repaintAll();

    void setPopupMenu(QMenu* menu);

    // Whether a cell is set, for assistive tools that read the grid rather
    // than look at it; the owner of the cell data answers.
    void setCellReader(std::function<bool(QPoint)> reader);
    bool isCellSet(QPoint cell) const;
    // Tells assistive tools that the cell changed between set and clear.
    void reportCellChanged(QPoint cell);

signals:
    void drawCell(int column, int row, const QRect& rect, TDrawGrid::DrawState state);
    void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void mouseMove(Qt::KeyboardModifiers shift, int x, int y);
    void mouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void keyPress(QChar key);
    // Alt+arrow key: shift the glyph one cell by step.
    void shiftKeyPress(QPoint step);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool isActiveControl() const;
    static QPoint clientPoint(QPointF position);
    GridGeometry::DeviceLayout layout() const;
    QPoint clientPixelAt(QPointF position) const;
    QRect logicalRect(const QRect& clientPixels) const;
    void markCell(QPoint cell);
    void moveCurrentCellTo(QPoint cell);
    void pressButton(QMouseEvent* event, bool secondPressOfDoubleClick);
    void stopSelecting();
    void endStroke();
    void stepTowardPointer();
    void openPopupMenu(QPoint globalPos);
    void paintBorderAndLines(QPainter& painter, const GridGeometry::DeviceLayout& grid,
                             const QRect& bounds) const;
    static void drawFocusFrame(QPainter& painter, const QRect& cell, int dot);
    void reportCurrentCell();
    QColor& shownColour(int column, int row);

    QPoint m_currentCell{0, 0};
    QPointer<QMenu> m_popupMenu;
    QPainter* m_painter = nullptr;
    // The colour each cell's square was last filled with, row by row. A paint
    // that reaches into a cell it does not visit draws those pixels as shown:
    // a window's store may hand it a buffer that is behind there.
    std::array<QColor, std::size_t(GridGeometry::Columns) * GridGeometry::Rows> m_shownColours;

    // The button of the stroke in progress, NoButton between strokes. A stroke
    // whose release never reaches the grid ends when the focus or the window's
    // activation goes elsewhere, or at the first move with no stroke button held.
    Qt::MouseButton m_strokeButton = Qt::NoButton;

    // A stroke begun by a single left press moves the current cell along with
    // the pointer, and steps it toward a pointer beyond the cells.
    bool m_selecting = false;
    // Where the latest pointer event was, in widget coordinates; at first the
    // middle of the client area's first pixel.
    QPointF m_pointerPosition{1.5, 1.5};
    QTimer m_autoStep;

    int m_wheelRemainder = 0;

    std::function<bool(QPoint)> m_cellReader;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TDrawGrid::DrawState)
