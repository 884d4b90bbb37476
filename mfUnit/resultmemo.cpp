#include "resultmemo.h"

#include "codepage.h"
#include "displaytext.h"
#include "linebreaks.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Typed text as it will be saved: a character outside Windows-1251 becomes "?".
QString InCodePage(const QString& text)
{
    return DecodeWindows1251(EncodeWindows1251(text));
}

bool MayStandInDocument(QChar character)
{
    const char16_t code = character.unicode();
    return code == LineBreakInDisplay || IsLoneBreakMark(character) ||
           DecodeWindows1251(EncodeWindows1251(code)) == code;
}

} // namespace

TResultMemo::TResultMemo(QWidget* parent) : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTabChangesFocus(false);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    connect(document(), &QTextDocument::contentsChange, this, &TResultMemo::documentContentsChange);
}

QByteArray TResultMemo::text() const
{
    return DisplayTextToBytes(document()->toRawText());
}

void TResultMemo::setText(QByteArrayView bytes)
{
    const QString display = BytesToDisplayText(bytes);
    {
        const QScopedValueRollback changing(m_changingText, true);
        setPlainText(display);
    }
    m_mayHoldLoneBreakMarks = HasLoneLineBreak(bytes);
    m_modified = false;
}

void TResultMemo::appendRecord(QByteArrayView record)
{
    QTextCursor cursor(document());
    {
        const QScopedValueRollback changing(m_changingText, true);
        cursor.beginEditBlock();
        cursor.movePosition(QTextCursor::End);
        // A lone CR at the end and an LF at the start of the record make one
        // CR LF pair, as they would in the normalised whole.
        if (record.startsWith('\n') && cursor.position() > 0 &&
            document()->characterAt(cursor.position() - 1) == LoneCarriageReturnMark)
            record = record.sliced(1);
        if (m_mayHoldLoneBreakMarks)
            replaceLoneBreakMarks(cursor);
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(BytesToDisplayText(NormaliseLineBreaks(record)));
        cursor.endEditBlock();
    }
    m_mayHoldLoneBreakMarks = false;
    m_modified = false;
    setTextCursor(cursor);
    ensureCursorVisible();
}

void TResultMemo::clearText()
{
    {
        const QScopedValueRollback changing(m_changingText, true);
        clear();
    }
    m_uncheckedRanges.clear();
    m_mayHoldLoneBreakMarks = false;
    m_modified = false;
}

void TResultMemo::keyPressEvent(QKeyEvent* event)
{
    // Shift+Enter would insert a line separator, which no byte of the list
    // stands for: every Enter inserts CR LF.
    if (event->matches(QKeySequence::InsertLineSeparator)) {
        QKeyEvent enter(event->type(), Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QPlainTextEdit::keyPressEvent(&enter);
        event->setAccepted(enter.isAccepted());
        return;
    }
    const QString typed = event->text();
    if (!typed.isEmpty()) {
        const QString filtered = InCodePage(typed);
        if (filtered != typed) {
            QKeyEvent replaced(event->type(), event->key(), event->modifiers(), filtered,
                               event->isAutoRepeat(), event->count());
            QPlainTextEdit::keyPressEvent(&replaced);
            event->setAccepted(replaced.isAccepted());
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TResultMemo::inputMethodEvent(QInputMethodEvent* event)
{
    const QString commit = event->commitString();
    const QString filtered = InCodePage(commit);
    if (filtered == commit) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent replaced(event->preeditString(), event->attributes());
    replaced.setCommitString(filtered, event->replacementStart(), event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&replaced);
    event->setAccepted(replaced.isAccepted());
}

// Paste (keys, context menu, middle button) and drop all come here.
void TResultMemo::insertFromMimeData(const QMimeData* source)
{
    if (!source || !source->hasText())
        return;
    QTextCursor cursor = textCursor();
    insertDisplayText(cursor, ExternalTextToDisplayText(source->text()));
    setTextCursor(cursor);
    ensureCursorVisible();
}

// Copied text carries the real characters, so that pasting it back, here or
// elsewhere, gives the same bytes.
QMimeData* TResultMemo::createMimeDataFromSelection() const
{
    auto* mimeData = new QMimeData;
    mimeData->setText(DecodeWindows1251(DisplayTextToBytes(textCursor().selectedText())));
    return mimeData;
}

void TResultMemo::insertDisplayText(QTextCursor& cursor, const QString& display)
{
    const QScopedValueRollback inserting(m_insertingCheckedText, true);
    cursor.insertText(display);
    if (std::any_of(display.cbegin(), display.cend(), IsLoneBreakMark))
        m_mayHoldLoneBreakMarks = true;
}

void TResultMemo::documentContentsChange(int position, int charsRemoved, int charsAdded)
{
    Q_UNUSED(charsRemoved);
    if (m_changingText)
        return;
    m_modified = true;
    if (m_insertingCheckedText || charsAdded <= 0)
        return;

    // Typing, undo and redo: undo may bring lone break marks back, and text
    // that came in by a way that no filter saw is put right as soon as the
    // document has finished this change.
    QTextCursor added(document());
    const int end = std::min(position + charsAdded, document()->characterCount() - 1);
    added.setPosition(std::min(position, end));
    added.setPosition(end, QTextCursor::KeepAnchor);
    const QString text = added.selectedText();
    if (std::any_of(text.cbegin(), text.cend(), IsLoneBreakMark))
        m_mayHoldLoneBreakMarks = true;
    if (std::all_of(text.cbegin(), text.cend(), MayStandInDocument))
        return;
    m_uncheckedRanges.append(added);
    if (m_uncheckedRanges.size() == 1)
        QMetaObject::invokeMethod(this, &TResultMemo::replaceCharactersOutsideCodePage,
                                  Qt::QueuedConnection);
}

void TResultMemo::replaceCharactersOutsideCodePage()
{
    const QList<QTextCursor> ranges = std::exchange(m_uncheckedRanges, {});
    for (QTextCursor range : ranges) {
        const QString text = range.selectedText();
        QString filtered = text;
        for (QChar& character : filtered)
            if (!MayStandInDocument(character))
                character = u'?';
        if (filtered != text) {
            const QScopedValueRollback inserting(m_insertingCheckedText, true);
            range.insertText(filtered);
        }
    }
}

// Every lone CR or LF mark becomes a real line break; a CR mark directly
// followed by an LF mark is one CR LF pair in the text, so one line break.
void TResultMemo::replaceLoneBreakMarks(QTextCursor& cursor)
{
    std::vector<std::pair<int, int>> marks; // position, length
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        for (int i = 0; i < text.size(); ++i) {
            if (!IsLoneBreakMark(text[i]))
                continue;
            const bool pair = text[i] == LoneCarriageReturnMark && i + 1 < text.size() &&
                              text[i + 1] == LoneLineFeedMark;
            marks.emplace_back(block.position() + i, pair ? 2 : 1);
            if (pair)
                ++i;
        }
    }
    const QString lineBreak{QChar(LineBreakInDisplay)};
    for (auto mark = marks.rbegin(); mark != marks.rend(); ++mark) {
        cursor.setPosition(mark->first);
        cursor.setPosition(mark->first + mark->second, QTextCursor::KeepAnchor);
        cursor.insertText(lineBreak);
    }
}
