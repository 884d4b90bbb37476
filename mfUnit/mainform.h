#pragma once

#include "drawgrid.h"
#include "imagepreview.h"
#include "logoutinhibitor.h"
#include "mfunitstate.h"
#include "resultmemo.h"
#include "savedialog.h"
#include "sessionclient.h"
#include "speedbutton.h"

#include <QAction>
#include <QByteArray>
#include <QChar>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QWidget>

#include <array>
#include <cstdint>

// The editor's one window. It holds its components, under their names, and
// the handlers wired to their events; the program state is the MfUnitState
// handed to the constructor.
class TMainForm : public QWidget
{
    Q_OBJECT

public:
    explicit TMainForm(MfUnitState& state, QWidget* parent = nullptr);

    // Takes part in the desktop session: a client of the X session manager at
    // managerAddress (empty: none), or else, while the list is unsaved, a
    // holder of the desktop portal's log-off inhibitor on the session bus.
    void joinDesktopSession(const QByteArray& managerAddress);

    // Components. XPManifest is kept under its name with the others; it does
    // nothing.
    QObject* XPManifest = nullptr;
    TResultMemo* MemoResult = nullptr;
    QFrame* PanelL = nullptr;
    TDrawGrid* DrawGrid = nullptr;
    TSpeedButton* sbPaint = nullptr;
    TSpeedButton* sbErase = nullptr;
    QLabel* LabelPreview = nullptr;
    TImagePreview* ImagePreview = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnClearAll = nullptr;
    QPushButton* btnExit = nullptr;
    QFrame* LwrLine = nullptr;
    QFrame* PanelCP = nullptr;
    QLabel* LabelCP = nullptr;
    TSaveDialog SaveDialog;
    QMenu* PopupMenuDG = nullptr;
    QAction* NClear = nullptr;
    QAction* NPaint = nullptr;
    QAction* NEraser = nullptr;
    TSpeedButton* bmLeft = nullptr;
    TSpeedButton* bmRight = nullptr;
    QAction* NLine = nullptr;
    TSpeedButton* bmUp = nullptr;
    TSpeedButton* bmDown = nullptr;
    TSessionClient Session;
    TLogoutInhibitor LogoutInhibitor;

    // Handlers.
    void DrawGridDrawCell(int column, int row, const QRect& rect, TDrawGrid::DrawState drawState);
    void DrawGridKeyPress(QChar key);
    void DrawGridMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void DrawGridMouseMove(Qt::KeyboardModifiers shift, int x, int y);
    void DrawGridMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void DrawGridShiftKeyPress(QPoint step);
    void ImagePreviewDblClick();
    void sbPaintClick();
    void sbEraseClick();
    void bmUpClick();
    void bmDownClick();
    void bmLeftClick();
    void bmRightClick();
    void PopupMenuDGPopup();
    void NPaintClick();
    void NEraserClick();
    void NClearClick();
    void btnAddClick();
    void btnSaveClick();
    void btnClearAllClick();
    void btnExitClick();
    void FormCloseQuery(bool& CanClose);

protected:
    // Every way of closing the window passes the close query.
    void closeEvent(QCloseEvent* event) override;

private:
    // How applyTool shows the cell it wrote: marked for the grid's next paint
    // (pointer strokes) or drawn before it returns (the space key).
    enum class CellRedraw { Marked, AtOnce };
    void applyTool(int column, int row, CellRedraw redraw);

    void createComponents();
    void createToolPanel();
    void createMenu();
    void createLayout();
    void nameComponents();
    void connectHandlers();
    // Tells assistive tools which cells a command changed, given the cells
    // before it.
    void reportChangedCells(const std::array<std::uint8_t, GlyphCells::CellCount>& before);
    void changeWholeGlyph(void (*change)(GlyphCells&));
    // Runs the close query as every way of closing does: true when the
    // window may close.
    bool closeQueryAllows();
    // What the close query and the end of the desktop session ask about.
    bool isListUnsaved() const;
    // After a save or an emptying: the list holds nothing unsaved.
    void markListSaved();
    // The inhibitor is held while the list is unsaved and no session manager
    // would ask: none is connected, joining or ending the session.
    void updateLogoutInhibitor();
    // The session manager's end question, and its Die.
    void askSessionEnd();
    void sessionDies();

    MfUnitState& state;
    // The close question is on the screen.
    bool closeQuestionUp = false;
    // The session's end question waits for the answer to the one up.
    bool sessionWaitsForAnswer = false;
};
