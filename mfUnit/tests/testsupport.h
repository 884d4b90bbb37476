#pragma once

// What the window tests share: answering modal dialogs, menus and the save
// dialog, where to point at a cell, the glyph fixtures, and what a person
// sees of the glyph.
// Helpers that compare return a description of the first difference (empty
// when all agree), so that the test itself does the comparing.

#include "glyph.h"
#include "gridgeometry.h"
#include "mainform.h"
#include "mfunitstate.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QBackingStore>
#include <QByteArray>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace TestSupport {

// Keeps answering armed while it lives: once it is gone nothing more is
// answered, so that a box or menu a test waited for in vain cannot reach a
// later test.
class Answering
{
public:
    Answering() = default;
    Answering(const Answering&) = delete;
    Answering& operator=(const Answering&) = delete;
    ~Answering() { *m_armed = false; }

    std::shared_ptr<bool> armed() const { return m_armed; }

private:
    std::shared_ptr<bool> m_armed = std::make_shared<bool>(true);
};

// Calls handle with the next modal dialog or popup menu of type T as soon as
// one is shown: exec() returns only when it closes, so the test answers it
// from the event loop. Once *armed is false nothing more is answered.
template <typename T>
void WhenModal(std::function<void(T*)> handle, std::shared_ptr<bool> armed = nullptr,
               int attemptsLeft = 500)
{
    QTimer::singleShot(10, [handle = std::move(handle), armed, attemptsLeft] {
        if (armed && !*armed)
            return;
        QWidget* shown = QApplication::activePopupWidget();
        if (shown == nullptr)
            shown = QApplication::activeModalWidget();
        if (auto* widget = qobject_cast<T*>(shown); widget && widget->isVisible()) {
            handle(widget);
        } else if (attemptsLeft > 0) {
            WhenModal<T>(handle, armed, attemptsLeft - 1);
        } else if (shown != nullptr) {
            shown->close(); // never leave the test hanging in exec()
        }
    });
}

// What a person saw of the message boxes a test answered, read while each was
// up and compared by the test once it had closed (a failed compare inside the
// handler would leave the box open). Answering stops when it goes.
struct SeenBox
{
    int count = 0;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QWidget* parent = nullptr;
    QImage icon16; // the title bar's icon at 16 x 16
    bool modal = false;
    Answering answering;
};

// The next message box is noted in seen and answered with button, or with the
// Enter key for QMessageBox::NoButton.
inline void AnswerMessageBox(QMessageBox::StandardButton button, SeenBox* seen)
{
    WhenModal<QMessageBox>(
        [button, seen](QMessageBox* box) {
            ++seen->count;
            seen->title = box->windowTitle();
            seen->text = box->text();
            seen->icon = box->icon();
            seen->buttons = box->standardButtons();
            seen->defaultButton = box->standardButton(box->defaultButton());
            seen->parent = box->parentWidget();
            seen->icon16 =
                box->windowIcon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
            seen->modal = box->isModal();
            if (button == QMessageBox::NoButton)
                QTest::keyClick(box, Qt::Key_Return);
            else if (QAbstractButton* chosen = box->button(button))
                chosen->click();
            else
                box->close();
        },
        seen->answering.armed());
}

// Whether the dialog's view lists every entry of its folder.
inline bool FolderListed(const QFileDialog& dialog)
{
    auto* view = dialog.findChild<QAbstractItemView*>(QStringLiteral("listView"));
    const QDir folder = dialog.directory();
    return view && view->model()->rowCount(view->rootIndex()) ==
                       folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size();
}

// The next save dialog gets path typed into its name field and confirmed, or
// is cancelled when path is empty. The path it opened with is kept in
// `openedWith`.
inline void AnswerSaveDialog(const QString& path, QString* openedWith = nullptr)
{
    WhenModal<QFileDialog>([path, openedWith](QFileDialog* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (openedWith && edit)
            *openedWith = QDir(dialog->directory()).filePath(edit->text());
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        if (!edit) {
            dialog->reject();
            return;
        }
        // Once its folder has loaded, Qt's dialog selects the starting file
        // in its view, and a selection made while the name field lacks the
        // focus wins over typed text. A person types once the dialog lists
        // the folder and the name field has the focus.
        if (!QTest::qWaitFor([&] { return FolderListed(*dialog) && edit->hasFocus(); }, 10000)) {
            QTest::qFail(qPrintable(QStringLiteral("the save dialog did not list its folder %1 "
                                                   "with the focus in the name field")
                                        .arg(dialog->directory().path())),
                         __FILE__, __LINE__);
            dialog->reject();
            return;
        }
        edit->setText(path);
        static_cast<QDialog*>(dialog)->accept();
    });
}

// A wait that shows that a timer does nothing lasts this many of its
// intervals: at least two of them fall inside it.
inline constexpr int IntervalsWaitedOut = 3;

// The main window of a window test: a fresh state and a shown, active window
// over it for each test function. A test class derives from it beside
// QObject, calls QVERIFY(showWindow()) in init() and closeWindow() in
// cleanup().
class ShownWindow
{
protected:
    bool showWindow()
    {
        state = std::make_unique<MfUnitState>();
        form = std::make_unique<TMainForm>(*state);
        form->show();
        form->activateWindow();
        return QTest::qWaitForWindowActive(form.get());
    }

    // Leaves without the close question, whatever the test left unsaved.
    void closeWindow()
    {
        if (form) {
            form->MemoResult->setModified(false);
            state->ListChanged = 0;
        }
        form.reset();
        state.reset();
    }

    std::unique_ptr<MfUnitState> state;
    std::unique_ptr<TMainForm> form;
};

// Widget coordinates of the centre of a cell's square in the draw grid, as
// drawn at the application's device pixel ratio.
inline QPoint CellPoint(int column, int row)
{
    const qreal ratio = qApp->devicePixelRatio();
    const GridGeometry::DeviceLayout layout = GridGeometry::DeviceLayoutAt(ratio);
    const QPointF centre = QPointF(layout.cellRect(column, row).center()) +
                           QPointF(layout.border, layout.border) + QPointF(0.5, 0.5);
    return (centre / ratio).toPoint();
}

// Row values as in the glyph record: column 0 is the most significant bit.
using RowValues = std::array<std::uint8_t, GlyphCells::Rows>;

inline bool IsSet(const RowValues& rows, int column, int row)
{
    return ((rows[row] >> (GlyphCells::Columns - 1 - column)) & 1) != 0;
}

inline RowValues WithCell(RowValues rows, int column, int row)
{
    rows[row] = static_cast<std::uint8_t>(rows[row] | (0x80 >> column));
    return rows;
}

inline void LoadGlyph(GlyphCells& glyph, const RowValues& rows)
{
    for (int row = 0; row < GlyphCells::Rows; ++row)
        for (int column = 0; column < GlyphCells::Columns; ++column)
            SetGlyphCell(glyph, column, row, IsSet(rows, column, row) ? 1 : 0);
}

// The letter F, its record as it stands in a saved file (86 characters and
// CR LF), and the letter shifted by one cell each way.
inline constexpr RowValues LetterF = {0x00, 0x00, 0xFE, 0xC0, 0xC0, 0xFC, 0xC0,
                                      0xC0, 0xC0, 0xC0, 0x00, 0x00, 0x00, 0x00};
inline const QByteArray LetterFLine =
    " {0x00, 0x00, 0xFE, 0xC0, 0xC0, 0xFC, 0xC0, 0xC0, 0xC0, 0xC0, 0x00, 0x00, 0x00, 0x00},\r\n";
inline constexpr RowValues LetterFUp = {0x00, 0xFE, 0xC0, 0xC0, 0xFC, 0xC0, 0xC0,
                                        0xC0, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00};
inline constexpr RowValues LetterFDown = {0x00, 0x00, 0x00, 0xFE, 0xC0, 0xC0, 0xFC,
                                          0xC0, 0xC0, 0xC0, 0xC0, 0x00, 0x00, 0x00};
inline constexpr RowValues LetterFLeft = {0x00, 0x00, 0xFC, 0x80, 0x80, 0xF8, 0x80,
                                          0x80, 0x80, 0x80, 0x00, 0x00, 0x00, 0x00};
inline constexpr RowValues LetterFRight = {0x00, 0x00, 0x7F, 0x60, 0x60, 0x7E, 0x60,
                                           0x60, 0x60, 0x60, 0x00, 0x00, 0x00, 0x00};

// Every way of shifting or clearing the whole glyph, as a command for
// RunGlyphCommand, with what it makes of the letter F.
inline void AddWholeGlyphCommandRows()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<RowValues>("expected");
    QTest::newRow("up") << "bmUp" << LetterFUp;
    QTest::newRow("down") << "bmDown" << LetterFDown;
    QTest::newRow("left") << "bmLeft" << LetterFLeft;
    QTest::newRow("right") << "bmRight" << LetterFRight;
    QTest::newRow("Alt+Up") << "Alt+Up" << LetterFUp;
    QTest::newRow("Alt+Down") << "Alt+Down" << LetterFDown;
    QTest::newRow("Alt+Left") << "Alt+Left" << LetterFLeft;
    QTest::newRow("Alt+Right") << "Alt+Right" << LetterFRight;
    QTest::newRow("clear") << "NClear" << RowValues{};
}

// A click on the speed button or a choice of the menu item of that name, or
// else the key sequence on the grid.
inline void RunGlyphCommand(TMainForm& form, const QString& command)
{
    if (auto* button = form.findChild<TSpeedButton*>(command))
        QTest::mouseClick(button, Qt::LeftButton);
    else if (auto* action = form.findChild<QAction*>(command))
        action->trigger();
    else
        QTest::keySequence(form.DrawGrid, QKeySequence::fromString(command));
}

// The record that Add hands to the text control for the letter F.
inline QByteArray LetterFRecord()
{
    GlyphCells glyph;
    LoadGlyph(glyph, LetterF);
    const std::string record = EncodeGlyphRecord(glyph);
    return QByteArray(record.data(), qsizetype(record.size()));
}

inline constexpr QRgb Green = 0xFF008000;
inline constexpr QRgb White = 0xFFFFFFFF;
inline constexpr QRgb Black = 0xFF000000;
inline constexpr QRgb Silver = 0xFFC0C0C0;

// The widget's area as the window's backing store holds it: what was last
// painted and flushed, not a fresh rendering; in device pixels. The widget's
// device pixels run from the one nearest ratio * its place in the window to
// the one before the pixel nearest ratio * its far edge. (The offscreen
// platform's screen grab crops scaled windows, so the store is read directly.)
inline QImage ShownImage(const QWidget* widget)
{
    const QWidget* window = widget->window();
    const auto* store = dynamic_cast<const QImage*>(window->backingStore()->paintDevice());
    if (store == nullptr)
        return {};
    const qreal ratio = store->devicePixelRatio();
    const QRect logical(widget->mapTo(window, QPoint(0, 0)), widget->size());
    const auto pixel = [ratio](int edge) { return qRound(edge * ratio); };
    const QRect area(QPoint(pixel(logical.left()), pixel(logical.top())),
                     QPoint(pixel(logical.right() + 1) - 1, pixel(logical.bottom() + 1) - 1));
    QImage shown = store->copy(area).convertToFormat(QImage::Format_RGB32);
    shown.setDevicePixelRatio(ratio);
    return shown;
}

inline QString Hex(QRgb colour)
{
    return QStringLiteral("#%1").arg(colour & 0xFFFFFF, 6, 16, QLatin1Char('0'));
}

// The draw grid's layout as an image of it shows it, in device pixels.
struct ShownGrid
{
    int border = 0;
    int cell = 0;
    int line = 0;
    QSize drawn; // border included; the image beyond it is background

    int pitch() const { return cell + line; }
    QRect square(int column, int row) const
    {
        return QRect(border + column * pitch(), border + row * pitch(), cell, cell);
    }

    // The colour of a device pixel without any focus frame.
    QRgb plainPixel(int x, int y, const GlyphCells& glyph, QRgb background) const
    {
        if (x >= drawn.width() || y >= drawn.height())
            return background;
        if (x < border || y < border || x >= drawn.width() - border || y >= drawn.height() - border)
            return Black;
        const int clientX = x - border;
        const int clientY = y - border;
        if (clientX % pitch() >= cell || clientY % pitch() >= cell)
            return Silver;
        return GetGlyphCell(glyph, clientX / pitch(), clientY / pitch()) ? Green : White;
    }
};

// One line of device pixels through a row or column of cells: border, `cells`
// squares (green or white) with a silver line between each two, the border
// again, and then only background. Gives the widths read, or what differs.
inline QString ReadGridLine(const std::function<QRgb(int)>& pixel, int length, int cells,
                            ShownGrid& read, int& drawnLength)
{
    // Runs of one kind of pixel: black, silver, square (green or white), other.
    const auto kind = [](QRgb colour) {
        if (colour == Black || colour == Silver)
            return colour;
        return colour == Green || colour == White ? Green : colour;
    };
    QList<std::pair<QRgb, int>> runs;
    for (int i = 0; i < length; ++i) {
        const QRgb current = kind(pixel(i));
        if (runs.isEmpty() || runs.last().first != current)
            runs.append({current, 0});
        ++runs.last().second;
    }
    const qsizetype partCount = 2 * cells + 1;
    if (runs.size() < partCount || runs.size() > partCount + 1)
        return QStringLiteral("%1 runs of colour where %2 squares lie").arg(runs.size()).arg(cells);
    if (runs.first().first != Black || runs.at(partCount - 1).first != Black ||
        runs.first().second != runs.at(partCount - 1).second)
        return QStringLiteral("no even black border");
    read.border = runs.first().second;
    read.cell = runs.at(1).second;
    read.line = runs.at(2).second;
    for (int i = 0; i < cells; ++i) {
        const auto square = runs.at(1 + 2 * i);
        if (square.first != Green || square.second != read.cell)
            return QStringLiteral("square %1 of %2 is %3 pixels of %4, the first %5")
                .arg(i)
                .arg(cells)
                .arg(square.second)
                .arg(Hex(square.first))
                .arg(read.cell);
        if (i == cells - 1)
            break;
        const auto line = runs.at(2 + 2 * i);
        if (line.first != Silver || line.second != read.line)
            return QStringLiteral("line %1 of %2 is %3 pixels of %4, the first %5")
                .arg(i)
                .arg(cells - 1)
                .arg(line.second)
                .arg(Hex(line.first))
                .arg(read.line);
    }
    drawnLength = length - (runs.size() > partCount ? runs.last().second : 0);
    return {};
}

// Reads the layout off an image of the draw grid, along the middle of row and
// column 0 or 1, whichever misses `avoid` (where a focus frame may lie). All
// squares must be alike, and all lines; at a whole device pixel ratio the grid
// is the logical one scaled, filling the image.
inline QString ReadShownGrid(const QImage& image, QPoint avoid, ShownGrid& shown)
{
    const qreal ratio = image.devicePixelRatio();
    const int scanColumn = avoid.x() == 0 ? 1 : 0;
    const int scanRow = avoid.y() == 0 ? 1 : 0;
    const auto middle = [ratio](int cell) { return int((9 * cell + 5) * ratio); };
    ShownGrid down;
    int drawnHeight = 0;
    QString problem = ReadGridLine([&](int y) { return image.pixel(middle(scanColumn), y); },
                                   image.height(), GlyphCells::Rows, down, drawnHeight);
    if (!problem.isEmpty())
        return QStringLiteral("down column %1: %2").arg(scanColumn).arg(problem);
    int drawnWidth = 0;
    problem = ReadGridLine([&](int x) { return image.pixel(x, middle(scanRow)); }, image.width(),
                           GlyphCells::Columns, shown, drawnWidth);
    if (!problem.isEmpty())
        return QStringLiteral("across row %1: %2").arg(scanRow).arg(problem);
    if (down.border != shown.border || down.cell != shown.cell || down.line != shown.line)
        return QStringLiteral("cells %1 x %2 pixels").arg(shown.cell).arg(down.cell);
    shown.drawn = QSize(drawnWidth, drawnHeight);
    const int whole = qRound(ratio);
    if (ratio == whole && (shown.border != whole || shown.cell != 8 * whole ||
                           shown.line != whole || shown.drawn != image.size()))
        return QStringLiteral("at ratio %1: border %2, cells %3, lines %4, drawn %5 x %6")
            .arg(ratio)
            .arg(shown.border)
            .arg(shown.cell)
            .arg(shown.line)
            .arg(shown.drawn.width())
            .arg(shown.drawn.height());
    return {};
}

// Cell values, grid squares as shown (inside their outermost ring, where a
// focus frame may lie) and preview bitmap pixels against the expected rows.
inline QString GlyphDifference(const TMainForm& form, const MfUnitState& state,
                               const RowValues& expected)
{
    const QImage grid = ShownImage(form.DrawGrid);
    ShownGrid shown;
    const QString layoutProblem = ReadShownGrid(grid, form.DrawGrid->currentCell(), shown);
    if (!layoutProblem.isEmpty())
        return QStringLiteral("grid: %1").arg(layoutProblem);
    const QImage& preview = form.ImagePreview->picture();
    for (int row = 0; row < GlyphCells::Rows; ++row) {
        for (int column = 0; column < GlyphCells::Columns; ++column) {
            const bool isSet = IsSet(expected, column, row);
            const auto where = QStringLiteral("(%1, %2)").arg(column).arg(row);
            const int value = GetGlyphCell(state.Glyph, column, row);
            if (value != (isSet ? 1 : 0))
                return QStringLiteral("cell %1 holds %2").arg(where).arg(value);
            const QRgb square = isSet ? Green : White;
            const QRect inside = shown.square(column, row)
                                     .adjusted(shown.line, shown.line, -shown.line, -shown.line);
            for (int y = inside.top(); y <= inside.bottom(); ++y)
                for (int x = inside.left(); x <= inside.right(); ++x) {
                    const QRgb pixel = grid.pixel(x, y);
                    if (pixel != square)
                        return QStringLiteral("grid square %1 shows %2").arg(where, Hex(pixel));
                }
            const QRgb pixel = preview.pixel(column, row) | 0xFF000000;
            if (pixel != (isSet ? Black : White))
                return QStringLiteral("preview bitmap pixel %1 is %2").arg(where, Hex(pixel));
        }
    }
    return {};
}

// An image of the preview at a zoom of `zoom` logical pixels per picture pixel:
// the picture from the top left corner in equal square blocks of whole device
// pixels, each as large as fits one zoomed logical pixel, in its pixel's
// colour and without smoothing; background beyond.
inline QString PreviewImageDifference(const QImage& shown, int zoom,
                                      const std::function<bool(int, int)>& isSet, QRgb background)
{
    const int block = std::max(1, int(zoom * shown.devicePixelRatio() + 1e-6));
    const QSize drawn(GlyphCells::Columns * block, GlyphCells::Rows * block);
    if (shown.width() < drawn.width() || shown.height() < drawn.height())
        return QStringLiteral("preview shown at %1 x %2 device pixels")
            .arg(shown.width())
            .arg(shown.height());
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            QRgb want = background;
            if (x < drawn.width() && y < drawn.height())
                want = isSet(x / block, y / block) ? Black : White;
            const QRgb pixel = shown.pixel(x, y) | 0xFF000000;
            if (pixel != want)
                return QStringLiteral("preview device pixel (%1, %2) shows %3, expected %4")
                    .arg(x)
                    .arg(y)
                    .arg(Hex(pixel), Hex(want));
        }
    return {};
}

// The preview control as shown, at the zoom its logical size gives.
inline QString ShownPreviewDifference(const TMainForm& form, const RowValues& expected)
{
    const int width = form.ImagePreview->width();
    const int height = form.ImagePreview->height();
    const int zoom = width / GlyphCells::Columns;
    if (width != GlyphCells::Columns * zoom || height != GlyphCells::Rows * zoom)
        return QStringLiteral("preview sized %1 x %2").arg(width).arg(height);
    return PreviewImageDifference(
        ShownImage(form.ImagePreview), zoom,
        [&expected](int x, int y) { return IsSet(expected, x, y); },
        form.ImagePreview->palette().color(QPalette::Window).rgb());
}

} // namespace TestSupport
