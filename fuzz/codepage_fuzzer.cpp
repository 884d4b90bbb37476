// Reads the input twice: as bytes, which must come back unchanged through
// Unicode, and as UTF-16 text, any text at all (lone surrogates included),
// which must encode to one byte per code point with '?' for what the code
// page cannot hold.
#include "codepage.h"
#include "fuzzcheck.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace {

// Which byte decodes to each UTF-16 code unit, if any.
using ByteOfCharacter = std::array<std::optional<char>, 0x10000>;

const ByteOfCharacter& InverseOfDecode()
{
    static const ByteOfCharacter inverse = [] {
        ByteOfCharacter table;
        for (int byte = 0; byte < 0x100; ++byte) {
            const char16_t character = DecodeWindows1251(static_cast<char>(byte));
            Check(!table[character], "no two bytes decode to the same character");
            table[character] = static_cast<char>(byte);
        }
        return table;
    }();
    return inverse;
}

void CheckBytesRoundTrip(const QByteArray& bytes)
{
    const QString text = DecodeWindows1251(bytes);
    Check(text.size() == bytes.size(), "one character per byte");
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        Check(!text[i].isSurrogate(), "no byte decodes to a surrogate");
        Check(text[i].unicode() == DecodeWindows1251(bytes[i]), "text agrees byte by byte");
    }
    Check(EncodeWindows1251(text) == bytes, "bytes come back unchanged");
}

void CheckAnyTextEncodes(const QString& text)
{
    const ByteOfCharacter& inverse = InverseOfDecode();
    QByteArray expected;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            expected += '?';
            ++i;
            continue;
        }
        expected += inverse[unit].value_or('?');
        Check(EncodeWindows1251(unit) == inverse[unit].value_or('?'), "one character encodes");
    }
    const QByteArray encoded = EncodeWindows1251(text);
    Check(encoded == expected, "one byte per code point, '?' for what the code page lacks");
    Check(EncodeWindows1251(DecodeWindows1251(encoded)) == encoded, "encoded text is stable");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CheckBytesRoundTrip(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));

    QString text(qsizetype(size / 2), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(char16_t(data[2 * i] | data[2 * i + 1] << 8));
    CheckAnyTextEncodes(text);
    return 0;
}
