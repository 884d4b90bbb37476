// The result text's display mapping: any bytes shown in the text control, cut
// into pieces of any length, read back as the same bytes, and any text from
// outside (UTF-16, lone surrogates included) reads back as its Windows-1251
// encoding.
#include "codepage.h"
#include "displaytext.h"
#include "fuzzcheck.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>

namespace {

// Only the paragraph separator breaks a line, and every other character is
// one the code page can hold.
void CheckDisplayCharacters(const QString& display)
{
    for (const QChar character : display) {
        if (character == LineBreakInDisplay)
            continue;
        Check(DecodeWindows1251(EncodeWindows1251(character.unicode())) == character,
              "every other character is one of the code page");
    }
}

// Every line of the display holds at most the maximum, and the listed breaks
// are separators, in order.
void CheckLines(const DisplayText& display, qsizetype maximum)
{
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i <= display.text.size(); ++i) {
        if (i == display.text.size() || display.text[i] == LineBreakInDisplay) {
            Check(maximum <= 0 || i - lineStart <= maximum, "no line longer than the maximum");
            lineStart = i + 1;
        }
    }
    qsizetype previous = -1;
    for (const DisplayBreak& lineBreak : display.breaks) {
        Check(lineBreak.position > previous && lineBreak.position < display.text.size() &&
                  display.text[lineBreak.position] == LineBreakInDisplay,
              "breaks name separators, in order");
        previous = lineBreak.position;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype maximum = data[0] % 16;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const DisplayText display = BytesToDisplayText(bytes, maximum);
    CheckDisplayCharacters(display.text);
    CheckLines(display, maximum);
    Check(display.text.count(QChar(LineBreakInDisplay)) - qsizetype(display.breaks.size()) ==
              bytes.count("\r\n"),
          "one CR LF line break per CR LF pair");
    Check(DisplayTextToBytes(display) == bytes, "bytes -> display -> bytes is the identity");

    QString external(qsizetype(size / 2), Qt::Uninitialized);
    for (qsizetype i = 0; i < external.size(); ++i)
        external[i] = QChar(char16_t(data[2 * i] | data[2 * i + 1] << 8));
    const DisplayText filtered = ExternalTextToDisplayText(external, maximum);
    CheckDisplayCharacters(filtered.text);
    Check(DisplayTextToBytes(filtered) == EncodeWindows1251(external),
          "text from outside reads back as its code page bytes");
    return 0;
}
