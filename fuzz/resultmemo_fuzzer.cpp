// Drives the result list's text control through a sequence of whole-text
// replacements, pastes, typed keys, Adds and emptyings, and compares its text
// after each step with a plain byte model. The model's Add is the slow one:
// fifteen pieces, each appended to the whole text and the whole normalised
// again, which the control must match with its cheaper append.
#include "codepage.h"
#include "displaytext.h"
#include "fuzzcheck.h"
#include "fuzzqt.h"
#include "glyph.h"
#include "linebreaks.h"
#include "resultmemo.h"

#include <QApplication>
#include <QByteArray>
#include <QClipboard>
#include <QKeyEvent>
#include <QString>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

QByteArray SlowAdd(QByteArray text, const GlyphCells& glyph)
{
    text = NormaliseLineBreaks(text + " {");
    for (int row = 0; row < GlyphCells::Rows; ++row) {
        unsigned value = 0;
        for (int column = 0; column < GlyphCells::Columns; ++column)
            value = value * 2 + (GetGlyphCell(glyph, column, row) ? 1 : 0);
        const QByteArray hex = QByteArray::number(value, 16).toUpper().rightJustified(2, '0');
        const QByteArray ending = row + 1 < GlyphCells::Rows ? ", " : "},\r";
        text = NormaliseLineBreaks(text + "0x" + hex + ending);
    }
    return text;
}

QByteArray Record(const GlyphCells& glyph)
{
    const std::string record = EncodeGlyphRecord(glyph);
    return QByteArray(record.data(), qsizetype(record.size()));
}

// Moves the caret to a place chosen by the input and returns the text's bytes
// before and after it.
std::pair<QByteArray, QByteArray> PlaceCaret(TResultMemo& memo, FuzzInput& input)
{
    const int end = memo.document()->characterCount() - 1;
    const int position = input.next() % (end + 1);
    QTextCursor cursor = memo.textCursor();
    cursor.setPosition(position);
    memo.setTextCursor(cursor);
    const QByteArray before = memo.resultDocument().bytesBetween(0, position);
    const QByteArray after = memo.resultDocument().bytesBetween(position, end);
    Check(before + after == memo.text(), "the caret splits the bytes");
    return {before, after};
}

// Whether the line break that Backspace (or Delete) takes at the caret is a
// CR LF pair shown as one break. Breaks between pieces of a line stand for no
// byte and are passed over.
bool TakesCrLfBreak(const TResultMemo& memo, bool forward)
{
    QTextCursor caret = memo.textCursor();
    if (forward) {
        while (caret.atBlockEnd() && caret.block().next().isValid() &&
               ResultDocument::lineBreakBefore(caret.block().next()) == LineBreak::PieceJoin)
            caret.movePosition(QTextCursor::NextCharacter);
        return caret.atBlockEnd() && caret.block().next().isValid() &&
               ResultDocument::lineBreakBefore(caret.block().next()) == LineBreak::CrLf;
    }
    while (caret.atBlockStart() &&
           ResultDocument::lineBreakBefore(caret.block()) == LineBreak::PieceJoin)
        caret.movePosition(QTextCursor::PreviousCharacter);
    return caret.atBlockStart() && caret.block().previous().isValid() &&
           ResultDocument::lineBreakBefore(caret.block()) == LineBreak::CrLf;
}

void SendKey(TResultMemo& memo, Qt::Key key, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&memo, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&memo, &release);
}

bool DocumentHoldsOnlyCodePageCharacters(const TResultMemo& memo)
{
    for (const QChar character : memo.document()->toRawText()) {
        if (character == LineBreakInDisplay)
            continue;
        if (DecodeWindows1251(EncodeWindows1251(character.unicode())) != character)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartApplication<QApplication>("resultmemo_fuzzer");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    TResultMemo memo;
    QByteArray model;
    bool modified = false;
    GlyphCells glyph;
    // Short pieces, so that a few bytes make a long line.
    memo.setMaximumPieceLength(input.next() % 8);

    for (int step = 0; step < 32 && !input.atEnd(); ++step) {
        switch (input.next() % 6) {
        case 0: { // the whole text replaced
            model.clear();
            for (int n = input.next() % 48; n > 0; --n)
                model += char(input.next());
            memo.setText(model);
            modified = false;
            break;
        }
        case 1: { // a paste of any text at any place
            const auto [before, after] = PlaceCaret(memo, input);
            QString text;
            for (int n = 1 + input.next() % 12; n > 0; --n)
                text += QChar(char16_t(input.next() | input.next() << 8));
            QGuiApplication::clipboard()->setText(text);
            memo.paste();
            model = before + EncodeWindows1251(text) + after;
            modified = true;
            break;
        }
        case 2: { // a typed character, Enter, Backspace or Delete
            const auto [before, after] = PlaceCaret(memo, input);
            static const char16_t typed[] = {u'a', u' ', u'\t', u'Ж', u'€', u'中'};
            const std::uint8_t choice = input.next() % 9;
            if (choice == 6) {
                SendKey(memo, Qt::Key_Return, QStringLiteral("\r"));
                model = before + "\r\n" + after;
            } else if (choice == 7) {
                // Backspace takes the line break before the caret as shown,
                // a CR LF pair or a lone CR or LF, or else one byte.
                const qsizetype taken = TakesCrLfBreak(memo, false) ? 2 : 1;
                SendKey(memo, Qt::Key_Backspace, QString());
                model = before.chopped(std::min(taken, before.size())) + after;
            } else if (choice == 8) {
                const qsizetype taken = TakesCrLfBreak(memo, true) ? 2 : 1;
                SendKey(memo, Qt::Key_Delete, QString());
                model = before + after.sliced(std::min(taken, after.size()));
            } else {
                const QString text{QChar(typed[choice])};
                SendKey(memo, Qt::Key_unknown, text);
                model = before + EncodeWindows1251(text) + after;
            }
            const bool nothingToTake =
                (choice == 7 && before.isEmpty()) || (choice == 8 && after.isEmpty());
            modified = modified || !nothingToTake;
            break;
        }
        case 3:
        case 4: { // Add of a glyph whose rows the input gives
            for (int row = 0; row < GlyphCells::Rows; ++row) {
                const std::uint8_t bits = input.next();
                for (int column = 0; column < GlyphCells::Columns; ++column)
                    SetGlyphCell(glyph, column, row, (bits >> (7 - column)) & 1);
            }
            memo.appendRecord(Record(glyph));
            model = SlowAdd(model, glyph);
            modified = false;
            break;
        }
        case 5: // "Очистить все"
            memo.clearText();
            model.clear();
            modified = false;
            break;
        }
        QCoreApplication::processEvents();
        Check(memo.text() == model, "the text equals the byte model");
        Check(memo.isModified() == modified, "the modified mark follows the edits");
        Check(DocumentHoldsOnlyCodePageCharacters(memo), "only code page characters shown");
    }
    return 0;
}
