#pragma once

// The line-break rule as one table, run against each of its forms: the bytes
// (linebreaks.h), the display text (displaytext.h) and the text control's
// document (resultdocument.h). A text is lines joined by breaks: CR LF, or a
// CR or an LF alone. A change to the rule is a change to these rows.

#include "displaytext.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QMetaType>
#include <QTest>

#include <algorithm>
#include <vector>

struct LineBreakCase
{
    QByteArray bytes;
    QByteArrayList lines;
    std::vector<LineBreak> breaks; // breaks[i] ends lines[i]

    bool hasLoneBreak() const
    {
        return std::any_of(breaks.begin(), breaks.end(),
                           [](LineBreak kind) { return kind != LineBreak::CrLf; });
    }
    // The text with every break made CR LF.
    QByteArray normalised() const { return lines.join("\r\n"); }
};

Q_DECLARE_METATYPE(LineBreakCase)

// One row a case, in a column named "rule".
inline void AddLineBreakRows()
{
    constexpr LineBreak CrLf = LineBreak::CrLf;
    constexpr LineBreak Cr = LineBreak::LoneCr;
    constexpr LineBreak Lf = LineBreak::LoneLf;
    QByteArray everyByte;
    for (int value = 0; value < 256; ++value)
        everyByte += char(value);

    QTest::addColumn<LineBreakCase>("rule");
    const auto row = [](const char* name, const LineBreakCase& rule) {
        QTest::newRow(name) << rule;
    };
    row("empty", {"", {""}, {}});
    row("no line break", {"abc", {"abc"}, {}});
    row("CR LF", {"a\r\nb", {"a", "b"}, {CrLf}});
    row("lone CR", {"a\rb", {"a", "b"}, {Cr}});
    row("lone LF", {"a\nb", {"a", "b"}, {Lf}});
    row("LF CR are two breaks", {"\n\r", {"", "", ""}, {Lf, Cr}});
    row("CR before CR LF", {"\r\r\n", {"", "", ""}, {Cr, CrLf}});
    row("CR LF before LF", {"\r\n\n", {"", "", ""}, {CrLf, Lf}});
    row("two lone CR", {"\r\r", {"", "", ""}, {Cr, Cr}});
    row("CR at the end", {"abc\r", {"abc", ""}, {Cr}});
    row("LF at the start", {"\nabc", {"", "abc"}, {Lf}});
    row("CR after CR LF at the end", {"x\r\n\r", {"x", "", ""}, {CrLf, Cr}});
    row("record ending in CR", {" {0x00},\r", {" {0x00},", ""}, {Cr}});
    row("mixed", {"a\rb\nc\r\nd\n\re", {"a", "b", "c", "d", "", "e"}, {Cr, Lf, CrLf, Lf, Cr}});
    row("Cyrillic", {"\xCF\xF0\xE8\xE2\xE5\xF2", {"\xCF\xF0\xE8\xE2\xE5\xF2"}, {}});
    row("NUL, tab and high bytes",
        {QByteArray("\0\t\xff\r\x98", 5), {QByteArray("\0\t\xff", 3), "\x98"}, {Cr}});
    row("every byte",
        {everyByte, {everyByte.left(10), everyByte.mid(11, 2), everyByte.mid(14)}, {Lf, Cr}});
}
