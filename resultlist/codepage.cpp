/*
 * Converts between UTF-16 text and single-byte Windows-1251. Decoding is the only place where the
 * mapping is written down: plain arithmetic for ASCII and the main Cyrillic letters, a table for
 * the bytes between. The encoding table is filled by decoding all 256 bytes on first use, so the
 * two directions cannot drift apart and a change belongs in the decoder.
 */
#include "codepage.h"

#include <array>

namespace {

// 0x80 to 0xBF; 0xC0 to 0xFF are U+0410 to U+044F in order.
constexpr std::array<char16_t, 64> UpperHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
    0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
    0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
    0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
    0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

constexpr char16_t FirstCyrillicLetter = 0x0410;

using EncodeTable = std::array<char, 0x10000>;

EncodeTable BuildEncodeTable()
{
    EncodeTable table;
    table.fill('?');
    for (int byte = 0; byte < 0x100; ++byte)
        table[DecodeWindows1251(static_cast<char>(byte))] = static_cast<char>(byte);
    return table;
}

bool IsHighSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

const EncodeTable& TheEncodeTable()
{
    static const EncodeTable table = BuildEncodeTable();
    return table;
}

} // namespace

bool Windows1251Holds(char16_t character)
{
    // '?' also fills the empty table entries, so the real question mark needs a test of its own.
    return character == u'?' || TheEncodeTable()[character] != '?';
}

char EncodeWindows1251(char16_t character)
{
    return TheEncodeTable()[character];
}

QByteArray EncodeWindows1251(QStringView text)
{
    QByteArray bytes;
    AppendWindows1251(bytes, text);
    return bytes;
}

void AppendWindows1251(QByteArray& bytes, QStringView text)
{
    const qsizetype start = bytes.size();
    bytes.resize(start + text.size());
    char* out = bytes.data() + start;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i].unicode();
        // The high half is encoded alone and finds '?' in the table; skipping the low half keeps
        // the pair to one byte. A lone half also gives '?'.
        if (IsHighSurrogate(c) && i + 1 < size && IsLowSurrogate(text[i + 1].unicode()))
            ++i;
        *out++ = EncodeWindows1251(c);
    }
    // Room was made for one byte per UTF-16 unit; each pair leaves one over.
    bytes.truncate(out - bytes.constData());
}

char16_t DecodeWindows1251(char byte)
{
    // char may be signed; without the cast 0xC0 would be negative and pass as ASCII.
    const auto value = static_cast<unsigned char>(byte);
    if (value < 0x80)
        return value;
    if (value >= 0xC0)
        return static_cast<char16_t>(FirstCyrillicLetter + (value - 0xC0));
    return UpperHalf[value - 0x80];
}

QString DecodeWindows1251(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char byte : bytes)
        *out++ = QChar(DecodeWindows1251(byte));
    return text;
}
