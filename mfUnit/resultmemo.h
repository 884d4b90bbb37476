#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPlainTextEdit>
#include <QTextCursor>

// The result list's text control. Its text is the result file: single-byte
// Windows-1251 text whose CR LF pairs are the line breaks on the screen, while
// a lone CR or LF is shown as a visible mark (␍, ␊) that is no line break.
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
    QByteArray text() const;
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

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    void documentContentsChange(int position, int charsRemoved, int charsAdded);
    void replaceCharactersOutsideCodePage();
    void replaceLoneBreakMarks(QTextCursor& cursor);
    void insertDisplayText(QTextCursor& cursor, const QString& display);

    bool m_modified = false;
    // False only while the text surely holds no lone CR or LF mark.
    bool m_mayHoldLoneBreakMarks = false;
    // Set while the control's own code changes the text.
    bool m_changingText = false;
    bool m_insertingCheckedText = false;
    // Text that came in by a way that no filter saw, to be checked once the
    // document has finished its change.
    QList<QTextCursor> m_uncheckedRanges;
};
