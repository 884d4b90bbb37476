// Drives the result text's document rules alone, on a plain QTextDocument:
// whole-text fills, display text inserted in place of any range, Enters and
// Adds, and compares the bytes after each step with a plain byte model.
#include "displaytext.h"
#include "fuzzcheck.h"
#include "fuzzqt.h"
#include "linebreaks.h"
#include "resultdocument.h"

#include <QGuiApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

int Position(FuzzInput& input, const QTextDocument& document)
{
    return (input.next() | input.next() << 8) % document.characterCount();
}

bool PiecesAreShort(const QTextDocument& document, qsizetype maximumPieceLength)
{
    if (maximumPieceLength <= 0)
        return true;
    for (QTextBlock block = document.firstBlock(); block.isValid(); block = block.next())
        if (block.length() - 1 > 2 * maximumPieceLength)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartApplication<QGuiApplication>("resultdocument_fuzzer");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    QTextDocument document;
    ResultDocument result(&document);
    // Short pieces, so that a few bytes make a long line.
    const qsizetype maximumPieceLength = input.next() % 8;
    result.setMaximumPieceLength(maximumPieceLength);
    QByteArray model;

    for (int step = 0; step < 32 && !input.atEnd(); ++step) {
        switch (input.next() % 4) {
        case 0: // the whole text replaced
            document.clear();
            result.noteEmptied();
            model = input.bytes(48);
            result.fillEmpty(model);
            break;
        case 1: { // bytes in place of a range
            int from = Position(input, document);
            int to = Position(input, document);
            if (from > to)
                std::swap(from, to);
            const QByteArray bytes = input.bytes(12);
            model = result.bytesBetween(0, from) + bytes +
                    result.bytesBetween(to, document.characterCount() - 1);
            QTextCursor cursor(&document);
            cursor.setPosition(from);
            cursor.setPosition(to, QTextCursor::KeepAnchor);
            result.insertDisplayText(cursor, BytesToDisplayText(bytes, maximumPieceLength));
            break;
        }
        case 2: { // Enter at a place
            const int at = Position(input, document);
            model = result.bytesBetween(0, at) + "\r\n" +
                    result.bytesBetween(at, document.characterCount() - 1);
            QTextCursor cursor(&document);
            cursor.setPosition(at);
            result.insertLineBreak(cursor);
            break;
        }
        case 3: { // Add of a record: one line ended by a lone CR, as the editor's are
            QByteArray record = input.bytes(12);
            record.replace('\r', ' ').replace('\n', ' ');
            record += '\r';
            model = NormaliseLineBreaks(model + record);
            result.appendRecord(record);
            Check(!result.mayHoldLoneBreaks(), "no lone break after an Add");
            break;
        }
        }
        Check(result.text() == model, "document bytes match the model");
        Check(!result.isEditing(), "no rule left editing");
        Check(model == NormaliseLineBreaks(model) || result.mayHoldLoneBreaks(),
              "lone breaks are noted");
        Check(PiecesAreShort(document, maximumPieceLength), "pieces stay short");
    }
    return 0;
}
