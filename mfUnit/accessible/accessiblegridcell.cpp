#include "accessiblegridcell.h"

#include "drawgrid.h"

#include <QWidget>
#include <QWindow>

namespace {

QString CellName(QPoint cell, bool isSet)
{
    return QStringLiteral("Столбец %1, строка %2: %3")
        .arg(cell.x() + 1)
        .arg(cell.y() + 1)
        .arg(isSet ? QStringLiteral("закрашена") : QStringLiteral("пусто"));
}

// Works around Orca (orca/script_utilities.py, Utilities.hasMeaningfulToggleAction,
// called by generator.py's _generateCellCheckedState): it speaks a table cell's
// checked state only for an action named exactly "toggle" or its translation,
// while Qt's QAccessibleActionInterface::toggleAction() is "Toggle" and Qt's
// AT-SPI bridge (atspiadaptor.cpp, AtSpiAdaptor::actionInterface) passes names
// on unchanged. Qt's own name will do once Orca compares without regard to case
// or Qt reports the action as "toggle".
QString ToggleActionName()
{
    return QStringLiteral("toggle");
}

} // namespace

TAccessibleGridCell::TAccessibleGridCell(TDrawGrid* grid, QPoint cell) : m_grid(grid), m_cell(cell)
{
}

bool TAccessibleGridCell::isValid() const
{
    return !m_grid.isNull();
}

// A cell is no QObject of its own; the table knows it by its index.
QObject* TAccessibleGridCell::object() const
{
    return nullptr;
}

QWindow* TAccessibleGridCell::window() const
{
    return m_grid ? m_grid->window()->windowHandle() : nullptr;
}

QAccessibleInterface* TAccessibleGridCell::parent() const
{
    return QAccessible::queryAccessibleInterface(m_grid.data());
}

QAccessibleInterface* TAccessibleGridCell::child(int) const
{
    return nullptr;
}

int TAccessibleGridCell::childCount() const
{
    return 0;
}

int TAccessibleGridCell::indexOfChild(const QAccessibleInterface*) const
{
    return -1;
}

QAccessibleInterface* TAccessibleGridCell::childAt(int, int) const
{
    return nullptr;
}

QString TAccessibleGridCell::text(QAccessible::Text type) const
{
    if (type != QAccessible::Name || !m_grid)
        return {};
    return CellName(m_cell, m_grid->isCellSet(m_cell));
}

void TAccessibleGridCell::setText(QAccessible::Text, const QString&) {}

QRect TAccessibleGridCell::rect() const
{
    if (!m_grid)
        return {};
    const QRect square = m_grid->cellSquare(m_cell);
    return QRect(m_grid->mapToGlobal(square.topLeft()), square.size());
}

QAccessible::Role TAccessibleGridCell::role() const
{
    return QAccessible::Cell;
}

QAccessible::State TAccessibleGridCell::state() const
{
    QAccessible::State state;
    if (!m_grid) {
        state.invalid = true;
        return state;
    }
    if (!m_grid->isVisible())
        state.invisible = true;
    if (!m_grid->isEnabled())
        state.disabled = true;
    state.focusable = true;
    state.focused = m_grid->hasFocus() && m_grid->currentCell() == m_cell;
    state.checkable = true;
    state.checked = m_grid->isCellSet(m_cell);
    return state;
}

void* TAccessibleGridCell::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TableCellInterface)
        return static_cast<QAccessibleTableCellInterface*>(this);
    if (type == QAccessible::ActionInterface)
        return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
}

bool TAccessibleGridCell::isSelected() const
{
    return false;
}

QList<QAccessibleInterface*> TAccessibleGridCell::columnHeaderCells() const
{
    return {};
}

QList<QAccessibleInterface*> TAccessibleGridCell::rowHeaderCells() const
{
    return {};
}

int TAccessibleGridCell::columnIndex() const
{
    return m_cell.x();
}

int TAccessibleGridCell::rowIndex() const
{
    return m_cell.y();
}

int TAccessibleGridCell::columnExtent() const
{
    return 1;
}

int TAccessibleGridCell::rowExtent() const
{
    return 1;
}

QAccessibleInterface* TAccessibleGridCell::table() const
{
    return parent();
}

QStringList TAccessibleGridCell::actionNames() const
{
    return {ToggleActionName()};
}

void TAccessibleGridCell::doAction(const QString& actionName)
{
    if (m_grid && m_grid->isEnabled() && actionName == ToggleActionName())
        m_grid->activateCell(m_cell);
}

QStringList TAccessibleGridCell::keyBindingsForAction(const QString&) const
{
    return {};
}
