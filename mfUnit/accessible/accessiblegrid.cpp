/*
 * Presents the draw grid to Qt's accessibility layer as a table whose children are its cells.
 * Requests by child index, by row and column, by screen point and for the focused cell end in
 * child(), which makes a cell's interface on first use and keeps its registered id. The grid's own
 * accessibility events carry the same child indices, so both sides have to number the cells alike.
 */
#include "accessiblegrid.h"

#include "accessiblegridcell.h"
#include "drawgrid.h"
#include "gridgeometry.h"

TAccessibleGrid::TAccessibleGrid(TDrawGrid* drawGrid)
    : QAccessibleWidget(drawGrid, QAccessible::Table)
{
}

TAccessibleGrid::~TAccessibleGrid()
{
    // child() registered these interfaces with Qt, so the table has to take them out again; an id
    // of 0 marks a cell that was never asked for.
    for (QAccessible::Id id : m_cellIds) {
        if (id != 0)
            QAccessible::deleteAccessibleInterface(id);
    }
}

namespace {

int ChildIndex(QPoint cell)
{
    return GlyphCellIndex(cell.x(), cell.y());
}

} // namespace

TDrawGrid* TAccessibleGrid::grid() const
{
    return static_cast<TDrawGrid*>(widget());
}

void* TAccessibleGrid::interface_cast(QAccessible::InterfaceType type)
{
    // The cast to the table base comes before the conversion to void*: with several bases its
    // address can differ from this.
    if (type == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

int TAccessibleGrid::childCount() const
{
    return GlyphCells::CellCount;
}

int TAccessibleGrid::indexOfChild(const QAccessibleInterface* child) const
{
    // Null, or a child of some other parent, has no index here.
    if (child == nullptr || child->parent() != this)
        return -1;
    // Qt's interfaces hand out their parts only through non-const calls.
    const QAccessibleTableCellInterface* cell =
        const_cast<QAccessibleInterface*>(child) // NOLINT(cppcoreguidelines-pro-type-const-cast)
            ->tableCellInterface();
    if (cell == nullptr)
        return -1;
    return ChildIndex(QPoint(cell->columnIndex(), cell->rowIndex()));
}

QAccessibleInterface* TAccessibleGrid::child(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    // A reference into the mutable cache, so that the id assigned below is kept although the
    // method is const.
    QAccessible::Id& id = m_cellIds[std::size_t(index)];
    if (id == 0) {
        const QPoint cell(GlyphCellColumn(index), GlyphCellRow(index));
        id = QAccessible::registerAccessibleInterface(new TAccessibleGridCell(grid(), cell));
    }
    return QAccessible::accessibleInterface(id);
}

QAccessibleInterface* TAccessibleGrid::childAt(int x, int y) const
{
    // The middle of the logical pixel at the point.
    const QPointF inWidget = QPointF(grid()->mapFromGlobal(QPoint(x, y))) + QPointF(0.5, 0.5);
    const QPoint cell = GridGeometry::CellUnder(inWidget, grid()->mapTo(grid()->window(), QPoint()),
                                                grid()->devicePixelRatioF());
    if (!GridGeometry::IsCell(cell))
        return nullptr;
    return child(ChildIndex(cell));
}

QAccessibleInterface* TAccessibleGrid::focusChild() const
{
    // Without the keyboard focus no cell counts as focused, even though the grid still has a
    // current cell.
    if (!grid()->hasFocus())
        return nullptr;
    return child(ChildIndex(grid()->currentCell()));
}

QAccessibleInterface* TAccessibleGrid::caption() const
{
    return nullptr;
}

QAccessibleInterface* TAccessibleGrid::summary() const
{
    return nullptr;
}

QAccessibleInterface* TAccessibleGrid::cellAt(int row, int column) const
{
    // Qt passes the row first, while a cell point holds the column in x: row 4, column 2 becomes
    // QPoint(2, 4), child 34 in a table 8 columns wide.
    if (!GridGeometry::IsCell(QPoint(column, row)))
        return nullptr;
    return child(ChildIndex(QPoint(column, row)));
}

// The grid has a current cell but no selection.
int TAccessibleGrid::selectedCellCount() const
{
    return 0;
}

QList<QAccessibleInterface*> TAccessibleGrid::selectedCells() const
{
    return {};
}

QString TAccessibleGrid::columnDescription(int column) const
{
    // Counted from 1 for the listener: column 0 reads "Столбец 1".
    return QStringLiteral("Столбец %1").arg(column + 1);
}

QString TAccessibleGrid::rowDescription(int row) const
{
    return QStringLiteral("Строка %1").arg(row + 1);
}

int TAccessibleGrid::selectedColumnCount() const
{
    return 0;
}

int TAccessibleGrid::selectedRowCount() const
{
    return 0;
}

int TAccessibleGrid::columnCount() const
{
    return GridGeometry::Columns;
}

int TAccessibleGrid::rowCount() const
{
    return GridGeometry::Rows;
}

QList<int> TAccessibleGrid::selectedColumns() const
{
    return {};
}

QList<int> TAccessibleGrid::selectedRows() const
{
    return {};
}

bool TAccessibleGrid::isColumnSelected(int) const
{
    return false;
}

bool TAccessibleGrid::isRowSelected(int) const
{
    return false;
}

bool TAccessibleGrid::selectRow(int)
{
    return false;
}

bool TAccessibleGrid::selectColumn(int)
{
    return false;
}

bool TAccessibleGrid::unselectRow(int)
{
    return false;
}

bool TAccessibleGrid::unselectColumn(int)
{
    return false;
}

// The table's shape never changes.
void TAccessibleGrid::modelChange(QAccessibleTableModelChangeEvent*) {}
