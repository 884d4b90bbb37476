#include "linebreaks.h"
#include "linebreaksoracle.h"

#include <QRandomGenerator>
#include <QTest>

class LineBreaksTests : public QObject
{
    Q_OBJECT

private slots:
    void normalise_data();
    void normalise();
    void randomTextsKeepEverythingButLoneBreaks();
};

void LineBreaksTests::normalise_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("no line break") << QByteArray("abc") << QByteArray("abc");
    QTest::newRow("CR LF kept") << QByteArray("a\r\nb") << QByteArray("a\r\nb");
    QTest::newRow("lone CR") << QByteArray("a\rb") << QByteArray("a\r\nb");
    QTest::newRow("lone LF") << QByteArray("a\nb") << QByteArray("a\r\nb");
    QTest::newRow("LF CR") << QByteArray("\n\r") << QByteArray("\r\n\r\n");
    QTest::newRow("CR CR LF") << QByteArray("\r\r\n") << QByteArray("\r\n\r\n");
    QTest::newRow("CR LF LF") << QByteArray("\r\n\n") << QByteArray("\r\n\r\n");
    QTest::newRow("CR at the very end") << QByteArray("abc\r") << QByteArray("abc\r\n");
    QTest::newRow("LF at the start") << QByteArray("\nabc") << QByteArray("\r\nabc");
    QTest::newRow("two lone CR") << QByteArray("\r\r") << QByteArray("\r\n\r\n");
    QTest::newRow("record ending in CR") << QByteArray(" {0x00},\r") << QByteArray(" {0x00},\r\n");
    QTest::newRow("mixed") << QByteArray("a\rb\nc\r\nd\n\re")
                           << QByteArray("a\r\nb\r\nc\r\nd\r\n\r\ne");
    QTest::newRow("NUL and high bytes kept")
        << QByteArray("\0\xff\r\x98", 4) << QByteArray("\0\xff\r\n\x98", 5);
}

void LineBreaksTests::normalise()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);

    QCOMPARE(NormaliseLineBreaks(text), expected);
    QCOMPARE(NormaliseLineBreaks(expected), expected);
    QCOMPARE(HasLoneLineBreak(text), text != expected);
    QVERIFY(!HasLoneLineBreak(expected));
}

// Random texts over an alphabet rich in line breaks: the result holds only CR
// LF pairs, the other characters stay in order, and a second pass is a no-op.
void LineBreaksTests::randomTextsKeepEverythingButLoneBreaks()
{
    QRandomGenerator random(20240514);
    const char alphabet[] = {'\r', '\n', 'a', 'b'};
    for (int round = 0; round < 2000; ++round) {
        QByteArray text;
        const int length = random.bounded(12);
        for (int i = 0; i < length; ++i)
            text.append(alphabet[random.bounded(4)]);

        const QByteArray result = NormaliseLineBreaks(text);
        QVERIFY2(!HasLoneLineBreak(result), text.toHex().constData());
        QCOMPARE(NormaliseLineBreaks(result), result);
        QByteArray textLetters = text, resultLetters = result;
        textLetters.replace('\r', "").replace('\n', "");
        resultLetters.replace('\r', "").replace('\n', "");
        QCOMPARE(resultLetters, textLetters);
        QCOMPARE(result.count("\r\n"), text.count('\r') + text.count('\n') - text.count("\r\n"));
    }
}

QTEST_GUILESS_MAIN(LineBreaksTests)
#include "linebreaks_tests.moc"
