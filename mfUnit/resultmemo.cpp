#include "resultmemo.h"

#include "codepage.h"
#include "linebreaks.h"

#include <QHash>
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

constexpr int LineBreakProperty = QTextFormat::UserProperty + 1;

// The format of the paragraph separator that stands for the break: deleting
// the separator takes what it stands for along with it.
QTextCharFormat SeparatorFormat(LineBreak kind)
{
    QTextCharFormat format;
    if (kind != LineBreak::CrLf)
        format.setProperty(LineBreakProperty, static_cast<int>(kind));
    return format;
}

bool IsLone(LineBreak kind)
{
    return kind == LineBreak::LoneCr || kind == LineBreak::LoneLf;
}

bool IsEmpty(const QTextBlock& block)
{
    return block.length() == 1;
}

// Typed text as it will be saved: a character outside Windows-1251 becomes "?".
QString InCodePage(const QString& text)
{
    return DecodeWindows1251(EncodeWindows1251(text));
}

bool MayStandInDocument(QChar character)
{
    const char16_t code = character.unicode();
    return code == LineBreakInDisplay || DecodeWindows1251(EncodeWindows1251(code)) == code;
}

bool HoldsLineBreak(const QString& text)
{
    return text.contains(u'\r') || text.contains(u'\n') || text.contains(QChar(LineBreakInDisplay));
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

LineBreak TResultMemo::lineBreakBefore(const QTextBlock& block)
{
    // A block's character format is the format of the separator in front of it.
    const QVariant kind = block.charFormat().property(LineBreakProperty);
    if (!kind.isValid() || !block.previous().isValid())
        return LineBreak::CrLf;
    return static_cast<LineBreak>(kind.toInt());
}

QByteArray TResultMemo::text() const
{
    return bytesBetween(0, document()->characterCount() - 1);
}

QByteArray TResultMemo::bytesBetween(int from, int to) const
{
    return DisplayTextToBytes(displayBetween(from, to));
}

DisplayText TResultMemo::displayBetween(int from, int to) const
{
    QTextCursor range(document());
    range.setPosition(from);
    range.setPosition(to, QTextCursor::KeepAnchor);
    DisplayText display{range.selectedText(), {}};
    // Most lines share a handful of formats: each is read once.
    QHash<int, LineBreak> kindOfFormat;
    for (QTextBlock block = document()->findBlock(from).next();
         block.isValid() && block.position() - 1 < to; block = block.next()) {
        auto known = kindOfFormat.constFind(block.charFormatIndex());
        if (known == kindOfFormat.cend())
            known = kindOfFormat.insert(block.charFormatIndex(), lineBreakBefore(block));
        if (*known != LineBreak::CrLf)
            display.breaks.push_back({block.position() - 1 - from, *known});
    }
    return display;
}

void TResultMemo::setText(QByteArrayView bytes)
{
    {
        const QScopedValueRollback changing(m_changingText, true);
        // Part of the new text, not a step that undo could take back.
        clear();
        document()->setUndoRedoEnabled(false);
        QTextCursor cursor(document());
        m_mayHoldLoneBreaks = false;
        insertDisplayText(cursor, BytesToDisplayText(bytes, m_maximumPieceLength));
        document()->setUndoRedoEnabled(true);
    }
    m_uncheckedRanges.clear();
    m_modified = false;
    setTextCursor(QTextCursor(document()));
}

void TResultMemo::appendRecord(QByteArrayView record)
{
    QTextCursor cursor(document());
    {
        const QScopedValueRollback changing(m_changingText, true);
        cursor.beginEditBlock();
        // A lone CR at the end and an LF at the start of the record make one
        // CR LF pair, as they would in the normalised whole.
        QTextBlock last = document()->lastBlock();
        while (IsEmpty(last) && lineBreakBefore(last) == LineBreak::None)
            last = last.previous();
        if (record.startsWith('\n') && IsEmpty(last) && lineBreakBefore(last) == LineBreak::LoneCr)
            record = record.sliced(1);
        if (m_mayHoldLoneBreaks)
            normaliseLoneBreaks(cursor);
        cursor.movePosition(QTextCursor::End);
        insertDisplayText(cursor, BytesToDisplayText(NormaliseLineBreaks(record), 0));
        cursor.endEditBlock();
    }
    m_mayHoldLoneBreaks = false;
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
    m_mayHoldLoneBreaks = false;
    m_modified = false;
}

void TResultMemo::keyPressEvent(QKeyEvent* event)
{
    // Every Enter, Shift+Enter too, inserts CR LF.
    if (event->matches(QKeySequence::InsertParagraphSeparator) ||
        event->matches(QKeySequence::InsertLineSeparator)) {
        insertLineBreak();
        event->accept();
        return;
    }
    // A break between two pieces of a line stands for no byte: the caret on
    // either side of it deletes the byte beyond it.
    const bool backspace = event->key() == Qt::Key_Backspace &&
                           !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier));
    const bool deleteKey = event->matches(QKeySequence::Delete);
    if ((backspace || deleteKey) && !textCursor().hasSelection()) {
        QTextCursor cursor = textCursor();
        if (backspace) {
            while (cursor.atBlockStart() && lineBreakBefore(cursor.block()) == LineBreak::None)
                cursor.movePosition(QTextCursor::PreviousCharacter);
        } else {
            while (cursor.atBlockEnd() &&
                   lineBreakBefore(cursor.block().next()) == LineBreak::None &&
                   cursor.block().next().isValid())
                cursor.movePosition(QTextCursor::NextCharacter);
        }
        setTextCursor(cursor);
    }

    const QString typed = event->text();
    const QString filtered = InCodePage(typed);
    if (!typed.isEmpty() && filtered != typed) {
        QKeyEvent replaced(event->type(), event->key(), event->modifiers(), filtered,
                           event->isAutoRepeat(), event->count());
        QPlainTextEdit::keyPressEvent(&replaced);
        event->setAccepted(replaced.isAccepted());
    } else {
        QPlainTextEdit::keyPressEvent(event);
    }
    removeEmptyPiece(textCursor().block());
}

void TResultMemo::insertLineBreak()
{
    QTextCursor cursor = textCursor();
    {
        const QScopedValueRollback inserting(m_insertingCheckedText, true);
        cursor.beginEditBlock();
        cursor.removeSelectedText();
        cursor.insertBlock(QTextBlockFormat(), SeparatorFormat(LineBreak::CrLf));
        cursor.endEditBlock();
    }
    setTextCursor(cursor);
    ensureCursorVisible();
}

void TResultMemo::inputMethodEvent(QInputMethodEvent* event)
{
    const QString commit = event->commitString();
    const QString filtered = InCodePage(commit);
    const int firstBlock = textCursor().blockNumber();
    if (filtered == commit) {
        QPlainTextEdit::inputMethodEvent(event);
    } else {
        QInputMethodEvent replaced(event->preeditString(), event->attributes());
        replaced.setCommitString(filtered, event->replacementStart(), event->replacementLength());
        QPlainTextEdit::inputMethodEvent(&replaced);
        event->setAccepted(replaced.isAccepted());
    }
    if (!HoldsLineBreak(filtered))
        return;
    // The separators of the commit took the format of the text before them;
    // each of them is an Enter, so CR LF.
    const QScopedValueRollback inserting(m_insertingCheckedText, true);
    QTextCursor cursor(document());
    cursor.joinPreviousEditBlock();
    for (QTextBlock block = document()->findBlockByNumber(firstBlock).next();
         block.isValid() && block.blockNumber() <= textCursor().blockNumber();
         block = block.next()) {
        if (lineBreakBefore(block) != LineBreak::CrLf) {
            cursor.setPosition(block.position());
            cursor.setBlockCharFormat(SeparatorFormat(LineBreak::CrLf));
        }
    }
    cursor.endEditBlock();
}

// Paste (keys, context menu, middle button) and drop all come here.
void TResultMemo::insertFromMimeData(const QMimeData* source)
{
    if (!source || !source->hasText())
        return;
    QTextCursor cursor = textCursor();
    insertDisplayText(cursor, ExternalTextToDisplayText(source->text(), m_maximumPieceLength));
    setTextCursor(cursor);
    ensureCursorVisible();
}

// Copied text carries the real characters, so that pasting it back, here or
// elsewhere, gives the same bytes.
QMimeData* TResultMemo::createMimeDataFromSelection() const
{
    auto* mimeData = new QMimeData;
    const QTextCursor selection = textCursor();
    mimeData->setText(
        DecodeWindows1251(bytesBetween(selection.selectionStart(), selection.selectionEnd())));
    return mimeData;
}

// Each break goes in with the format that says what it stands for; a run of
// CR LF lines goes in at once, its separators taking the format of the CR LF
// separator in front of it.
void TResultMemo::insertDisplayText(QTextCursor& cursor, const DisplayText& display)
{
    const QScopedValueRollback inserting(m_insertingCheckedText, true);
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    QTextCursor start = cursor;
    start.setKeepPositionOnInsert(true);
    const QStringView text(display.text);
    auto other = display.breaks.cbegin();
    qsizetype at = 0;
    while (true) {
        const qsizetype separator = text.indexOf(QChar(LineBreakInDisplay), at);
        if (separator < 0) {
            cursor.insertText(text.sliced(at).toString());
            break;
        }
        cursor.insertText(text.sliced(at, separator - at).toString());
        LineBreak kind = LineBreak::CrLf;
        if (other != display.breaks.cend() && other->position == separator)
            kind = (other++)->kind;
        cursor.insertBlock(QTextBlockFormat(), SeparatorFormat(kind));
        at = separator + 1;
        if (kind == LineBreak::CrLf) {
            const qsizetype until = other == display.breaks.cend() ? text.size() : other->position;
            cursor.insertText(text.sliced(at, until - at).toString());
            at = until;
        }
    }
    if (std::any_of(display.breaks.cbegin(), display.breaks.cend(),
                    [](const DisplayBreak& b) { return IsLone(b.kind); }))
        m_mayHoldLoneBreaks = true;
    cursor.endEditBlock();
    // The first and the last line joined the text around them.
    removeEmptyPiece(start.block());
    splitLongLine(start.block());
    removeEmptyPiece(cursor.block());
    splitLongLine(cursor.block());
}

void TResultMemo::splitLongLine(QTextBlock block)
{
    if (m_maximumPieceLength <= 0 || !block.isValid() ||
        block.length() - 1 <= 2 * m_maximumPieceLength)
        return;
    const QScopedValueRollback inserting(m_insertingCheckedText, true);
    QTextCursor cursor(document());
    cursor.joinPreviousEditBlock();
    while (block.length() - 1 > 2 * m_maximumPieceLength) {
        const qsizetype cut = PieceLength(QStringView(block.text()), m_maximumPieceLength);
        cursor.setPosition(block.position() + int(cut));
        cursor.insertBlock(QTextBlockFormat(), SeparatorFormat(LineBreak::None));
        block = cursor.block();
    }
    cursor.endEditBlock();
}

// Every lone CR or LF becomes CR LF; a lone CR directly followed by a lone LF
// is one CR LF pair in the text, so one line break.
void TResultMemo::normaliseLoneBreaks(QTextCursor& cursor)
{
    for (QTextBlock block = document()->firstBlock().next(); block.isValid();
         block = block.next()) {
        const LineBreak kind = lineBreakBefore(block);
        if (!IsLone(kind))
            continue;
        if (kind == LineBreak::LoneCr && IsEmpty(block)) {
            QTextBlock next = block.next();
            while (next.isValid() && IsEmpty(next) && lineBreakBefore(next) == LineBreak::None)
                next = next.next();
            if (next.isValid() && lineBreakBefore(next) == LineBreak::LoneLf) {
                const int position = block.position();
                cursor.setPosition(position);
                cursor.setPosition(next.position(), QTextCursor::KeepAnchor);
                cursor.removeSelectedText();
                block = document()->findBlock(position);
            }
        }
        cursor.setPosition(block.position());
        cursor.setBlockCharFormat(SeparatorFormat(LineBreak::CrLf));
    }
}

// An empty piece would show as a line that holds nothing: it is joined to the
// line beside it, which changes no byte.
void TResultMemo::removeEmptyPiece(const QTextBlock& block)
{
    if (!block.isValid() || !IsEmpty(block))
        return;
    int separator = -1;
    if (lineBreakBefore(block) == LineBreak::None)
        separator = block.position() - 1;
    else if (block.next().isValid() && lineBreakBefore(block.next()) == LineBreak::None)
        separator = block.position();
    if (separator < 0)
        return;
    const QScopedValueRollback inserting(m_insertingCheckedText, true);
    QTextCursor cursor(document());
    cursor.joinPreviousEditBlock();
    cursor.setPosition(separator);
    cursor.setPosition(separator + 1, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.endEditBlock();
}

bool TResultMemo::holdsLoneBreak(int from, int to) const
{
    for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next())
        if (IsLone(lineBreakBefore(block)))
            return true;
    return false;
}

void TResultMemo::documentContentsChange(int position, int charsRemoved, int charsAdded)
{
    Q_UNUSED(charsRemoved);
    if (m_changingText)
        return;
    m_modified = true;
    if (m_insertingCheckedText || charsAdded <= 0)
        return;

    // Typing, undo and redo: undo may bring lone breaks back (also by a change
    // of a line's format alone, reported as text removed and added), and text that
    // came in by a way that no filter saw is put right as soon as the
    // document has finished this change.
    QTextCursor added(document());
    const int end = std::min(position + charsAdded, document()->characterCount() - 1);
    added.setPosition(std::min(position, end));
    added.setPosition(end, QTextCursor::KeepAnchor);
    const QString text = added.selectedText();
    if (!m_mayHoldLoneBreaks && holdsLoneBreak(position, end))
        m_mayHoldLoneBreaks = true;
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

void TResultMemo::paintEvent(QPaintEvent* event)
{
    QPlainTextEdit::paintEvent(event);
    if (!m_mayHoldLoneBreaks)
        return;
    QPainter painter(viewport());
    const QPointF offset = contentOffset();
    const int bottom = event->rect().bottom();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        const QRectF bounds = blockBoundingGeometry(block).translated(offset);
        if (bounds.top() > bottom)
            break;
        const LineBreak kind = lineBreakBefore(block.next());
        if (block.next().isValid() && IsLone(kind))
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
    const QTextLine line = layout->lineAt(layout->lineCount() - 1);
    QFont tagFont = font();
    if (tagFont.pointSizeF() > 0)
        tagFont.setPointSizeF(tagFont.pointSizeF() * 0.85);
    else
        tagFont.setPixelSize(std::max(7, tagFont.pixelSize() * 85 / 100));
    const QFontMetrics metrics(tagFont);
    const QString label = kind == LineBreak::LoneCr ? QStringLiteral("CR") : QStringLiteral("LF");
    const int width = metrics.horizontalAdvance(label) + 4;
    const int height = std::min(int(line.height()) - 2, metrics.height() + 1);
    qreal left = blockTopLeft.x() + line.x() + line.naturalTextWidth() + 2;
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
