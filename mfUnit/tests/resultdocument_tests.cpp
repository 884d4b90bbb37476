// The result text's document rules on a plain QTextDocument, with no text
// control: bytes in and out, Add, long lines in pieces, and text that came in
// past the filters.
#include "codepage.h"
#include "displaytext.h"
#include "linebreakcases.h"
#include "linebreaks.h"
#include "resultdocument.h"

#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

// Every test lays a ResultDocument over its own QTextDocument. The document is declared first, so
// it is destroyed last and outlives the object that points to it.
class ResultDocumentTests : public QObject
{
    Q_OBJECT

private slots:
    void lineBreakRule_data();
    void lineBreakRule();
    void longLinesComeBackAsTheyWent_data();
    void longLinesComeBackAsTheyWent();
    void bytesBetweenPositions();
    void addNormalisesAndAppends_data();
    void addNormalisesAndAppends();
    void longLinesAreHeldInPieces();
    void insertedTextJoinsItsNeighbours();
    void textFromOutsideIsCheckedAgainstTheCodePage();
};

void ResultDocumentTests::lineBreakRule_data()
{
    AddLineBreakRows();
}

// A paragraph for each line of the text, whose separator stands for the break
// in front of it, filled as no step that undo could take back; Add then makes
// every break CR LF.
void ResultDocumentTests::lineBreakRule()
{
    QFETCH(LineBreakCase, rule);

    QTextDocument document;
    ResultDocument result(&document);
    result.fillEmpty(rule.bytes);
    QCOMPARE(result.text(), rule.bytes);
    QVERIFY(!document.isUndoAvailable());
    QCOMPARE(result.mayHoldLoneBreaks(), rule.hasLoneBreak());
    // One block per line also covers empty lines, and keeps rule.lines[number] within range in the
    // loop below.
    QCOMPARE(document.blockCount(), rule.lines.size());
    for (QTextBlock block = document.firstBlock(); block.isValid(); block = block.next()) {
        const int number = block.blockNumber();
        const int start = block.position();
        // A block's length includes its separator, so one is subtracted to get the line's bytes
        // alone.
        QCOMPARE(result.bytesBetween(start, start + block.length() - 1), rule.lines[number]);
        // There is one break fewer than there are lines: block 1 is preceded by breaks[0]. The
        // first block has no break before it and reports CrLf.
        QCOMPARE(ResultDocument::lineBreakBefore(block),
                 number == 0 ? LineBreak::CrLf : rule.breaks[number - 1]);
    }

    // The record ends in a lone CR on purpose: it must come out as CR LF, together with every lone
    // break already in the text.
    const QTextCursor end = result.appendRecord(" {0x00},\r");
    QCOMPARE(result.text(), rule.normalised() + " {0x00},\r\n");
    // characterCount() includes the final separator, so the last valid cursor position is one
    // less. The returned cursor stands there, behind the added record.
    QCOMPARE(end.position(), document.characterCount() - 1);
    QVERIFY(!result.mayHoldLoneBreaks());
}

void ResultDocumentTests::longLinesComeBackAsTheyWent_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("maximumPieceLength");
    QTest::addColumn<int>("lines");

    // 40 bytes in pieces of at most 8 make five blocks.
    QTest::newRow("long line in pieces") << QByteArray(40, 'x') << 8 << 5;
    // The pieces are "abcdef ", "gh " and "abcdefgh", of 7, 3 and 8 characters: a space stays at
    // the end of its piece, and a word is not cut when it fits.
    QTest::newRow("pieces end after a space") << QByteArray("abcdef gh abcdefgh") << 8 << 3;
}

void ResultDocumentTests::longLinesComeBackAsTheyWent()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, maximumPieceLength);
    QFETCH(int, lines);

    QTextDocument document;
    ResultDocument result(&document);
    // Set before the filling, because that is when the line is cut.
    result.setMaximumPieceLength(maximumPieceLength);
    result.fillEmpty(bytes);
    // The cuts exist only in the document's blocks; the bytes come back without them, and they do
    // not count as lone breaks either.
    QCOMPARE(result.text(), bytes);
    QCOMPARE(document.blockCount(), lines);
    QVERIFY(!document.isUndoAvailable());
    QVERIFY(!result.mayHoldLoneBreaks());
}

void ResultDocumentTests::bytesBetweenPositions()
{
    QTextDocument document;
    ResultDocument result(&document);
    // Positions: a 0, b 1, separator 2, c 3, d 4, separator 5, e 6, f 7, separator 8, g 9, h 10.
    // The end of a range is exclusive, so 4 to 8 covers d, one separator and ef, which makes five
    // bytes out of four positions.
    result.fillEmpty("ab\rcd\r\nef\ngh");
    // Positions count a separator as one character, whatever it stands for.
    QCOMPARE(result.bytesBetween(1, 4), QByteArray("b\rc"));
    QCOMPARE(result.bytesBetween(4, 8), QByteArray("d\r\nef"));
    QCOMPARE(result.bytesBetween(7, 10), QByteArray("f\ng"));
    QCOMPARE(result.bytesBetween(0, document.characterCount() - 1), result.text());
    QCOMPARE(ResultDocument::lineBreakBefore(document.findBlockByNumber(1)), LineBreak::LoneCr);
    QCOMPARE(ResultDocument::lineBreakBefore(document.findBlockByNumber(2)), LineBreak::CrLf);
    QCOMPARE(ResultDocument::lineBreakBefore(document.findBlockByNumber(3)), LineBreak::LoneLf);
}

void ResultDocumentTests::addNormalisesAndAppends_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("record");

    // Joined, the bytes read "a\r\nb\r": the CR and the LF form a single break, which would be
    // missed if text and record were normalised apart.
    QTest::newRow("CR at the end meets LF") << QByteArray("a\r") << QByteArray("\nb\r");
    QTest::newRow("LF CR across the join") << QByteArray("a\n") << QByteArray("\rb\r");
}

// Add gives what normalising the whole text after the record would, where the
// text and the record meet in a break (the line-break rule covers the rest).
void ResultDocumentTests::addNormalisesAndAppends()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, record);

    QTextDocument document;
    ResultDocument result(&document);
    result.fillEmpty(text);
    const QTextCursor end = result.appendRecord(record);
    QCOMPARE(result.text(), NormaliseLineBreaks(text + record));
    QCOMPARE(end.position(), document.characterCount() - 1);
    QVERIFY(!result.mayHoldLoneBreaks());
}

void ResultDocumentTests::longLinesAreHeldInPieces()
{
    QTextDocument document;
    ResultDocument result(&document);
    result.setMaximumPieceLength(16);
    result.fillEmpty("short\r\n");
    QTextCursor cursor(&document);
    // The long text goes in after the last break, so it must be cut on insertion and not by
    // fillEmpty.
    cursor.movePosition(QTextCursor::End);
    result.insertDisplayText(cursor, BytesToDisplayText(QByteArray(200, 'y'), 0));
    QCOMPARE(result.text(), "short\r\n" + QByteArray(200, 'y'));
    for (QTextBlock block = document.firstBlock(); block.isValid(); block = block.next()) {
        // Pieces made by editing may reach twice the set maximum, here 32 characters without the
        // separator.
        QVERIFY(block.length() - 1 <= 2 * 16);
        // An empty block is accepted only as the first or the last one; between them it would be a
        // leftover piece.
        QVERIFY(block.length() > 1 || !block.next().isValid() || block == document.firstBlock());
    }
    // 200 / 32 is 6 in whole numbers, and six pieces hold at most 192 characters, so more than six
    // blocks are needed.
    QVERIFY(document.blockCount() > 200 / 32);
}

// Inserted text joins the line it lands in; a piece left empty by it goes.
void ResultDocumentTests::insertedTextJoinsItsNeighbours()
{
    QTextDocument document;
    ResultDocument result(&document);
    result.fillEmpty("ab\ncd");
    QTextCursor cursor(&document);
    // Selects positions 1 to 4, that is b, the lone LF and c. The insertion replaces them, so a
    // and X end up on one line, Y and d on the next.
    cursor.setPosition(1);
    cursor.setPosition(4, QTextCursor::KeepAnchor);
    result.insertDisplayText(cursor, BytesToDisplayText("X\rY"));
    QCOMPARE(result.text(), QByteArray("aX\rYd"));
    QVERIFY(result.mayHoldLoneBreaks());

    cursor.setPosition(1);
    // The new break is CR LF, while the lone CR further on stays as it was.
    result.insertLineBreak(cursor);
    QCOMPARE(result.text(), QByteArray("a\r\nX\rYd"));
    // The range is given in block numbers with the last one included; only now does the remaining
    // lone CR become CR LF.
    result.makeLineBreaksCrLf(0, document.blockCount() - 1);
    QCOMPARE(result.text(), QByteArray("a\r\nX\r\nYd"));
}

void ResultDocumentTests::textFromOutsideIsCheckedAgainstTheCodePage()
{
    QTextDocument document;
    ResultDocument result(&document);
    result.fillEmpty("ab");
    QVERIFY(ResultDocument::mayHold(QChar(u'Ж')));
    QVERIFY(ResultDocument::mayHold(QChar(LineBreakInDisplay)));
    QVERIFY(!ResultDocument::mayHold(QChar(u'中')));

    QTextCursor cursor(&document);
    cursor.setPosition(1);
    // Inserted through the bare cursor, past ResultDocument, as outside text would arrive. The
    // following check takes a position and a number of characters, and a null cursor means that
    // all of them fit the code page.
    cursor.insertText(QStringLiteral("Ж"));
    QVERIFY(result.addedOutsideCodePage(1, 1).isNull());
    cursor.insertText(QStringLiteral("中é"));
    // The cursor now stood at 2, behind the letter added before, so the two new characters occupy
    // positions 2 and 3.
    const QTextCursor range = result.addedOutsideCodePage(2, 2);
    QVERIFY(!range.isNull());
    // Finding the characters changes nothing yet; the replacement is a step of its own.
    QVERIFY(!result.isEditing());
    result.replaceCharactersOutsideCodePage(range);
    // The Cyrillic letter is 0xC6 in Windows-1251 and is kept; the two characters without a code
    // there become one question mark each.
    QCOMPARE(result.text(), QByteArray("a\xC6?"
                                       "?b"));
}

QTEST_MAIN(ResultDocumentTests)

#include "resultdocument_tests.moc"
