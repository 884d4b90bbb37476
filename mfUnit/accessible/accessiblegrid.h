#pragma once

#include "glyph.h"

#include <QAccessibleWidget>

#include <array>

class TDrawGrid;

// The draw grid as assistive tools see it: a table of 14 rows by 8 columns
// whose cells say where they are and whether they are set; the current cell
// is the focused cell. The cells are made when first asked for and live as
// long as the table. Cells are the children in the glyph's own order, row by
// row, left to right (GlyphCellIndex), which is also the child index of the
// grid's accessibility events.
class TAccessibleGrid : public QAccessibleWidget, public QAccessibleTableInterface
{
public:
    explicit TAccessibleGrid(TDrawGrid* grid);
    ~TAccessibleGrid() override;
    Q_DISABLE_COPY_MOVE(TAccessibleGrid)

    TDrawGrid* grid() const;

    void* interface_cast(QAccessible::InterfaceType type) override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* child(int index) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

    QAccessibleInterface* caption() const override;
    QAccessibleInterface* summary() const override;
    QAccessibleInterface* cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface*> selectedCells() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int row) const override;
    int selectedColumnCount() const override;
    int selectedRowCount() const override;
    int columnCount() const override;
    int rowCount() const override;
    QList<int> selectedColumns() const override;
    QList<int> selectedRows() const override;
    bool isColumnSelected(int column) const override;
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int column) override;
    bool unselectRow(int row) override;
    bool unselectColumn(int column) override;
    void modelChange(QAccessibleTableModelChangeEvent* event) override;

private:
    mutable std::array<QAccessible::Id, GlyphCells::CellCount> m_cellIds{};
};
