/*
 * Keeps a byte text with mixed line breaks inside a QTextDocument and turns it back into bytes.
 * Text goes in through insertDisplayText, which tags each paragraph separator with its kind of
 * break; lineBreakBefore reads the tag back for displayBetween, whose result becomes the bytes.
 * removeEmptyPiece and splitLongLine then repair the lines at both ends of an insertion.
 * m_mayHoldLoneBreaks spares appendRecord a walk over the whole text, so a path that brings in a
 * lone break has to raise it. m_editing is set while these methods change the text, so that a
 * listener can tell their edits from others.
 */
#include "resultdocument.h"

#include "codepage.h"
#include "linebreaks.h"

#include <QHash>
#include <QScopedValueRollback>
#include <QTextDocument>

#include <algorithm>

namespace {

constexpr int LineBreakProperty = QTextFormat::UserProperty + 1;

// The format of the paragraph separator that stands for the break: deleting
// the separator takes what it stands for along with it.
QTextCharFormat SeparatorFormat(LineBreak kind)
{
    QTextCharFormat format;
    // CR LF is the kind without a property, matching lineBreakBefore, which reads a missing
    // property as CR LF. A separator with a plain format therefore needs no tag.
    if (kind != LineBreak::CrLf)
        format.setProperty(LineBreakProperty, static_cast<int>(kind));
    return format;
}

bool IsEmpty(const QTextBlock& block)
{
    // A block's length counts its separator, so an empty line has length 1.
    return block.length() == 1;
}

} // namespace

ResultDocument::ResultDocument(QTextDocument* document) : m_document(document) {}

LineBreak ResultDocument::lineBreakBefore(const QTextBlock& block)
{
    // A block's character format is the format of the separator in front of it.
    const QVariant kind = block.charFormat().property(LineBreakProperty);
    if (!kind.isValid() || !block.previous().isValid())
        return LineBreak::CrLf;
    return static_cast<LineBreak>(kind.toInt());
}

bool ResultDocument::mayHold(QChar character)
{
    // selectedText() gives a paragraph separator for each block boundary; without this case a
    // range over several lines would count as holding a forbidden character.
    const char16_t code = character.unicode();
    return code == LineBreakInDisplay || Windows1251Holds(code);
}

QByteArray ResultDocument::text() const
{
    // characterCount() includes the document's final separator, which is not part of the text: an
    // empty document has count 1 and gives the range 0 to 0.
    return bytesBetween(0, m_document->characterCount() - 1);
}

QByteArray ResultDocument::bytesBetween(int from, int to) const
{
    return DisplayTextToBytes(displayBetween(from, to));
}

DisplayText ResultDocument::displayBetween(int from, int to) const
{
    QTextCursor range(m_document);
    range.setPosition(from);
    range.setPosition(to, QTextCursor::KeepAnchor);
    DisplayText display{range.selectedText(), {}};
    // Most lines share a handful of formats: each is read once.
    QHash<int, LineBreak> kindOfFormat;
    // A block's separator sits at position() - 1. The walk starts at the block after the one
    // holding from, whose own separator lies before the range. With "ab", a lone CR and "cd", the
    // range 1 to 4 selects "b", the separator and "c"; the second block is at 3, so the break is
    // recorded at 3 - 1 - 1 = 1.
    for (QTextBlock block = m_document->findBlock(from).next();
         block.isValid() && block.position() - 1 < to; block = block.next()) {
        auto known = kindOfFormat.constFind(block.charFormatIndex());
        if (known == kindOfFormat.cend())
            known = kindOfFormat.insert(block.charFormatIndex(), lineBreakBefore(block));
        if (*known != LineBreak::CrLf)
            display.breaks.push_back({block.position() - 1 - from, *known});
    }
    return display;
}

void ResultDocument::fillEmpty(QByteArrayView bytes)
{
    // Turning undo off also empties the undo stack, so earlier steps cannot be replayed on the new
    // text.
    m_document->setUndoRedoEnabled(false);
    QTextCursor cursor(m_document);
    // Cleared before the insertion, which raises it again if the bytes bring a lone break.
    m_mayHoldLoneBreaks = false;
    insertDisplayText(cursor, BytesToDisplayText(bytes, m_maximumPieceLength));
    m_document->setUndoRedoEnabled(true);
}

QTextCursor ResultDocument::appendRecord(QByteArrayView record)
{
    QTextCursor cursor(m_document);
    cursor.beginEditBlock();
    // A lone CR at the end and an LF at the start of the record make one
    // CR LF pair, as they would in the normalised whole.
    QTextBlock last = m_document->lastBlock();
    // Empty pieces stand for no byte, so they are skipped to find the break that really ends the
    // text.
    while (IsEmpty(last) && lineBreakBefore(last) == LineBreak::PieceJoin)
        last = last.previous();
    // This has to come before the normalising, which turns the lone CR into CR LF and so hides it.
    // Text "a\r" with record "\nb" gives "a\r\nb"; with the LF kept there would be two breaks.
    if (record.startsWith('\n') && IsEmpty(last) && lineBreakBefore(last) == LineBreak::LoneCr)
        record = record.sliced(1);
    if (m_mayHoldLoneBreaks)
        normaliseLoneBreaks(cursor);
    cursor.movePosition(QTextCursor::End);
    insertDisplayText(cursor, BytesToDisplayText(NormaliseLineBreaks(record), 0));
    cursor.endEditBlock();
    m_mayHoldLoneBreaks = false;
    return cursor;
}

void ResultDocument::noteEmptied()
{
    m_mayHoldLoneBreaks = false;
}

// Every separator goes in as a block of its own format: one that came in with
// the text would take the format at the cursor.
void ResultDocument::insertDisplayText(QTextCursor& cursor, const DisplayText& display)
{
    const QScopedValueRollback editing(m_editing, true);
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    QTextCursor start = cursor;
    // This copy stays at the start of the insertion while cursor moves to its end, so both border
    // lines can be found afterwards.
    start.setKeepPositionOnInsert(true);
    WalkDisplayText(
        display, [&](QStringView line) { cursor.insertText(line.toString()); },
        [&](LineBreak kind) {
            cursor.insertBlock(QTextBlockFormat(), SeparatorFormat(kind));
            if (IsLoneBreak(kind))
                m_mayHoldLoneBreaks = true;
        });
    cursor.endEditBlock();
    // The first and the last line joined the text around them.
    removeEmptyPiece(start.block());
    splitLongLine(start.block());
    removeEmptyPiece(cursor.block());
    splitLongLine(cursor.block());
}

void ResultDocument::insertLineBreak(QTextCursor& cursor)
{
    const QScopedValueRollback editing(m_editing, true);
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    cursor.insertBlock(QTextBlockFormat(), SeparatorFormat(LineBreak::CrLf));
    cursor.endEditBlock();
}

void ResultDocument::makeLineBreaksCrLf(int firstBlock, int lastBlock)
{
    const QScopedValueRollback editing(m_editing, true);
    QTextCursor cursor(m_document);
    // Joins the edit before it, so one undo takes back the typed text together with this
    // correction.
    cursor.joinPreviousEditBlock();
    for (QTextBlock block = m_document->findBlockByNumber(firstBlock).next();
         block.isValid() && block.blockNumber() <= lastBlock; block = block.next()) {
        if (lineBreakBefore(block) != LineBreak::CrLf) {
            cursor.setPosition(block.position());
            // Sets the whole format instead of merging into it: a merge with a format that lacks
            // the property would leave the old kind in place.
            cursor.setBlockCharFormat(SeparatorFormat(LineBreak::CrLf));
        }
    }
    cursor.endEditBlock();
}

void ResultDocument::splitLongLine(QTextBlock block)
{
    // The limit is twice the piece length, so a line may grow for a while before it is cut again.
    // With pieces of 100, a line of 200 stays whole; one of 201, cut at 100, becomes 100 and 101.
    if (m_maximumPieceLength <= 0 || !block.isValid() ||
        block.length() - 1 <= 2 * m_maximumPieceLength)
        return;
    const QScopedValueRollback editing(m_editing, true);
    QTextCursor cursor(m_document);
    cursor.joinPreviousEditBlock();
    while (block.length() - 1 > 2 * m_maximumPieceLength) {
        const qsizetype cut = PieceLength(QStringView(block.text()), m_maximumPieceLength);
        cursor.setPosition(block.position() + int(cut));
        cursor.insertBlock(QTextBlockFormat(), SeparatorFormat(LineBreak::PieceJoin));
        // After insertBlock the cursor stands in the new block, which holds the rest of the line;
        // the loop goes on with that.
        block = cursor.block();
    }
    cursor.endEditBlock();
}

// Every lone CR or LF becomes CR LF; a lone CR directly followed by a lone LF
// is one CR LF pair in the text, so one line break.
void ResultDocument::normaliseLoneBreaks(QTextCursor& cursor)
{
    const QScopedValueRollback editing(m_editing, true);
    for (QTextBlock block = m_document->firstBlock().next(); block.isValid();
         block = block.next()) {
        const LineBreak kind = lineBreakBefore(block);
        if (!IsLoneBreak(kind))
            continue;
        // The CR and LF are adjacent only if nothing but empty pieces lies between them. Removing
        // from this block's start to the LF's line deletes the LF's separator and those of the
        // pieces: "a", "", "b" becomes "a", "b". The block is then looked up again, as the removal
        // merged it with others.
        if (kind == LineBreak::LoneCr && IsEmpty(block)) {
            QTextBlock next = block.next();
            while (next.isValid() && IsEmpty(next) && lineBreakBefore(next) == LineBreak::PieceJoin)
                next = next.next();
            if (next.isValid() && lineBreakBefore(next) == LineBreak::LoneLf) {
                const int position = block.position();
                cursor.setPosition(position);
                cursor.setPosition(next.position(), QTextCursor::KeepAnchor);
                cursor.removeSelectedText();
                block = m_document->findBlock(position);
            }
        }
        cursor.setPosition(block.position());
        cursor.setBlockCharFormat(SeparatorFormat(LineBreak::CrLf));
    }
}

void ResultDocument::removeEmptyPiece(const QTextBlock& block)
{
    if (!block.isValid() || !IsEmpty(block))
        return;
    // The separator to delete must be a piece join, in front of the empty block or, failing that,
    // behind it. With real breaks on both sides the block is a true empty line and stays.
    int separator = -1;
    if (lineBreakBefore(block) == LineBreak::PieceJoin)
        separator = block.position() - 1;
    else if (block.next().isValid() && lineBreakBefore(block.next()) == LineBreak::PieceJoin)
        separator = block.position();
    if (separator < 0)
        return;
    const QScopedValueRollback editing(m_editing, true);
    QTextCursor cursor(m_document);
    cursor.joinPreviousEditBlock();
    cursor.setPosition(separator);
    cursor.setPosition(separator + 1, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.endEditBlock();
}

bool ResultDocument::holdsLoneBreak(int from, int to) const
{
    // Starts at the block that holds from, so the separator in front of that line is checked too,
    // which a change of format alone may have altered.
    for (QTextBlock block = m_document->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next())
        if (IsLoneBreak(lineBreakBefore(block)))
            return true;
    return false;
}

// Undo may bring lone breaks back (also by a change of a line's format alone,
// reported as text removed and added).
QTextCursor ResultDocument::addedOutsideCodePage(int position, int charsAdded)
{
    QTextCursor added(m_document);
    // characterCount() - 1 is the last position a cursor can take; a reported range that reaches
    // past it is cut back.
    const int end = std::min(position + charsAdded, m_document->characterCount() - 1);
    added.setPosition(std::min(position, end));
    added.setPosition(end, QTextCursor::KeepAnchor);
    if (!m_mayHoldLoneBreaks && holdsLoneBreak(position, end))
        m_mayHoldLoneBreaks = true;
    const QString text = added.selectedText();
    if (std::ranges::all_of(text, mayHold))
        return {};
    // The cursor follows later edits of the document, so the caller may keep it and replace the
    // characters afterwards.
    return added;
}

void ResultDocument::replaceCharactersOutsideCodePage(QTextCursor range)
{
    const QString text = range.selectedText();
    QString filtered = text;
    for (QChar& character : filtered)
        if (!mayHold(character))
            character = u'?';
    // Each character is replaced one for one. If nothing differs, no edit is made and the undo
    // history gets no extra step.
    if (filtered != text) {
        const QScopedValueRollback editing(m_editing, true);
        range.insertText(filtered);
    }
}
