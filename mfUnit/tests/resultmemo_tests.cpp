/*
 * Drives a TResultMemo through typed, pasted, dropped and appended text and checks the bytes that
 * text() gives back, the lines its document shows and the modified mark. The table tests name
 * their steps as strings, which RunTextSteps plays against the control before the result is
 * compared. The other tests call the control directly to look at single lines, painted pixels, the
 * clipboard and very large pastes. Each test run gets a control of its own from init, so no text,
 * undo history or mark passes from one row to the next.
 */
#include "codepage.h"
#include "displaytext.h"
#include "glyph.h"
#include "resultmemo.h"
#include "testsupport.h"
#include "textsteps.h"

#include <QApplication>
#include <QRandomGenerator>
#include <QTest>
#include <QTextBlock>

#include <string>

using TestSupport::LetterFLine;
using TestSupport::LetterFRecord;
using TestSupport::PasteText;
using TestSupport::RunTextSteps;

class ResultMemoTests : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void textAfterSteps_data();
    void textAfterSteps();
    void modifiedMark_data();
    void modifiedMark();
    void setTextStartsALineAtEveryBreak();
    void loneBreaksAreTagged();
    void largePastesKeepLinesShort_data();
    void largePastesKeepLinesShort();
    void copiedTextCarriesRealLineBreaks();
    void tenMegabytePasteOfBinaryJunk();

private:
    TResultMemo* m_memo = nullptr;
};

void ResultMemoTests::init()
{
    // QtTest calls init before each data row as well as before each plain test function, so a row
    // may count on empty text and an unmodified control.
    m_memo = new TResultMemo;
    // The fixed size also gives the pictures compared in loneBreaksAreTagged equal dimensions.
    m_memo->resize(489, 348);
    m_memo->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_memo));
}

void ResultMemoTests::cleanup()
{
    delete m_memo;
    m_memo = nullptr;
}

void ResultMemoTests::textAfterSteps_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QByteArray>("expected");
    // False where the lines shown differ from the lines of the saved text: a
    // lone CR and a lone LF brought together by a deletion are one CR LF pair
    // in the text, and a long line is shown in pieces.
    QTest::addColumn<bool>("shownAsSaved");

    // The expected values join f straight to the text before it, so appendRecord may add no
    // separator beyond what f itself holds.
    const QByteArray f = LetterFLine;
    QTest::newRow("Add on an empty text") << QStringList{"add"} << f << true;
    QTest::newRow("two Adds") << QStringList{"add", "add"} << f + f << true;
    QTest::newRow("abc then Add") << QStringList{"type:abc", "add"} << "abc" + f << true;
    QTest::newRow("Add after a line typed with Enter")
        << QStringList{"type:abc", "key:Return", "add"} << "abc\r\n" + f << true;
    QTest::newRow("pasted lone LF, then Add")
        << QStringList{"paste:a\nb", "add"} << "a\r\nb" + f << true;
    QTest::newRow("pasted lone CR, then Add")
        << QStringList{"paste:a\rb", "add"} << "a\r\nb" + f << true;
    // LF followed by CR is no pair but two lone breaks, so Add turns them into two CR LF pairs.
    QTest::newRow("pasted LF CR, then Add")
        << QStringList{"paste:\n\r", "add"} << "\r\n\r\n" + f << true;
    QTest::newRow("pasted lone CR at the end, then Add")
        << QStringList{"paste:abc\r", "add"} << "abc\r\n" + f << true;
    // Adding a record is what turns lone breaks into CR LF. One pasted afterwards keeps its single
    // byte until the next Add.
    QTest::newRow("lone LF pasted after an Add stays until the next")
        << QStringList{"add", "paste:x\ny"} << f + "x\ny" << true;
    QTest::newRow("lone CR and LF pasted after an Add, then Add")
        << QStringList{"add", "paste:x\ny\rz", "add"} << f + "x\r\ny\r\nz" + f << true;
    QTest::newRow("marks far above the new record")
        << QStringList{"paste:1\n2\r\n3", "add", "add"} << "1\r\n2\r\n3" + f + f << true;
    QTest::newRow("pasted CR LF is a line break")
        << QStringList{"paste:a\r\nb"} << QByteArray("a\r\nb") << true;
    // The caret starts behind b. Two Lefts bring it behind X, and Backspace then leaves the CR and
    // the LF with nothing between them.
    QTest::newRow("lone CR and LF brought together are one pair")
        << QStringList{"paste:a\rX\nb", "key:Left", "key:Left", "key:Backspace"}
        << QByteArray("a\r\nb") << false;
    // Add makes one real break of the two, so here the shown lines match the saved text again.
    QTest::newRow("lone CR and LF brought together, then Add")
        << QStringList{"paste:a\rX\nb", "key:Left", "key:Left", "key:Backspace", "add"}
        << "a\r\nb" + f << true;
    // One Undo takes back both the record and the change of the lone LF to CR LF. The expected
    // text therefore holds f once, not twice.
    QTest::newRow("undo of an Add brings the marks back for the next")
        << QStringList{"paste:a\nb", "add", "seq:Undo", "add"} << "a\r\nb" + f << true;
    QTest::newRow("Enter gives CR LF")
        << QStringList{"type:a", "key:Return", "type:b"} << QByteArray("a\r\nb") << true;
    QTest::newRow("Shift+Enter gives CR LF too")
        << QStringList{"type:a", "key:shift+Return", "type:b"} << QByteArray("a\r\nb") << true;
    QTest::newRow("Tab gives a tab")
        << QStringList{"type:a", "key:Tab", "type:b"} << QByteArray("a\tb") << true;
    QTest::newRow("typed Cyrillic") << QStringList{"type:Ёж"} << QByteArray("\xA8\xE6") << true;
    // Each character without a Windows-1251 code gives one question mark, even U+1F600, which
    // takes two UTF-16 units in a QString.
    QTest::newRow("typed characters outside Windows-1251")
        << QStringList{"type:é中", "keytext:\U0001F600"} << QByteArray("???") << true;
    // U+240D and U+240A are the visible symbols for CR and LF. Typed in, they must count as
    // ordinary characters without a code, not as the breaks they depict.
    QTest::newRow("typed marks are no line breaks")
        << QStringList{"keytext:\u240D\u240A", "add"} << "??" + f << true;
    QTest::newRow("pasted characters outside Windows-1251")
        << QStringList{"paste:€中\U0001F600\u2028"} << QByteArray("\x88???") << true;
    // The expected literal is split because a hex escape takes in every hex digit after it:
    // unsplit, the b would become part of the number.
    QTest::newRow("no-break space kept") << QStringList{"paste:a\u00A0b"}
                                         << QByteArray("a\xA0"
                                                       "b")
                                         << true;
    QTest::newRow("input method commit") << QStringList{"im:ж中"} << QByteArray("\xE6?") << true;
    // A line feed committed by an input method becomes CR LF, as Enter does, while the pasted lone
    // LF before it stays as it was.
    QTest::newRow("input method commit of a line break after a lone LF")
        << QStringList{"paste:x\ny", "im:1\n2"} << QByteArray("x\ny1\r\n2") << true;
    // The line being split began after a lone CR. The new break must not inherit that and has to
    // be CR LF.
    QTest::newRow("Enter in a line after a lone CR")
        << QStringList{"paste:x\ryz", "key:Left", "key:Return"} << QByteArray("x\ry\r\nz") << true;
    QTest::newRow("Backspace joins a line to the lone LF before it")
        << QStringList{"paste:x\ny", "key:Left", "key:Backspace"} << QByteArray("xy") << true;
    // The first Undo brings the deleted text back, the second removes the paste, and Redo pastes
    // it again. The lone CR and LF must survive the whole trip.
    QTest::newRow("undo and redo carry what each break stands for")
        << QStringList{"paste:a\rb\nc", "seq:SelectAll", "key:Backspace", "seq:Undo",
                       "seq:Undo",      "seq:Redo",      "type:!"}
        << QByteArray("a\rb\nc!") << true;
    // A long line is held in pieces whose breaks stand for no byte.
    QTest::newRow("pieces read back as one line")
        << QStringList{"pieces:4", "paste:abcdefghij\r\nk"} << QByteArray("abcdefghij\r\nk")
        << false;
    // The pieces are abcd, efgh and ij. A break between pieces takes one caret position, so 5 is
    // the start of efgh, and Backspace there must remove d, not just the break.
    QTest::newRow("Backspace at the start of a piece takes the byte before it")
        << QStringList{"pieces:4", "paste:abcdefghij", "caret:5", "key:Backspace"}
        << QByteArray("abcefghij") << false;
    // Position 4 is the end of abcd, so Delete has to reach over the break and remove e.
    QTest::newRow("Delete at the end of a piece takes the byte after it")
        << QStringList{"pieces:4", "paste:abcdefghij", "caret:4", "key:Delete"}
        << QByteArray("abcdfghij") << false;
    QTest::newRow("Enter at the end of a piece breaks the line there")
        << QStringList{"pieces:4", "paste:abcdefghij", "caret:4", "key:Return"}
        << QByteArray("abcd\r\nefghij") << false;
    // The two Backspaces use up the last piece, ij. The record must then follow h directly.
    QTest::newRow("a piece emptied leaves no empty line")
        << QStringList{"pieces:4", "paste:abcdefghij", "key:Backspace", "key:Backspace", "add"}
        << "abcdefgh" + f << false;
    QTest::newRow("pieces and lone breaks, then Add")
        << QStringList{"pieces:4", "paste:abcdef\nghijkl\r", "add"} << "abcdef\r\nghijkl\r\n" + f
        << false;
    QTest::newRow("dropped text") << QStringList{"drop:a\rb中\r\nc"} << QByteArray("a\rb?\r\nc")
                                  << true;
    // Even when such characters are already in the document, text() still has to give one question
    // mark for each.
    QTest::newRow("text put in past every filter")
        << QStringList{"type:a", "insert:中\u2028é"} << QByteArray("a???") << true;
    QTest::newRow("paste replaces the selection")
        << QStringList{"type:abc", "seq:SelectAll", "paste:x\ny"} << QByteArray("x\ny") << true;
    QTest::newRow("emptied") << QStringList{"paste:a\nb", "add", "clear"} << QByteArray() << true;
    QTest::newRow("Add after emptying") << QStringList{"paste:a\nb", "clear", "add"} << f << true;
}

void ResultMemoTests::textAfterSteps()
{
    QFETCH(QStringList, steps);
    QFETCH(QByteArray, expected);
    QFETCH(bool, shownAsSaved);

    const QByteArray record = LetterFRecord();
    // Comparing the returned string with an empty one makes QtTest print its content when a step
    // run reports something.
    QCOMPARE(RunTextSteps(*m_memo, steps,
                          {{"add", [&](const QString&) { m_memo->appendRecord(record); }}}),
             QString());

    QCOMPARE(m_memo->text(), expected);
    // toRawText keeps no-break spaces, which toPlainText would turn into plain ones, and so would
    // spoil the row that holds one.
    if (shownAsSaved)
        QCOMPARE(m_memo->document()->toRawText(), BytesToDisplayText(expected).text);
}

void ResultMemoTests::modifiedMark_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("modified");

    QTest::newRow("new control") << QStringList{} << false;
    QTest::newRow("typed") << QStringList{"type:a"} << true;
    // The mark records that an edit took place. It does not compare the text with an earlier
    // state.
    QTest::newRow("typed and deleted again") << QStringList{"type:a", "key:Backspace"} << true;
    QTest::newRow("Add") << QStringList{"add"} << false;
    // Add clears a mark that was already set, yet undoing an Add sets it, as the next row shows.
    QTest::newRow("typed, then Add") << QStringList{"type:a", "add"} << false;
    QTest::newRow("Add, then undone") << QStringList{"add", "seq:Undo"} << true;
    // A plain QTextDocument counts as unmodified again once undo returns it to its clean state.
    // Here the undo is itself an edit and must set the mark.
    QTest::newRow("cleared mark, then undo to the old text")
        << QStringList{"type:a", "clearmark", "type:b", "seq:Undo"} << true;
    QTest::newRow("cleared mark") << QStringList{"type:a", "clearmark"} << false;
    QTest::newRow("only the caret moved")
        << QStringList{"type:ab", "clearmark", "key:Left", "seq:SelectAll"} << false;
    QTest::newRow("copied") << QStringList{"type:ab", "clearmark", "seq:SelectAll", "seq:Copy"}
                            << false;
    QTest::newRow("pasted") << QStringList{"paste:x"} << true;
    QTest::newRow("dropped") << QStringList{"drop:x"} << true;
    QTest::newRow("emptied") << QStringList{"type:a", "clear"} << false;
    // Rewrapping changes the layout only, so it must leave the mark alone.
    QTest::newRow("font changed and resized, long lines rewrapped")
        << QStringList{"paste:a b c d e f g h i j k l m n o p q r s t u v w x y z 0 1 2 3 4 5 6 7 "
                       "8 "
                       "9 a b c d e f g h i j k l m n o p q r s t u v w x y z",
                       "clearmark", "font", "resize"}
        << false;
}

void ResultMemoTests::modifiedMark()
{
    QFETCH(QStringList, steps);
    QFETCH(bool, modified);

    const QByteArray record = LetterFRecord();
    QCOMPARE(RunTextSteps(*m_memo, steps,
                          {{"add", [&](const QString&) { m_memo->appendRecord(record); }}}),
             QString());
    QCOMPARE(m_memo->isModified(), modified);
}

void ResultMemoTests::setTextStartsALineAtEveryBreak()
{
    m_memo->setText("a\rb\nc\r\nd");
    QTextBlock block = m_memo->document()->firstBlock();
    // The second value is the break before the line. The first line has none and reports CrLf.
    const std::pair<QString, LineBreak> lines[] = {{"a", LineBreak::CrLf},
                                                   {"b", LineBreak::LoneCr},
                                                   {"c", LineBreak::LoneLf},
                                                   {"d", LineBreak::CrLf}};
    for (const auto& [text, before] : lines) {
        QCOMPARE(block.text(), text);
        QCOMPARE(ResultDocument::lineBreakBefore(block), before);
        block = block.next();
    }
    QVERIFY(!block.isValid());
    QVERIFY(!m_memo->isModified());
    // setText leaves nothing to undo, so the text must stay as it was set.
    QTest::keySequence(m_memo, QKeySequence::Undo);
    QCOMPARE(m_memo->text(), QByteArray("a\rb\nc\r\nd"));
    m_memo->appendRecord(LetterFRecord());
    QCOMPARE(m_memo->text(), "a\r\nb\r\nc\r\nd" + LetterFLine);
}

// A lone CR or LF ends its line with a tag of its own, unlike a CR LF pair or
// any other character.
void ResultMemoTests::loneBreaksAreTagged()
{
    const auto shown = [this](const QByteArray& bytes) {
        m_memo->setText(bytes);
        return m_memo->viewport()->grab().toImage();
    };
    const QImage crLf = shown("ab\r\nc");
    const QImage cr = shown("ab\rc");
    const QImage lf = shown("ab\nc");
    // This line ends in CR LF but holds a control character, so the tags of lone breaks must also
    // differ from the way that character is drawn.
    const QImage control = shown("ab\x01\r\nc");
    QVERIFY(cr != crLf);
    QVERIFY(lf != crLf);
    QVERIFY(cr != lf);
    QVERIFY(cr != control && lf != control);
    // Painting the first text again must give the same picture, which shows that the differences
    // above come from the breaks and not from chance changes between grabs.
    QCOMPARE(shown("ab\r\nc"), crLf);
}

// Lines that would take the layout long, pasted, stay short on the screen and
// come back byte for byte.
void ResultMemoTests::largePastesKeepLinesShort_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("lines");

    QByteArray hexDump;
    for (int line = 0; line < 14000; ++line)
        hexDump += "0000000 6548 6c6c 206f 6f77 6c72 0a64 6548 6c6c 206f 6f77 6c72 0a64\n";
    // Each of the 14000 lines ends in LF, so an empty last line follows and makes 14001.
    QTest::newRow("a megabyte of lines with lone LFs") << hexDump << 14001;
    // The quotient counts full pieces only, so it fits a MaximumPieceLength that divides 1048576
    // without a remainder.
    QTest::newRow("a megabyte in one line without spaces")
        << QByteArray(1024 * 1024, 'x') << int(1024 * 1024 / MaximumPieceLength);
}

void ResultMemoTests::largePastesKeepLinesShort()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, lines);

    PasteText(*m_memo, DecodeWindows1251(bytes));
    QVERIFY(QTest::qWaitForWindowExposed(m_memo));
    QCOMPARE(m_memo->document()->blockCount(), lines);
    // QTextBlock::length counts the block separator too, hence the subtraction. A piece may grow
    // to twice MaximumPieceLength.
    for (QTextBlock block = m_memo->document()->firstBlock(); block.isValid(); block = block.next())
        QVERIFY(block.length() - 1 <= 2 * MaximumPieceLength);
    QCOMPARE(m_memo->text(), bytes);
}

void ResultMemoTests::copiedTextCarriesRealLineBreaks()
{
    PasteText(*m_memo, "a\rb\r\nc\nd");
    QTest::keySequence(m_memo, QKeySequence::SelectAll);
    QTest::keySequence(m_memo, QKeySequence::Copy);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("a\rb\r\nc\nd"));
    // Moving the caret drops the selection. Otherwise the paste would replace the text instead of
    // following it, and the doubled result would not appear.
    QTest::keySequence(m_memo, QKeySequence::MoveToEndOfDocument);
    QTest::keySequence(m_memo, QKeySequence::Paste);
    QCOMPARE(m_memo->text(), QByteArray("a\rb\r\nc\nda\rb\r\nc\nd"));
}

// Ten megabytes of every byte value, line breaks and control characters among
// them: pasted, shown, read back and saved without a byte lost or changed.
void ResultMemoTests::tenMegabytePasteOfBinaryJunk()
{
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    QRandomGenerator random(99);
    QByteArray junk(10 * 1024 * 1024, Qt::Uninitialized);
    for (char& byte : junk)
        byte = static_cast<char>(random.bounded(256));
    // Some long lines end in a real line break, so the text has many blocks.
    for (qsizetype at = 1000; at + 1 < junk.size(); at += 1000 + random.bounded(9000)) {
        junk[at] = '\r';
        junk[at + 1] = '\n';
    }

    PasteText(*m_memo, DecodeWindows1251(junk));
    QVERIFY(m_memo->isModified());
    // The junk also holds 0x98, which Windows-1251 leaves undefined, so decoding and encoding must
    // agree on that byte as well.
    QCOMPARE(m_memo->text(), junk);

    QTest::keySequence(m_memo, QKeySequence::MoveToEndOfDocument);
    QTest::keyClicks(m_memo, "end");
    m_memo->appendRecord(LetterFRecord());
    const QByteArray text = m_memo->text();
    QVERIFY(text.endsWith("end" + LetterFLine));
    QVERIFY(!text.contains("\r\r"));
    // Equal counts here and for LF mean that after the Add every CR and every LF belongs to a
    // pair.
    QCOMPARE(text.count('\r'), text.count("\r\n"));
    QCOMPARE(text.count('\n'), text.count("\r\n"));
    QVERIFY(QTest::qWaitForWindowExposed(m_memo));
    for (QTextBlock block = m_memo->document()->firstBlock(); block.isValid(); block = block.next())
        QVERIFY(block.length() - 1 <= 2 * MaximumPieceLength);
}

// The moc include below is needed because the Q_OBJECT class is defined in a source file, not in a
// header.
QTEST_MAIN(ResultMemoTests)
#include "resultmemo_tests.moc"
