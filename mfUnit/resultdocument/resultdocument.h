#pragma once

#include "displaytext.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>
#include <QTextBlock>
#include <QTextCursor>

class QTextDocument;

// The result text as the text control holds it, in a QTextDocument: single-byte
// Windows-1251 text in which every line break (CR LF, a lone CR, a lone LF)
// starts a new paragraph. What each break stands for is kept in the format of
// its paragraph separator, so deleting, undo and redo carry it along with the
// separator. A line too long to lay out quickly is held in pieces joined by
// separators that stand for no byte. These are the document's rules; the
// control filters input and paints. No widget is needed.
class ResultDocument
{
public:
    explicit ResultDocument(QTextDocument* document);

    // What the separator in front of the block stands for (CR LF for the first).
    static LineBreak lineBreakBefore(const QTextBlock& block);
    // A character that the document may hold: one of the code page's, or a
    // paragraph separator.
    static bool mayHold(QChar character);

    // The whole text as the bytes that a save writes.
    QByteArray text() const;
    // The bytes between two positions of the document.
    QByteArray bytesBetween(int from, int to) const;

    // Fills the empty document with the text, as no step that undo could take
    // back.
    void fillEmpty(QByteArrayView bytes);
    // Add: every lone CR or LF becomes CR LF and the record follows at the end,
    // its breaks CR LF. The cost does not grow with the length of the text
    // unless lone breaks have come in since the last Add. Returns a cursor at
    // the end.
    QTextCursor appendRecord(QByteArrayView record);
    // The document was emptied from outside: it holds no lone break.
    void noteEmptied();

    // Display text in place of the cursor's selection, each break with the
    // format of what it stands for; long lines are cut into pieces.
    void insertDisplayText(QTextCursor& cursor, const DisplayText& display);
    // Enter: a CR LF break in place of the selection.
    void insertLineBreak(QTextCursor& cursor);
    // The separators in front of the blocks after firstBlock up to lastBlock
    // become CR LF, as separators that came in as typed Enters are.
    void makeLineBreaksCrLf(int firstBlock, int lastBlock);
    // An empty piece would show as a line that holds nothing: it is joined to
    // the line beside it, which changes no byte.
    void removeEmptyPiece(const QTextBlock& block);
    // Text that came in by a way no filter saw (typing, undo, redo): notes the
    // lone breaks it brings back, and gives its range where it holds a
    // character the document may not hold (a null cursor otherwise).
    QTextCursor addedOutsideCodePage(int position, int charsAdded);
    // Every character of the range that the document may not hold becomes "?".
    void replaceCharactersOutsideCodePage(QTextCursor range);

    // False only while the text surely holds no lone CR or LF.
    bool mayHoldLoneBreaks() const { return m_mayHoldLoneBreaks; }
    // True while one of the rules above edits the document: what it puts in
    // is in the code page already.
    bool isEditing() const { return m_editing; }

    // Lines that come in longer than this are held in pieces.
    qsizetype maximumPieceLength() const { return m_maximumPieceLength; }
    // Test seam: short pieces, so that tests and the fuzzer reach them with
    // short text.
    void setMaximumPieceLength(qsizetype length) { m_maximumPieceLength = length; }

private:
    DisplayText displayBetween(int from, int to) const;
    void normaliseLoneBreaks(QTextCursor& cursor);
    bool holdsLoneBreak(int from, int to) const;
    void splitLongLine(QTextBlock block);

    QTextDocument* m_document;
    bool m_mayHoldLoneBreaks = false;
    bool m_editing = false;
    qsizetype m_maximumPieceLength = MaximumPieceLength;
};
