/*
 * Checks the Windows-1251 conversions against iconv as an independent reference, in both
 * directions: each byte is decoded, and each code point up to U+FFFF is encoded. UTF-32LE is the
 * common form, so one character is always four bytes and the two helpers can pack and unpack it.
 * Byte 0x98 with U+0098 is the one pair where the program and iconv must differ. Whole strings,
 * surrogates among them, are covered by a table of rows.
 */
#include "codepage.h"

#include <QTest>

#include <array>
#include <cerrno>
#include <iconv.h>
#include <optional>

namespace {

// One conversion through the C library's iconv; nullopt when iconv rejects it.
class Iconv
{
public:
    // iconv_open takes the destination first. On failure it returns -1 cast to a handle, so
    // isValid must be checked before convert.
    Iconv(const char* to, const char* from) : m_handle(iconv_open(to, from)) {}
    ~Iconv()
    {
        if (isValid())
            iconv_close(m_handle);
    }
    // A copy would close the same handle twice.
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    bool isValid() const { return m_handle != reinterpret_cast<iconv_t>(-1); }

    std::optional<QByteArray> convert(QByteArray input)
    {
        // Returns the converter to its initial state, so that a rejected input cannot affect the
        // next one.
        iconv(m_handle, nullptr, nullptr, nullptr, nullptr);
        // Ample for one character; longer output would fail for lack of room and also give
        // nullopt.
        std::array<char, 16> output{};
        char* in = input.data();
        std::size_t inLeft = input.size();
        char* out = output.data();
        std::size_t outLeft = output.size();
        if (iconv(m_handle, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1))
            return std::nullopt;
        return QByteArray(output.data(), qsizetype(output.size() - outLeft));
    }

private:
    iconv_t m_handle;
};

QByteArray Utf32(char32_t codePoint)
{
    // Lowest byte first, without a byte order mark: U+20AC becomes AC 20 00 00.
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((codePoint >> (8 * i)) & 0xFF);
    return bytes;
}

std::optional<char32_t> FromUtf32(const std::optional<QByteArray>& bytes)
{
    // Passes a rejection on, and also refuses output that is not exactly one code point.
    if (!bytes || bytes->size() != 4)
        return std::nullopt;
    char32_t value = 0;
    // Starts from the highest byte: 51 04 00 00 gives 4 * 256 + 0x51 = 0x0451. The unsigned cast
    // keeps bytes from 0x80 up from counting as negative.
    for (int i = 3; i >= 0; --i)
        value = value * 256 + static_cast<unsigned char>(bytes->at(i));
    return value;
}

constexpr unsigned char UndefinedByte = 0x98;

} // namespace

class CodePageTests : public QObject
{
    Q_OBJECT

private slots:
    void everyByteAgainstIconv();
    void everyBmpCharacterAgainstIconv();
    void charactersOutsideTheCodePage_data();
    void charactersOutsideTheCodePage();
};

// Byte 0x98 is undefined in Windows-1251 and glibc rejects it; the program pairs
// it with U+0098 as Windows does, so that all 256 bytes survive a round trip.
void CodePageTests::everyByteAgainstIconv()
{
    Iconv decoder("UTF-32LE", "WINDOWS-1251");
    QVERIFY2(decoder.isValid(), "iconv has no WINDOWS-1251 converter");
    for (int value = 0; value < 256; ++value) {
        const char byte = static_cast<char>(value);
        const std::optional<char32_t> expected = FromUtf32(decoder.convert(QByteArray(1, byte)));
        const QByteArray tag = QByteArray::number(value, 16);
        if (value == UndefinedByte) {
            QVERIFY2(!expected, "glibc now defines byte 0x98; revisit the pairing with U+0098");
            QCOMPARE(DecodeWindows1251(byte), char16_t(0x0098));
        } else {
            QVERIFY2(expected, tag.constData());
            QCOMPARE(char32_t(DecodeWindows1251(byte)), *expected);
        }
        QCOMPARE(EncodeWindows1251(DecodeWindows1251(byte)), byte);
    }

    // The same round trip through the overloads that take a whole array.
    QByteArray allBytes(256, '\0');
    for (int value = 0; value < 256; ++value)
        allBytes[value] = static_cast<char>(value);
    QCOMPARE(EncodeWindows1251(DecodeWindows1251(allBytes)), allBytes);
}

void CodePageTests::everyBmpCharacterAgainstIconv()
{
    Iconv encoder("WINDOWS-1251", "UTF-32LE");
    QVERIFY2(encoder.isValid(), "iconv has no WINDOWS-1251 converter");
    int held = 0;
    // The counter is wider than 16 bits because a char16_t would wrap to 0 after 0xFFFF and the
    // loop would not end.
    for (char32_t codePoint = 0; codePoint <= 0xFFFF; ++codePoint) {
        const char16_t character = static_cast<char16_t>(codePoint);
        // Surrogates are no characters on their own, so iconv is not asked about them.
        if (codePoint >= 0xD800 && codePoint <= 0xDFFF) {
            QVERIFY(!Windows1251Holds(character));
            continue;
        }
        const std::optional<QByteArray> expected = encoder.convert(Utf32(codePoint));
        QCOMPARE(Windows1251Holds(character), expected.has_value() || codePoint == 0x0098);
        const char actual = EncodeWindows1251(character);
        if (codePoint == 0x0098) {
            QCOMPARE(actual, char(UndefinedByte));
        } else if (expected) {
            QCOMPARE(expected->size(), 1);
            QCOMPARE(actual, expected->at(0));
            ++held;
        } else {
            QVERIFY2(actual == '?', QByteArray::number(uint(codePoint), 16).constData());
        }
    }
    // 256 bytes less 0x98, whose character takes the first branch and is not counted.
    QCOMPARE(held, 255);
}

void CodePageTests::charactersOutsideTheCodePage_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("Cyrillic and euro")
        << QString::fromUtf8("Ёж€№") << QByteArray("\xA8\xE6\x88\xB9");
    QTest::newRow("Latin accent") << QString::fromUtf8("café") << QByteArray("caf?");
    QTest::newRow("CJK") << QString::fromUtf8("a中b") << QByteArray("a?b");
    // Two UTF-16 units in the string, yet a single question mark is expected.
    QTest::newRow("emoji is one character")
        << QString::fromUtf8("a\U0001F600b") << QByteArray("a?b");
    // The unit after an unpaired surrogate must not be swallowed with it.
    QTest::newRow("lone high surrogate") << QString(QChar(0xD83D)) + u'x' << QByteArray("?x");
    QTest::newRow("lone low surrogate") << QString(QChar(0xDE00)) << QByteArray("?");
    QTest::newRow("line and paragraph separators")
        << QString(QChar(0x2028)) + QChar(0x2029) << QByteArray("??");
    // The explicit length is needed because the text begins with a zero character.
    QTest::newRow("control characters kept")
        << QString::fromLatin1("\0\x01\t\x1b\x7f", 5) << QByteArray("\0\x01\t\x1b\x7f", 5);
    QTest::newRow("no-break space kept") << QString(QChar(0x00A0)) << QByteArray("\xA0");
}

void CodePageTests::charactersOutsideTheCodePage()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(EncodeWindows1251(text), expected);
}

QTEST_GUILESS_MAIN(CodePageTests)
#include "codepage_tests.moc"
