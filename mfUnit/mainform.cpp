/*
 * Builds the editor window and connects the grid, the buttons, the menu, the result list and the
 * desktop session to the handlers that act on them. Strokes, keys and commands change the glyph in
 * the shared MfUnitState, and the grid is then redrawn through DrawGridDrawCell, which also feeds
 * the preview. Adding a glyph encodes it as a record at the end of the result list; saving or
 * clearing the list marks it as holding nothing unsaved. That unsaved state decides whether a
 * close asks first and whether the log-off inhibitor is held. Closing the window and the session's
 * end question share one query, closeQueryAllows(), so that two questions are never up together.
 */
#include "mainform.h"

#include "accessiblefactory.h"
#include "errorbox.h"
#include "glyph.h"
#include "gridgeometry.h"
#include "pictures.h"
#include "platformwindow.h"
#include "questionbox.h"
#include "resultfile.h"
#include "unsavedstate.h"
#include "version.h"

#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QScopedValueRollback>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

// Outside any namespace, as Q_INIT_RESOURCE requires; without the call the
// linker drops the static library's resource initialiser.
static void InitPictureResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace {

// Colours of the grid alone: the preview shows a set cell in black, not green.
const QColor SetCellColour(0x00, 0x80, 0x00);
const QColor ClearCellColour(0xFF, 0xFF, 0xFF);

// A double click on the preview toggles between true size and this multiple.
constexpr int PreviewZoom = 2;

// The parent owns the button. The name is read as Latin-1, so it must stay plain ASCII; the
// caption is a QString and may be Cyrillic.
QPushButton* CreatePushButton(QWidget* parent, const char* name, const QString& caption,
                              const QRect& geometry)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

// `flat` decides two things together: how the picture is drawn and whether the button raises its
// frame only under the pointer.
TSpeedButton* CreateSpeedButton(QWidget* parent, const char* name, const QString& picture,
                                const QRect& geometry, bool flat)
{
    auto* button = new TSpeedButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    // The flat buttons are the shift arrows, black triangles drawn in ink.
    if (flat)
        button->setInkPicture(picture);
    else
        button->setPicture(picture);
    button->setAutoRaise(flat);
    return button;
}

} // namespace

// Keeps a reference to the caller's state, which therefore has to outlive the window; main()
// declares it in the outer scope for that.
TMainForm::TMainForm(MfUnitState& programState, QWidget* parent)
    : QWidget(parent), state(programState)
{
    InstallAccessibleInterfaces();
    // The icon files and the button pictures are read from ":/" paths, so the resources have to be
    // registered before either is loaded.
    InitPictureResources();
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Создание шрифта 8x14 для дисплея S65"));
    // Tahoma, for which the captions are sized, or else a narrow face; families()
    // rather than hasFamily(), which would accept a fontconfig stand-in.
    const QString tahoma = QStringLiteral("Tahoma");
    const bool hasTahoma = QFontDatabase::families().contains(tahoma, Qt::CaseInsensitive);
    QFont font(hasTahoma ? tahoma : QStringLiteral("DejaVu Sans Condensed"));
    font.setPointSize(8);
    // The face's own hinting gives crisp captions and spares the start-up a run
    // of FreeType's automatic hinter over the whole face.
    font.setHintingPreference(QFont::PreferFullHinting);
    // Set before the components are made: they inherit it, and createToolPanel() measures the
    // preview label's text to choose its width.
    setFont(font);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    // Three sizes in one icon let the desktop take the nearest one instead of scaling a single
    // picture.
    QIcon icon;
    for (const char* file : {":/pixorante-16.png", ":/pixorante-32.png", ":/pixorante-48.png"})
        icon.addPixmap(QPixmap::fromImage(ReadPicture(QLatin1String(file))));
    setWindowIcon(icon);
    // The application's too, for a box that has no owner window to take it
    // from: the default error box is owned by whichever window is active.
    QApplication::setWindowIcon(icon);

    // connectHandlers() uses the component pointers, which are null until createComponents() has
    // run.
    createComponents();
    connectHandlers();

    // The height is fixed because the left panel's contents have fixed places: 370 less the
    // caption panel's 22 leaves 348, and the lowest button ends at 317 + 22 = 339. Extra width
    // goes to the result text, which gets 594 - 105 = 489 at the start and 426 at the minimum
    // width.
    resize(594, 370);
    setFixedHeight(370);
    setMinimumWidth(531);
    PlaceCentredOnTheDesktop(*this);
    HoldHeightInNormalStateOnWayland(*this);

    // The keyboard works on the canvas from the start, without a click or a Tab first.
    DrawGrid->setFocus();
}

// The left panel: the tools, the grid with its shift arrows, the preview and
// the list buttons, each at a fixed place.
void TMainForm::createToolPanel()
{
    PanelL = new QFrame(this);
    PanelL->setObjectName(QStringLiteral("PanelL"));
    PanelL->setFrameStyle(QFrame::NoFrame);
    PanelL->setFixedWidth(105);

    // The group only keeps one of the two buttons down. The tool that strokes use is
    // state.ToolMode, which the click handlers set.
    auto* toolGroup = new QButtonGroup(this);
    toolGroup->setExclusive(true);
    sbPaint = CreateSpeedButton(PanelL, "sbPaint", QStringLiteral(":/pencil.bmp"),
                                QRect(16, 12, 33, 22), false);
    sbErase = CreateSpeedButton(PanelL, "sbErase", QStringLiteral(":/eraser.bmp"),
                                QRect(56, 12, 33, 22), false);
    for (TSpeedButton* button : {sbPaint, sbErase}) {
        button->setCheckable(true);
        toolGroup->addButton(button);
    }
    // Checking a button in code emits no clicked(), so this sets the look alone and leaves
    // state.ToolMode as the caller handed it over.
    sbPaint->setChecked(true);

    LabelPreview = new QLabel(QStringLiteral("Просмотр:"), PanelL);
    LabelPreview->setObjectName(QStringLiteral("LabelPreview"));
    // 52 wide in Tahoma; a wider fallback face widens it up to the preview's
    // left edge.
    const int previewLabelWidth = std::clamp(LabelPreview->sizeHint().width(), 52, 58);
    // At the widest, 16 + 58 = 74, the label ends just where the preview begins.
    LabelPreview->setGeometry(16, 190, previewLabelWidth, 13);

    ImagePreview = new TImagePreview(PanelL);
    ImagePreview->setObjectName(QStringLiteral("ImagePreview"));
    // There is room here for the doubled preview too: 8 x 14 becomes 16 x 28, which reaches x = 90
    // in a panel 105 wide and y = 218, above the first button at 225.
    ImagePreview->move(74, 190);
    ImagePreview->setFixedSize(ImagePreview->sizeHint());
    ImagePreview->setToolTip(QStringLiteral("Щелкните два раза для увеличения"));

    // The shift arrows lie along the grid's four sides.
    const QRect gridPlace(QPoint(16, 48), GridGeometry::WidgetSize());
    // The arrows take their places from gridPlace and so follow the grid's size. For 8 x 14 cells
    // the grid is 73 x 127 with its border, so right() is 88 and bottom() 174; QRect counts the
    // last pixel as inside, hence the + 1 that puts the right arrow at x = 89 and the lower one at
    // y = 175.
    bmLeft = CreateSpeedButton(PanelL, "bmLeft", QStringLiteral(":/arrow-left.bmp"),
                               QRect(8, gridPlace.top(), 8, gridPlace.height()), true);
    bmRight = CreateSpeedButton(
        PanelL, "bmRight", QStringLiteral(":/arrow-right.bmp"),
        QRect(gridPlace.right() + 1, gridPlace.top(), 8, gridPlace.height()), true);
    bmUp = CreateSpeedButton(PanelL, "bmUp", QStringLiteral(":/arrow-up.bmp"),
                             QRect(gridPlace.left(), 40, gridPlace.width(), 8), true);
    bmDown = CreateSpeedButton(
        PanelL, "bmDown", QStringLiteral(":/arrow-down.bmp"),
        QRect(gridPlace.left(), gridPlace.bottom() + 1, gridPlace.width(), 9), true);

    DrawGrid = new TDrawGrid(PanelL);
    DrawGrid->setObjectName(QStringLiteral("DrawGrid"));
    DrawGrid->setGeometry(gridPlace);

    btnAdd =
        CreatePushButton(PanelL, "btnAdd", QStringLiteral("Добавить >>"), QRect(8, 225, 89, 22));
    btnSave =
        CreatePushButton(PanelL, "btnSave", QStringLiteral("Сохранить..."), QRect(8, 253, 89, 22));
    btnClearAll = CreatePushButton(PanelL, "btnClearAll", QStringLiteral("Очистить все"),
                                   QRect(8, 289, 89, 22));
    btnExit = CreatePushButton(PanelL, "btnExit", QStringLiteral("Выход"), QRect(8, 317, 89, 22));

    LwrLine = new QFrame(PanelL);
    LwrLine->setObjectName(QStringLiteral("LwrLine"));
    LwrLine->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    LwrLine->setGeometry(8, 281, 89, 2);
}

// The order matters: createMenu() hands its menu to DrawGrid, createLayout() places PanelL,
// MemoResult and PanelCP, and nameComponents() reaches into the panel, so all of these have to
// exist by then.
void TMainForm::createComponents()
{
    XPManifest = new QObject(this);
    XPManifest->setObjectName(QStringLiteral("XPManifest"));

    MemoResult = new TResultMemo(this);
    MemoResult->setObjectName(QStringLiteral("MemoResult"));

    createToolPanel();

    PanelCP = new QFrame(this);
    PanelCP->setObjectName(QStringLiteral("PanelCP"));
    PanelCP->setFrameStyle(QFrame::NoFrame);
    PanelCP->setFixedHeight(22);

    LabelCP = new QLabel(QStringLiteral("[ PIXORANTE v. " PIXORANTE_VERSION_MAJOR_MINOR
                                        " ]   Редактор шрифта 8x14, © авторы PIXORANTE"),
                         PanelCP);
    LabelCP->setObjectName(QStringLiteral("LabelCP"));
    LabelCP->setAlignment(Qt::AlignCenter);
    auto* captionLayout = new QHBoxLayout(PanelCP);
    captionLayout->setContentsMargins(0, 0, 0, 0);
    captionLayout->addWidget(LabelCP);

    createMenu();
    createLayout();
    nameComponents();
}

// The menu repeats the two tool buttons and adds the clear command. Which tool entry can be chosen
// is settled each time it opens, in PopupMenuDGPopup().
void TMainForm::createMenu()
{
    PopupMenuDG = new QMenu(this);
    PopupMenuDG->setObjectName(QStringLiteral("PopupMenuDG"));
    NPaint =
        PopupMenuDG->addAction(PictureIcon(LoadTransparentPicture(QStringLiteral(":/pencil.bmp"))),
                               QStringLiteral("Инструмент \"Карандаш\""));
    NPaint->setObjectName(QStringLiteral("NPaint"));
    NEraser =
        PopupMenuDG->addAction(PictureIcon(LoadTransparentPicture(QStringLiteral(":/eraser.bmp"))),
                               QStringLiteral("Инструмент \"Ластик\""));
    NEraser->setObjectName(QStringLiteral("NEraser"));
    NLine = PopupMenuDG->addSeparator();
    NLine->setObjectName(QStringLiteral("NLine"));
    NClear = PopupMenuDG->addAction(QStringLiteral("Очистить полотно"));
    NClear->setObjectName(QStringLiteral("NClear"));
    DrawGrid->setPopupMenu(PopupMenuDG);
}

// Only the result text and the caption panel follow the window's width.
void TMainForm::createLayout()
{
    // Made without a parent: addLayout() below hands it to the outer layout, which then owns it.
    auto* upper = new QHBoxLayout;
    upper->setContentsMargins(0, 0, 0, 0);
    upper->setSpacing(0);
    upper->addWidget(PanelL);
    upper->addWidget(MemoResult);
    auto* whole = new QVBoxLayout(this);
    whole->setContentsMargins(0, 0, 0, 0);
    whole->setSpacing(0);
    whole->addLayout(upper);
    whole->addWidget(PanelCP);

    // Each call puts its second widget right after its first in the Tab chain, so the calls have
    // to run in the chain's order, from the grid to the result text.
    setTabOrder(DrawGrid, btnAdd);
    setTabOrder(btnAdd, btnSave);
    setTabOrder(btnSave, btnClearAll);
    setTabOrder(btnClearAll, btnExit);
    setTabOrder(btnExit, MemoResult);
}

// Short names for assistive tools, in the words of the captions and hints.
void TMainForm::nameComponents()
{
    sbPaint->setAccessibleName(QStringLiteral("Карандаш"));
    sbErase->setAccessibleName(QStringLiteral("Ластик"));
    bmUp->setAccessibleName(QStringLiteral("Сдвинуть вверх"));
    bmDown->setAccessibleName(QStringLiteral("Сдвинуть вниз"));
    bmLeft->setAccessibleName(QStringLiteral("Сдвинуть влево"));
    bmRight->setAccessibleName(QStringLiteral("Сдвинуть вправо"));
    DrawGrid->setAccessibleName(QStringLiteral("Полотно 8x14"));
    DrawGrid->setAccessibleDescription(
        QStringLiteral("Пробел: применить инструмент. Alt+стрелки: сдвинуть символ. "
                       "Shift+F10: меню инструментов"));
    // The reader looks the cell up in the live state at each call, so it needs no update when the
    // glyph changes.
    DrawGrid->setCellReader(
        [this](QPoint cell) { return GetGlyphCell(state.Glyph, cell.x(), cell.y()) != 0; });
    ImagePreview->setAccessibleName(QStringLiteral("Просмотр"));
    MemoResult->setAccessibleName(QStringLiteral("Список символов"));
}

void TMainForm::connectHandlers()
{
    connect(DrawGrid, &TDrawGrid::drawCell, this, Guarded(this, &TMainForm::DrawGridDrawCell));
    connect(DrawGrid, &TDrawGrid::keyPress, this, Guarded(this, &TMainForm::DrawGridKeyPress));
    connect(DrawGrid, &TDrawGrid::mouseDown, this, Guarded(this, &TMainForm::DrawGridMouseDown));
    connect(DrawGrid, &TDrawGrid::mouseMove, this, Guarded(this, &TMainForm::DrawGridMouseMove));
    connect(DrawGrid, &TDrawGrid::mouseUp, this, Guarded(this, &TMainForm::DrawGridMouseUp));
    connect(DrawGrid, &TDrawGrid::shiftKeyPress, this,
            Guarded(this, &TMainForm::DrawGridShiftKeyPress));
    connect(ImagePreview, &TImagePreview::doubleClicked, this,
            Guarded(this, &TMainForm::ImagePreviewDblClick));
    // clicked() and not toggled(): the menu handlers call setChecked() on these buttons, which
    // must not run the click handlers a second time.
    connect(sbPaint, &QAbstractButton::clicked, this, Guarded(this, &TMainForm::sbPaintClick));
    connect(sbErase, &QAbstractButton::clicked, this, Guarded(this, &TMainForm::sbEraseClick));
    connect(bmUp, &QAbstractButton::clicked, this, Guarded(this, &TMainForm::bmUpClick));
    connect(bmDown, &QAbstractButton::clicked, this, Guarded(this, &TMainForm::bmDownClick));
    connect(bmLeft, &QAbstractButton::clicked, this, Guarded(this, &TMainForm::bmLeftClick));
    connect(bmRight, &QAbstractButton::clicked, this, Guarded(this, &TMainForm::bmRightClick));
    // aboutToShow comes before the menu appears, in time to enable the right entries.
    connect(PopupMenuDG, &QMenu::aboutToShow, this, Guarded(this, &TMainForm::PopupMenuDGPopup));
    connect(NPaint, &QAction::triggered, this, Guarded(this, &TMainForm::NPaintClick));
    connect(NEraser, &QAction::triggered, this, Guarded(this, &TMainForm::NEraserClick));
    connect(NClear, &QAction::triggered, this, Guarded(this, &TMainForm::NClearClick));
    connect(btnAdd, &QPushButton::clicked, this, Guarded(this, &TMainForm::btnAddClick));
    connect(btnSave, &QPushButton::clicked, this, Guarded(this, &TMainForm::btnSaveClick));
    connect(btnClearAll, &QPushButton::clicked, this, Guarded(this, &TMainForm::btnClearAllClick));
    connect(btnExit, &QPushButton::clicked, this, Guarded(this, &TMainForm::btnExitClick));
    connect(MemoResult, &TResultMemo::modifiedChanged, this, &TMainForm::updateLogoutInhibitor);
}

void TMainForm::joinDesktopSession(const QByteArray& managerAddress)
{
    // The end of the session asks the close query once; a Yes lets the close
    // at its end pass without asking again.
    Session.hasUnsavedWork = [this] { return isListUnsaved(); };
    // Connected before open(), so that no signal sent while the connection is being made is lost.
    connect(&Session, &TSessionClient::endQuestionWanted, this, &TMainForm::askSessionEnd);
    connect(&Session, &TSessionClient::dieRequested, this, &TMainForm::sessionDies);
    connect(&Session, &TSessionClient::connectionChanged, this, &TMainForm::updateLogoutInhibitor);
    connect(&Session, &TSessionClient::joinFinished, this, &TMainForm::updateLogoutInhibitor);
    Session.open(managerAddress, qApp->sessionId().toLatin1(),
                 {QCoreApplication::applicationFilePath()});

    LogoutInhibitor.setReason(QStringLiteral("Список символов не сохранён"));
    // The portal identifies an X11 window as "x11:" and its id in hexadecimal: id 41943047 gives
    // "x11:2800007". On other platforms no identifier is set.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        LogoutInhibitor.setWindowIdentifier(QStringLiteral("x11:%1").arg(winId(), 0, 16));
    LogoutInhibitor.useSessionBus();
    // Sets the starting state, as a list that is already unsaved need not cause another signal.
    updateLogoutInhibitor();
}

// Can be called while the close question is still waiting, since its event loop goes on delivering
// the session's signals. Then it only leaves a note, and closeQueryAllows() sends the one answer
// when the user has chosen.
void TMainForm::askSessionEnd()
{
    // The close question already up answers for the session too.
    if (closeQuestionUp) {
        sessionWaitsForAnswer = true;
        return;
    }
    Session.answerEndQuestion(closeQueryAllows());
}

void TMainForm::sessionDies()
{
    // The close question already up decides; closing the windows would
    // dismiss it as a No.
    if (!closeQuestionUp)
        QApplication::closeAllWindows();
}

// Both flags count in isListUnsaved(). Resetting the first can signal modifiedChanged while
// ListChanged still has its old value, so the inhibitor is updated again once both are clear.
void TMainForm::markListSaved()
{
    MemoResult->setModified(false);
    state.ListChanged = 0;
    updateLogoutInhibitor();
}

// Has to be called after each change of the list's unsaved state or of the session connection, as
// it works the answer out afresh. An unsaved list with a manager connected gives false; if that
// connection drops, the next call gives true.
void TMainForm::updateLogoutInhibitor()
{
    const bool managerAsks = Session.isConnected() || Session.isJoining() || Session.isEnding();
    LogoutInhibitor.setHeld(isListUnsaved() && !managerAsks);
}

// The only place that writes to the preview, which thus follows the grid: whatever makes the grid
// draw a cell also brings that cell's preview pixel up to date. The rectangle and the draw state
// are not used, so applyTool() can pass empty ones.
void TMainForm::DrawGridDrawCell(int column, int row, const QRect&, TDrawGrid::DrawState)
{
    const bool isSet = GetGlyphCell(state.Glyph, column, row) != 0;
    ImagePreview->setPixel(column, row, isSet ? Qt::black : Qt::white);
    DrawGrid->fillCell(column, row, isSet ? SetCellColour : ClearCellColour);
}

// Space applies the tool to the current cell; other characters are ignored.
void TMainForm::DrawGridKeyPress(QChar key)
{
    if (key != QLatin1Char(' '))
        return;
    const QPoint cell = DrawGrid->currentCell();
    applyTool(cell.x(), cell.y(), CellRedraw::AtOnce);
}

// Any mouse button starts a stroke. Painting is set first because the move handler returns while
// it is 0; calling that handler here makes a click without movement change its cell too.
void TMainForm::DrawGridMouseDown(Qt::MouseButton, Qt::KeyboardModifiers shift, int x, int y)
{
    state.Painting = 1;
    DrawGridMouseMove(shift, x, y);
}

// The cell under (x, y): the grid answers it from the event's exact position,
// which at a fractional device pixel ratio can lie in either of two cells.
void TMainForm::DrawGridMouseMove(Qt::KeyboardModifiers, int, int)
{
    if (state.Painting == 0)
        return;
    // A stroke can run off the cells; applyTool() then redraws nothing, and the stroke goes on
    // when the pointer returns.
    const QPoint cell = DrawGrid->pointerCell();
    applyTool(cell.x(), cell.y(), CellRedraw::Marked);
}

void TMainForm::DrawGridMouseUp(Qt::MouseButton, Qt::KeyboardModifiers, int, int)
{
    state.Painting = 0;
}

// The shift keys do what the shift buttons do.
void TMainForm::DrawGridShiftKeyPress(QPoint step)
{
    // A step goes along one axis, so at most one shift runs: (0, -1) shifts up, (1, 0) shifts
    // right, and (0, 0) does nothing.
    if (step.y() < 0)
        bmUpClick();
    else if (step.y() > 0)
        bmDownClick();
    else if (step.x() < 0)
        bmLeftClick();
    else if (step.x() > 0)
        bmRightClick();
}

// Writes 1 for the pencil and 0 for the eraser. The cell is redrawn even if it keeps its value,
// but assistive tools hear only of a real change: the pencil on a cell already at 1 finds 1 before
// and after and reports nothing.
void TMainForm::applyTool(int column, int row, CellRedraw redraw)
{
    const std::uint8_t before = GetGlyphCell(state.Glyph, column, row);
    SetGlyphCell(state.Glyph, column, row, state.ToolMode == MfUnitState::PencilTool ? 1 : 0);
    if (!IsGlyphPosition(column, row))
        return;
    if (GetGlyphCell(state.Glyph, column, row) != before)
        DrawGrid->reportCellChanged(QPoint(column, row));
    if (redraw == CellRedraw::AtOnce)
        DrawGridDrawCell(column, row, QRect(), TDrawGrid::DrawState());
    else
        DrawGrid->invalidateCell(column, row);
}

// The height alone tells which size is showing: 14 becomes 28, and any height other than the true
// one goes back to 14.
void TMainForm::ImagePreviewDblClick()
{
    const QSize trueSize = ImagePreview->sizeHint();
    if (ImagePreview->height() == trueSize.height())
        ImagePreview->setFixedSize(trueSize * PreviewZoom);
    else
        ImagePreview->setFixedSize(trueSize);
}

void TMainForm::sbPaintClick()
{
    state.ToolMode = MfUnitState::PencilTool;
}

void TMainForm::sbEraseClick()
{
    state.ToolMode = MfUnitState::EraserTool;
}

void TMainForm::bmUpClick()
{
    changeWholeGlyph(ShiftGlyphUp);
}

void TMainForm::bmDownClick()
{
    changeWholeGlyph(ShiftGlyphDown);
}

void TMainForm::bmLeftClick()
{
    changeWholeGlyph(ShiftGlyphLeft);
}

void TMainForm::bmRightClick()
{
    changeWholeGlyph(ShiftGlyphRight);
}

// The tool in use is greyed out, so the menu offers only the other one. The checked button is what
// counts here, not state.ToolMode.
void TMainForm::PopupMenuDGPopup()
{
    NPaint->setEnabled(!sbPaint->isChecked());
    NEraser->setEnabled(!sbErase->isChecked());
}

// Sets the tool itself, as setChecked() emits no clicked(); the exclusive group then releases the
// other button.
void TMainForm::NPaintClick()
{
    sbPaintClick();
    sbPaint->setChecked(true);
}

void TMainForm::NEraserClick()
{
    sbEraseClick();
    sbErase->setChecked(true);
}

// Empties the canvas without asking; the records already in the list stay.
void TMainForm::NClearClick()
{
    changeWholeGlyph(ClearGlyph);
}

// Compares cell by cell and reports those that differ: clearing a glyph with three set cells gives
// three reports. With no assistive tool active the comparison is skipped altogether.
void TMainForm::reportChangedCells(const std::array<std::uint8_t, GlyphCells::CellCount>& before)
{
    if (!QAccessible::isActive())
        return;
    for (int row = 0; row < GlyphCells::Rows; ++row) {
        for (int column = 0; column < GlyphCells::Columns; ++column) {
            const auto index = std::size_t(GlyphCellIndex(column, row));
            if (state.Glyph.cells[index] != before[index])
                DrawGrid->reportCellChanged(QPoint(column, row));
        }
    }
}

// A shift or a clear: the whole grid and preview are repainted at once, and
// assistive tools hear of every cell it turned over.
void TMainForm::changeWholeGlyph(void (*change)(GlyphCells&))
{
    // A copy of the array, not a reference; it has to be taken before the change, or there would
    // be nothing to compare with.
    const auto before = state.Glyph.cells;
    change(state.Glyph);
    DrawGrid->repaintAll();
    reportChangedCells(before);
}

// The glyph stays on the canvas, so a second click adds the same record again. ListChanged is set
// before the append, so that a modifiedChanged signal from it already finds the list marked; the
// update at the end covers an append that sends no such signal.
void TMainForm::btnAddClick()
{
    state.ListChanged = 1;
    const std::string record = EncodeGlyphRecord(state.Glyph);
    MemoResult->appendRecord(QByteArrayView(record.data(), qsizetype(record.size())));
    updateLogoutInhibitor();
}

void TMainForm::btnSaveClick()
{
    if (!SaveDialog.Execute(this))
        return;
    // If saving throws, the next line is not reached and the list still counts as unsaved.
    SaveResultText(SaveDialog.FileName, MemoResult->text());
    markListSaved();
}

void TMainForm::btnClearAllClick()
{
    if (!AskQuestion(this, ClearListQuestion))
        return;
    // Emptied first and marked afterwards, since clearing the text may itself count as a
    // modification.
    MemoResult->clearText();
    markListSaved();
}

void TMainForm::btnExitClick()
{
    // Goes through closeEvent(), so this button asks about an unsaved list as the title bar's
    // does.
    close();
}

// Changes CanClose only when it has to ask; otherwise the caller's value stands. Once the
// session's end has been accepted, the user is not asked a second time.
void TMainForm::FormCloseQuery(bool& CanClose)
{
    if (isListUnsaved() && !Session.isEndAccepted())
        CanClose = AskQuestion(this, CloseUnsavedListQuestion);
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    event->setAccepted(closeQueryAllows());
}

bool TMainForm::isListUnsaved() const
{
    return IsListUnsaved(MemoResult->isModified(), state.ListChanged);
}

bool TMainForm::closeQueryAllows()
{
    // One question at a time: a close asked for while it is up waits for it.
    if (closeQuestionUp)
        return false;
    // Put back to false on every way out of the function, so that a later close can ask again.
    const QScopedValueRollback up(closeQuestionUp, true);
    // A close query that fails keeps the window, and the list, open.
    bool canClose = false;
    // Two variables keep failure apart from consent: `answer` starts true because FormCloseQuery()
    // leaves it alone when there is nothing to ask, while canClose becomes true only after the
    // query has returned. A throw in between leaves it false.
    RunGuarded([&] {
        bool answer = true;
        FormCloseQuery(answer);
        canClose = answer;
    });
    // The flag is read and cleared in one step, so a waiting session gets exactly one answer. If
    // the session asks while the question from the exit button is up, a Yes closes the window and
    // also answers the session with true.
    if (std::exchange(sessionWaitsForAnswer, false))
        Session.answerEndQuestion(canClose);
    return canClose;
}
