#include "glyph.h"
#include "mainform.h"
#include "testsupport.h"

#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>
#include <set>
#include <utility>

using namespace TestSupport;

namespace {

// A pointer movement with no button held; QTest would only move the cursor.
void MoveWithoutButton(QWidget* widget, QPoint point)
{
    QMouseEvent move(QEvent::MouseMove, point, widget->mapToGlobal(point), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

} // namespace

class DrawingToolsTests : public QObject, public ShownWindow
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void spaceRightAfterShowSetsTheFirstCellAtOnce();
    void clickWithTool_data();
    void clickWithTool();
    void rightClickPaintsThenOpensMenu();
    void menuChoosesTheToolAndGreysItsItem();
    void strokeAcrossAndBeyondTheRightEdge_data();
    void strokeAcrossAndBeyondTheRightEdge();
    void shiftAndClearRepaintEverythingAtOnce_data();
    void shiftAndClearRepaintEverythingAtOnce();
    void toolButtons_data();
    void toolButtons();
    void keysThatChangeNothing_data();
    void keysThatChangeNothing();
    void previewDoubleClickToggles();
    void strokeMoveRepaintsOnlyItsCells_data();
    void strokeMoveRepaintsOnlyItsCells();
    void strokeEndsWhenInterrupted_data();
    void strokeEndsWhenInterrupted();

private:
    void loadGlyph(const RowValues& rows);
};

void DrawingToolsTests::init()
{
    QVERIFY(showWindow());
}

void DrawingToolsTests::cleanup()
{
    closeWindow();
}

void DrawingToolsTests::loadGlyph(const RowValues& rows)
{
    LoadGlyph(state->Glyph, rows);
    form->DrawGrid->repaintAll();
}

void DrawingToolsTests::spaceRightAfterShowSetsTheFirstCellAtOnce()
{
    QTest::keyClick(form->DrawGrid, Qt::Key_Space);
    // No event processing in between: the cell is drawn before the key returns.
    QCOMPARE(GlyphDifference(*form, *state, WithCell({}, 0, 0)), QString());
    QCoreApplication::processEvents();
    QTRY_COMPARE(ShownPreviewDifference(*form, WithCell({}, 0, 0)), QString());
}

void DrawingToolsTests::clickWithTool_data()
{
    QTest::addColumn<bool>("eraser");
    QTest::addColumn<bool>("setBefore");
    QTest::addColumn<bool>("setAfter");

    QTest::newRow("pencil on a clear cell") << false << false << true;
    QTest::newRow("pencil on a set cell") << false << true << true;
    QTest::newRow("eraser on a set cell") << true << true << false;
    QTest::newRow("eraser on a clear cell") << true << false << false;
}

// A click writes exactly the cell clicked, which becomes the current cell;
// the grid and the preview show it after that one event.
void DrawingToolsTests::clickWithTool()
{
    QFETCH(bool, eraser);
    QFETCH(bool, setBefore);
    QFETCH(bool, setAfter);
    // Set neighbours on all four sides, which the click must leave alone.
    const RowValues around = {0x81, 0, 0, 0, 0x10, 0x28, 0x10, 0, 0, 0, 0, 0, 0, 0x18};
    const RowValues before = setBefore ? WithCell(around, 3, 5) : around;
    RowValues after = around;
    if (setAfter)
        after = WithCell(after, 3, 5);
    loadGlyph(before);
    if (eraser)
        QTest::mouseClick(form->sbErase, Qt::LeftButton);

    QTest::mouseClick(form->DrawGrid, Qt::LeftButton, {}, CellPoint(3, 5));
    QCoreApplication::processEvents();
    QCOMPARE(GlyphDifference(*form, *state, after), QString());
    QTRY_COMPARE(ShownPreviewDifference(*form, after), QString());
    QCOMPARE(form->DrawGrid->currentCell(), QPoint(3, 5));
    QCOMPARE(state->Painting, 0);
}

void DrawingToolsTests::rightClickPaintsThenOpensMenu()
{
    struct
    {
        bool shown = false;
        bool paintEnabled = true;
        bool eraserEnabled = false;
        bool clearEnabled = false;
        int painting = 0;
        QPoint place;
        QString difference = QStringLiteral("not looked at");
    } seen;
    const Answering answering;
    WhenModal<QMenu>(
        [this, &seen](QMenu* menu) {
            seen.shown = menu == form->PopupMenuDG;
            seen.paintEnabled = form->NPaint->isEnabled();
            seen.eraserEnabled = form->NEraser->isEnabled();
            seen.clearEnabled = form->NClear->isEnabled();
            seen.painting = state->Painting;
            seen.place = menu->pos();
            seen.difference = GlyphDifference(*form, *state, WithCell({}, 4, 6));
            menu->hide();
        },
        answering.armed());
    QTest::mousePress(form->DrawGrid, Qt::RightButton, {}, CellPoint(4, 6));
    QTest::mouseRelease(form->DrawGrid, Qt::RightButton, {}, CellPoint(4, 6));
    QTRY_VERIFY(seen.shown);
    // The cell was shown before the menu opened, and the stroke lasted until
    // the menu had closed.
    QCOMPARE(seen.difference, QString());
    QCOMPARE(seen.painting, 1);
    QCOMPARE(state->Painting, 0);
    QVERIFY(!seen.paintEnabled);
    QVERIFY(seen.eraserEnabled);
    QVERIFY(seen.clearEnabled);
    QCOMPARE(seen.place, form->DrawGrid->mapToGlobal(CellPoint(4, 6)));

    // The right button left the current cell where it was.
    QCOMPARE(form->DrawGrid->currentCell(), QPoint(0, 0));
    QTest::keyClick(form->DrawGrid, Qt::Key_Space);
    QCOMPARE(GlyphDifference(*form, *state, WithCell(WithCell({}, 4, 6), 0, 0)), QString());
}

// Choosing the eraser from the menu puts its button down and greys its item
// at the next opening; the pencil is then chosen with the keyboard.
void DrawingToolsTests::menuChoosesTheToolAndGreysItsItem()
{
    form->NEraser->trigger();
    QVERIFY(form->sbErase->isChecked());
    QVERIFY(!form->sbPaint->isChecked());
    QCOMPARE(state->ToolMode, 1);

    bool shown = false;
    bool paintEnabled = false;
    bool eraserEnabled = true;
    QPoint place;
    const Answering answering;
    WhenModal<QMenu>(
        [&](QMenu* menu) {
            shown = true;
            paintEnabled = form->NPaint->isEnabled();
            eraserEnabled = form->NEraser->isEnabled();
            place = menu->pos();
            menu->setActiveAction(form->NPaint);
            QTest::keyClick(menu, Qt::Key_Return);
            // A disabled item cannot be chosen; close the menu all the same.
            menu->hide();
        },
        answering.armed());
    QTest::keyClick(form->DrawGrid, Qt::Key_F10, Qt::ShiftModifier);
    QTRY_VERIFY(shown);
    QVERIFY(paintEnabled);
    QVERIFY(!eraserEnabled);
    QCOMPARE(place, form->DrawGrid->mapToGlobal(QPoint(1, 1)));
    QVERIFY(form->sbPaint->isChecked());
    QVERIFY(!form->sbErase->isChecked());
    QCOMPARE(state->ToolMode, 0);
    QCOMPARE(state->Painting, 0);
    // The grid stays the window's focused control; whether the offscreen
    // platform hands the activation back from the closed menu at once is its
    // own affair.
    QCOMPARE(form->focusWidget(), form->DrawGrid);
}

void DrawingToolsTests::strokeAcrossAndBeyondTheRightEdge_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<QPoint>("currentCellAfter");

    QTest::newRow("left") << Qt::LeftButton << QPoint(5, 3);
    QTest::newRow("right") << Qt::RightButton << QPoint(0, 0);
    QTest::newRow("middle") << Qt::MiddleButton << QPoint(0, 0);
}

// Only the cells under reported positions are written, each shown once the
// event is processed; nothing happens beyond the edge; the stroke resumes on
// the way back and ends at the release outside.
void DrawingToolsTests::strokeAcrossAndBeyondTheRightEdge()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(QPoint, currentCellAfter);
    const QPoint beyondRight(73 + 6, CellPoint(0, 3).y());

    QTest::mousePress(form->DrawGrid, button, {}, CellPoint(2, 3));
    QCoreApplication::processEvents();
    RowValues expected = WithCell({}, 2, 3);
    QCOMPARE(GlyphDifference(*form, *state, expected), QString());

    for (int column : {4, 7}) {
        QTest::mouseMove(form->DrawGrid, CellPoint(column, 3));
        QCoreApplication::processEvents();
        expected = WithCell(expected, column, 3);
        QCOMPARE(GlyphDifference(*form, *state, expected), QString());
        if (button == Qt::LeftButton)
            QCOMPARE(form->DrawGrid->currentCell(), QPoint(column, 3));
    }

    // Nothing is drawn beyond the edge, in the time that steps toward the
    // pointer would take as well.
    QTest::mouseMove(form->DrawGrid, beyondRight);
    QTest::qWait(IntervalsWaitedOut * TDrawGrid::AutoStepInterval);
    QCOMPARE(GlyphDifference(*form, *state, expected), QString());
    QCOMPARE(state->Painting, 1);

    QTest::mouseMove(form->DrawGrid, CellPoint(5, 3));
    QCoreApplication::processEvents();
    expected = WithCell(expected, 5, 3);
    QCOMPARE(GlyphDifference(*form, *state, expected), QString());

    QTest::mouseRelease(form->DrawGrid, button, {}, beyondRight);
    QCOMPARE(state->Painting, 0);
    for (int column = 0; column < 8; ++column)
        MoveWithoutButton(form->DrawGrid, CellPoint(column, 8));
    QCoreApplication::processEvents();
    QCOMPARE(GlyphDifference(*form, *state, expected), QString());
    QTRY_COMPARE(ShownPreviewDifference(*form, expected), QString());
    QCOMPARE(form->DrawGrid->currentCell(), currentCellAfter);
}

void DrawingToolsTests::shiftAndClearRepaintEverythingAtOnce_data()
{
    AddWholeGlyphCommandRows();
}

void DrawingToolsTests::shiftAndClearRepaintEverythingAtOnce()
{
    QFETCH(QString, command);
    QFETCH(RowValues, expected);
    loadGlyph(LetterF);
    form->NEraser->trigger();
    QTest::keyClick(form->DrawGrid, Qt::Key_Right);
    QCoreApplication::processEvents();
    const QSignalSpy painted(form->DrawGrid, &TDrawGrid::drawCell);

    RunGlyphCommand(*form, command);

    // Everything was redrawn before the command returned.
    QVERIFY(painted.count() >= 112);
    QCOMPARE(GlyphDifference(*form, *state, expected), QString());
    QCoreApplication::processEvents();
    QTRY_COMPARE(ShownPreviewDifference(*form, expected), QString());
    QCOMPARE(state->ToolMode, 1);
    QVERIFY(form->sbErase->isChecked());
    QCOMPARE(form->DrawGrid->currentCell(), QPoint(1, 0));
    QCOMPARE(QApplication::focusWidget(), form->DrawGrid);
}

void DrawingToolsTests::toolButtons_data()
{
    QTest::addColumn<QString>("clicks");
    QTest::addColumn<Qt::MouseButton>("mouseButton");
    QTest::addColumn<bool>("eraserDown");

    QTest::newRow("pencil while down") << "sbPaint" << Qt::LeftButton << false;
    QTest::newRow("eraser") << "sbErase" << Qt::LeftButton << true;
    QTest::newRow("eraser twice") << "sbErase sbErase" << Qt::LeftButton << true;
    QTest::newRow("eraser then pencil") << "sbErase sbPaint" << Qt::LeftButton << false;
    QTest::newRow("eraser with the right button") << "sbErase" << Qt::RightButton << false;
    QTest::newRow("eraser with the middle button") << "sbErase" << Qt::MiddleButton << false;
}

// Exactly one tool button is down, the tool agrees with it, and the focus
// stays on the grid, so that a space then uses that tool.
void DrawingToolsTests::toolButtons()
{
    QFETCH(QString, clicks);
    QFETCH(Qt::MouseButton, mouseButton);
    QFETCH(bool, eraserDown);
    loadGlyph(WithCell({}, 0, 0));
    // Out of step on purpose: a click on the button already down still runs
    // its handler and so brings the tool back in line.
    state->ToolMode = eraserDown ? 0 : 1;
    if (mouseButton != Qt::LeftButton)
        state->ToolMode = 0;

    for (const QString& name : clicks.split(QLatin1Char(' ')))
        QTest::mouseClick(form->findChild<TSpeedButton*>(name), mouseButton);

    QCOMPARE(form->sbErase->isChecked(), eraserDown);
    QCOMPARE(form->sbPaint->isChecked(), !eraserDown);
    QCOMPARE(state->ToolMode, eraserDown ? 1 : 0);
    QCOMPARE(QApplication::focusWidget(), form->DrawGrid);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(GlyphDifference(*form, *state, eraserDown ? RowValues{} : WithCell({}, 0, 0)),
             QString());
}

void DrawingToolsTests::keysThatChangeNothing_data()
{
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<QString>("text");

    QTest::newRow("letter") << Qt::Key_A << "a";
    QTest::newRow("digit") << Qt::Key_5 << "5";
    QTest::newRow("full stop") << Qt::Key_Period << ".";
    QTest::newRow("Enter") << Qt::Key_Return << "\r";
    QTest::newRow("keypad Enter") << Qt::Key_Enter << "\r";
    QTest::newRow("F2") << Qt::Key_F2 << "";
    QTest::newRow("Escape") << Qt::Key_Escape << "\x1b";
}

void DrawingToolsTests::keysThatChangeNothing()
{
    QFETCH(Qt::Key, key);
    QFETCH(QString, text);
    loadGlyph(LetterF);
    QTest::keyClick(form->DrawGrid, Qt::Key_Down);
    QCoreApplication::processEvents();
    const QImage shownBefore = ShownImage(form.get());
    QSignalSpy addClicks(form->btnAdd, &QPushButton::clicked);
    QSignalSpy exitClicks(form->btnExit, &QPushButton::clicked);

    QTest::sendKeyEvent(QTest::Press, form->DrawGrid, key, text, Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Release, form->DrawGrid, key, text, Qt::NoModifier);
    QCoreApplication::processEvents();

    QCOMPARE(GlyphDifference(*form, *state, LetterF), QString());
    QCOMPARE(form->DrawGrid->currentCell(), QPoint(0, 1));
    QCOMPARE(QApplication::focusWidget(), form->DrawGrid);
    QVERIFY(form->isVisible());
    QCOMPARE(addClicks.count(), 0);
    QCOMPARE(exitClicks.count(), 0);
    QVERIFY(ShownImage(form.get()) == shownBefore);
}

void DrawingToolsTests::previewDoubleClickToggles()
{
    const RowValues corners = WithCell(WithCell({}, 0, 0), 7, 13);
    loadGlyph(corners);
    const QImage picture = form->ImagePreview->picture().copy();

    QTest::mouseDClick(form->ImagePreview, Qt::LeftButton, {}, QPoint(3, 3));
    QCoreApplication::processEvents();
    QCOMPARE(form->ImagePreview->geometry(), QRect(74, 190, 16, 28));
    QTRY_COMPARE(ShownPreviewDifference(*form, corners), QString());

    QTest::mouseDClick(form->ImagePreview, Qt::LeftButton, {}, QPoint(10, 20));
    QCoreApplication::processEvents();
    QCOMPARE(form->ImagePreview->geometry(), QRect(74, 190, 8, 14));
    QTRY_COMPARE(ShownPreviewDifference(*form, corners), QString());
    QVERIFY(form->ImagePreview->picture() == picture);
}

void DrawingToolsTests::strokeMoveRepaintsOnlyItsCells_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<QList<QPoint>>("expectedCells");

    // Pressed on (2, 2), moved onto (3, 3); the current cell is (6, 10) before.
    QTest::newRow("left: cell left and cell reached, which is the cell written")
        << Qt::LeftButton << QList<QPoint>{{2, 2}, {3, 3}};
    QTest::newRow("right: the cell written") << Qt::RightButton << QList<QPoint>{{3, 3}};
    QTest::newRow("middle: the cell written") << Qt::MiddleButton << QList<QPoint>{{3, 3}};
}

// A stroke's move paints the cells it changes and no others, and shows the
// cell it wrote.
void DrawingToolsTests::strokeMoveRepaintsOnlyItsCells()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(QList<QPoint>, expectedCells);
    TDrawGrid* grid = form->DrawGrid;
    grid->setCurrentCell(QPoint(6, 10));
    QTest::mousePress(grid, button, {}, CellPoint(2, 2));
    QCoreApplication::processEvents();

    QList<QPoint> painted;
    QObject recorder;
    connect(grid, &TDrawGrid::drawCell, &recorder,
            [&painted](int column, int row) { painted.append(QPoint(column, row)); });
    QTest::mouseMove(grid, CellPoint(3, 3));
    QCoreApplication::processEvents();

    QCOMPARE(painted.size(), expectedCells.size());
    const auto asSet = [](const QList<QPoint>& cells) {
        std::set<std::pair<int, int>> set;
        for (const QPoint& cell : cells)
            set.insert({cell.x(), cell.y()});
        return set;
    };
    QCOMPARE(asSet(painted), asSet(expectedCells));
    QCOMPARE(GlyphDifference(*form, *state, WithCell(WithCell({}, 2, 2), 3, 3)), QString());
    if (button != Qt::LeftButton)
        QCOMPARE(grid->currentCell(), QPoint(6, 10));

    const Answering answering;
    if (button == Qt::RightButton)
        WhenModal<QMenu>([](QMenu* menu) { menu->hide(); }, answering.armed());
    QTest::mouseRelease(grid, button, {}, CellPoint(3, 3));
}

void DrawingToolsTests::strokeEndsWhenInterrupted_data()
{
    QTest::addColumn<QString>("interruption");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<int>("paintingBeforeSweep");

    // Those that take the focus end the stroke at once; a release lost with
    // nothing taking the focus ends it at the first move with no button held.
    const std::pair<const char*, int> interruptions[] = {
        {"close question", 0}, {"grid menu", 0}, {"other window", 0}, {"release lost", 1}};
    const std::pair<const char*, Qt::MouseButton> buttons[] = {
        {"left", Qt::LeftButton}, {"right", Qt::RightButton}, {"middle", Qt::MiddleButton}};
    for (const auto& [interruption, painting] : interruptions)
        for (const auto& [name, button] : buttons)
            QTest::addRow("%s, %s button", interruption, name)
                << interruption << button << painting;
}

// The button goes up while a question box, the grid's menu or another window
// has the pointer, or where the grid never hears of it; the stroke ends all
// the same, and a sweep with no button held writes nothing.
void DrawingToolsTests::strokeEndsWhenInterrupted()
{
    QFETCH(QString, interruption);
    QFETCH(Qt::MouseButton, button);
    QFETCH(int, paintingBeforeSweep);
    QTest::mouseClick(form->btnAdd, Qt::LeftButton);
    QTest::mousePress(form->DrawGrid, button, {}, CellPoint(2, 4));
    QCOMPARE(state->Painting, 1);

    int paintingMeanwhile = -1;
    const Answering answering;
    if (interruption == QLatin1String("close question")) {
        WhenModal<QMessageBox>(
            [&](QMessageBox* box) {
                // The box is shown before it takes the focus, and with it the
                // release. (qWaitForWindowActive would not wait: a dialog counts
                // as active while the window it belongs to is.)
                if (QTest::qWaitFor([box] { return QApplication::activeWindow() == box; }))
                    paintingMeanwhile = state->Painting;
                QTest::mouseRelease(box, button, {}, QPoint(2, 2));
                box->button(QMessageBox::No)->click();
            },
            answering.armed());
        form->close();
        QVERIFY(form->isVisible());
    } else if (interruption == QLatin1String("grid menu")) {
        WhenModal<QMenu>(
            [&](QMenu* menu) {
                paintingMeanwhile = state->Painting;
                QTest::mouseRelease(menu, button, {}, QPoint(-4, -4));
                QTest::keyClick(menu, Qt::Key_Escape);
            },
            answering.armed());
        QTest::keyClick(form->DrawGrid, Qt::Key_F10, Qt::ShiftModifier);
    } else if (interruption == QLatin1String("other window")) {
        QWidget other;
        other.resize(100, 100);
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        paintingMeanwhile = state->Painting;
        QTest::mouseRelease(&other, button, {}, QPoint(50, 50));
    } else {
        QTest::mouseRelease(form->PanelL, button, {}, QPoint(100, 200));
        paintingMeanwhile = state->Painting;
    }
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));

    for (int column = 0; column < 8; ++column)
        MoveWithoutButton(form->DrawGrid, CellPoint(column, 8));
    QCoreApplication::processEvents();
    QCOMPARE(GlyphDifference(*form, *state, WithCell({}, 2, 4)), QString());
    QCOMPARE(state->Painting, 0);
    QCOMPARE(paintingMeanwhile, paintingBeforeSweep);
}

QTEST_MAIN(DrawingToolsTests)
#include "drawingtools_tests.moc"
