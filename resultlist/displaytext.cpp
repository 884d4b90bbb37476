/*
 * Turns the bytes of the result text into the text shown in the control, and back. A single
 * forward pass writes the characters and records the position and kind of each separator that is
 * not CR LF; the way back walks text and records together, so both must stay in step.
 */
#include "displaytext.h"

#include "codepage.h"

#include <algorithm>

namespace {

// The bytes that a line break stands for.
QByteArrayView LineBreakBytes(LineBreak kind)
{
    switch (kind) {
    case LineBreak::CrLf:
        return "\r\n";
    case LineBreak::LoneCr:
        return "\r";
    case LineBreak::LoneLf:
        return "\n";
    case LineBreak::PieceJoin:
        break;
    }
    return {};
}

} // namespace

DisplayText BytesToDisplayText(QByteArrayView bytes, qsizetype maximumPieceLength)
{
    DisplayText display;
    QString& text = display.text;
    // Every piece is longer than three quarters of the maximum.
    text.resize(bytes.size() + 2 * bytes.size() / qMax<qsizetype>(maximumPieceLength, 1) + 2);
    QChar* const begin = text.data();
    QChar* out = begin;
    const qsizetype size = bytes.size();
    qsizetype lineStart = 0;
    // A separator without a record reads back as CR LF, so that pair is not recorded.
    const auto addBreak = [&](LineBreak kind) {
        if (kind != LineBreak::CrLf)
            display.breaks.push_back({out - begin, kind});
        *out++ = QChar(LineBreakInDisplay);
    };
    for (qsizetype i = 0; i < size; ++i) {
        const char byte = bytes[i];
        if (byte == '\r' && i + 1 < size && bytes[i + 1] == '\n') {
            addBreak(LineBreak::CrLf);
            ++i;
            lineStart = i + 1;
            continue;
        }
        if (byte == '\r' || byte == '\n') {
            addBreak(byte == '\r' ? LineBreak::LoneCr : LineBreak::LoneLf);
            lineStart = i + 1;
            continue;
        }
        // Cuts only when a further byte arrives, so a line of exactly the maximum stays whole;
        // zero or less cuts nothing. With a maximum of 8, "abcdef ghi" is cut at 'h': end is 7,
        // and the 'g' already written moves up by one.
        if (maximumPieceLength > 0 && i - lineStart == maximumPieceLength) {
            const qsizetype end =
                lineStart + PieceLength(bytes.sliced(lineStart), maximumPieceLength);
            // The characters from end on are out already: the separator goes
            // in front of them.
            QChar* const separator = out - (i - end);
            std::copy_backward(separator, out, out + 1);
            // The join lies after lineStart, so the records stay in order of position, as
            // WalkDisplayText needs.
            display.breaks.push_back({separator - begin, LineBreak::PieceJoin});
            *separator = QChar(LineBreakInDisplay);
            ++out;
            lineStart = end;
        }
        *out++ = QChar(DecodeWindows1251(byte));
    }
    text.truncate(out - begin);
    return display;
}

DisplayText ExternalTextToDisplayText(QStringView text, qsizetype maximumPieceLength)
{
    // Encoding first turns a U+2029 from outside into '?', so it cannot pass for a separator.
    return BytesToDisplayText(EncodeWindows1251(text), maximumPieceLength);
}

QByteArray DisplayTextToBytes(const DisplayText& display)
{
    QByteArray bytes;
    bytes.reserve(display.text.size() + display.text.size() / 16);
    WalkDisplayText(
        display, [&](QStringView line) { AppendWindows1251(bytes, line); },
        [&](LineBreak kind) { bytes += LineBreakBytes(kind); });
    return bytes;
}
