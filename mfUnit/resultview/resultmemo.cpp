/*
 * Routes the ways text enters the control through a Windows-1251 filter, and leaves line breaks,
 * pieces and bytes to m_document, which edits the control's own QTextDocument. Each change comes
 * back through contentsChange, where the modified mark is set unless m_replacingText says that the
 * program is replacing the text. Text that got past the filters is collected there as cursors and
 * put right by a queued call, after the change has ended. Painting adds the tags for lone breaks
 * on top of what the base class draws.
 */
#include "resultmemo.h"

#include "codepage.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScopedValueRollback>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <utility>

namespace {

// Typed text as it will be saved: a character outside Windows-1251 becomes "?".
QString InCodePage(const QString& text)
{
    return DecodeWindows1251(EncodeWindows1251(text));
}

bool HoldsLineBreak(const QString& text)
{
    return text.contains(u'\r') || text.contains(u'\n') || text.contains(QChar(LineBreakInDisplay));
}

} // namespace

TResultMemo::TResultMemo(QWidget* parent) : QPlainTextEdit(parent), m_document(document())
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTabChangesFocus(false);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // A direct call, so the slot runs while the document is still inside its change.
    connect(document(), &QTextDocument::contentsChange, this, &TResultMemo::documentContentsChange);
}

void TResultMemo::setModified(bool modified)
{
    if (modified == m_modified)
        return;
    m_modified = modified;
    emit modifiedChanged(modified);
}

void TResultMemo::setText(QByteArrayView bytes)
{
    {
        // Without the flag, clear() and the fill would set the mark, and listeners would see
        // modifiedChanged(true) and then false for a mere load.
        const QScopedValueRollback replacing(m_replacingText, true);
        clear();
        m_document.fillEmpty(bytes);
    }
    // These cursors point into the text just replaced. A call already queued then finds an empty
    // list and does nothing.
    m_uncheckedRanges.clear();
    setModified(false);
    setTextCursor(QTextCursor(document()));
}

void TResultMemo::appendRecord(QByteArrayView record)
{
    QTextCursor cursor;
    {
        const QScopedValueRollback replacing(m_replacingText, true);
        cursor = m_document.appendRecord(record);
    }
    setModified(false);
    setTextCursor(cursor);
    ensureCursorVisible();
}

void TResultMemo::clearText()
{
    {
        const QScopedValueRollback replacing(m_replacingText, true);
        clear();
    }
    m_uncheckedRanges.clear();
    // clear() goes straight to the QTextDocument, so m_document has to be told separately.
    m_document.noteEmptied();
    setModified(false);
}

void TResultMemo::keyPressEvent(QKeyEvent* event)
{
    // Every Enter, Shift+Enter too, inserts CR LF.
    if (event->matches(QKeySequence::InsertParagraphSeparator) ||
        event->matches(QKeySequence::InsertLineSeparator)) {
        // The base class would put a line separator character inside the paragraph for
        // Shift+Enter, so neither key reaches it.
        insertLineBreak();
        event->accept();
        return;
    }
    // A break between two pieces of a line stands for no byte: the caret on
    // either side of it deletes the byte beyond it.
    const bool backspace = event->key() == Qt::Key_Backspace &&
                           !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier));
    const bool deleteKey = event->matches(QKeySequence::Delete);
    // With pieces "abc" and "def" and the caret before "d", Backspace first steps back over the
    // join, then the base class deletes "c". Otherwise the key would remove just the join and no
    // byte. A selection needs no such step, as the key deletes the selection itself.
    if ((backspace || deleteKey) && !textCursor().hasSelection()) {
        QTextCursor cursor = textCursor();
        if (backspace) {
            while (cursor.atBlockStart() &&
                   ResultDocument::lineBreakBefore(cursor.block()) == LineBreak::PieceJoin)
                cursor.movePosition(QTextCursor::PreviousCharacter);
        } else {
            while (cursor.atBlockEnd() &&
                   ResultDocument::lineBreakBefore(cursor.block().next()) == LineBreak::PieceJoin &&
                   cursor.block().next().isValid())
                cursor.movePosition(QTextCursor::NextCharacter);
        }
        // textCursor() gave a copy; the base class deletes at the control's own caret, so the move
        // must be handed back first.
        setTextCursor(cursor);
    }

    const QString typed = event->text();
    const QString filtered = InCodePage(typed);
    if (!typed.isEmpty() && filtered != typed) {
        QKeyEvent replaced(event->type(), event->key(), event->modifiers(), filtered,
                           event->isAutoRepeat(), event->count());
        QPlainTextEdit::keyPressEvent(&replaced);
        // Qt reads the original event to decide whether the key goes on to the parent widget.
        event->setAccepted(replaced.isAccepted());
    } else {
        QPlainTextEdit::keyPressEvent(event);
    }
    m_document.removeEmptyPiece(textCursor().block());
}

void TResultMemo::insertLineBreak()
{
    QTextCursor cursor = textCursor();
    m_document.insertLineBreak(cursor);
    setTextCursor(cursor);
    ensureCursorVisible();
}

void TResultMemo::inputMethodEvent(QInputMethodEvent* event)
{
    const QString commit = event->commitString();
    const QString filtered = InCodePage(commit);
    // Taken before the commit moves the caret: with no selection, committing "a\nb" in block 4
    // leaves the caret in block 5, and blocks 4 to 5 are handed on below.
    const int firstBlock = textCursor().blockNumber();
    if (filtered == commit) {
        QPlainTextEdit::inputMethodEvent(event);
    } else {
        QInputMethodEvent replaced(event->preeditString(), event->attributes());
        // The replacement range must go along, or text that the input method meant to replace
        // would stay.
        replaced.setCommitString(filtered, event->replacementStart(), event->replacementLength());
        QPlainTextEdit::inputMethodEvent(&replaced);
        event->setAccepted(replaced.isAccepted());
    }
    if (!HoldsLineBreak(filtered))
        return;
    // The separators of the commit took the format of the text before them;
    // each of them is an Enter, so CR LF.
    m_document.makeLineBreaksCrLf(firstBlock, textCursor().blockNumber());
}

// Paste (keys, context menu, middle button) and drop all come here.
void TResultMemo::insertFromMimeData(const QMimeData* source)
{
    if (!source || !source->hasText())
        return;
    QTextCursor cursor = textCursor();
    m_document.insertDisplayText(
        cursor, ExternalTextToDisplayText(source->text(), m_document.maximumPieceLength()));
    setTextCursor(cursor);
    ensureCursorVisible();
}

// Copied text carries the real characters, so that pasting it back, here or
// elsewhere, gives the same bytes.
QMimeData* TResultMemo::createMimeDataFromSelection() const
{
    auto* mimeData = new QMimeData;
    const QTextCursor selection = textCursor();
    // selectionStart() is never after selectionEnd(), whichever way the user selected. Joins
    // between pieces stand for no byte, so they are not copied as line breaks.
    mimeData->setText(DecodeWindows1251(
        m_document.bytesBetween(selection.selectionStart(), selection.selectionEnd())));
    return mimeData;
}

void TResultMemo::documentContentsChange(int position, int charsRemoved, int charsAdded)
{
    Q_UNUSED(charsRemoved);
    if (m_replacingText)
        return;
    // Comes before the isEditing() test because a paste or an Enter goes through m_document too
    // and still counts as the user's change.
    setModified(true);
    if (m_document.isEditing() || charsAdded <= 0)
        return;

    // Typing, undo and redo: text that came in by a way that no filter saw is
    // put right as soon as the document has finished this change.
    const QTextCursor added = m_document.addedOutsideCodePage(position, charsAdded);
    if (added.isNull())
        return;
    // Kept as a cursor, not as numbers, because the document moves its cursors along with later
    // edits. Only the first range posts a call: three changes before the event loop runs again
    // share one.
    m_uncheckedRanges.append(added);
    if (m_uncheckedRanges.size() == 1)
        QMetaObject::invokeMethod(this, &TResultMemo::replaceCharactersOutsideCodePage,
                                  Qt::QueuedConnection);
}

void TResultMemo::replaceCharactersOutsideCodePage()
{
    // The list is emptied before the loop because each replacement raises contentsChange again; a
    // range added meanwhile becomes the first of a new list and posts its own call.
    const QList<QTextCursor> ranges = std::exchange(m_uncheckedRanges, {});
    for (const QTextCursor& range : ranges)
        m_document.replaceCharactersOutsideCodePage(range);
}

void TResultMemo::paintEvent(QPaintEvent* event)
{
    QPlainTextEdit::paintEvent(event);
    if (!m_document.mayHoldLoneBreaks())
        return;
    QPainter painter(viewport());
    const QPointF offset = contentOffset();
    const int bottom = event->rect().bottom();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        const QRectF bounds = blockBoundingGeometry(block).translated(offset);
        if (bounds.top() > bottom)
            break;
        // The kind of a break is kept with the block after it, so a line's tag depends on the next
        // block. The last block has no break behind it and gets no tag.
        const LineBreak kind = ResultDocument::lineBreakBefore(block.next());
        if (block.next().isValid() && IsLoneBreak(kind))
            drawLoneBreakTag(painter, bounds.topLeft(), block, kind);
    }
}

// A small framed "CR" or "LF" after the end of the line, in the window's own
// face: unlike a control character's glyph it shows in every font.
void TResultMemo::drawLoneBreakTag(QPainter& painter, QPointF blockTopLeft, const QTextBlock& block,
                                   LineBreak kind)
{
    const QTextLayout* layout = block.layout();
    if (!layout || layout->lineCount() == 0)
        return;
    // The last row of a wrapped paragraph, where the break stands.
    const QTextLine line = layout->lineAt(layout->lineCount() - 1);
    QFont tagFont = font();
    // pointSizeF() is -1 for a font sized in pixels. That branch uses whole pixels and a floor of
    // 7: 12 gives 10, while 8 would give 6 and becomes 7.
    if (tagFont.pointSizeF() > 0)
        tagFont.setPointSizeF(tagFont.pointSizeF() * 0.85);
    else
        tagFont.setPixelSize(std::max(7, tagFont.pixelSize() * 85 / 100));
    const QFontMetrics metrics(tagFont);
    const QString label = kind == LineBreak::LoneCr ? QStringLiteral("CR") : QStringLiteral("LF");
    const int width = metrics.horizontalAdvance(label) + 4;
    const int height = std::min(int(line.height()) - 2, metrics.height() + 1);
    qreal left = blockTopLeft.x() + line.x() + line.naturalTextWidth() + 2;
    // A full row leaves no room after its text, so the tag moves left over it: in a viewport 400
    // wide, a tag 18 wide starts at 381 at the latest.
    left = std::min(left, qreal(viewport()->width() - width - 1));
    const QRectF tag(left, blockTopLeft.y() + line.y() + (line.height() - height) / 2, width,
                     height);
    painter.save();
    painter.setFont(tagFont);
    // Half way between the text and the paper: readable, yet no text.
    const QColor text = palette().color(QPalette::Text);
    const QColor paper = palette().color(QPalette::Base);
    const QColor colour((text.red() + paper.red()) / 2, (text.green() + paper.green()) / 2,
                        (text.blue() + paper.blue()) / 2);
    painter.setPen(colour);
    painter.drawRect(tag.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.drawText(tag, Qt::AlignCenter, label);
    painter.restore();
}
