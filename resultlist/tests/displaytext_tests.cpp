#include "codepage.h"
#include "displaytext.h"
#include "linebreakcases.h"

#include <QRandomGenerator>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QChar Break(LineBreakInDisplay);

using Breaks = std::vector<DisplayBreak>;

} // namespace

Q_DECLARE_METATYPE(Breaks)

class DisplayTextTests : public QObject
{
    Q_OBJECT

private slots:
    void bytesToDisplay_data();
    void bytesToDisplay();
    void longLinesComeInPieces_data();
    void longLinesComeInPieces();
    void everyByteSequenceComesBack();
    void externalText_data();
    void externalText();
};

void DisplayTextTests::bytesToDisplay_data()
{
    AddLineBreakRows();
}

// One line of the display per line of the text, each decoded on its own; the
// separators that are no CR LF pair are noted with what they stand for.
void DisplayTextTests::bytesToDisplay()
{
    QFETCH(LineBreakCase, rule);

    QString text;
    Breaks breaks;
    for (qsizetype i = 0; i < rule.lines.size(); ++i) {
        if (i > 0) {
            if (rule.breaks[i - 1] != LineBreak::CrLf)
                breaks.push_back({text.size(), rule.breaks[i - 1]});
            text += Break;
        }
        text += DecodeWindows1251(rule.lines[i]);
    }
    const DisplayText display = BytesToDisplayText(rule.bytes);
    QCOMPARE(display.text, text);
    QVERIFY(display.breaks == breaks);
    QCOMPARE(DisplayTextToBytes(display), rule.bytes);
}

// Pieces end after a space near the limit where there is one, else at the
// limit; they stand for no byte.
void DisplayTextTests::longLinesComeInPieces_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maximum");

    QTest::newRow("no spaces") << QByteArray("abcdefghij") << u"abcd\u2029efgh\u2029ij"_s << 4;
    QTest::newRow("after the last space near the limit")
        << QByteArray("abcdef gh ijk") << u"abcdef \u2029gh ijk"_s << 8;
    QTest::newRow("a space far from the limit is passed by")
        << QByteArray("a bcdefghij") << u"a bcdefg\u2029hij"_s << 8;
    QTest::newRow("a line of exactly the limit")
        << QByteArray("abcd\r\nefgh") << u"abcd\u2029efgh"_s << 4;
    QTest::newRow("counted again after every break")
        << QByteArray("abc\ndefg\rhijkl") << u"abc\u2029defg\u2029hijk\u2029l"_s << 4;
}

void DisplayTextTests::longLinesComeInPieces()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(int, maximum);

    const DisplayText display = BytesToDisplayText(bytes, maximum);
    QCOMPARE(display.text, text);
    QCOMPARE(DisplayTextToBytes(display), bytes);
}

// Random byte strings, heavy in CR, LF and spaces, cut into pieces of every
// size: shown and read back, every byte is the same as before.
void DisplayTextTests::everyByteSequenceComesBack()
{
    QRandomGenerator random(7);
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes;
        const int length = random.bounded(40);
        for (int i = 0; i < length; ++i) {
            const int pick = random.bounded(6);
            bytes.append(pick == 0   ? '\r'
                         : pick == 1 ? '\n'
                         : pick == 2 ? ' '
                                     : char(random.bounded(256)));
        }
        const DisplayText display = BytesToDisplayText(bytes, random.bounded(8));
        QVERIFY(!display.text.contains(u'\r') && !display.text.contains(u'\n'));
        QCOMPARE(DisplayTextToBytes(display), bytes);
    }
}

void DisplayTextTests::externalText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("line breaks of every kind")
        << QStringLiteral(u"a\r\nb\rc\nd") << QByteArray("a\r\nb\rc\nd");
    QTest::newRow("characters outside Windows-1251")
        << QString::fromUtf8("Ж€中\U0001F600é") << QByteArray("\xC6\x88???");
    QTest::newRow("paragraph and line separators are no line breaks")
        << QStringLiteral(u"\u2029\u2028\u240D") << QByteArray("???");
    QTest::newRow("no-break space stays") << QString(QChar(0x00A0)) << QByteArray("\xA0");
}

void DisplayTextTests::externalText()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(ExternalTextToDisplayText(text), BytesToDisplayText(bytes));
}

QTEST_GUILESS_MAIN(DisplayTextTests)
#include "displaytext_tests.moc"
