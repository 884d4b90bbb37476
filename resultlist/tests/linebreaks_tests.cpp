#include "linebreakcases.h"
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
    AddLineBreakRows();
}

// Every break becomes CR LF, and the oracle sees a lone one where there was one.
void LineBreaksTests::normalise()
{
    QFETCH(LineBreakCase, rule);

    const QByteArray expected = rule.normalised();
    QCOMPARE(NormaliseLineBreaks(rule.bytes), expected);
    QCOMPARE(NormaliseLineBreaks(expected), expected);
    QCOMPARE(HasLoneLineBreak(rule.bytes), rule.hasLoneBreak());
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
