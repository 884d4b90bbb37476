#include "displaytext.h"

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
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Breaks>("breaks");

    const LineBreak cr = LineBreak::LoneCr;
    const LineBreak lf = LineBreak::LoneLf;
    QTest::newRow("empty") << QByteArray() << QString() << Breaks{};
    QTest::newRow("CR LF") << QByteArray("a\r\nb") << QStringLiteral(u"a") + Break + u'b'
                           << Breaks{};
    QTest::newRow("lone CR") << QByteArray("a\rb") << QStringLiteral(u"a") + Break + u'b'
                             << Breaks{{1, cr}};
    QTest::newRow("lone LF") << QByteArray("a\nb") << QStringLiteral(u"a") + Break + u'b'
                             << Breaks{{1, lf}};
    QTest::newRow("LF CR are two breaks")
        << QByteArray("\n\r") << QString(Break) + Break << Breaks{{0, lf}, {1, cr}};
    QTest::newRow("CR before CR LF")
        << QByteArray("\r\r\n") << QString(Break) + Break << Breaks{{0, cr}};
    QTest::newRow("CR LF before LF")
        << QByteArray("\r\n\n") << QString(Break) + Break << Breaks{{1, lf}};
    QTest::newRow("CR at the end")
        << QByteArray("x\r") << QStringLiteral(u"x") + Break << Breaks{{1, cr}};
    QTest::newRow("Cyrillic") << QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2") << QStringLiteral(u"Привет")
                              << Breaks{};
    QTest::newRow("tab and NUL") << QByteArray("\t\0", 2) << QString::fromLatin1("\t\0", 2)
                                 << Breaks{};
}

void DisplayTextTests::bytesToDisplay()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(Breaks, breaks);

    const DisplayText display = BytesToDisplayText(bytes);
    QCOMPARE(display.text, text);
    QVERIFY(display.breaks == breaks);
    QCOMPARE(DisplayTextToBytes(display), bytes);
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
