// The result text's display mapping: any bytes shown in the text control read
// back as the same bytes, and any text from outside (UTF-16, lone surrogates
// included) reads back as its Windows-1251 encoding.
#include "codepage.h"
#include "displaytext.h"
#include "fuzzcheck.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>

namespace {

qsizetype CrLfPairs(const QByteArray& bytes)
{
    return bytes.count("\r\n");
}

// The control keeps real CR and LF out of its blocks; only the paragraph
// separator breaks a line, and every other character is one the code page
// can hold.
void CheckDisplayCharacters(const QString& display)
{
    for (const QChar character : display) {
        Check(character != u'\r' && character != u'\n' && character != QChar::LineSeparator,
              "no raw CR, LF or line separator in the display");
        if (character == LineBreakInDisplay || IsLoneBreakMark(character))
            continue;
        Check(DecodeWindows1251(EncodeWindows1251(character.unicode())) == character,
              "every other character is one of the code page");
    }
}

// The bytes read block by block, as the control holds them, with CR LF between.
QByteArray BytesOfBlocks(const QString& display)
{
    QByteArray bytes;
    const QList<QStringView> blocks = QStringView(display).split(QChar(LineBreakInDisplay));
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        if (i > 0)
            bytes += "\r\n";
        AppendDisplayTextAsBytes(bytes, blocks[i]);
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString display = BytesToDisplayText(bytes);
    CheckDisplayCharacters(display);
    Check(display.count(QChar(LineBreakInDisplay)) == CrLfPairs(bytes),
          "one line break per CR LF pair");
    Check(DisplayTextToBytes(display) == bytes, "bytes -> display -> bytes is the identity");
    Check(BytesOfBlocks(display) == bytes, "blocks read apart give the same bytes");

    QString external(qsizetype(size / 2), Qt::Uninitialized);
    for (qsizetype i = 0; i < external.size(); ++i)
        external[i] = QChar(char16_t(data[2 * i] | data[2 * i + 1] << 8));
    const QString filtered = ExternalTextToDisplayText(external);
    CheckDisplayCharacters(filtered);
    Check(DisplayTextToBytes(filtered) == EncodeWindows1251(external),
          "text from outside reads back as its code page bytes");
    return 0;
}
