// Normalises any bytes and compares the result with a reference made of three
// plain replacements, then checks the properties that Add relies on.
#include "fuzzcheck.h"
#include "linebreaks.h"
#include "linebreaksoracle.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace {

QByteArray ReplaceAll(QByteArray text, const QByteArray& from, const QByteArray& to)
{
    QByteArray result;
    qsizetype start = 0;
    for (qsizetype at = text.indexOf(from); at >= 0; at = text.indexOf(from, start)) {
        result += text.mid(start, at - start) + to;
        start = at + from.size();
    }
    return result + text.mid(start);
}

// Every CR LF, then every remaining CR, becomes LF; then every LF becomes CR LF.
QByteArray ReferenceNormalise(const QByteArray& text)
{
    const QByteArray lf("\n");
    return ReplaceAll(ReplaceAll(ReplaceAll(text, "\r\n", lf), "\r", lf), lf, "\r\n");
}

bool HasOnlyCrLfBreaks(const QByteArray& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))
            return false;
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            return false;
    }
    return true;
}

QByteArray WithoutBreaks(QByteArray text)
{
    return text.replace('\r', QByteArray()).replace('\n', QByteArray());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QByteArray normalised = NormaliseLineBreaks(text);

    Check(normalised == ReferenceNormalise(text), "agrees with the reference");
    Check(HasOnlyCrLfBreaks(normalised), "only CR LF breaks");
    Check(!HasLoneLineBreak(normalised), "no lone break reported after normalising");
    Check(NormaliseLineBreaks(normalised) == normalised, "normalising twice changes nothing");
    Check(WithoutBreaks(normalised) == WithoutBreaks(text), "other bytes kept in order");
    Check(HasLoneLineBreak(text) == (normalised != text),
          "a lone break is reported exactly when normalising changes the text");

    // Add normalises the text before it and the record apart; that equals
    // normalising the whole unless a CR ending the first meets an LF opening
    // the second.
    if (size > 0) {
        const qsizetype split = data[0] % (text.size() + 1);
        const QByteArray head = text.left(split);
        const QByteArray tail = text.mid(split);
        const bool joinsPair = head.endsWith('\r') && tail.startsWith('\n');
        Check((NormaliseLineBreaks(head) + NormaliseLineBreaks(tail) ==
               NormaliseLineBreaks(text)) != joinsPair,
              "pieces normalise like the whole unless a CR LF pair is cut");
    }
    return 0;
}
