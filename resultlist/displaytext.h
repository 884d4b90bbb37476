#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <vector>

// How the bytes of the result text appear in the text control: one line of the
// control per line of the text, every line break a paragraph separator. What a
// separator stands for is kept beside the text, so that a lone CR or LF reads
// back as itself. A line too long to lay out quickly is cut into pieces whose
// separators stand for no byte at all.
inline constexpr char16_t LineBreakInDisplay = u'\u2029'; // QChar::ParagraphSeparator

enum class LineBreak : std::uint8_t {
    CrLf,
    LoneCr,
    LoneLf,
    PieceJoin, // between two pieces of one long line: stands for no byte
};

constexpr bool IsLoneBreak(LineBreak kind)
{
    return kind == LineBreak::LoneCr || kind == LineBreak::LoneLf;
}

// Lines longer than this are cut into pieces; the layout of one paragraph grows
// faster than its length.
inline constexpr qsizetype MaximumPieceLength = 1024;

// Where the first piece of a line longer than maximumPieceLength ends: after
// the last space near the limit, so that words stay whole where they can, else
// at the limit itself. For bytes and for the text shown alike.
template <typename Line> qsizetype PieceLength(Line line, qsizetype maximumPieceLength)
{
    for (qsizetype at = maximumPieceLength; at > maximumPieceLength - maximumPieceLength / 4; --at)
        if (line[at - 1] == u' ')
            return at;
    return maximumPieceLength;
}

struct DisplayBreak
{
    qsizetype position; // of the separator in the display text
    LineBreak kind;

    friend bool operator==(const DisplayBreak&, const DisplayBreak&) = default;
};

struct DisplayText
{
    QString text;
    // Every separator that is not a CR LF pair, in order of position.
    std::vector<DisplayBreak> breaks;

    friend bool operator==(const DisplayText&, const DisplayText&) = default;
};

// Walks the display text in order: line(QStringView) for each stretch between
// two separators, and lineBreak(LineBreak) for each separator, CR LF included.
template <typename Line, typename Break>
void WalkDisplayText(const DisplayText& display, Line line, Break lineBreak)
{
    const QStringView text(display.text);
    auto other = display.breaks.cbegin();
    qsizetype at = 0;
    while (true) {
        const qsizetype separator = text.indexOf(QChar(LineBreakInDisplay), at);
        line(text.sliced(at, (separator < 0 ? text.size() : separator) - at));
        if (separator < 0)
            return;
        if (other != display.breaks.cend() && other->position == separator)
            lineBreak((other++)->kind);
        else
            lineBreak(LineBreak::CrLf);
        at = separator + 1;
    }
}

DisplayText BytesToDisplayText(QByteArrayView bytes,
                               qsizetype maximumPieceLength = MaximumPieceLength);

// Text from outside (pasted, dropped): every character that Windows-1251
// cannot hold becomes "?", then the bytes are shown as above.
DisplayText ExternalTextToDisplayText(QStringView text,
                                      qsizetype maximumPieceLength = MaximumPieceLength);

QByteArray DisplayTextToBytes(const DisplayText& display);
