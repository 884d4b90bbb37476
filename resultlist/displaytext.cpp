#include "displaytext.h"

#include "codepage.h"

bool IsLoneBreakMark(QChar character)
{
    return character == LoneCarriageReturnMark || character == LoneLineFeedMark;
}

QString BytesToDisplayText(QByteArrayView bytes)
{
    QString display(bytes.size(), Qt::Uninitialized);
    QChar* out = display.data();
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char byte = bytes[i];
        if (byte == '\r' && i + 1 < size && bytes[i + 1] == '\n') {
            *out++ = QChar(LineBreakInDisplay);
            ++i;
        } else if (byte == '\r') {
            *out++ = QChar(LoneCarriageReturnMark);
        } else if (byte == '\n') {
            *out++ = QChar(LoneLineFeedMark);
        } else {
            *out++ = QChar(DecodeWindows1251(byte));
        }
    }
    display.truncate(out - display.constData());
    return display;
}

QString ExternalTextToDisplayText(QStringView text)
{
    return BytesToDisplayText(EncodeWindows1251(text));
}

void AppendDisplayTextAsBytes(QByteArray& bytes, QStringView display)
{
    const qsizetype start = bytes.size();
    bytes.resize(start + 2 * display.size());
    char* out = bytes.data() + start;
    const qsizetype size = display.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar character = display[i];
        switch (character.unicode()) {
        case LoneCarriageReturnMark:
            *out++ = '\r';
            break;
        case LoneLineFeedMark:
            *out++ = '\n';
            break;
        case LineBreakInDisplay:
            *out++ = '\r';
            *out++ = '\n';
            break;
        default:
            if (character.isHighSurrogate() && i + 1 < size && display[i + 1].isLowSurrogate())
                ++i;
            *out++ = EncodeWindows1251(character.unicode());
        }
    }
    bytes.truncate(out - bytes.constData());
}

QByteArray DisplayTextToBytes(QStringView display)
{
    QByteArray bytes;
    AppendDisplayTextAsBytes(bytes, display);
    return bytes;
}
