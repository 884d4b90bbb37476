#include "drawgrid.h"

#include "devicepixels.h"
#include "gridgeometry.h"
#include "gridkeys.h"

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

constexpr int WheelStep = 120;

const QPoint ClientOrigin{GridGeometry::BorderWidth, GridGeometry::BorderWidth};

bool IsStrokeButton(Qt::MouseButton button)
{
    return button == Qt::LeftButton || button == Qt::RightButton || button == Qt::MiddleButton;
}

bool HoldsStrokeButton(Qt::MouseButtons buttons)
{
    return (buttons & (Qt::LeftButton | Qt::RightButton | Qt::MiddleButton)) != Qt::NoButton;
}

} // namespace

TDrawGrid::TDrawGrid(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_shownColours.fill(GridColour);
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
    return GridGeometry::WidgetSize();
}

QSize TDrawGrid::minimumSizeHint() const
{
    return sizeHint();
}

void TDrawGrid::setCurrentCell(QPoint cell)
{
    const QPoint left = m_currentCell;
    m_currentCell = GridGeometry::ClampCell(cell);
    markCell(left);
    markCell(m_currentCell);
    if (m_currentCell != left)
        reportCurrentCell();
}

void TDrawGrid::activateCell(QPoint cell)
{
    if (!GridGeometry::IsCell(cell))
        return;
    moveCurrentCellTo(cell);
    emit keyPress(QLatin1Char(' '));
}

// At a fractional ratio a logical pixel spans device pixels of two cells: the
// event's exact position decides.
QPoint TDrawGrid::pointerCell() const
{
    return GridGeometry::CellUnder(m_pointerPosition, mapTo(window(), QPoint(0, 0)),
                                   devicePixelRatioF());
}

QRect TDrawGrid::cellSquare(QPoint cell) const
{
    const int border = layout().border;
    return DevicePixels::LogicalRectInside(
        layout().cellRect(cell.x(), cell.y()).translated(border, border), devicePixelRatioF());
}

void TDrawGrid::fillCell(int column, int row, const QColor& colour)
{
    if (!GridGeometry::IsCell(QPoint(column, row)))
        return;
    const QRect square = layout().cellRect(column, row);
    if (m_painter) {
        m_painter->fillRect(square, colour);
        shownColour(column, row) = colour;
    } else
        repaint(logicalRect(square));
}

QColor& TDrawGrid::shownColour(int column, int row)
{
    return m_shownColours[std::size_t(row) * GridGeometry::Columns + std::size_t(column)];
}

void TDrawGrid::invalidateCell(int column, int row)
{
    if (GridGeometry::IsCell(QPoint(column, row)))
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

// The window's colour beyond the grid, the grid's border and the lines
// between its cells, where bounds (device pixels) reaches them.
void TDrawGrid::paintBorderAndLines(QPainter& painter, const GridGeometry::DeviceLayout& grid,
                                    const QRect& bounds) const
{
    const QRect drawn(QPoint(0, 0), grid.drawnSize());
    for (const QRect& beyond : QRegion(bounds).subtracted(drawn))
        painter.fillRect(beyond, palette().color(QPalette::Window));
    const int border = grid.border;
    const QRect borderSides[] = {
        QRect(0, 0, drawn.width(), border),
        QRect(0, drawn.height() - border, drawn.width(), border),
        QRect(0, 0, border, drawn.height()),
        QRect(drawn.width() - border, 0, border, drawn.height()),
    };
    for (const QRect& side : borderSides) {
        if (side.intersects(bounds))
            painter.fillRect(side, BorderColour);
    }

    const QPoint clientOrigin(border, border);
    const auto fillLine = [&](const QRect& line) {
        const QRect placed = line.translated(clientOrigin);
        if (placed.intersects(bounds))
            painter.fillRect(placed, LineColour);
    };
    for (int column = 0; column < GridGeometry::Columns - 1; ++column)
        fillLine(grid.columnLineRect(column));
    for (int row = 0; row < GridGeometry::Rows - 1; ++row)
        fillLine(grid.rowLineRect(row));
}

// Painted in device pixels. A cell is visited where the event reaches whole
// logical pixels of its square: the logical pixels a repaint of its neighbour
// shares with it leave it as it is.
void TDrawGrid::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const qreal ratio = devicePixelRatioF();
    DevicePixels::AlignToDevicePixels(painter, ratio);
    const GridGeometry::DeviceLayout grid = layout();
    const QRect bounds = DevicePixels::DeviceRectCovering(event->rect(), ratio);

    paintBorderAndLines(painter, grid, bounds);
    const QPoint clientOrigin(grid.border, grid.border);
    painter.translate(clientOrigin);
    const QRect clientBounds = bounds.translated(-clientOrigin);

    using namespace GridGeometry;
    const bool active = isActiveControl();
    m_painter = &painter;
    for (int row = 0; row < Rows; ++row) {
        for (int column = 0; column < Columns; ++column) {
            const QRect square = grid.cellRect(column, row);
            if (!square.intersects(clientBounds))
                continue;
            DrawState state;
            if (QPoint(column, row) == m_currentCell)
                state = active ? (DrawStateFlag::Selected | DrawStateFlag::Focused)
                               : DrawState(DrawStateFlag::Selected);
            QColor& shown = shownColour(column, row);
            const QRect inside =
                DevicePixels::LogicalRectInside(square.translated(clientOrigin), ratio);
            if (!event->region().intersects(inside)) {
                // Pixels of a cell that a neighbour's repaint reaches: as shown.
                painter.fillRect(square, shown);
                if (state.testFlag(DrawStateFlag::Focused))
                    drawFocusFrame(painter, square, grid.line);
                continue;
            }
            painter.fillRect(square, GridColour);
            shown = GridColour;
            emit drawCell(column, row, logicalRect(square).translated(-ClientOrigin), state);
            if (state.testFlag(DrawStateFlag::Focused))
                drawFocusFrame(painter, square, grid.line);
        }
    }
    m_painter = nullptr;
}

// The desktop's focus rectangle: every other dot of the square's outermost
// ring inverted, so it shows over any fill; a dot is a line's width square.
void TDrawGrid::drawFocusFrame(QPainter& painter, const QRect& cell, int dot)
{
    painter.save();
    if (painter.paintEngine()->hasFeature(QPaintEngine::RasterOpModes))
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    else
        painter.setCompositionMode(QPainter::CompositionMode_Difference);
    const int dots = (cell.width() + dot - 1) / dot;
    for (int y = 0; y < dots; ++y) {
        for (int x = 0; x < dots; ++x) {
            const bool onRing = x == 0 || y == 0 || x == dots - 1 || y == dots - 1;
            if (onRing && (x + y) % 2 == 0) {
                const QRect block(cell.left() + x * dot, cell.top() + y * dot, dot, dot);
                painter.fillRect(block.intersected(cell), Qt::white);
            }
        }
    }
    painter.restore();
}

bool TDrawGrid::isActiveControl() const
{
    return window()->focusWidget() == this;
}

QPoint TDrawGrid::clientPoint(QPointF position)
{
    return QPoint(static_cast<int>(std::floor(position.x())),
                  static_cast<int>(std::floor(position.y()))) -
           ClientOrigin;
}

GridGeometry::DeviceLayout TDrawGrid::layout() const
{
    return GridGeometry::DeviceLayoutAt(devicePixelRatioF());
}

// The device pixel of the client area under a position in widget coordinates,
// as the window shows the grid.
QPoint TDrawGrid::clientPixelAt(QPointF position) const
{
    const int border = layout().border;
    return DevicePixels::PixelAt(position, mapTo(window(), QPoint(0, 0)), devicePixelRatioF()) -
           QPoint(border, border);
}

// The logical widget rectangle whose repaint covers device pixels of the
// client area; the cell's lines and border pixels around them may come along.
QRect TDrawGrid::logicalRect(const QRect& clientPixels) const
{
    const int border = layout().border;
    return DevicePixels::LogicalRectCovering(clientPixels.translated(border, border),
                                             devicePixelRatioF());
}

void TDrawGrid::markCell(QPoint cell)
{
    update(logicalRect(layout().cellWithLinesRect(cell.x(), cell.y())));
}

void TDrawGrid::moveCurrentCellTo(QPoint cell)
{
    cell = GridGeometry::ClampCell(cell);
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
    if (!IsStrokeButton(button)) {
        event->ignore();
        return;
    }
    const QPoint point = clientPoint(event->position());
    // The border line is no part of the grid's client area.
    const QRect clientPixels(QPoint(0, 0), layout().clientSize());
    if (!clientPixels.contains(clientPixelAt(event->position())))
        return;

    setFocus(Qt::MouseFocusReason);
    m_strokeButton = button;
    m_pointerPosition = event->position();
    if (button == Qt::LeftButton) {
        if (secondPressOfDoubleClick) {
            stopSelecting();
        } else {
            setCurrentCell(pointerCell());
            m_selecting = true;
            m_autoStep.start();
        }
    }
    emit mouseDown(button, event->modifiers(), point.x(), point.y());
}

void TDrawGrid::mouseMoveEvent(QMouseEvent* event)
{
    m_pointerPosition = event->position();
    const QPoint point = clientPoint(m_pointerPosition);
    if (!HoldsStrokeButton(event->buttons()))
        endStroke();
    if (m_selecting) {
        const QPoint cell = pointerCell();
        if (GridGeometry::IsCell(cell))
            moveCurrentCellTo(cell);
    }
    emit mouseMove(event->modifiers(), point.x(), point.y());
}

void TDrawGrid::mouseReleaseEvent(QMouseEvent* event)
{
    const Qt::MouseButton button = event->button();
    if (!IsStrokeButton(button)) {
        event->ignore();
        return;
    }
    const QPoint point = clientPoint(event->position());
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // The right-press stroke ends below, once its menu has closed, and not
    // as that menu takes the focus.
    m_strokeButton = Qt::NoButton;
    stopSelecting();

    if (button == Qt::RightButton && rect().contains(point + ClientOrigin)) {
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
    const Qt::MouseButton button = std::exchange(m_strokeButton, Qt::NoButton);
    const QPoint point = clientPoint(m_pointerPosition);
    emit mouseUp(button, QGuiApplication::keyboardModifiers(), point.x(), point.y());
}

void TDrawGrid::stepTowardPointer()
{
    const GridGeometry::DeviceLayout grid = layout();
    const QPoint pixel = clientPixelAt(m_pointerPosition);
    QPoint target = m_currentCell;
    if (pixel.x() < 0)
        target.rx() -= 1;
    else if (pixel.x() >= GridGeometry::Columns * grid.pitch())
        target.rx() += 1;
    if (pixel.y() < 0)
        target.ry() -= 1;
    else if (pixel.y() >= GridGeometry::Rows * grid.pitch())
        target.ry() += 1;
    moveCurrentCellTo(target);
}

void TDrawGrid::keyPressEvent(QKeyEvent* event)
{
    const GridKeys::Outcome outcome =
        GridKeys::OutcomeOfKey(m_currentCell, event->key(), event->modifiers());
    switch (outcome.action) {
    case GridKeys::Action::MoveCurrentCell:
        moveCurrentCellTo(outcome.cell);
        break;
    case GridKeys::Action::OpenMenu:
        openPopupMenu(mapToGlobal(ClientOrigin));
        break;
    case GridKeys::Action::ShiftGlyph:
        emit shiftKeyPress(outcome.step);
        break;
    case GridKeys::Action::PassOn:
        QWidget::keyPressEvent(event);
        break;
    case GridKeys::Action::TypeText: {
        const QString text = event->text();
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
    endStroke();
    QWidget::hideEvent(event);
}

void TDrawGrid::setCellReader(std::function<bool(QPoint)> reader)
{
    m_cellReader = std::move(reader);
}

bool TDrawGrid::isCellSet(QPoint cell) const
{
    return m_cellReader && GridGeometry::IsCell(cell) && m_cellReader(cell);
}

// The current cell is the grid's focused cell: the table's active descendant,
// and the focus itself while the grid has the keyboard focus. As QTableView
// does, the grid posts its own events; a cell's child index is its index in
// the glyph.
void TDrawGrid::reportCurrentCell()
{
    if (!QAccessible::isActive())
        return;
    const int index = GlyphCellIndex(m_currentCell.x(), m_currentCell.y());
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
    if (!QAccessible::isActive() || !GridGeometry::IsCell(cell))
        return;
    const int index = GlyphCellIndex(cell.x(), cell.y());
    QAccessible::State checked;
    checked.checked = true;
    QAccessibleStateChangeEvent state(this, checked);
    state.setChild(index);
    QAccessible::updateAccessibility(&state);
    QAccessibleEvent name(this, QAccessible::NameChanged);
    name.setChild(index);
    QAccessible::updateAccessibility(&name);
}
