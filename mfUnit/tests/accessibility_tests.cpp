/*
 * Checks what assistive technology can learn from the main window: the roles and names of its
 * controls, the grid as a table of cells, and the events sent when a cell changes or the current
 * cell moves. initTestCase installs RecordEvent as the update handler and switches accessibility
 * on; init then shows a window and points RecordedObject at its grid, so the handler keeps that
 * grid's events as text in RecordedEvents. The event tests prepare the glyph and the current cell,
 * clear the list, perform one action and compare the list, order included, with the expected
 * texts. cleanup drops the grid pointer before the window closes.
 */
#include "mainform.h"
#include "testsupport.h"

#include <QAccessible>
#include <QApplication>
#include <QMetaEnum>
#include <QTest>

// Test-only: switching accessibility on needs the platform's own switch, as in
// Qt's accessibility tests; without it Qt passes no event on.
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <cmath>
#include <memory>
#include <set>

using namespace TestSupport;

namespace {

// The grid's events as the update handler saw them, e.g. "Focus (4, 5)" or
// "StateChanged checked (3, 5)"; events of other objects are left out.
QStringList& RecordedEvents()
{
    // The update handler is a plain function without a context argument, so what it shares with
    // the tests has to be static.
    static QStringList events;
    return events;
}

// The one object whose events are kept. It is null between tests, when RecordEvent drops
// everything.
QObject*& RecordedObject()
{
    static QObject* object = nullptr;
    return object;
}

// Turns a child index into "(column, row)", counting row by row with 8 cells to a row: index 43
// gives 43 % 8 = 3 and 43 / 8 = 5, so "(3, 5)".
QString CellText(int index)
{
    return QStringLiteral("(%1, %2)").arg(index % 8).arg(index / 8);
}

void RecordEvent(QAccessibleEvent* event)
{
    // An event can come without an object; the separate null test keeps such events out even while
    // RecordedObject is null.
    if (event->object() == nullptr || event->object() != RecordedObject())
        return;
    // The text starts with the enumerator's own name, so the kinds passed to CellEvents must be
    // spelled exactly like QAccessible's enumerators.
    QString text =
        QString::fromLatin1(QMetaEnum::fromType<QAccessible::Event>().valueToKey(event->type()));
    if (event->type() == QAccessible::StateChanged) {
        // changedStates() tells which flags changed, not their new values: " checked" is recorded
        // both when a cell becomes set and when it becomes clear.
        const QAccessible::State changed =
            static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
        text += changed.checked ? QStringLiteral(" checked") : QStringLiteral(" other");
    }
    // The child index is -1 when an event concerns the grid itself; its text then names no cell.
    if (event->child() >= 0)
        text += QLatin1Char(' ') + CellText(event->child());
    RecordedEvents().append(text);
}

// Builds one text per kind, in the order given, in the format that RecordEvent writes: cell (4, 5)
// with "Focus" gives "Focus (4, 5)". The order matters because whole lists are compared.
QStringList CellEvents(QPoint cell, std::initializer_list<const char*> kinds)
{
    QStringList events;
    const QString where = QStringLiteral("(%1, %2)").arg(cell.x()).arg(cell.y());
    for (const char* kind : kinds)
        events.append(QLatin1String(kind) + QLatin1Char(' ') + where);
    return events;
}

// A move of the current cell must send these two events in this order, both for the cell reached;
// the cell left is not mentioned.
QStringList CurrentCellEvents(QPoint cell)
{
    return CellEvents(cell, {"ActiveDescendantChanged", "Focus"});
}

// A cell's name says whether it is set, so turning the cell over must announce a new name as well
// as a new state.
QStringList ChangedCellEvents(QPoint cell)
{
    return CellEvents(cell, {"StateChanged checked", "NameChanged"});
}

} // namespace

// QObject has to stay the first base class, as moc requires.
class AccessibilityTests : public QObject, public ShownWindow
{
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase once, but init and cleanup around every data row, so no row
    // depends on the window of the row before.
    void initTestCase();
    void init();
    void cleanup();

    // Qt Test pairs a slot with its _data slot by name and runs it once per row; rename both
    // together.
    void controls_data();
    void controls();
    void theWindowIsTheOnlyFrame();
    void gridIsATableOf14RowsBy8Columns();
    void cells_data();
    void cells();
    void cellRectanglesLieOnTheDrawnSquares();
    void gridKeys_data();
    void gridKeys();
    void cellAction_data();
    void cellAction();
    void shiftsReportEveryChangedCell_data();
    void shiftsReportEveryChangedCell();
    void focusEntersOnTheCurrentCell();

private:
    QAccessibleInterface* gridInterface() const;
    QAccessibleInterface* cellInterface(QPoint cell) const;
};

void AccessibilityTests::initTestCase()
{
    // A platform plugin may offer no accessibility support and return null here, hence the check
    // before use.
    QPlatformAccessibility* platform =
        QGuiApplicationPrivate::platformIntegration()->accessibility();
    QVERIFY(platform != nullptr);
    // The handler stays installed for the whole run; RecordedObject decides which events count at
    // a given moment.
    QAccessible::installUpdateHandler(RecordEvent);
    platform->setActive(true);
    QVERIFY(QAccessible::isActive());
}

void AccessibilityTests::init()
{
    QVERIFY(showWindow());
    RecordedObject() = form->DrawGrid;
    // The list outlives each test, so whatever the previous row left in it must go.
    RecordedEvents().clear();
}

void AccessibilityTests::cleanup()
{
    // Done before closing, so that events sent during the teardown are not recorded and no pointer
    // to a destroyed grid stays behind.
    RecordedObject() = nullptr;
    closeWindow();
}

// Qt's accessibility cache owns the interface: callers must not delete it, and repeated calls
// during a test give the same pointer, so interfaces can be compared by address.
QAccessibleInterface* AccessibilityTests::gridInterface() const
{
    return QAccessible::queryAccessibleInterface(form->DrawGrid);
}

// Takes a cell as (column, row), while cellAt wants the row first: cell (3, 5) becomes cellAt(5,
// 3). The result is null if the grid offers no table interface.
QAccessibleInterface* AccessibilityTests::cellInterface(QPoint cell) const
{
    QAccessibleTableInterface* table = gridInterface()->tableInterface();
    return table ? table->cellAt(cell.y(), cell.x()) : nullptr;
}

void AccessibilityTests::controls_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QAccessible::Role>("role");
    QTest::addColumn<QString>("name");

    QTest::newRow("window") << "MainForm" << QAccessible::Window
                            << "Создание шрифта 8x14 для дисплея S65";
    // An empty name is an expectation too: the row fails if the control starts to announce one.
    QTest::newRow("left panel") << "PanelL" << QAccessible::Grouping << "";
    QTest::newRow("caption panel") << "PanelCP" << QAccessible::Grouping << "";
    QTest::newRow("line") << "LwrLine" << QAccessible::Separator << "";
    // The two tools are expected as check boxes, a role with a checked state to report; the shift
    // buttons below are plain push buttons.
    QTest::newRow("pencil") << "sbPaint" << QAccessible::CheckBox << "Карандаш";
    QTest::newRow("eraser") << "sbErase" << QAccessible::CheckBox << "Ластик";
    QTest::newRow("shift up") << "bmUp" << QAccessible::PushButton << "Сдвинуть вверх";
    QTest::newRow("shift down") << "bmDown" << QAccessible::PushButton << "Сдвинуть вниз";
    QTest::newRow("shift left") << "bmLeft" << QAccessible::PushButton << "Сдвинуть влево";
    QTest::newRow("shift right") << "bmRight" << QAccessible::PushButton << "Сдвинуть вправо";
    QTest::newRow("grid") << "DrawGrid" << QAccessible::Table << "Полотно 8x14";
    QTest::newRow("preview") << "ImagePreview" << QAccessible::Graphic << "Просмотр";
    QTest::newRow("list") << "MemoResult" << QAccessible::EditableText << "Список символов";
    QTest::newRow("add") << "btnAdd" << QAccessible::PushButton << "Добавить >>";
}

void AccessibilityTests::controls()
{
    QFETCH(QString, objectName);
    QFETCH(QAccessible::Role, role);
    QFETCH(QString, name);

    // findChild searches descendants only, so the window itself needs its own branch.
    QWidget* widget =
        form->objectName() == objectName ? form.get() : form->findChild<QWidget*>(objectName);
    QVERIFY(widget != nullptr);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(iface != nullptr);
    QCOMPARE(iface->role(), role);
    QCOMPARE(iface->text(QAccessible::Name), name);
}

// Screen readers find a control's window by walking up to the first frame:
// nothing below the window may look like one.
void AccessibilityTests::theWindowIsTheOnlyFrame()
{
    QStringList frames;
    // The lambda calls itself, so it needs a named std::function captured by reference.
    std::function<void(QAccessibleInterface*)> visit = [&](QAccessibleInterface* iface) {
        const QAccessible::Role role = iface->role();
        // A frame without an object still adds an empty string, which makes the final comparison
        // fail instead of passing unnoticed.
        if (role == QAccessible::Window || role == QAccessible::Border)
            frames.append(iface->object() ? iface->object()->objectName() : QString());
        for (int index = 0; index < iface->childCount(); ++index) {
            if (QAccessibleInterface* child = iface->child(index))
                visit(child);
        }
    };
    visit(QAccessible::queryAccessibleInterface(form.get()));
    QCOMPARE(frames, QStringList{QStringLiteral("MainForm")});
}

void AccessibilityTests::gridIsATableOf14RowsBy8Columns()
{
    QAccessibleInterface* grid = gridInterface();
    QAccessibleTableInterface* table = grid->tableInterface();
    QVERIFY(table != nullptr);
    QCOMPARE(table->rowCount(), 14);
    QCOMPARE(table->columnCount(), 8);
    // 14 rows of 8 make 112, which leaves no room for header cells or other extra children.
    QCOMPARE(grid->childCount(), 112);
    QVERIFY(grid->state().focusable);
    // Rows run from 0 to 13 and columns from 0 to 7; the first position past either end must give
    // null.
    QCOMPARE(table->cellAt(14, 0), nullptr);
    QCOMPARE(table->cellAt(0, 8), nullptr);
}

void AccessibilityTests::cells_data()
{
    QTest::addColumn<QPoint>("cell");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("checked");

    // The letter F: rows 2 and 5 are its bars, columns 0 and 1 its stem.
    QTest::newRow("top left, clear") << QPoint(0, 0) << "Столбец 1, строка 1: пусто" << false;
    // Spoken names count from 1, positions from 0: cell (0, 2) is column 1, row 3.
    QTest::newRow("stem") << QPoint(0, 2) << "Столбец 1, строка 3: закрашена" << true;
    QTest::newRow("end of the top bar") << QPoint(6, 2) << "Столбец 7, строка 3: закрашена" << true;
    QTest::newRow("after the top bar") << QPoint(7, 2) << "Столбец 8, строка 3: пусто" << false;
    QTest::newRow("end of the middle bar")
        << QPoint(5, 5) << "Столбец 6, строка 6: закрашена" << true;
    QTest::newRow("foot of the stem") << QPoint(1, 9) << "Столбец 2, строка 10: закрашена" << true;
    QTest::newRow("bottom right") << QPoint(7, 13) << "Столбец 8, строка 14: пусто" << false;
}

// Each cell is found the same way from every side (table position, child
// index, screen point) and says where it is and whether it is set.
void AccessibilityTests::cells()
{
    QFETCH(QPoint, cell);
    QFETCH(QString, name);
    QFETCH(bool, checked);
    LoadGlyph(state->Glyph, LetterF);

    QAccessibleInterface* grid = gridInterface();
    QAccessibleInterface* iface = cellInterface(cell);
    QVERIFY(iface != nullptr);
    QCOMPARE(iface->role(), QAccessible::Cell);
    QCOMPARE(iface->text(QAccessible::Name), name);
    // The state flags are integer bit-fields; the conversion gives QCOMPARE two operands of the
    // same type.
    QCOMPARE(bool(iface->state().checked), checked);
    QAccessibleTableCellInterface* tableCell = iface->tableCellInterface();
    QVERIFY(tableCell != nullptr);
    QCOMPARE(tableCell->columnIndex(), cell.x());
    QCOMPARE(tableCell->rowIndex(), cell.y());
    // Pointer comparison: the cell must lead back to the very interface that the grid query
    // returned, not to an equal copy.
    QCOMPARE(tableCell->table(), grid);
    QCOMPARE(iface->parent(), grid);
    const int index = grid->indexOfChild(iface);
    // Children are numbered row by row: cell (6, 2) has index 2 * 8 + 6 = 22.
    QCOMPARE(index, cell.y() * 8 + cell.x());
    QCOMPARE(grid->child(index), iface);
    // Accessible rectangles and childAt use screen coordinates, so the cell's point is mapped from
    // the widget first.
    const QPoint centre = form->DrawGrid->mapToGlobal(CellPoint(cell.x(), cell.y()));
    QVERIFY(iface->rect().contains(centre));
    QCOMPARE(grid->childAt(centre.x(), centre.y()), iface);
}

// What a screen magnifier or a pointing assistant shows as a cell is the
// square drawn for it, also at fractional device pixel ratios: every device
// pixel wholly inside the reported rectangle has the cell's colour.
void AccessibilityTests::cellRectanglesLieOnTheDrawnSquares()
{
    LoadGlyph(state->Glyph, LetterF);
    // Without the focus frame, which the current cell's square carries.
    form->MemoResult->setFocus();
    // The focus may leave only after some event processing; painting before that would still show
    // the frame.
    QTRY_VERIFY(!form->DrawGrid->hasFocus());
    form->DrawGrid->repaintAll();
    const QImage shown = ShownImage(form->DrawGrid);
    QVERIFY(!shown.isNull());
    const qreal ratio = shown.devicePixelRatio();
    QAccessibleInterface* grid = gridInterface();
    for (int row = 0; row < GlyphCells::Rows; ++row) {
        for (int column = 0; column < GlyphCells::Columns; ++column) {
            QAccessibleInterface* iface = cellInterface(QPoint(column, row));
            QVERIFY(iface != nullptr);
            const QRect global = iface->rect();
            QVERIFY2(!global.isEmpty(), qPrintable(CellText(row * 8 + column)));
            // Only the corner needs mapping: moving from screen to widget coordinates leaves the
            // size as it is.
            const QRect logical(form->DrawGrid->mapFromGlobal(global.topLeft()), global.size());
            const QRgb colour = GetGlyphCell(state->Glyph, column, row) ? Green : White;
            // Half a device pixel of slack each way: the widget may start
            // between device pixels.
            const int left = int(std::ceil(logical.left() * ratio + 0.5));
            // Rounding goes inward. A rectangle over logical pixels 10 to 17 at ratio 1.25 starts
            // at ceil(12.5 + 0.5) = 13 and ends at floor(22.5 - 0.5) - 1 = 21.
            const int top = int(std::ceil(logical.top() * ratio + 0.5));
            // QRect::right() is the last pixel inside, so 1 is added to reach the edge before
            // scaling; the final 1 turns the end back into a last pixel.
            const int right = int(std::floor((logical.right() + 1) * ratio - 0.5)) - 1;
            const int bottom = int(std::floor((logical.bottom() + 1) * ratio - 0.5)) - 1;
            // Without this check a rectangle too small to hold a whole device pixel would skip the
            // loops and pass untested.
            QVERIFY(left <= right && top <= bottom);
            for (int y = top; y <= bottom; ++y) {
                for (int x = left; x <= right; ++x) {
                    // Forces the alpha byte to opaque, so that only the colour is compared.
                    const QRgb seen = shown.pixel(x, y) | 0xFF000000;
                    if (seen != colour)
                        QFAIL(qPrintable(QStringLiteral("cell %1 reports %2, whose device pixel "
                                                        "(%3, %4) shows %5, not %6")
                                             .arg(CellText(row * 8 + column))
                                             .arg(QStringLiteral("%1,%2 %3x%4")
                                                      .arg(logical.x())
                                                      .arg(logical.y())
                                                      .arg(logical.width())
                                                      .arg(logical.height()))
                                             .arg(x)
                                             .arg(y)
                                             .arg(Hex(seen), Hex(colour))));
                }
            }
            const QPoint centre = global.center();
            QCOMPARE(grid->childAt(centre.x(), centre.y()), iface);
        }
    }
}

void AccessibilityTests::gridKeys_data()
{
    QTest::addColumn<QPoint>("start");
    QTest::addColumn<bool>("eraser");
    QTest::addColumn<int>("key");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("focusedName");

    // Cell (3, 5) lies on the middle bar of the F and is set, while (3, 6) below it is clear.
    const QPoint mid(3, 5);
    QTest::newRow("Right") << mid << false << int(Qt::Key_Right) << CurrentCellEvents({4, 5})
                           << "Столбец 5, строка 6: закрашена";
    QTest::newRow("Down") << mid << false << int(Qt::Key_Down) << CurrentCellEvents({3, 6})
                          << "Столбец 4, строка 7: пусто";
    QTest::newRow("End") << mid << false << int(Qt::Key_End) << CurrentCellEvents({7, 5})
                         << "Столбец 8, строка 6: пусто";
    // A key that leaves the current cell where it is must stay silent.
    QTest::newRow("Left at the edge") << QPoint(0, 5) << false << int(Qt::Key_Left) << QStringList()
                                      << "Столбец 1, строка 6: закрашена";
    QTest::newRow("space, pencil, clear cell")
        << QPoint(7, 5) << false << int(Qt::Key_Space) << ChangedCellEvents({7, 5})
        << "Столбец 8, строка 6: закрашена";
    // The pencil only sets cells, so on a set cell nothing changes and nothing may be reported.
    QTest::newRow("space, pencil, set cell")
        << mid << false << int(Qt::Key_Space) << QStringList() << "Столбец 4, строка 6: закрашена";
    QTest::newRow("space, eraser, set cell")
        << mid << true << int(Qt::Key_Space) << ChangedCellEvents(mid)
        << "Столбец 4, строка 6: пусто";
}

// What a screen reader hears of the grid's keys: the cell reached, or the
// cell changed, and that cell's report afterwards.
void AccessibilityTests::gridKeys()
{
    QFETCH(QPoint, start);
    QFETCH(bool, eraser);
    QFETCH(int, key);
    QFETCH(QStringList, events);
    QFETCH(QString, focusedName);
    LoadGlyph(state->Glyph, LetterF);
    if (eraser)
        form->NEraser->trigger();
    // Moving to the start cell sends events of its own, which is why the list is cleared only
    // afterwards.
    form->DrawGrid->setCurrentCell(start);
    QCOMPARE(QApplication::focusWidget(), form->DrawGrid);
    RecordedEvents().clear();

    QTest::keyClick(form->DrawGrid, Qt::Key(key));

    // keyClick delivers the key before it returns, so the events are compared at once, without
    // waiting.
    QCOMPARE(RecordedEvents(), events);
    QAccessibleInterface* focused = gridInterface()->focusChild();
    QVERIFY(focused != nullptr);
    // The focused child must follow the grid's current cell, also after a key that only changed
    // that cell.
    QCOMPARE(focused, cellInterface(form->DrawGrid->currentCell()));
    QVERIFY(focused->state().focused);
    QCOMPARE(focused->text(QAccessible::Name), focusedName);
}

void AccessibilityTests::cellAction_data()
{
    QTest::addColumn<QPoint>("cell");
    QTest::addColumn<bool>("eraser");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("checked");

    const QPoint clear(7, 5);
    const QPoint set(0, 2);
    // The test starts on (3, 6), so acting on another cell first reports the move and then the
    // change; the concatenation fixes that order.
    QTest::newRow("pencil, clear cell")
        << clear << false << CurrentCellEvents(clear) + ChangedCellEvents(clear) << true;
    QTest::newRow("pencil, set cell") << set << false << CurrentCellEvents(set) << true;
    QTest::newRow("eraser, set cell")
        << set << true << CurrentCellEvents(set) + ChangedCellEvents(set) << false;
    // The cell is already current and already clear: neither a move nor a change is left to
    // report.
    QTest::newRow("eraser, the current cell, clear")
        << QPoint(3, 6) << true << QStringList() << false;
}

// Orca reads a table cell's checked state, and its changes, only when the cell
// has an action named "toggle"; the action does what space does on the cell.
void AccessibilityTests::cellAction()
{
    QFETCH(QPoint, cell);
    QFETCH(bool, eraser);
    QFETCH(QStringList, events);
    QFETCH(bool, checked);
    LoadGlyph(state->Glyph, LetterF);
    if (eraser)
        form->NEraser->trigger();
    form->DrawGrid->setCurrentCell({3, 6});
    RecordedEvents().clear();

    QAccessibleInterface* iface = cellInterface(cell);
    QVERIFY(iface != nullptr);
    QAccessibleActionInterface* actions = iface->actionInterface();
    QVERIFY(actions != nullptr);
    QCOMPARE(actions->actionNames(), QStringList{QStringLiteral("toggle")});
    actions->doAction(QStringLiteral("toggle"));

    QCOMPARE(RecordedEvents(), events);
    QCOMPARE(form->DrawGrid->currentCell(), cell);
    // The glyph and the reported state are checked separately, so neither can change without the
    // other.
    QCOMPARE(GetGlyphCell(state->Glyph, cell.x(), cell.y()) != 0, checked);
    QCOMPARE(bool(iface->state().checked), checked);
}

void AccessibilityTests::shiftsReportEveryChangedCell_data()
{
    // The shared rows must supply the "command" and "expected" columns that the test fetches.
    AddWholeGlyphCommandRows();
}

// Every cell that a shift or clearing turns over is reported, and no other.
void AccessibilityTests::shiftsReportEveryChangedCell()
{
    QFETCH(QString, command);
    QFETCH(RowValues, expected);
    LoadGlyph(state->Glyph, LetterF);
    // The F is painted and the events so far are dropped, so that the list holds only what the
    // command causes.
    form->DrawGrid->repaintAll();
    RecordedEvents().clear();

    RunGlyphCommand(*form, command);

    // An empty text means the glyph matches; checking this first keeps a wrong shift from showing
    // up as wrong events.
    QCOMPARE(GlyphDifference(*form, *state, expected), QString());
    QStringList changed;
    // Expected events run row by row, left to right, with both events of a cell together;
    // reporting the same cells in another order fails.
    for (int row = 0; row < GlyphCells::Rows; ++row)
        for (int column = 0; column < GlyphCells::Columns; ++column)
            if (IsSet(LetterF, column, row) != IsSet(expected, column, row))
                changed += ChangedCellEvents({column, row});
    QCOMPARE(RecordedEvents(), changed);
    // Cells that kept their value are checked as well, so a wrong state is found even where no
    // event was due.
    for (int row = 0; row < GlyphCells::Rows; ++row)
        for (int column = 0; column < GlyphCells::Columns; ++column)
            QCOMPARE(bool(cellInterface({column, row})->state().checked),
                     IsSet(expected, column, row));
}

void AccessibilityTests::focusEntersOnTheCurrentCell()
{
    form->DrawGrid->setCurrentCell({2, 4});
    form->btnAdd->setFocus(Qt::TabFocusReason);
    QVERIFY(!form->DrawGrid->hasFocus());
    // While another control has the focus the grid must name no focused cell, although it still
    // has a current one.
    QCOMPARE(gridInterface()->focusChild(), nullptr);
    RecordedEvents().clear();

    // Shift+Tab from the button has to lead to the grid, so this step also depends on the window's
    // tab order.
    QTest::keyClick(form->btnAdd, Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(form->DrawGrid->hasFocus());
    // The cell's event may arrive after the focus change and behind other events, so the test
    // waits and looks only at the last one.
    QTRY_VERIFY(!RecordedEvents().isEmpty() && RecordedEvents().constLast() == "Focus (2, 4)");
    QCOMPARE(gridInterface()->focusChild(), cellInterface({2, 4}));
}

// The test class is defined in a source file, not a header, so its moc output has to be included
// after it.
QTEST_MAIN(AccessibilityTests)
#include "accessibility_tests.moc"
