#include "mainform.h"
#include "mfunitstate.h"

#include <QApplication>
#include <QTest>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

// The middle of cell (column, row) in the grid widget's coordinates, which
// include its 1-pixel border.
QPoint CellPoint(int column, int row)
{
    return QPoint(1 + 9 * column + 4, 1 + 9 * row + 4);
}

struct ShownForm
{
    MfUnitState state;
    std::unique_ptr<TMainForm> form;
    // Cells that paint events have handed to the grid's drawCell signal.
    qint64 paintedCells = 0;

    ShownForm() : form(std::make_unique<TMainForm>(state))
    {
        QObject::connect(form->DrawGrid, &TDrawGrid::drawCell, form.get(),
                         [this] { ++paintedCells; });
        form->show();
        form->activateWindow();
        if (!QTest::qWaitForWindowActive(form.get()))
            qFatal("the main window did not become active");
        QCoreApplication::processEvents();
    }
};

// Painted cells per operation, reported as a counter; an operation that paints
// more than it may is reported as an error instead of a figure.
void ReportCells(benchmark::State& state, qint64 painted, double most, double least)
{
    const double perOperation = double(painted) / double(state.iterations());
    state.counters["cells/op"] = perOperation;
    if (perOperation > most || perOperation < least)
        state.SkipWithError(("painted " + std::to_string(perOperation) + " cells per operation, " +
                             "bounds " + std::to_string(least) + " to " + std::to_string(most))
                                .c_str());
}

// One pointer move of a stroke, to the next cell of row 4, back and forth,
// with the repaint that follows it. Cells written: 1; with the left button the
// current cell also moves, which repaints the cell it leaves and the one it
// reaches (the written one).
void StrokeMove(benchmark::State& state, Qt::MouseButton button, double mostCells)
{
    ShownForm shown;
    TDrawGrid* grid = shown.form->DrawGrid;
    QTest::mousePress(grid, button, {}, CellPoint(0, 4));
    QCoreApplication::processEvents();
    int column = 0;
    int step = 1;
    const qint64 before = shown.paintedCells;
    for (auto _ : state) {
        if (column + step < 0 || column + step >= GlyphCells::Columns)
            step = -step;
        column += step;
        QTest::mouseMove(grid, CellPoint(column, 4));
        QCoreApplication::processEvents();
    }
    ReportCells(state, shown.paintedCells - before, mostCells, 1);
    QTest::mouseRelease(grid, button, {}, CellPoint(column, 4));
}

void StrokeMoveLeftButton(benchmark::State& state)
{
    StrokeMove(state, Qt::LeftButton, 1 + 2);
}

void StrokeMoveMiddleButton(benchmark::State& state)
{
    StrokeMove(state, Qt::MiddleButton, 1);
}

// The space key on the current cell: that one cell, drawn before the key returns.
void SpaceKey(benchmark::State& state)
{
    ShownForm shown;
    TDrawGrid* grid = shown.form->DrawGrid;
    const qint64 before = shown.paintedCells;
    for (auto _ : state) {
        QTest::keyClick(grid, Qt::Key_Space);
        QCoreApplication::processEvents();
    }
    ReportCells(state, shown.paintedCells - before, 1, 1);
}

// A click on a shift button repaints the whole grid once, 112 cells, before it
// returns; the preview repaints at the next paint cycle, which is timed too.
void ShiftClick(benchmark::State& state)
{
    ShownForm shown;
    TDrawGrid* grid = shown.form->DrawGrid;
    for (int row = 0; row < 14; ++row)
        SetGlyphCell(shown.state.Glyph, row % 4 + 2, row, 1);
    grid->repaintAll();
    QCoreApplication::processEvents();
    const qint64 before = shown.paintedCells;
    bool right = true;
    for (auto _ : state) {
        QTest::mouseClick(right ? shown.form->bmRight : shown.form->bmLeft, Qt::LeftButton);
        QCoreApplication::processEvents();
        right = !right;
    }
    ReportCells(state, shown.paintedCells - before, 112, 112);
}

// "Очистить полотно" from the grid's menu: like a shift, the whole grid once
// before it returns, and the preview at the next paint cycle.
void ClearClick(benchmark::State& state)
{
    ShownForm shown;
    const qint64 before = shown.paintedCells;
    for (auto _ : state) {
        shown.form->NClear->trigger();
        QCoreApplication::processEvents();
    }
    ReportCells(state, shown.paintedCells - before, 112, 112);
}

constexpr int Repetitions = 5;
BENCHMARK(StrokeMoveLeftButton)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000)
    ->Repetitions(Repetitions)
    ->ReportAggregatesOnly();
BENCHMARK(StrokeMoveMiddleButton)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000)
    ->Repetitions(Repetitions)
    ->ReportAggregatesOnly();
BENCHMARK(SpaceKey)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000)
    ->Repetitions(Repetitions)
    ->ReportAggregatesOnly();
BENCHMARK(ShiftClick)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000)
    ->Repetitions(Repetitions)
    ->ReportAggregatesOnly();
BENCHMARK(ClearClick)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000)
    ->Repetitions(Repetitions)
    ->ReportAggregatesOnly();

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
