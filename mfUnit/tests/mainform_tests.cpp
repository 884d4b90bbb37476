/*
 * Checks the main window against its design: places, texts, menu, button pictures, start state,
 * focus, hints, resizing and the centred opening position. A fresh window is shown before every
 * test row and closed after it, so a row may type, resize or move the focus without disturbing the
 * next. The tests reach the controls through the form's members or by object name, and the
 * program's state through a second object beside the form. Where painting or the window manager
 * may lag behind, the checks are repeated until they hold or time out.
 */
#include "application.h"
#include "mainform.h"
#include "pictures.h"
#include "testsupport.h"
#include "windowposition.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <memory>

using namespace TestSupport;

// ShownWindow supplies the form, its state and the calls that show and close them. QObject has to
// stay the first base class, because moc requires it.
class MainFormTests : public QObject, public ShownWindow
{
    Q_OBJECT

private slots:
    void initTestCase();
    // QtTest runs init and cleanup around each data row, not just around each test function,
    // whereas initTestCase runs once before them all.
    void init();
    void cleanup();

    void componentPlaces_data();
    void componentPlaces();
    void componentNamesAndTexts_data();
    void componentNamesAndTexts();
    void menuItems();
    void pictures_data();
    void pictures();
    void startState();
    void focusOrderWithTab();
    void onlyTheListedControlsTakeTheFocus();
    void onlyThePreviewShowsAHint();
    void heightFixedWidthAtLeast531_data();
    void heightFixedWidthAtLeast531();
    void resultTextWrapsAtItsWidth();
    void opensCentredOnTheDesktop();
    void centredPosition_data();
    void centredPosition();
};

// The save dialogs of these tests keep no settings in the home folder of
// whoever runs them, as the program's own do not.
void MainFormTests::initTestCase()
{
    TApplication::keepNoSettings();
}

void MainFormTests::init()
{
    // When this check fails, QtTest leaves out the test function for that row, so the tests may
    // use form without checking it.
    QVERIFY(showWindow());
}

void MainFormTests::cleanup()
{
    closeWindow();
}

void MainFormTests::componentPlaces_data()
{
    // The row's name is the object name of the component, and the geometry is relative to the
    // named parent. The three outer parts fill the 594 x 370 client area: 105 + 489 = 594 across,
    // 348 + 22 = 370 down.
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");

    QTest::newRow("PanelL") << "MainForm" << QRect(0, 0, 105, 348);
    QTest::newRow("MemoResult") << "MainForm" << QRect(105, 0, 489, 348);
    QTest::newRow("PanelCP") << "MainForm" << QRect(0, 348, 594, 22);
    QTest::newRow("LabelCP") << "PanelCP" << QRect(0, 0, 594, 22);
    QTest::newRow("sbPaint") << "PanelL" << QRect(16, 12, 33, 22);
    QTest::newRow("sbErase") << "PanelL" << QRect(56, 12, 33, 22);
    QTest::newRow("LabelPreview") << "PanelL" << QRect(16, 190, 52, 13);
    QTest::newRow("ImagePreview") << "PanelL" << QRect(74, 190, 8, 14);
    QTest::newRow("bmLeft") << "PanelL" << QRect(8, 48, 8, 127);
    QTest::newRow("bmRight") << "PanelL" << QRect(89, 48, 8, 127);
    QTest::newRow("bmUp") << "PanelL" << QRect(16, 40, 73, 8);
    QTest::newRow("bmDown") << "PanelL" << QRect(16, 175, 73, 9);
    QTest::newRow("DrawGrid") << "PanelL" << QRect(16, 48, 73, 127);
    QTest::newRow("btnAdd") << "PanelL" << QRect(8, 225, 89, 22);
    QTest::newRow("btnSave") << "PanelL" << QRect(8, 253, 89, 22);
    QTest::newRow("btnClearAll") << "PanelL" << QRect(8, 289, 89, 22);
    QTest::newRow("btnExit") << "PanelL" << QRect(8, 317, 89, 22);
    QTest::newRow("LwrLine") << "PanelL" << QRect(8, 281, 89, 2);
}

void MainFormTests::componentPlaces()
{
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    const auto* widget = form->findChild<QWidget*>(QLatin1String(QTest::currentDataTag()));
    // These checks return from the test on failure, so a misspelt or missing name is reported here
    // instead of ending in a null pointer below.
    QVERIFY(widget != nullptr);
    QVERIFY(widget->isVisible());
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    if (widget == form->LabelPreview) {
        // Sized for Tahoma; a wider fallback face may widen it up to the preview.
        QCOMPARE(widget->pos(), geometry.topLeft());
        QCOMPARE(widget->height(), geometry.height());
        QVERIFY(widget->width() >= geometry.width());
        // QRect::right() is x + width - 1, and both widgets share a parent. With the label at 16
        // and the preview at 74, a width of 58 ends at column 73 and still passes, while 59 would
        // touch the preview.
        QVERIFY(widget->geometry().right() < form->ImagePreview->x());
        return;
    }
    QCOMPARE(widget->geometry(), geometry);
}

void MainFormTests::componentNamesAndTexts_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("MainForm") << "Создание шрифта 8x14 для дисплея S65";
    QTest::newRow("LabelPreview") << "Просмотр:";
    QTest::newRow("btnAdd") << "Добавить >>";
    QTest::newRow("btnSave") << "Сохранить...";
    QTest::newRow("btnClearAll") << "Очистить все";
    QTest::newRow("btnExit") << "Выход";
    QTest::newRow("NPaint") << "Инструмент \"Карандаш\"";
    QTest::newRow("NEraser") << "Инструмент \"Ластик\"";
    QTest::newRow("NClear") << "Очистить полотно";
}

// Each component is found under its name, and shows its text exactly.
void MainFormTests::componentNamesAndTexts()
{
    QFETCH(QString, text);
    const QString name = QLatin1String(QTest::currentDataTag());
    // findChild searches only below the form, so the form itself has to be picked by hand.
    // Searching for QObject rather than QWidget also finds the menu actions.
    QObject* object =
        name == QLatin1String("MainForm") ? form.get() : form->findChild<QObject*>(name);
    QVERIFY(object != nullptr);
    QCOMPARE(object->objectName(), name);
    // Stays empty when the object is none of the kinds below, and the last comparison then fails,
    // as no row expects an empty text.
    QString shown;
    // Only a top-level window is judged by its title. Labels and buttons are widgets too, so
    // without the isWindow() test they would stop here and show an empty text.
    if (auto* window = qobject_cast<QWidget*>(object); window != nullptr && window->isWindow())
        shown = window->windowTitle();
    else if (auto* label = qobject_cast<QLabel*>(object))
        shown = label->text();
    else if (auto* button = qobject_cast<QAbstractButton*>(object))
        shown = button->text();
    else if (auto* action = qobject_cast<QAction*>(object))
        shown = action->text();
    QCOMPARE(shown, text);
}

void MainFormTests::menuItems()
{
    // The grid's menu key opens PopupMenuDG.
    QMenu* opened = nullptr;
    // The handler is set before the key press. It notes the menu it is given and closes it, so
    // that keyClick can return and opened is already filled in for the comparison.
    const Answering answering;
    WhenModal<QMenu>(
        [&opened](QMenu* menu) {
            opened = menu;
            menu->close();
        },
        answering.armed());
    QTest::keyClick(form->DrawGrid, Qt::Key_F10, Qt::ShiftModifier);
    QCOMPARE(opened, form->PopupMenuDG);
    const QList<QAction*> items = form->PopupMenuDG->actions();
    // The separator counts as one of the four actions. A wrong count leaves the test here, before
    // an index could run past the list.
    QCOMPARE(items.size(), 4);
    QCOMPARE(items[0], form->NPaint);
    QCOMPARE(items[1], form->NEraser);
    QCOMPARE(items[2], form->NLine);
    QCOMPARE(items[3], form->NClear);
    QVERIFY(form->NLine->isSeparator());
    QVERIFY(!form->NPaint->icon().isNull());
    QVERIFY(!form->NEraser->icon().isNull());
    QVERIFY(form->NClear->icon().isNull());
    QCOMPARE(form->XPManifest->objectName(), QStringLiteral("XPManifest"));
    // Only the first 20 characters, exactly the length of the expected text, are compared; the
    // rest of the notice is left open.
    QCOMPARE(form->LabelCP->text().left(20), QStringLiteral("[ PIXORANTE v. 1.0 ]"));
    QVERIFY(form->LabelCP->alignment().testFlag(Qt::AlignHCenter));
}

void MainFormTests::pictures_data()
{
    // A path beginning with ":/" names a picture in the program's Qt resources; the second column
    // is the object name of the button that shows it.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("button");

    QTest::newRow("pencil") << ":/pencil.bmp" << "sbPaint";
    QTest::newRow("eraser") << ":/eraser.bmp" << "sbErase";
    QTest::newRow("left arrow") << ":/arrow-left.bmp" << "bmLeft";
    QTest::newRow("right arrow") << ":/arrow-right.bmp" << "bmRight";
    QTest::newRow("up arrow") << ":/arrow-up.bmp" << "bmUp";
    QTest::newRow("down arrow") << ":/arrow-down.bmp" << "bmDown";
}

// Magenta pixels of the 24-bit pictures become transparent and the others
// stay opaque; each button shows its picture at the picture's own size (the
// sizes of the files are the packaging tests' concern).
void MainFormTests::pictures()
{
    QFETCH(QString, path);
    QFETCH(QString, button);

    const QImage file(path);
    QVERIFY(!file.isNull());
    const QSize size = file.size();
    // ARGB32 keeps colours unmultiplied by their alpha, so an opaque pixel can be compared
    // directly with the one in the file.
    const QImage loaded =
        LoadTransparentPicture(path).toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(loaded.size(), size);
    int magenta = 0;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            // The mask drops the alpha byte that pixel() puts on top: 0xFFFF00FF becomes 0xFF00FF
            // and counts as magenta.
            const bool isMagenta = (file.pixel(x, y) & 0xFFFFFF) == 0xFF00FF;
            magenta += isMagenta ? 1 : 0;
            QCOMPARE(qAlpha(loaded.pixel(x, y)), isMagenta ? 0 : 255);
            if (!isMagenta)
                QCOMPARE(loaded.pixel(x, y), file.pixel(x, y));
        }
    // Without a single magenta pixel the loop would pass without having tested transparency at
    // all.
    QVERIFY(magenta > 0);

    auto* speedButton = form->findChild<TSpeedButton*>(button);
    QVERIFY(speedButton != nullptr);
    QCOMPARE(speedButton->iconSize(), size);
    QVERIFY(!speedButton->icon().isNull());
}

void MainFormTests::startState()
{
    QVERIFY(form->sbPaint->isChecked());
    QVERIFY(!form->sbErase->isChecked());
    QCOMPARE(state->ToolMode, 0);
    QCOMPARE(state->Painting, 0);
    QCOMPARE(QApplication::focusWidget(), form->DrawGrid);
    QCOMPARE(form->DrawGrid->currentCell(), QPoint(0, 0));
    QCOMPARE(form->ImagePreview->geometry(), QRect(74, 190, 8, 14));
    QCOMPARE(form->ImagePreview->picture().size(), QSize(8, 14));
    QCOMPARE(form->ImagePreview->picture().format(), QImage::Format_RGB888);
    QVERIFY(form->MemoResult->toPlainText().isEmpty());
    // Value initialisation makes every row zero, which is the empty glyph.
    const RowValues empty{};
    // Both helpers describe the first mismatch as text, so an empty string means agreement. The
    // shown preview is polled, since its painting may need some turns of the event loop.
    QCOMPARE(GlyphDifference(*form, *state, empty), QString());
    QTRY_COMPARE(ShownPreviewDifference(*form, empty), QString());

    const QIcon icon = form->windowIcon();
    // Each size must be present in the icon itself; one picture scaled to the others would not be
    // listed by availableSizes().
    for (int side : {16, 32, 48})
        QVERIFY2(icon.availableSizes().contains(QSize(side, side)),
                 qPrintable(QString::number(side)));
    QCOMPARE(form->font().pointSize(), 8);
    // QFontInfo tells which font was really chosen, not which was asked for. The expected name
    // therefore depends on whether Tahoma is installed on the machine running the test.
    const bool hasTahoma =
        QFontDatabase::families().contains(QStringLiteral("Tahoma"), Qt::CaseInsensitive);
    QCOMPARE(QFontInfo(form->font()).family(),
             hasTahoma ? QStringLiteral("Tahoma") : QStringLiteral("DejaVu Sans Condensed"));
}

void MainFormTests::focusOrderWithTab()
{
    // The order starts after the grid, which has the focus at first, and has to end with the
    // result text, because that control keeps the Tab key for itself.
    const QList<QWidget*> order = {form->btnAdd, form->btnSave, form->btnClearAll, form->btnExit,
                                   form->MemoResult};
    QCOMPARE(QApplication::focusWidget(), form->DrawGrid);
    for (QWidget* next : order) {
        // The key goes to whichever widget has the focus at that moment, so one wrong step fails
        // at once and does not shift the later ones.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
    // Inside the result text the Tab key types a tab character.
    QTest::keyClick(form->MemoResult, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form->MemoResult);
    QCOMPARE(form->MemoResult->toPlainText(), QStringLiteral("\t"));
}

void MainFormTests::onlyTheListedControlsTakeTheFocus()
{
    const QList<QWidget*> takers = {form->DrawGrid,    form->btnAdd,  form->btnSave,
                                    form->btnClearAll, form->btnExit, form->MemoResult};
    for (QWidget* widget : form->findChildren<QWidget*>()) {
        // Left out are windows such as menus, hidden widgets, and the inner parts of the result
        // text: its viewport is a child, its scroll bars are grandchildren. A widget directly on
        // the form has no grandparent, and the null pointer simply compares unequal.
        if (widget->isWindow() || !widget->isVisible() ||
            widget->parentWidget() == form->MemoResult ||
            widget->parentWidget()->parentWidget() == form->MemoResult)
            continue;
        const bool takesFocus = widget->focusPolicy() != Qt::NoFocus;
        // The comparison works both ways: a listed control that refuses the focus fails just like
        // an unlisted one that takes it.
        QVERIFY2(takesFocus == takers.contains(widget), qPrintable(widget->objectName()));
    }
    // In a Qt dialog a default or auto-default button is pressed by Enter even when another
    // control has the focus; none of these four may be either.
    for (QPushButton* button : {form->btnAdd, form->btnSave, form->btnClearAll, form->btnExit}) {
        QVERIFY2(!button->isDefault(), qPrintable(button->objectName()));
        QVERIFY2(!button->autoDefault(), qPrintable(button->objectName()));
    }
}

void MainFormTests::onlyThePreviewShowsAHint()
{
    for (const QWidget* widget : form->findChildren<QWidget*>()) {
        if (widget == form->ImagePreview)
            QCOMPARE(widget->toolTip(), QStringLiteral("Щелкните два раза для увеличения"));
        else
            QVERIFY2(widget->toolTip().isEmpty(), qPrintable(widget->objectName()));
    }
    // findChildren does not return the form itself, so it needs its own check.
    QVERIFY(form->toolTip().isEmpty());
}

void MainFormTests::heightFixedWidthAtLeast531_data()
{
    // The height comes out as 370 whatever is asked for, while the width is only raised to its
    // minimum: 300 becomes 531 and 800 stays 800.
    QTest::addColumn<QSize>("requested");
    QTest::addColumn<QSize>("obtained");

    QTest::newRow("wider and taller") << QSize(800, 500) << QSize(800, 370);
    QTest::newRow("narrower than allowed and lower") << QSize(300, 200) << QSize(531, 370);
    QTest::newRow("as designed") << QSize(594, 370) << QSize(594, 370);
}

// Only the result text and the bottom panel follow the width; the left panel
// and everything in it keep their places, and the notice stays centred.
void MainFormTests::heightFixedWidthAtLeast531()
{
    QFETCH(QSize, requested);
    QFETCH(QSize, obtained);
    // Equal minimum and maximum fix the height. QWIDGETSIZE_MAX is Qt's default for no upper
    // limit, so the width may grow freely.
    QCOMPARE(form->minimumHeight(), 370);
    QCOMPARE(form->maximumHeight(), 370);
    QCOMPARE(form->minimumWidth(), 531);
    QCOMPARE(form->maximumWidth(), QWIDGETSIZE_MAX);

    // Taken before the resize, to be compared with the places after it.
    const QRect gridPlace = form->DrawGrid->geometry();
    const QRect addPlace = form->btnAdd->geometry();
    form->resize(requested);
    QCoreApplication::processEvents();
    QCOMPARE(form->size(), obtained);
    QCOMPARE(form->PanelL->geometry(), QRect(0, 0, 105, 348));
    QCOMPARE(form->DrawGrid->geometry(), gridPlace);
    QCOMPARE(form->btnAdd->geometry(), addPlace);
    // The result text gets whatever the 105 pixel left panel leaves over: 695 of 800, or 426 of
    // 531.
    QCOMPARE(form->MemoResult->geometry(), QRect(105, 0, obtained.width() - 105, 348));
    QCOMPARE(form->PanelCP->geometry(), QRect(0, 348, obtained.width(), 22));
    QCOMPARE(form->LabelCP->geometry(), QRect(0, 0, obtained.width(), 22));
}

void MainFormTests::resultTextWrapsAtItsWidth()
{
    // A line without a space offers no word boundary, so it can only wrap inside the word.
    const QString longLine(300, QLatin1Char('x'));
    form->MemoResult->setPlainText(longLine);
    QCoreApplication::processEvents();
    QVERIFY(!form->MemoResult->horizontalScrollBar()->isVisible());
    QVERIFY(form->MemoResult->verticalScrollBar()->isVisible());
    const QTextBlock block = form->MemoResult->document()->firstBlock();
    // Wrapping belongs to the layout alone: one block is shown on several lines, yet the text read
    // back has no break added.
    QVERIFY(block.layout()->lineCount() > 1);
    QCOMPARE(form->MemoResult->toPlainText(), longLine);
    QCOMPARE(form->MemoResult->frameShadow(), QFrame::Sunken);
}

// The frame, not the client area, is what is centred on the desktop's free
// area; centredPosition pins down the arithmetic.
void MainFormTests::opensCentredOnTheDesktop()
{
    const QRect desktop = form->screen()->availableGeometry();
    // Both sides are evaluated again at each try, so a frame whose size or place is settled only
    // after the window is shown still comes out right.
    QTRY_COMPARE(form->frameGeometry().topLeft(),
                 CentredWindowPosition(desktop, form->frameGeometry().size()));
}

void MainFormTests::centredPosition_data()
{
    QTest::addColumn<QRect>("desktop");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QPoint>("position");

    // Half of the space left over on each axis: (1920 - 594) / 2 = 663 and (1080 - 370) / 2 = 355.
    QTest::newRow("full HD") << QRect(0, 0, 1920, 1080) << QSize(594, 370) << QPoint(663, 355);
    // 1025 - 594 leaves 431 and 769 - 370 leaves 399; the halves 215.5 and 199.5 lose their
    // fraction.
    QTest::newRow("odd remainder rounds down")
        << QRect(0, 0, 1025, 769) << QSize(594, 370) << QPoint(215, 199);
    // The desktop's own origin is added: 30 + (994 - 370) / 2 = 342.
    QTest::newRow("desktop below a top panel")
        << QRect(0, 30, 1280, 994) << QSize(594, 370) << QPoint(343, 342);
    // Here half of 500 - 594 would be -47. The position stops at 0 instead, so the window's top
    // left corner stays on the desktop, and each axis is limited separately.
    QTest::newRow("narrower desktop") << QRect(0, 0, 500, 768) << QSize(594, 370) << QPoint(0, 199);
    QTest::newRow("lower desktop") << QRect(0, 0, 1024, 300) << QSize(594, 370) << QPoint(215, 0);
    QTest::newRow("smaller both ways") << QRect(0, 0, 400, 300) << QSize(594, 370) << QPoint(0, 0);
}

void MainFormTests::centredPosition()
{
    QFETCH(QRect, desktop);
    QFETCH(QSize, window);
    QFETCH(QPoint, position);
    QCOMPARE(CentredWindowPosition(desktop, window), position);
}

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(MainFormTests)
#include "mainform_tests.moc"
