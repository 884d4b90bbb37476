#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>

#include "displaytext.h"

// The result list's text control. Its text is the result file: single-byte
// Windows-1251 text in which every line break (CR LF, a lone CR, a lone LF)
// starts a new line on the screen; a lone one ends its line with a CR or LF
// tag that the control draws itself. What each line break stands for is kept
// in the format of its paragraph separator, so deleting, undo and redo carry
// it along with the separator. A line too long to lay out quickly is
// held in pieces joined by breaks that stand for no byte.
//
// Whatever enters the control (typed, pasted, dropped, composed) is filtered
// on the way in: a character that Windows-1251 cannot hold becomes "?".
//
// The control keeps its own modified mark: set by every change the user makes
// (typing a character and deleting it again leaves it set; undo does not clear
// it), cleared only by setModified(false), setText(), appendRecord() and
// clearText().
class QPainter;

class TResultMemo : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit TResultMemo(QWidget* parent = nullptr);

    // The whole text as the bytes that a save writes.
    QByteArray text() const;
    // The bytes between two positions of the document.
    QByteArray bytesBetween(int from, int to) const;
    // Replaces the whole text.
    void setText(QByteArrayView bytes);

    // Add: the text becomes the normalisation of the current text followed by
    // the record (every line break CR LF). The cost does not grow with the
    // length of the text unless lone CRs or LFs have come in since the last
    // Add. The caret moves to the end, which is scrolled into view.
    void appendRecord(QByteArrayView record);

    // "Очистить все".
    void clearText();

    bool isModified() const { return m_modified; }
    void setModified(bool modified) { m_modified = modified; }

    // What the break in front of the block stands for (CR LF for the first).
    static LineBreak lineBreakBefore(const QTextBlock& block);

    // Lines that come in longer than this are held in pieces.
    void setMaximumPieceLength(qsizetype length) { m_maximumPieceLength = length; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    DisplayText displayBetween(int from, int to) const;
    void documentContentsChange(int position, int charsRemoved, int charsAdded);
    void replaceCharactersOutsideCodePage();
    void insertDisplayText(QTextCursor& cursor, const DisplayText& display);
    void insertLineBreak();
    void normaliseLoneBreaks(QTextCursor& cursor);
    void removeEmptyPiece(const QTextBlock& block);
    bool holdsLoneBreak(int from, int to) const;
    void drawLoneBreakTag(QPainter& painter, QPointF blockTopLeft, const QTextBlock& block,
                          LineBreak kind);
    void splitLongLine(QTextBlock block);

    bool m_modified = false;
    // False only while the text surely holds no lone CR or LF.
    bool m_mayHoldLoneBreaks = false;
    // Set while the control's own code changes the text.
    bool m_changingText = false;
    bool m_insertingCheckedText = false;
    qsizetype m_maximumPieceLength = MaximumPieceLength;
    // Text that came in by a way that no filter saw, to be checked once the
    // document has finished its change.
    QList<QTextCursor> m_uncheckedRanges;
};
