/*
 * Draws a bordered grid of cells and turns mouse, wheel and keyboard input into a current cell and
 * signals. It stores no cell contents: drawCell lets a receiver fill each exposed square during
 * painting, and a cell reader answers for accessibility. A press opens a stroke, kept in
 * m_strokeButton, m_selecting, m_lastPointer and the auto-step timer; the release closes it with
 * mouseUp, or endStroke() does when focus, activation or visibility is lost. Mouse points are
 * converted to client coordinates, counted from inside the border.
 */
#include "drawgrid.h"

#include "accessiblegrid.h"
#include "gridgeometry.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>
#include <utility>

namespace {

constexpr QColor GridColour{255, 255, 255};
constexpr QColor LineColour{192, 192, 192};
constexpr QColor BorderColour{0, 0, 0};

constexpr int AutoStepInterval = 60;
// One notch of a common wheel, 15 degrees, in the eighths of a degree that Qt reports.
constexpr int WheelStep = 120;

const QPoint ClientOrigin{GridGeometry::BorderWidth, GridGeometry::BorderWidth};

bool isStrokeButton(Qt::MouseButton button)
{
    return button == Qt::LeftButton || button == Qt::RightButton || button == Qt::MiddleButton;
}

bool holdsStrokeButton(Qt::MouseButtons buttons)
{
    return (buttons & (Qt::LeftButton | Qt::RightButton | Qt::MiddleButton)) != Qt::NoButton;
}

} // namespace

TDrawGrid::TDrawGrid(QWidget* parent) : QWidget(parent)
{
    // Promises Qt that paintEvent covers every pixel it is asked for, so no background is cleared
    // first; border, lines and cells together must leave no gap.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::CrossCursor);
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    resize(sizeHint());

    m_autoStep.setInterval(AutoStepInterval);
    connect(&m_autoStep, &QTimer::timeout, this, &TDrawGrid::stepTowardPointer);
}

QSize TDrawGrid::sizeHint() const
{
    return GridGeometry::widgetSize();
}

QSize TDrawGrid::minimumSizeHint() const
{
    return sizeHint();
}

// Clamps the target into the grid and marks both the old and the new cell for repainting, even
// when they are the same; assistive tools are told only of a real change.
void TDrawGrid::setCurrentCell(QPoint cell)
{
    const QPoint left = m_currentCell;
    m_currentCell = GridGeometry::clampCell(cell);
    markCell(left);
    markCell(m_currentCell);
    if (m_currentCell != left)
        reportCurrentCell();
}

QPoint TDrawGrid::cellAt(QPoint clientPoint) const
{
    return GridGeometry::cellAt(clientPoint);
}

void TDrawGrid::fillCell(int column, int row, const QColor& colour)
{
    if (!GridGeometry::isCell(QPoint(column, row)))
        return;
    const QRect square = GridGeometry::cellRect(column, row);
    // While paintEvent runs, its painter is used directly. At other times the square is repainted
    // at once, which comes back through drawCell, where the receiver chooses the colour anew.
    if (m_painter)
        m_painter->fillRect(square, colour);
    else
        repaint(widgetRect(square));
}

void TDrawGrid::invalidateCell(int column, int row)
{
    if (GridGeometry::isCell(QPoint(column, row)))
        markCell(QPoint(column, row));
}

void TDrawGrid::repaintAll()
{
    repaint();
}

void TDrawGrid::setPopupMenu(QMenu* menu)
{
    m_popupMenu = menu;
}

// The window passes its deactivation on to its controls.
bool TDrawGrid::event(QEvent* event)
{
    if (event->type() == QEvent::WindowDeactivate)
        endStroke();
    return QWidget::event(event);
}

void TDrawGrid::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect bounds = event->rect();

    const QRect border = rect();
    if (!widgetRect(GridGeometry::clientRect()).contains(bounds)) {
        painter.fillRect(QRect(0, 0, border.width(), 1), BorderColour);
        painter.fillRect(QRect(0, border.height() - 1, border.width(), 1), BorderColour);
        painter.fillRect(QRect(0, 0, 1, border.height()), BorderColour);
        painter.fillRect(QRect(border.width() - 1, 0, 1, border.height()), BorderColour);
    }

    painter.translate(ClientOrigin);
    const QRect clientBounds = bounds.translated(-ClientOrigin);
    const QRegion clientRegion = event->region().translated(-ClientOrigin);

    using namespace GridGeometry;
    // Lines run only between cells, hence one fewer than the columns: 7 for 8 columns, each just
    // right of its cell.
    for (int column = 0; column < Columns - 1; ++column) {
        const QRect line(column * Pitch + CellSize, 0, 1, ClientHeight);
        if (line.intersects(clientBounds))
            painter.fillRect(line, LineColour);
    }
    for (int row = 0; row < Rows - 1; ++row) {
        const QRect line(0, row * Pitch + CellSize, ClientWidth, 1);
        if (line.intersects(clientBounds))
            painter.fillRect(line, LineColour);
    }

    const bool active = isActiveControl();
    // Set for the length of the loop, so that fillCell calls made from drawCell paint here and
    // start no nested repaint.
    m_painter = &painter;
    for (int row = 0; row < Rows; ++row) {
        for (int column = 0; column < Columns; ++column) {
            const QRect square = cellRect(column, row);
            // The region is tested and not its bounding rectangle: when the current cell jumps
            // from one corner to the opposite one, the cells between the two are skipped.
            if (!clientRegion.intersects(square))
                continue;
            ++m_paintedCellCount;
            DrawState state;
            if (QPoint(column, row) == m_currentCell)
                state = active ? (Selected | Focused) : DrawState(Selected);
            // The ground under whatever a receiver draws. The focus frame comes last because it
            // inverts the finished colours.
            painter.fillRect(square, GridColour);
            emit drawCell(column, row, square, state);
            if (state.testFlag(Focused))
                drawFocusFrame(painter, square);
        }
    }
    m_painter = nullptr;
}

// The desktop's focus rectangle: every other pixel of the square's outermost
// ring inverted, so it shows over any fill.
void TDrawGrid::drawFocusFrame(QPainter& painter, const QRect& cell) const
{
    painter.save();
    // Both modes invert under a white source: XOR flips each bit, and Difference gives 255 minus
    // the channel, so 192 becomes 63. The second serves paint engines without raster operations.
    if (painter.paintEngine()->hasFeature(QPaintEngine::RasterOpModes))
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    else
        painter.setCompositionMode(QPainter::CompositionMode_Difference);
    for (int y = 0; y < cell.height(); ++y) {
        for (int x = 0; x < cell.width(); ++x) {
            const bool onRing = x == 0 || y == 0 || x == cell.width() - 1 || y == cell.height() - 1;
            if (onRing && (x + y) % 2 == 0)
                painter.fillRect(QRect(cell.left() + x, cell.top() + y, 1, 1), Qt::white);
        }
    }
    painter.restore();
}

bool TDrawGrid::isActiveControl() const
{
    // Unlike hasFocus(), this stays true while the window is inactive, so the frame remains
    // visible there.
    return window()->focusWidget() == this;
}

QPoint TDrawGrid::clientPoint(const QMouseEvent* event) const
{
    // Floor, not truncation: -0.4 has to become -1, outside the widget, where a cast alone would
    // give 0.
    const QPointF position = event->position();
    return QPoint(static_cast<int>(std::floor(position.x())),
                  static_cast<int>(std::floor(position.y()))) -
           ClientOrigin;
}

QRect TDrawGrid::widgetRect(const QRect& clientRect) const
{
    return clientRect.translated(ClientOrigin);
}

void TDrawGrid::markCell(QPoint cell)
{
    // update() queues and merges, so several marks in one handler can share one paint.
    update(widgetRect(GridGeometry::cellWithLinesRect(cell.x(), cell.y())));
}

void TDrawGrid::moveCurrentCellTo(QPoint cell)
{
    // Clamped before the comparison, so that a step past the edge counts as no move.
    cell = GridGeometry::clampCell(cell);
    if (cell != m_currentCell)
        setCurrentCell(cell);
}

void TDrawGrid::mousePressEvent(QMouseEvent* event)
{
    pressButton(event, false);
}

// The second press of a double click arrives here in place of a press.
void TDrawGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    pressButton(event, true);
}

void TDrawGrid::pressButton(QMouseEvent* event, bool secondPressOfDoubleClick)
{
    const Qt::MouseButton button = event->button();
    if (!isStrokeButton(button)) {
        event->ignore();
        return;
    }
    const QPoint point = clientPoint(event);
    // The border line is no part of the grid's client area.
    if (!GridGeometry::clientRect().contains(point))
        return;

    setFocus(Qt::MouseFocusReason);
    m_strokeButton = button;
    m_lastPointer = point;
    if (button == Qt::LeftButton) {
        if (secondPressOfDoubleClick) {
            // The second press moves no cell and starts no drag, yet mouseDown still goes out.
            stopSelecting();
        } else {
            // Moved before mouseDown is emitted, so that receivers find the pressed cell already
            // current.
            setCurrentCell(cellAt(point));
            m_selecting = true;
            m_autoStep.start();
        }
    }
    emit mouseDown(button, event->modifiers(), point.x(), point.y());
}

void TDrawGrid::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = clientPoint(event);
    m_lastPointer = point;
    // With no stroke button held, the release went elsewhere; the stroke is closed before this
    // move is reported.
    if (!holdsStrokeButton(event->buttons()))
        endStroke();
    if (m_selecting) {
        const QPoint cell = cellAt(point);
        // Beyond the cells the timer takes over, one step a tick.
        if (GridGeometry::isCell(cell))
            moveCurrentCellTo(cell);
    }
    emit mouseMove(event->modifiers(), point.x(), point.y());
}

void TDrawGrid::mouseReleaseEvent(QMouseEvent* event)
{
    const Qt::MouseButton button = event->button();
    if (!isStrokeButton(button)) {
        event->ignore();
        return;
    }
    const QPoint point = clientPoint(event);
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // The right-press stroke ends below, once its menu has closed, and not
    // as that menu takes the focus.
    m_strokeButton = Qt::NoButton;
    stopSelecting();

    if (button == Qt::RightButton && rect().contains(point + ClientOrigin)) {
        // The menu runs its own event loop, in which the grid can be destroyed; after that no
        // member may be touched and no signal sent.
        const QPointer<TDrawGrid> alive(this);
        openPopupMenu(mapToGlobal(point + ClientOrigin));
        if (!alive)
            return;
    }
    emit mouseUp(button, modifiers, point.x(), point.y());
}

void TDrawGrid::stopSelecting()
{
    m_selecting = false;
    m_autoStep.stop();
}

// Ends the stroke in progress as its release would, where that release never
// reaches the grid.
void TDrawGrid::endStroke()
{
    stopSelecting();
    if (m_strokeButton == Qt::NoButton)
        return;
    // Cleared before the emit: a receiver that opens a window takes the focus and re-enters here,
    // and must then find no stroke left.
    const Qt::MouseButton button = std::exchange(m_strokeButton, Qt::NoButton);
    emit mouseUp(button, QGuiApplication::keyboardModifiers(), m_lastPointer.x(),
                 m_lastPointer.y());
}

// Runs on each timer tick during a left-button drag. Each axis steps at most one cell toward a
// pointer beyond its edge, so a pointer past the lower right corner moves the cell diagonally;
// with the pointer inside the grid nothing changes.
void TDrawGrid::stepTowardPointer()
{
    QPoint target = m_currentCell;
    if (m_lastPointer.x() < 0)
        target.rx() -= 1;
    else if (m_lastPointer.x() >= GridGeometry::Columns * GridGeometry::Pitch)
        target.rx() += 1;
    if (m_lastPointer.y() < 0)
        target.ry() -= 1;
    else if (m_lastPointer.y() >= GridGeometry::Rows * GridGeometry::Pitch)
        target.ry() += 1;
    moveCurrentCellTo(target);
}

void TDrawGrid::keyPressEvent(QKeyEvent* event)
{
    const GridGeometry::KeyOutcome outcome =
        GridGeometry::keyOutcome(m_currentCell, event->key(), event->modifiers());
    switch (outcome.action) {
    case GridGeometry::KeyAction::MoveCurrentCell:
        moveCurrentCellTo(outcome.cell);
        break;
    case GridGeometry::KeyAction::OpenMenu:
        openPopupMenu(mapToGlobal(ClientOrigin));
        break;
    case GridGeometry::KeyAction::ShiftGlyph:
        emit shiftKeyPress(outcome.step);
        break;
    case GridGeometry::KeyAction::PassOn:
        QWidget::keyPressEvent(event);
        break;
    case GridGeometry::KeyAction::TypeText: {
        const QString text = event->text();
        // Keys without text, such as a lone modifier, go to the base class. One key may also give
        // several characters, and each is sent on its own.
        if (text.isEmpty())
            QWidget::keyPressEvent(event);
        for (QChar character : text)
            emit keyPress(character);
        break;
    }
    }
}

void TDrawGrid::wheelEvent(QWheelEvent* event)
{
    if (!hasFocus()) {
        event->ignore();
        return;
    }
    m_wheelRemainder += event->angleDelta().y();
    QPoint target = m_currentCell;
    // Whole notches move the cell and the rest is kept for the next event: a delta of 300 from row
    // 5, with nothing left over before, goes to row 3 and leaves 60. The steps are gathered into
    // one target and made as one move.
    while (m_wheelRemainder >= WheelStep) {
        m_wheelRemainder -= WheelStep;
        target.ry() -= 1;
    }
    while (m_wheelRemainder <= -WheelStep) {
        m_wheelRemainder += WheelStep;
        target.ry() += 1;
    }
    moveCurrentCellTo(target);
}

// Mouse-raised context menus are ignored: the menu opens on the right button's
// release, once the press has painted.
void TDrawGrid::contextMenuEvent(QContextMenuEvent* event)
{
    if (event->reason() == QContextMenuEvent::Keyboard)
        openPopupMenu(mapToGlobal(ClientOrigin));
}

void TDrawGrid::openPopupMenu(QPoint globalPos)
{
    if (!m_popupMenu)
        return;
    // Receivers run before the menu shows and may take it away, hence the second test. exec()
    // returns only once the menu has closed.
    emit popup();
    if (m_popupMenu)
        m_popupMenu->exec(globalPos);
}

// QWidget's own handlers would repaint the whole grid; only the focus frame
// changes.
void TDrawGrid::focusInEvent(QFocusEvent*)
{
    markCell(m_currentCell);
    // Queued: Qt reports the grid itself as focused once this handler returns,
    // and a screen reader should land on the current cell after that.
    if (QAccessible::isActive())
        QMetaObject::invokeMethod(this, &TDrawGrid::reportCurrentCell, Qt::QueuedConnection);
}

// A menu or a modal window that opens, or another window that is activated,
// takes the focus and with it the stroke's release.
void TDrawGrid::focusOutEvent(QFocusEvent*)
{
    endStroke();
    markCell(m_currentCell);
}

void TDrawGrid::hideEvent(QHideEvent* event)
{
    // A hidden grid would not get the release, so the stroke is closed now.
    endStroke();
    QWidget::hideEvent(event);
}

void TDrawGrid::setCellReader(std::function<bool(QPoint)> reader)
{
    m_cellReader = std::move(reader);
}

bool TDrawGrid::isCellSet(QPoint cell) const
{
    // False without a reader and for cells outside the grid, so the reader is given only valid
    // cells.
    return m_cellReader && GridGeometry::isCell(cell) && m_cellReader(cell);
}

// The current cell is the grid's focused cell: the table's active descendant,
// and the focus itself while the grid has the keyboard focus.
void TDrawGrid::reportCurrentCell()
{
    if (!QAccessible::isActive())
        return;
    const int index = TAccessibleGrid::childIndex(m_currentCell);
    QAccessibleEvent current(this, QAccessible::ActiveDescendantChanged);
    current.setChild(index);
    QAccessible::updateAccessibility(&current);
    if (!hasFocus())
        return;
    QAccessibleEvent focus(this, QAccessible::Focus);
    focus.setChild(index);
    QAccessible::updateAccessibility(&focus);
}

void TDrawGrid::reportCellChanged(QPoint cell)
{
    if (!QAccessible::isActive() || !GridGeometry::isCell(cell))
        return;
    const int index = TAccessibleGrid::childIndex(cell);
    // This state names the flags that changed, not their new values, so checked is true for a
    // cleared cell as well; the new value is read from the cell itself.
    QAccessible::State checked;
    checked.checked = true;
    QAccessibleStateChangeEvent state(this, checked);
    state.setChild(index);
    QAccessible::updateAccessibility(&state);
    // A cell's name says whether it is set, so it changes along with the checked state.
    QAccessibleEvent name(this, QAccessible::NameChanged);
    name.setChild(index);
    QAccessible::updateAccessibility(&name);
}
