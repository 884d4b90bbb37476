#include "glyph.h"
#include "resultfile.h"
#include "resultmemo.h"

#include <QApplication>
#include <QByteArray>
#include <QClipboard>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int LongListRecords = 10000;
constexpr int ScrolledListRecords = 100;
constexpr qsizetype SavedBytes = 10 * 1024 * 1024;

QByteArray Record()
{
    GlyphCells glyph;
    for (int row = 0; row < GlyphCells::Rows; ++row)
        SetGlyphCell(glyph, row % GlyphCells::Columns, row, 1);
    const std::string record = EncodeGlyphRecord(glyph);
    return QByteArray(record.data(), qsizetype(record.size()));
}

TResultMemo& ShownMemo()
{
    static TResultMemo* memo = [] {
        auto* created = new TResultMemo;
        created->resize(489, 348);
        created->show();
        QCoreApplication::processEvents();
        return created;
    }();
    return *memo;
}

// How an Add is timed. Until drawn: the handler and the repaint that puts the
// new line on the screen, which is what a person waits for. The text control
// repaints its whole view after any change of the text, so a long list draws a
// screenful of lines where an empty one draws one. Handler alone: the repaint
// is done between the timed parts; once the list is longer than the view, the
// handler also scrolls the view by one line, which an empty list never does.
enum class AddTiming { UntilDrawn, HandlerAlone };

void TimeAdds(benchmark::State& state, TResultMemo& memo, const QByteArray& record,
              AddTiming timing, bool emptyFirst)
{
    for (auto _ : state) {
        state.PauseTiming();
        if (emptyFirst)
            memo.clearText();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        memo.appendRecord(record);
        if (timing == AddTiming::UntilDrawn)
            QCoreApplication::processEvents();
    }
}

void AddOnEmptyList(benchmark::State& state, AddTiming timing)
{
    TResultMemo& memo = ShownMemo();
    TimeAdds(state, memo, Record(), timing, true);
}

// Add at the end of a list of `records` records; a list of 100 records is
// longer than the view, so it scrolls like the long one.
void AddOnList(benchmark::State& state, int records, AddTiming timing)
{
    TResultMemo& memo = ShownMemo();
    const QByteArray record = Record();
    memo.clearText();
    for (int i = 0; i < records; ++i)
        memo.appendRecord(record);
    TimeAdds(state, memo, record, timing, false);
    state.counters["records at the end"] = double(memo.blockCount() - 1);
    memo.clearText();
}

QByteArray TenMegabytes()
{
    QByteArray bytes(SavedBytes, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + 13);
    return bytes;
}

// A second hard link keeps the save on its path in place.
void SaveTenMegabytes(benchmark::State& state, bool hardLinked)
{
    QTemporaryDir folder;
    const QByteArray bytes = TenMegabytes();
    const QString path = folder.filePath("font");
    if (hardLinked) {
        SaveResultText(path, bytes);
        if (!QFile::exists(path) ||
            ::link(QFile::encodeName(path).constData(),
                   QFile::encodeName(folder.filePath("second")).constData()) != 0) {
            state.SkipWithError("cannot make a second hard link");
            return;
        }
    }
    for (auto _ : state)
        SaveResultText(path, bytes);
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

void PlainWrite(const QByteArray& path, const QByteArray& bytes, bool sync)
{
    const int file = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (file < 0 || ::write(file, bytes.constData(), bytes.size()) != bytes.size() ||
        (sync && ::fdatasync(file) != 0))
        std::perror("plain write");
    ::close(file);
}

// The same bytes written with open, write and close, and with fdatasync
// before the close when `sync` is set.
void PlainWriteTenMegabytes(benchmark::State& state, bool sync)
{
    QTemporaryDir folder;
    const QByteArray bytes = TenMegabytes();
    const QByteArray path = QFile::encodeName(folder.filePath("font"));
    for (auto _ : state)
        PlainWrite(path, bytes, sync);
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

// Text to paste. The bare control's yardstick: lines of 80 characters with
// CR LF breaks. Unix text: a hex dump with LF breaks, which the list shows as
// one line per LF. One line without any break point.
enum class PastedText { CrLfLines, LfHexDump, OneLine };

QString Pasted(PastedText kind, qsizetype size)
{
    QByteArray bytes;
    bytes.reserve(size + 100);
    switch (kind) {
    case PastedText::CrLfLines:
        while (bytes.size() < size)
            bytes += QByteArray(78, 'a' + char(bytes.size() % 26)) + "\r\n";
        break;
    case PastedText::LfHexDump:
        for (int line = 0; bytes.size() < size; ++line)
            bytes += QByteArray::number(line * 16, 8).rightJustified(7, '0') +
                     " 6548 6c6c 206f 6f77 6c72 0a64 6548 6c6c 206f 6f77 6c72 0a64\n";
        break;
    case PastedText::OneLine:
        bytes = QByteArray(size, 'x');
        break;
    }
    return QString::fromLatin1(bytes);
}

// The list's own control against a bare QPlainTextEdit set up the same way.
QPlainTextEdit& ShownControl(bool bare)
{
    if (!bare)
        return ShownMemo();
    static QPlainTextEdit* control = [] {
        auto* created = new QPlainTextEdit;
        created->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        created->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        created->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        created->resize(489, 348);
        created->show();
        QCoreApplication::processEvents();
        return created;
    }();
    return *control;
}

// A paste into an empty control, until the window answers again: the paste
// and everything it leaves in the event queue, the repaint included.
void Paste(benchmark::State& state, bool bare, PastedText kind, qsizetype size)
{
    QPlainTextEdit& control = ShownControl(bare);
    QGuiApplication::clipboard()->setText(Pasted(kind, size));
    for (auto _ : state) {
        state.PauseTiming();
        control.clear();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        control.paste();
        QCoreApplication::processEvents();
    }
    state.counters["lines"] = control.blockCount();
}

// After that paste, the width changes and every line is laid out again.
void WidthChange(benchmark::State& state, bool bare, PastedText kind, qsizetype size)
{
    QPlainTextEdit& control = ShownControl(bare);
    QGuiApplication::clipboard()->setText(Pasted(kind, size));
    control.clear();
    control.paste();
    QCoreApplication::processEvents();
    bool narrow = true;
    for (auto _ : state) {
        control.resize(narrow ? 400 : 489, 348);
        QCoreApplication::processEvents();
        narrow = !narrow;
    }
    control.resize(489, 348);
    control.clear();
    QCoreApplication::processEvents();
}

constexpr qsizetype Megabyte = 1024 * 1024;

// The machine may be shared: every figure is the median of several runs,
// interleaved at random so that a busy spell does not fall on one side only.
constexpr int Repetitions = 7;

void AddRuns(benchmark::internal::Benchmark* runs)
{
    runs->Unit(benchmark::kMicrosecond)
        ->Iterations(1000)
        ->Repetitions(Repetitions)
        ->ReportAggregatesOnly();
}

void SaveRuns(benchmark::internal::Benchmark* runs)
{
    runs->Unit(benchmark::kMillisecond)
        ->MinTime(0.5)
        ->Repetitions(Repetitions)
        ->ReportAggregatesOnly();
}

void PasteRuns(benchmark::internal::Benchmark* runs)
{
    runs->Unit(benchmark::kMillisecond)
        ->Iterations(3)
        ->Repetitions(Repetitions)
        ->ReportAggregatesOnly();
}

BENCHMARK_CAPTURE(Paste, BareCrLf1MB, true, PastedText::CrLfLines, Megabyte)->Apply(PasteRuns);
BENCHMARK_CAPTURE(Paste, ListLf1MB, false, PastedText::LfHexDump, Megabyte)->Apply(PasteRuns);
BENCHMARK_CAPTURE(Paste, ListOneLine1MB, false, PastedText::OneLine, Megabyte)->Apply(PasteRuns);
BENCHMARK_CAPTURE(Paste, ListCrLf1MB, false, PastedText::CrLfLines, Megabyte)->Apply(PasteRuns);
BENCHMARK_CAPTURE(Paste, BareCrLf20MB, true, PastedText::CrLfLines, 20 * Megabyte)
    ->Apply(PasteRuns);
BENCHMARK_CAPTURE(Paste, ListCrLf20MB, false, PastedText::CrLfLines, 20 * Megabyte)
    ->Apply(PasteRuns);
BENCHMARK_CAPTURE(WidthChange, BareCrLf1MB, true, PastedText::CrLfLines, Megabyte)
    ->Apply(PasteRuns);
BENCHMARK_CAPTURE(WidthChange, ListLf1MB, false, PastedText::LfHexDump, Megabyte)->Apply(PasteRuns);
BENCHMARK_CAPTURE(WidthChange, ListOneLine1MB, false, PastedText::OneLine, Megabyte)
    ->Apply(PasteRuns);
BENCHMARK_CAPTURE(AddOnEmptyList, UntilDrawn, AddTiming::UntilDrawn)->Apply(AddRuns);
BENCHMARK_CAPTURE(AddOnList, LongUntilDrawn, LongListRecords, AddTiming::UntilDrawn)
    ->Apply(AddRuns);
BENCHMARK_CAPTURE(AddOnEmptyList, HandlerAlone, AddTiming::HandlerAlone)->Apply(AddRuns);
BENCHMARK_CAPTURE(AddOnList, ScrolledHandlerAlone, ScrolledListRecords, AddTiming::HandlerAlone)
    ->Apply(AddRuns);
BENCHMARK_CAPTURE(AddOnList, LongHandlerAlone, LongListRecords, AddTiming::HandlerAlone)
    ->Apply(AddRuns);
BENCHMARK_CAPTURE(SaveTenMegabytes, ThroughNewFile, false)->Apply(SaveRuns);
BENCHMARK_CAPTURE(SaveTenMegabytes, InPlace, true)->Apply(SaveRuns);
BENCHMARK_CAPTURE(PlainWriteTenMegabytes, Unsynced, false)->Apply(SaveRuns);
BENCHMARK_CAPTURE(PlainWriteTenMegabytes, Synced, true)->Apply(SaveRuns);

// Prints the usual table and keeps each benchmark's median time per iteration
// for the side-by-side summary.
class RecordingReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median")
                continue;
            const double unitsPerSecond = benchmark::GetTimeUnitMultiplier(run.time_unit);
            realSeconds[run.run_name.function_name] = run.GetAdjustedRealTime() / unitsPerSecond;
            cpuSeconds[run.run_name.function_name] = run.GetAdjustedCPUTime() / unitsPerSecond;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, double> realSeconds;
    std::map<std::string, double> cpuSeconds;
};

// A target of 0 prints the ratio as a breakdown, with nothing to meet.
void PrintRatio(const std::map<std::string, double>& seconds, const char* what,
                const std::string& measured, const std::string& baseline, double target)
{
    const auto m = seconds.find(measured);
    const auto b = seconds.find(baseline);
    if (m == seconds.end() || b == seconds.end())
        return;
    const double ratio = m->second / b->second;
    std::printf("  %-56s %10.1f us vs %10.1f us   ratio %.2f", what, m->second * 1e6,
                b->second * 1e6, ratio);
    if (target > 0)
        std::printf("   target <= %.1f: %s", target, ratio <= target ? "met" : "MISSED");
    std::printf("\n");
}

void PrintSummary(const std::map<std::string, double>& seconds)
{
    PrintRatio(seconds, "Add until drawn: 10,000 records vs an empty list",
               "AddOnList/LongUntilDrawn", "AddOnEmptyList/UntilDrawn", 1.5);
    PrintRatio(seconds, "save 10 MB vs plain write", "SaveTenMegabytes/ThroughNewFile",
               "PlainWriteTenMegabytes/Unsynced", 2.0);
    PrintRatio(seconds, "save 10 MB vs plain write and fdatasync",
               "SaveTenMegabytes/ThroughNewFile", "PlainWriteTenMegabytes/Synced", 2.0);
    PrintRatio(seconds, "  breakdown: save 10 MB in place vs plain write and fdatasync",
               "SaveTenMegabytes/InPlace", "PlainWriteTenMegabytes/Synced", 0);
    PrintRatio(seconds, "paste 1 MB of LF text vs bare control, CR LF lines", "Paste/ListLf1MB",
               "Paste/BareCrLf1MB", 3.0);
    PrintRatio(seconds, "paste one 1 MB line vs bare control, CR LF lines", "Paste/ListOneLine1MB",
               "Paste/BareCrLf1MB", 3.0);
    PrintRatio(seconds, "width change after the LF paste vs bare control", "WidthChange/ListLf1MB",
               "WidthChange/BareCrLf1MB", 3.0);
    PrintRatio(seconds, "width change after the one-line paste vs bare control",
               "WidthChange/ListOneLine1MB", "WidthChange/BareCrLf1MB", 3.0);
    PrintRatio(seconds, "  breakdown: paste 1 MB of CR LF lines, list vs bare", "Paste/ListCrLf1MB",
               "Paste/BareCrLf1MB", 0);
    PrintRatio(seconds, "  breakdown: paste 20 MB of CR LF lines, list vs bare",
               "Paste/ListCrLf20MB", "Paste/BareCrLf20MB", 0);
    PrintRatio(seconds, "  breakdown: handler alone, 10,000 vs empty", "AddOnList/LongHandlerAlone",
               "AddOnEmptyList/HandlerAlone", 0);
    PrintRatio(seconds, "  breakdown: handler alone, 10,000 vs 100 (both scroll)",
               "AddOnList/LongHandlerAlone", "AddOnList/ScrolledHandlerAlone", 0);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    std::vector<char*> arguments(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave);
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nSide by side, wall-clock time:\n");
    PrintSummary(reporter.realSeconds);
    std::printf("Side by side, CPU time of this process:\n");
    PrintSummary(reporter.cpuSeconds);
    return 0;
}
