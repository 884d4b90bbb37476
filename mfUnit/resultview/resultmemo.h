#pragma once

#include "resultdocument.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>

class QPainter;

// The result list's text control. Its text is the result file, held by a
// ResultDocument over the control's own document: every line break starts a
// new line on the screen, and a lone CR or LF ends its line with a CR or LF
// tag that the control draws itself.
//
// Whatever enters the control (typed, pasted, dropped, composed) is filtered
// on the way in: a character that Windows-1251 cannot hold becomes "?".
//
// The control keeps its own modified mark: set by every change the user makes
// (typing a character and deleting it again leaves it set; undo does not clear
// it), cleared only by setModified(false), setText(), appendRecord() and
// clearText().
class TResultMemo : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit TResultMemo(QWidget* parent = nullptr);

    // The whole text as the bytes that a save writes.
    QByteArray text() const { return m_document.text(); }
    // Test seam: the fuzzer reads the bytes on either side of the caret.
    const ResultDocument& resultDocument() const { return m_document; }
    // Replaces the whole text.
    void setText(QByteArrayView bytes);

    // Add (ResultDocument::appendRecord); the caret moves to the end, which is
    // scrolled into view.
    void appendRecord(QByteArrayView record);

    // "Очистить все".
    void clearText();

    bool isModified() const { return m_modified; }
    void setModified(bool modified);

    // Test seam: short pieces, so that tests and the fuzzer reach them with
    // short text.
    void setMaximumPieceLength(qsizetype length) { m_document.setMaximumPieceLength(length); }

signals:
    // The modified mark was set or cleared.
    void modifiedChanged(bool modified);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    void documentContentsChange(int position, int charsRemoved, int charsAdded);
    void replaceCharactersOutsideCodePage();
    void insertLineBreak();
    void drawLoneBreakTag(QPainter& painter, QPointF blockTopLeft, const QTextBlock& block,
                          LineBreak kind);

    ResultDocument m_document;
    bool m_modified = false;
    // Set while setText, appendRecord or clearText replace the text: a change
    // of the program's, which leaves the modified mark to them.
    bool m_replacingText = false;
    // Text that came in by a way that no filter saw, to be checked once the
    // document has finished its change.
    QList<QTextCursor> m_uncheckedRanges;
};
