#include "displaytext.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

const QChar Cr(LoneCarriageReturnMark);
const QChar Lf(LoneLineFeedMark);
const QChar Break(LineBreakInDisplay);

} // namespace

class DisplayTextTests : public QObject
{
    Q_OBJECT

private slots:
    void bytesToDisplay_data();
    void bytesToDisplay();
    void everyByteSequenceComesBack();
    void externalText_data();
    void externalText();
};

void DisplayTextTests::bytesToDisplay_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("display");

    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("CR LF is a line break")
        << QByteArray("a\r\nb") << QStringLiteral(u"a") + Break + u'b';
    QTest::newRow("lone CR is a mark") << QByteArray("a\rb") << QStringLiteral(u"a") + Cr + u'b';
    QTest::newRow("lone LF is a mark") << QByteArray("a\nb") << QStringLiteral(u"a") + Lf + u'b';
    QTest::newRow("LF CR are two marks") << QByteArray("\n\r") << QString(Lf) + Cr;
    QTest::newRow("CR before CR LF") << QByteArray("\r\r\n") << QString(Cr) + Break;
    QTest::newRow("CR LF before LF") << QByteArray("\r\n\n") << QString(Break) + Lf;
    QTest::newRow("CR at the end") << QByteArray("x\r") << QStringLiteral(u"x") + Cr;
    QTest::newRow("Cyrillic") << QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2")
                              << QStringLiteral(u"Привет");
    QTest::newRow("tab and NUL") << QByteArray("\t\0", 2) << QString::fromLatin1("\t\0", 2);
}

void DisplayTextTests::bytesToDisplay()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, display);

    QCOMPARE(BytesToDisplayText(bytes), display);
    QCOMPARE(DisplayTextToBytes(display), bytes);

    QByteArray appended("prefix");
    AppendDisplayTextAsBytes(appended, display);
    QCOMPARE(appended, QByteArray("prefix") + bytes);
}

// Random byte strings, heavy in CR and LF: shown and read back, every byte is
// the same as before.
void DisplayTextTests::everyByteSequenceComesBack()
{
    QRandomGenerator random(7);
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes;
        const int length = random.bounded(16);
        for (int i = 0; i < length; ++i) {
            const int pick = random.bounded(4);
            bytes.append(pick == 0 ? '\r' : pick == 1 ? '\n' : char(random.bounded(256)));
        }
        const QString display = BytesToDisplayText(bytes);
        QVERIFY(!display.contains(u'\r') && !display.contains(u'\n'));
        QCOMPARE(DisplayTextToBytes(display), bytes);
    }
}

void DisplayTextTests::externalText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("display");

    QTest::newRow("line breaks of every kind")
        << QStringLiteral(u"a\r\nb\rc\nd")
        << QStringLiteral(u"a") + Break + u'b' + Cr + u'c' + Lf + u'd';
    QTest::newRow("characters outside Windows-1251")
        << QString::fromUtf8("Ж€中\U0001F600é") << QString::fromUtf8("Ж€???");
    QTest::newRow("typed marks are not line breaks")
        << QString(Cr) + Lf + Break << QStringLiteral(u"???");
    QTest::newRow("no-break space stays") << QString(QChar(0x00A0)) << QString(QChar(0x00A0));
}

void DisplayTextTests::externalText()
{
    QFETCH(QString, text);
    QFETCH(QString, display);
    QCOMPARE(ExternalTextToDisplayText(text), display);
}

QTEST_GUILESS_MAIN(DisplayTextTests)
#include "displaytext_tests.moc"
