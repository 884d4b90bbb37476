// The result text's document rules on a plain QTextDocument, with no text
// control: bytes in and out, Add, long lines in pieces, and text that came in
// past the filters.
#include "codepage.h"
#include "displaytext.h"
#include "linebreaks.h"
#include "resultdocument.h"

#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

class ResultDocumentTests : public QObject
{
    Q_OBJECT

private slots:
    void bytesComeBackAsTheyWent_data();
    void bytesComeBackAsTheyWent();
    void bytesBetweenPositions();
    void addNormalisesAndAppends_data();
    void addNormalisesAndAppends();
    void longLinesAreHeldInPieces();
    void insertedTextJoinsItsNeighbours();
    void textFromOutsideIsCheckedAgainstTheCodePage();
};

void ResultDocumentTests::bytesComeBackAsTheyWent_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("maximumPieceLength");
    QTest::addColumn<int>("lines");

    QTest::newRow("empty") << QByteArray() << 1024 << 1;
    QTest::newRow("CR LF") << QByteArray("a\r\nb") << 1024 << 2;
    QTest::newRow("lone CR and LF") << QByteArray("a\rb\nc") << 1024 << 3;
    QTest::newRow("LF CR") << QByteArray("\n\r") << 1024 << 3;
    QTest::newRow("breaks at the end") << QByteArray("x\r\n\r") << 1024 << 3;
    QTest::newRow("every byte") << [] {
        QByteArray all;
        for (int value = 0; value < 256; ++value)
            all += char(value);
        return all;
    }() << 1024 << 3;
    QTest::newRow("long line in pieces") << QByteArray(40, 'x') << 8 << 5;
    QTest::newRow("pieces end after a space") << QByteArray("abcdef gh abcdefgh") << 8 << 3;
}

void ResultDocumentTests::bytesComeBackAsTheyWent()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, maximumPieceLength);
    QFETCH(int, lines);

    QTextDocument document;
    ResultDocument result(&document);
    result.setMaximumPieceLength(maximumPieceLength);
    result.fillEmpty(bytes);
    QCOMPARE(result.text(), bytes);
    QCOMPARE(document.blockCount(), lines);
    QVERIFY(!document.isUndoAvailable());
    QCOMPARE(result.mayHoldLoneBreaks(), bytes != NormaliseLineBreaks(bytes));
}

void ResultDocumentTests::bytesBetweenPositions()
{
    QTextDocument document;
    ResultDocument result(&document);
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

    QTest::newRow("empty") << QByteArray() << QByteArray(" {0x00},\r");
    QTest::newRow("lone breaks before") << QByteArray("a\rb\nc\n\r") << QByteArray(" {0x01},\r");
    QTest::newRow("CR at the end meets LF") << QByteArray("a\r") << QByteArray("\nb\r");
    QTest::newRow("CR LF kept") << QByteArray("a\r\nb") << QByteArray("c\r");
}

// Add gives what normalising the whole text after the record would.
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
    cursor.movePosition(QTextCursor::End);
    result.insertDisplayText(cursor, BytesToDisplayText(QByteArray(200, 'y'), 0));
    QCOMPARE(result.text(), "short\r\n" + QByteArray(200, 'y'));
    for (QTextBlock block = document.firstBlock(); block.isValid(); block = block.next()) {
        QVERIFY(block.length() - 1 <= 2 * 16);
        QVERIFY(block.length() > 1 || !block.next().isValid() || block == document.firstBlock());
    }
    QVERIFY(document.blockCount() > 200 / 32);
}

// Inserted text joins the line it lands in; a piece left empty by it goes.
void ResultDocumentTests::insertedTextJoinsItsNeighbours()
{
    QTextDocument document;
    ResultDocument result(&document);
    result.fillEmpty("ab\ncd");
    QTextCursor cursor(&document);
    cursor.setPosition(1);
    cursor.setPosition(4, QTextCursor::KeepAnchor);
    result.insertDisplayText(cursor, BytesToDisplayText("X\rY"));
    QCOMPARE(result.text(), QByteArray("aX\rYd"));
    QVERIFY(result.mayHoldLoneBreaks());

    cursor.setPosition(1);
    result.insertLineBreak(cursor);
    QCOMPARE(result.text(), QByteArray("a\r\nX\rYd"));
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
    cursor.insertText(QStringLiteral("Ж"));
    QVERIFY(result.addedOutsideCodePage(1, 1).isNull());
    cursor.insertText(QStringLiteral("中é"));
    const QTextCursor range = result.addedOutsideCodePage(2, 2);
    QVERIFY(!range.isNull());
    QVERIFY(!result.isEditing());
    result.replaceCharactersOutsideCodePage(range);
    QCOMPARE(result.text(), QByteArray("a\xC6?"
                                       "?b"));
}

QTEST_MAIN(ResultDocumentTests)

#include "resultdocument_tests.moc"
